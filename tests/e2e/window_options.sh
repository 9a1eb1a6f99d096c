#!/usr/bin/env bash
# The show's window options on a virtual X display, read from the X server's own screen memory
# (Xvfb -fbdir): --quick-start reaches graphics mode with no key pressed; --scaling integer
# shows every pixel of 320 x 200 as the same 3 x 3 block in the 960 x 720 window, and fullscreen
# on the 1024 x 768 screen, bars around it; --scaling smooth fills the 4:3 window with
# filtered colours; --size sets the window's size. F12 writes into the folder the show was
# started from (not its data folder), the 320 x 200 picture and the same in 1600 x 1200 with
# each pixel 5 x 6, and says so on standard error. Pause stops the picture and says so in the
# title; P resumes it; Esc ends the show with status 0.
set -euo pipefail
build=$(cd "$1" && pwd)
slowdisk=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
mkdir "$work/fb"
start_xserver -fbdir "$work/fb"
step "X server $DISPLAY up"
export screen="$work/fb/Xvfb_screen0" here
[ -f "$screen" ] || fail "no screen memory file"

cat >"$work/picture.py" <<'PY'
"""grab X Y W H OUT: those pixels of the screen memory. match GRAB PNG BX BY BW BH: the grab is
the PNG's picture scaled sharply into that box, black around it. blocks BIG SMALL: BIG is SMALL
with each pixel repeated to BIG's size. filtered GRAB PNG: the grab holds colours between the
PNG's (more distinct colours than the picture has)."""
import os, struct, sys
sys.path.insert(0, os.environ["here"])
from pngcheck import read_png

