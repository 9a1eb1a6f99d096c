#!/usr/bin/env bash
# The archive browser in a window on a virtual X display, driven like a user with the mouse:
# Enter at the report, two clicks on the archive in the file list, NEXT, a filter typed into the
# input field, two clicks on the picture, the 8-bit radio button, QUIT. F12 screenshots after
# each step are checked against the pictures of the archive, in 16 bits and through the 8-bit
# palette files.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
start_xserver
step "X server $DISPLAY up"

# The data directory as the asset builder leaves it, with the archive under another name so
# that nothing is open until it is picked.
data="$work/data"
mkdir "$data"
cp "$build/data/quilmere.dat" "$data/show.dat"
cp "$build/data/global.pal" "$build/data/global.rgb" "$build/data/arrow.cur" "$data/"
# The pictures to expect, in the order of the archive.
"$build/quillmere-browse" --list "$data/show.dat" | awk '$2 == "sprite" || $2 == "texture" {print $1}' >"$work/pictures.txt"
first=$(sed -n 1p "$work/pictures.txt")
second=$(sed -n 2p "$work/pictures.txt")
for name in "$first" "$second" tunnel.rgb; do
  "$build/quillmere-browse" --extract "$name" --png "$work/$name.png" "$data/show.dat" >/dev/null
done

(cd "$data" && SDL_AUDIODRIVER=dummy exec "$build/quillmere-browse" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
window=$(find_window)
[ -n "$window" ] || fail "no window"
step "window $window"
press() { timeout 10 xdotool key --window "$window" "$@"; }
# Mode pixels to window pixels: the 640 x 480 picture fills the 4:3 window.
scale=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ {split($2, s, "x"); print s[1] / 640}')
click() {
  local x y
  x=$(awk -v v="$1" -v s="$scale" 'BEGIN {printf "%d", v * s + s / 2}')
  y=$(awk -v v="$2" -v s="$scale" 'BEGIN {printf "%d", v * s + s / 2}')
  timeout 10 xdotool mousemove --window "$window" "$x" "$y" click 1
  sleep 0.4
}
shots="$data"

wait_until 120 grep -q "Press enter to continue" "$work/out.txt" || true
grep -q "Press enter to continue" "$work/out.txt" || fail "no report"
press Return
shot mode 640 480     # the browser is up
timeout 10 xdotool mousemove --window "$window" 900 600  # the cursor away from the picture
sleep 0.3
shot start

# The file list: drives A: to H:, "." and "..", then the files in name order.
index=$((8 + 2))
for f in arrow.cur global.pal global.rgb; do index=$((index + 1)); done
y=$((30 + 2 + 6 * index + 3))
click 60 "$y"          # selects show.dat
click 60 "$y"          # opens it: its first picture is shown
sleep 0.5
shot archive
click 580 313          # NEXT
sleep 0.3
shot next
click 320 27           # the filter field
# One key at a time: xdotool holds a key for half its delay, and the line editor types a held
# key again every 90 ms.
for key in t u n n e l Return; do press "$key"; sleep 0.2; done
sleep 0.5
click 260 57           # the one entry left: select
click 260 57           # and show it
sleep 0.3
shot tunnel16
click 555 258          # 8 BIT: the display is set up again in 8 bits
sleep 2
# The pointer has not moved: the cursor is still drawn where it is, beside the picture.
shot tunnel8
# QUIT ends the browser on the press: it may be gone before xdotool sends the release. A
# click that did not reach it is made again, as a person would.
quit=""
browser_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
for _ in $(seq 24); do
  click 580 450 2>/dev/null || true
  wait_until 5 browser_ended && quit=yes
  [ -n "$quit" ] && break
  step "QUIT again"
done
[ -n "$quit" ] || fail "QUIT did not end the browser"
status=0
wait "$app_pid" || status=$?
app_pid=""
step "browser ended"
[ "$status" -eq 0 ] || fail "exit status $status"

python3 - "$here" "$work" "$data" "$first" "$second" <<'PY' || fail "a screenshot does not show what it should"
import struct, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
work, data, first, second = sys.argv[2:6]
pal = open(data + "/global.pal", "rb").read()
cube = open(data + "/global.rgb", "rb").read()

def w5(v): return (v >> 3) << 3 | (v >> 3) >> 2
def w6(v): return (v >> 2) << 2 | (v >> 2) >> 4
def sixwide(v): return v << 2 | v >> 4

def as16(r, g, b):
    if (r >> 3, g >> 2, b >> 3) == (0, 0, 0): return None  # the transparent key
    return (w5(r), w6(g), w5(b))

def as8(r, g, b):
    i = (r >> 2) * 4096 + (g >> 2) * 64 + (b >> 2)
    index = cube[2 * i] | cube[2 * i + 1] << 8
    if index == 0: return None
    return tuple(sixwide(pal[3 * index + c]) for c in range(3))

def check(shot, picture, convert):
    sw, sh, spx = read_png(work + "/" + shot + ".png")
    pw, ph, ppx = read_png(work + "/" + picture + ".png")
    assert (sw, sh) == (640, 480), (shot, sw, sh)
    x0 = 216 + (320 - pw) // 2 if pw < 320 else 216
    y0 = 228 + (200 - ph) // 2 if ph < 200 else 228
    seen = bad = 0
    for y in range(min(ph, 200)):
        for x in range(min(pw, 320)):
            want = convert(*ppx(x, y))
            if want is None: continue
            seen += 1
            if spx(x0 + x, y0 + y) != want: bad += 1
    print("%s: %s, %d pixels compared, %d differ" % (shot, picture, seen, bad))
    return seen > 1000 and bad == 0

ok = check("archive", first, as16) and check("next", second, as16)
ok = check("tunnel16", "tunnel.rgb", as16) and ok
ok = check("tunnel8", "tunnel.rgb", as8) and ok
# The cursor image across the depth switch: at the pointer (555, 258), through the palette.
cursor = open(data + "/arrow.cur", "rb").read()
sw, sh, spx = read_png(work + "/tunnel8.png")
drawn = wrong = 0
for r in range(32):
    for c in range(32):
        want = as8(*cursor[3 * (32 * r + c):3 * (32 * r + c) + 3])
        if want is None: continue
        drawn += 1
        if spx(555 + c, 258 + r) != want: wrong += 1
print("cursor after the depth switch: %d pixels, %d differ" % (drawn, wrong))
ok = ok and drawn > 20 and wrong == 0
# The start: no archive open, the picture area empty (the background colour only).
w, h, px = read_png(work + "/start.png")
ok = ok and len({px(x, y) for x in range(216, 536, 7) for y in range(228, 428, 7)}) == 1
sys.exit(0 if ok else 1)
PY
