#!/usr/bin/env bash
# The real show in a window on a virtual X display, driven like a viewer: Enter at the sound
# set-up, Enter at the report, F12 screenshots while the loading bar grows, Esc in the show.
# Checks a screenshot of the graphics mode for the loading bar, the exit status and the
# farewell text.
set -euo pipefail
build=$(cd "$1" && pwd)
slowdisk=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb_pid=""
show_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display number of our own.
for n in $(seq 50 99); do
  [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do xdotool -display "$display" getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
export DISPLAY=$display

# No sound card here: SDL's dummy audio driver stands in for it. The slow disk keeps the
# loading screen up for about two seconds.
cp "$build/data/quilmere.dat" "$build/data/floating.xm" "$work/"
(cd "$work" && SDL_AUDIODRIVER=dummy LD_PRELOAD="$slowdisk" exec "$build/quillmere" >"$work/out.txt" 2>"$work/err.txt") &
show_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name "Quillmere" | head -n 1)
press() { xdotool windowactivate --sync "$window" 2>/dev/null || true; xdotool key --window "$window" "$1"; }
sleep 1
press Return            # accept the sound set-up
for _ in $(seq 50); do grep -q "Press enter to continue" "$work/out.txt" && break; sleep 0.1; done
grep -q "Press enter to continue" "$work/out.txt" || { echo "no prompt"; cat "$work/out.txt"; exit 1; }
press Return            # continue after the report
# The loading screen follows a one-second pause; a few screenshots while it is up.
sleep 1.2
for _ in $(seq 12); do press F12; sleep 0.1; done
sleep 1
press Escape
status=0
for _ in $(seq 100); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
wait "$show_pid" || status=$?
show_pid=""

[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/out.txt" "$work/err.txt"; exit 1; }
tail -n 1 "$work/out.txt" | grep -qx "Thank you for watching!" || { echo "no farewell"; cat "$work/out.txt"; exit 1; }
ls "$work"/quillmere-*.png >/dev/null 2>&1 || { echo "no screenshots"; exit 1; }

python3 - "$here" "$work" <<'PY'
import glob, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
graphics = bar = 0
for path in sorted(glob.glob(sys.argv[2] + "/quillmere-*.png")):
    w, h, px = read_png(path)
    if (w, h) != (320, 200):
        continue
    graphics += 1
    # The bar's first step is light yellow from x = 0 to 20 on rows 40..48; the text is white.
    if all(px(x, 44) == (255, 255, 214) for x in range(0, 21)) and px(330 // 2, 60) == (0, 0, 0):
        bar += 1
print("screenshots in graphics mode: %d, with the loading bar: %d" % (graphics, bar))
sys.exit(0 if graphics and bar else 1)
PY
