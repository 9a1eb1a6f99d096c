#!/usr/bin/env bash
# The real show in a window on a virtual X display, driven like a viewer: Enter at the sound
# set-up, Enter at the report, F12 screenshots and pointer moves while the loading bar grows,
# a pause and its resume, Esc in the show.
# Checks a screenshot of the graphics mode for the loading bar, the exit status and the
# farewell text.
set -euo pipefail
build=$(cd "$1" && pwd)
slowdisk=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
start_xserver
step "X server $DISPLAY up"

# No sound card here: SDL's dummy audio driver stands in for it. The slow disk keeps the
# loading screen up for about two seconds.
cp "$build/data/quilmere.dat" "$build/data/floating.xm" "$work/"
(cd "$work" && SDL_AUDIODRIVER=dummy LD_PRELOAD="$slowdisk" exec "$build/quillmere" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!

shots="$work"
window=$(find_window)
[ -n "$window" ] || fail "no window"
step "window $window"
# Keys go to the window itself; there is no window manager to give it the focus.
press() { timeout 10 xdotool key --window "$window" "$1"; }
prompted() { grep -q "Press enter to continue" "$work/out.txt"; }
# The sound set-up on the screen: the program is up and reading keys.
shot setup 640 400
press Return            # accept the sound set-up
wait_until 120 prompted || fail "no prompt"
step "prompt"
press Return            # continue after the report
# Screenshots while the loading bar is up (it follows a one-second pause), until one shows it.
# The pointer moves too: the mouse driver's callback runs beside the program.
bar_seen() {
  python3 - "$here" "$work" <<'PY'
import glob, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
for path in sorted(glob.glob(sys.argv[2] + "/quillmere-*.png")):
    try:
        w, h, px = read_png(path)
    except Exception:
        continue  # still being written
    # The bar's first step is light yellow from x = 0 to 20 on rows 40..48; below it, black.
    if (w, h) == (320, 200) and all(px(x, 44) == (255, 255, 214) for x in range(0, 21)) \
            and px(165, 60) == (0, 0, 0):
        sys.exit(0)
sys.exit(1)
PY
}
i=0
end=$((SECONDS + 120))
until [ "$i" -ge 12 ] && bar_seen; do
  [ "$SECONDS" -lt "$end" ] || break
  i=$((i + 1))
  press F12
  timeout 10 xdotool mousemove --window "$window" $((100 + 40 * (i % 12))) $((80 + 30 * (i % 12))) || true
  sleep 0.1
done
step "$i screenshots taken"
# Pause and resume, the title saying which: the machine's clock, timer and music stop beside the
# program and start again.
title() { xdotool getwindowname "$window" 2>/dev/null || true; }
paused() { title | grep -q paused; }
resumed() { title | grep -qx Quillmere; }
press Pause
wait_until 30 paused || fail "Pause did not pause: $(title)"
step "paused"
sleep 0.5
press p
wait_until 30 resumed || fail "P did not resume: $(title)"
step "resumed"
# Esc, pressed again (as a viewer would) while the show is still loading or busy.
show_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
ended=""
for _ in $(seq 24); do
  press Escape 2>/dev/null || true
  wait_until 5 show_ended && { ended=yes; break; }
  step "Esc again"
done
[ -n "$ended" ] || fail "Esc did not end the show within 120 s"
step "show ended"
status=0
wait "$app_pid" || status=$?
app_pid=""

[ "$status" -eq 0 ] || fail "exit status $status"
tail -n 1 "$work/out.txt" | grep -qx "Thank you for watching!" || fail "no farewell"
ls "$work"/quillmere-*.png >/dev/null 2>&1 || fail "no screenshots"

python3 - "$here" "$work" <<'PY' || fail "no screenshot shows the loading bar"
import glob, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
graphics = bar = 0
for path in sorted(glob.glob(sys.argv[2] + "/quillmere-*.png")):
    w, h, px = read_png(path)
    if (w, h) != (320, 200):
        continue
    graphics += 1
    # The bar's first step is light yellow from x = 0 to 20 on rows 40..48; below it, black.
    if all(px(x, 44) == (255, 255, 214) for x in range(0, 21)) and px(165, 60) == (0, 0, 0):
        bar += 1
print("screenshots in graphics mode: %d, with the loading bar: %d" % (graphics, bar))
sys.exit(0 if graphics and bar else 1)
PY
