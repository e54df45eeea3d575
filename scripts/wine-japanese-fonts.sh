#!/usr/bin/env bash
# Makes a wine prefix show the monitor's Japanese texts as a Japanese Windows would:
# the dialogs' font "ＭＳ Ｐゴシック" is drawn with IPA P Gothic (metric-compatible), and
# the system's own font for captions and message boxes falls back to it for the kana.
#   scripts/wine-japanese-fonts.sh PREFIX
set -euo pipefail
prefix=$1
nt='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
export LANG=C.UTF-8 WINEPREFIX=$prefix WINEDEBUG=-all
wine reg add "$nt\\FontSubstitutes" /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f >/dev/null 2>&1
wine reg add "$nt\\FontLink\\SystemLink" /v Tahoma /t REG_MULTI_SZ /d 'ipagp.ttf,IPAPGothic' \
  /f >/dev/null 2>&1
wineserver -w
