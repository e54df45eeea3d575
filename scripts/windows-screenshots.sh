#!/usr/bin/env bash
# Retakes the documentation's pictures of Rotalyx.exe under wine, connected to the
# simulated tester, on a 1280x800 virtual screen: docs/rotalyx-windows.png (the main
# window), docs/rotalyx-windows-setting.png (its setting dialog) and
# docs/rotalyx-windows-trend.png (the trend window as it opens, checked to be whole on
# the screen).
#   scripts/windows-screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-windows.sh
cmake --build build-win64 -j "$(nproc)" --target rotalyx-uidriver
scripts/build.sh build >/dev/null

work=$(mktemp -d /tmp/fanbench-shots-XXXXXX)
prefix=$work/prefix
export WINEPREFIX=$prefix WINEDEBUG=-all LANG=C.UTF-8 XDG_CONFIG_HOME=$work/config
cleanup() {
    kill "${sim:-}" "${xvfb:-}" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
wineboot -i >/dev/null 2>&1
scripts/wine-japanese-fonts.sh "$prefix"
# Wine draws the windows' frames itself, as Windows does, rather than leaving them to a
# window manager (the virtual screen has none). The title bar's buttons are glyphs of the
# Marlett font: without it they read "0 1 r".
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fonts=$prefix/drive_c/windows/Fonts
[ -e "$fonts/marlett.ttf" ] || cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
wineserver -w

build/bin/fantester-sim --com 3 --interval 500 >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
ln -sf "$(readlink "$XDG_CONFIG_HOME/fanbench/ports/com3")" "$prefix/dosdevices/com3"

wine build-win64/bin/Rotalyx.exe >/dev/null 2>&1 &
coproc DRIVER { wine build-win64/bin/rotalyx-uidriver.exe 2>/dev/null; }
call() {
    echo "$*" >&"${DRIVER[1]}"
    local answer
    read -r answer <&"${DRIVER[0]}"
    [[ $answer == ok* ]] || { echo "$*: $answer" >&2; exit 1; }
    echo "${answer#ok }"
}
call wait main >/dev/null
call click main 1007 >/dev/null
call wait port >/dev/null
call select port 1008 2 >/dev/null
call click port 1 >/dev/null
call gone port >/dev/null

# A window's picture: the screen cut to the window's outer frame, as Windows sees it.
shoot() {
    local role=$1 out=$2 x y width height
    read -r x y width height <<<"$(call rect "$role")"
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$out"
}
# A 4-pin fan taken through a few duties, so that the trend has something to show.
for duty in 6 12 20 8 12; do
    call select main 1004 1 >/dev/null
    call select main 1003 "$duty" >/dev/null
    call click main 1005 >/dev/null
    sleep 3
done
shoot main docs/rotalyx-windows.png
call menu main >/dev/null
call choose 1 >/dev/null
call wait trend >/dev/null
sleep 2
shoot trend docs/rotalyx-windows-trend.png
# It opens whole on the screen.
read -r x y width height <<<"$(call rect trend)"
if [ $((x + width)) -gt 1280 ] || [ $((y + height)) -gt 800 ] || [ "$x" -lt 0 ] || [ "$y" -lt 0 ]; then
    echo "the trend window opened at $x,$y, ${width}x$height: not whole on the 1280x800 screen" >&2
    exit 1
fi
call close trend >/dev/null
call click main 1010 >/dev/null
call wait setting >/dev/null
sleep 1
shoot setting docs/rotalyx-windows-setting.png
call close setting >/dev/null
echo quit >&"${DRIVER[1]}"
echo "docs/rotalyx-windows.png, docs/rotalyx-windows-trend.png and docs/rotalyx-windows-setting.png retaken"
