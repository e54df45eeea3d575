#!/usr/bin/env bash
# check_metadata.sh MAN_DIR DESKTOP_FILE METAINFO_FILE
# Every man page renders without a single groff warning; the desktop entry and the
# AppStream metainfo pass their validators.
set -uo pipefail
man_dir=$1 desktop=$2 metainfo=$3
status=0
for page in "$man_dir"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings"
    status=1
  fi
done
[ "$(ls "$man_dir"/*.1 | wc -l)" -ge 3 ] || { echo "no man pages in $man_dir"; status=1; }
out=$(desktop-file-validate "$desktop" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then echo "$desktop: $out"; status=1; fi
appstreamcli validate --no-net --pedantic "$metainfo" || status=1
exit $status