def grab(x, y, w, h, out):
    data = open(os.environ["screen"], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header, bpp, line, ncolors = fields[0], fields[11], fields[12], fields[19]
    assert (fields[3], bpp) == (24, 32), "unexpected screen memory format"
    pixels = header + 12 * ncolors
    rgb = bytearray(3 * w * h)
    for r in range(h):
        row = data[pixels + (y + r) * line + 4 * x:pixels + (y + r) * line + 4 * (x + w)]
        for c in range(3):
            rgb[3 * w * r + c:3 * w * (r + 1):3] = row[2 - c::4]
    open(out, "wb").write(struct.pack("<II", w, h) + bytes(rgb))

def load(path):
    data = open(path, "rb").read()
    w, h = struct.unpack("<II", data[:8])
    return w, h, data[8:]

def match(grabbed, png, bx, by, bw, bh):
    ww, wh, got = load(grabbed)
    pw, ph, px = read_png(png)
    black = b"\0\0\0"
    for y in range(wh):
        if by <= y < by + bh:
            sy = (y - by) * ph // bh
            row = black * bx + b"".join(bytes(px((x * pw) // bw, sy)) for x in range(bw)) + black * (ww - bx - bw)
        else:
            row = black * ww
        if got[3 * ww * y:3 * ww * (y + 1)] != row:
            print("window %dx%d, box %d %d %d %d: row %d differs" % (ww, wh, bx, by, bw, bh, y))
            return 1
    return 0

def blocks(big, small):
    bw, bh, bpx = read_png(big)
    sw, sh, spx = read_png(small)
    if bw % sw or bh % sh:
        return 1
    for y in range(bh):
        for x in range(bw):
            if bpx(x, y) != spx(x * sw // bw, y * sh // bh):
                print("pixel %d,%d is not its block's" % (x, y))
                return 1
    return 0

def filtered(grabbed, png):
    ww, wh, got = load(grabbed)
    pw, ph, px = read_png(png)
    shown = {got[i:i + 3] for i in range(0, len(got), 3)}
    drawn = {bytes(px(x, y)) for y in range(ph) for x in range(pw)}
    print("%d colours drawn, %d shown" % (len(drawn), len(shown)))
    return 0 if len(shown) > len(drawn) + 8 else 1

op = sys.argv[1]
if op == "grab":
    grab(*(int(v) for v in sys.argv[2:6]), sys.argv[6])
elif op == "match":
    sys.exit(match(sys.argv[2], sys.argv[3], *(int(v) for v in sys.argv[4:8])))
elif op == "blocks":
    sys.exit(blocks(sys.argv[2], sys.argv[3]))
else:
    sys.exit(filtered(sys.argv[2], sys.argv[3]))
PY

geometry=""
locate() {
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
}
grab() { locate; python3 "$work/picture.py" grab $geometry "$1"; }
title() { xdotool getwindowname "$window" 2>/dev/null || true; }

# start NAME OPTIONS...: the show from $work/NAME (its start folder), the data elsewhere, each
# loading step standing still for $slow ms.
slow=1500
start() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  shots="$work/$name"
  (cd "$work/$name" && exec env SDL_AUDIODRIVER=dummy QM_SLOWDISK_MS=$slow LD_PRELOAD="$slowdisk" \
    "$build/quillmere" --data "$build/data" "$@" >"$work/out.txt" 2>"$work/err.txt") &
  app_pid=$!
  window=$(find_window)
  [ -n "$window" ] || fail "no window"
  step "$name: window $window"
}
# The bar's first step is light yellow from x = 0 to 20 on rows 40..48.
bar_shown() {
  python3 - "$here" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
w, h, px = read_png(sys.argv[2])
sys.exit(0 if all(px(x, 44) == (255, 255, 214) for x in range(0, 21)) else 1)
PY
}
# The loading screen with its bar, grabbed before and after a screenshot until both grabs
# agree (the picture stood still around it): $work/still.bin and $work/still.png.
still_loading() {
  local end=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$end" ]; do
    grab "$work/before.bin"
    shot still 320 200
    sleep 0.1
    grab "$work/after.bin"
    bar_shown "$work/still.png" && cmp -s "$work/before.bin" "$work/after.bin" && cp "$work/after.bin" "$work/still.bin" && return 0
  done
  fail "the loading screen never stood still around a screenshot"
}
finish() {
  show_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  for _ in $(seq 24); do
    timeout 10 xdotool key --window "$window" Escape 2>/dev/null || true
    wait_until 5 show_ended && break
  done
  show_ended || fail "Esc did not end the show"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q "Thank you for watching!" "$work/out.txt" || fail "no farewell text"
}

# Integer scaling in the window it opens with, reached with no key pressed.
start integer --quick-start --scaling integer
locate
[ "${geometry#* * }" = "960 720" ] || fail "the window opened at $geometry, not 960 x 720"
still_loading
python3 "$work/picture.py" match "$work/still.bin" "$work/still.png" 0 60 960 600 >"$work/match.txt" ||
  fail "integer scaling in 960 x 720 is not 3 x 3 pixels: $(cat "$work/match.txt")"
step "integer: every pixel 3 x 3 in 960 x 720"
# Both pictures of a screenshot, named on standard error, in the start folder.
small=$(find "$work/integer" -name 'quillmere-[0-9][0-9][0-9][0-9].png' | sort | tail -n 1)
big=${small%.png}-1600x1200.png
wait_until 30 png_whole "$big" 1600 1200 || fail "no 1600 x 1200 screenshot beside $small"
grep -q "screenshot $small (320 x 200) and $big (1600 x 1200)" "$work/err.txt" || fail "the screenshot was not told"
python3 "$work/picture.py" blocks "$big" "$small" || fail "the 1600 x 1200 screenshot is not the picture in 5 x 6 blocks"
[ -z "$(find "$build/data" -maxdepth 1 -name 'quillmere-*.png')" ] || fail "a screenshot went into the data folder"
finish

# Fullscreen on the 1024 x 768 screen: still 3 x 3, with bars on all four sides.
start fullscreen --fullscreen --quick-start --scaling integer
fullscreen() { locate; [ "$geometry" = "0 0 1024 768" ]; }
wait_until 60 fullscreen || fail "not fullscreen: $geometry"
still_loading
python3 "$work/picture.py" match "$work/still.bin" "$work/still.png" 32 84 960 600 >"$work/match.txt" ||
  fail "fullscreen integer scaling is not 3 x 3 pixels in the middle: $(cat "$work/match.txt")"
step "fullscreen integer exact"
finish

# Smooth scaling at a size of its own: filtered colours over the whole 4:3 window.
start smooth --quick-start --scaling smooth --size 800x600
locate
[ "${geometry#* * }" = "800 600" ] || fail "--size 800x600 gave $geometry"
still_loading
python3 "$work/picture.py" filtered "$work/still.bin" "$work/still.png" >"$work/match.txt" ||
  fail "smooth scaling shows no colours between the picture's: $(cat "$work/match.txt")"
step "smooth filtered: $(cat "$work/match.txt")"

finish

# Pause in the show, past the loading screen (the intro moves on every refresh): the picture
# stands, the title says so; P resumes it.
slow=300
start pause --quick-start
loading() { shot playing 320 200 && bar_shown "$work/playing.png"; }
wait_until 120 loading || fail "no loading screen"
playing() { shot playing 320 200 && ! bar_shown "$work/playing.png"; }
wait_until 120 playing || fail "the show did not start playing"
moving() { grab "$work/a.bin"; sleep 0.3; grab "$work/b.bin"; ! cmp -s "$work/a.bin" "$work/b.bin"; }
wait_until 60 moving || fail "the show does not move"
step "show moving"
timeout 10 xdotool key --window "$window" Pause
paused() { title | grep -q paused; }
wait_until 30 paused || fail "the title does not say paused: $(title)"
sleep 0.3
grab "$work/a.bin"
sleep 1
grab "$work/b.bin"
cmp -s "$work/a.bin" "$work/b.bin" || fail "the picture moved while paused"
step "paused: $(title)"
timeout 10 xdotool key --window "$window" p
resumed() { ! paused; }
wait_until 30 resumed || fail "P did not resume: $(title)"
wait_until 30 moving || fail "the show does not move after the resume"
step "resumed"
finish
