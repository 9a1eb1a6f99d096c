#!/usr/bin/env bash
# What the window really shows, read from the X server's own screen memory (Xvfb -fbdir), is
# the display's picture scaled sharply into the largest 4:3 rectangle of the window with black
# bars beside it, to the pixel: the F12 screenshot of the same moment, column x of the rectangle
# from picture column x * width / box width, row y likewise. Checked on the show's sound set-up
# screen (text, 640 x 400) in the window it opens with, after resizes that give pillar and
# letter bars and back, and on the loading screen (320 x 200) while its bar grows, drawn part
# by part, in that window and in one with pillar bars. Then all again with SDL's software
# renderer asked for (SDL_RENDER_DRIVER=software), whose nearest scaling samples the centre of
# each window pixel.
set -euo pipefail
build=$(cd "$1" && pwd)
slowdisk=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
mkdir "$work/fb"
start_xserver -fbdir "$work/fb"
step "X server $DISPLAY up"
screen="$work/fb/Xvfb_screen0"
[ -f "$screen" ] || fail "no screen memory file"

cat >"$work/picture.py" <<'PY'
"""grab OUT: the window's pixels from the screen memory; match GRAB PNG: the grab is the PNG's
picture as the window must show it."""
import os, struct, sys
sys.path.insert(0, os.environ["here"])
from pngcheck import read_png

def grab(out):
    x, y, w, h = (int(v) for v in os.environ["geometry"].split())
    data = open(os.environ["screen"], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header, depth, bpp, line, ncolors = fields[0], fields[3], fields[11], fields[12], fields[19]
    screen_w, screen_h = fields[4], fields[5]
    assert (depth, bpp, fields[7]) == (24, 32, 0), "unexpected screen memory format"
    assert x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h, "window not on the screen"
    pixels = header + 12 * ncolors
    rgb = bytearray(3 * w * h)
    for r in range(h):
        row = data[pixels + (y + r) * line + 4 * x:pixels + (y + r) * line + 4 * (x + w)]
        # Blue, green, red, unused: kept as red, green, blue.
        for c in range(3):
            rgb[3 * w * r + c:3 * w * (r + 1):3] = row[2 - c::4]
    open(out, "wb").write(struct.pack("<II", w, h) + bytes(rgb))

def match(grabbed, png):
    data = open(grabbed, "rb").read()
    ww, wh = struct.unpack("<II", data[:8])
    got = data[8:]
    pw, ph, px = read_png(png)
    bw, bh = ww, ww * 3 // 4
    if bh > wh:
        bw, bh = wh * 4 // 3, wh
    bx, by = (ww - bw) // 2, (wh - bh) // 2
    black = b"\0\0\0"
    if os.environ["sampling"] == "centred":
        # SDL's software renderer: the pixel under the centre, stepped in 16.16 fixed point.
        def source(i, n, size):
            step = (n << 16) // size
            return (step // 2 + i * step) >> 16
    else:
        def source(i, n, size):
            return i * n // size
    scaled = {}
    for y in range(wh):
        if by <= y < by + bh:
            sy = source(y - by, ph, bh)
            if sy not in scaled:
                scaled[sy] = black * bx + b"".join(bytes(px(source(x, pw, bw), sy)) for x in range(bw)) + black * (ww - bx - bw)
            row = scaled[sy]
        else:
            row = black * ww
        if got[3 * ww * y:3 * ww * (y + 1)] != row:
            print("window %dx%d, picture %dx%d: row %d differs" % (ww, wh, pw, ph, y))
            return 1
    return 0

if sys.argv[1] == "grab":
    grab(sys.argv[2])
else:
    sys.exit(match(sys.argv[2], sys.argv[3]))
PY
export here screen geometry="" sampling=""
# The window's place and size on the screen, as "x y w h".
locate() {
  geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}')
}
# window_shows SHOT: the window now shows the screenshot SHOT, sharply scaled.
window_shows() {
  locate
  python3 "$work/picture.py" grab "$work/grab.bin" && python3 "$work/picture.py" match "$work/grab.bin" "$work/$1.png" >"$work/match.txt"
}
# resize W H: the window to W x H at the screen's corner, until the X server has it so.
resize() {
  timeout 10 xdotool windowmove "$window" 0 0 windowsize "$window" "$1" "$2"
  sized() { locate; [ "$geometry" = "0 0 $1 $2" ]; }
  wait_until 60 sized "$1" "$2" || fail "the window did not become $1 x $2 ($geometry)"
  step "window $geometry"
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
# The loading screen while its bar grows: the picture changes only where the bar grows, so
# the window is redrawn in parts. The window grabbed before and after a screenshot: when both
# grabs agree, the picture stood still around the screenshot (the bar only grows), and they must
# equal it. Grabs that differ are taken again.
loading_exact() {
  local matched=0 end=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$end" ] && [ "$matched" -eq 0 ]; do
    kill -0 "$app_pid" 2>/dev/null || break
    python3 "$work/picture.py" grab "$work/before.bin"
    before=$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | wc -l)
    timeout 10 xdotool key --window "$window" F12 || true
    new_shot() { [ "$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | wc -l)" -gt "$before" ] &&
      png_whole "$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | sort | tail -n 1)"; }
    wait_until 5 new_shot || continue
    newest=$(find "$shots" -maxdepth 1 -name 'quillmere-*.png' | sort | tail -n 1)
    sleep 0.1  # a refresh and more: the window shows what the screenshot holds, if it stood still
    python3 "$work/picture.py" grab "$work/after.bin"
    png_whole "$newest" 320 200 && bar_shown "$newest" && cmp -s "$work/before.bin" "$work/after.bin" || continue
    cp "$newest" "$work/loading.png"
    python3 "$work/picture.py" match "$work/after.bin" "$work/loading.png" >"$work/match.txt" ||
      fail "at $geometry the window does not show the loading screen: $(cat "$work/match.txt")"
    matched=1
  done
  [ "$matched" -eq 1 ] || fail "the loading screen never stood still around a screenshot at $geometry"
  step "loading screen exact at $geometry"
}
# check_show DRIVER SAMPLING: the show with SDL's render driver DRIVER (empty: its own
# choice) through the set-up screen and the loading screen, its window checked at each size.
check_show() {
  sampling=$2
  rm -f "$work"/quillmere-*.png
  step "render driver ${1:-default}, $sampling sampling"
  # Each step of the loading bar stands still for a second and a half.
  (cd "$work" && exec env ${1:+SDL_RENDER_DRIVER=$1} SDL_AUDIODRIVER=dummy QM_SLOWDISK_MS=1500 LD_PRELOAD="$slowdisk" \
    "$build/quillmere" >"$work/out.txt" 2>"$work/err.txt") &
  app_pid=$!
  shots="$work"
  window=$(find_window)
  [ -n "$window" ] || fail "no window"
  step "window $window"
  locate
  [ "$geometry" != "${geometry% 960 720}" ] || fail "the window opened at $geometry, not 960 x 720"

  # The sound set-up screen holds still until a key: each window size is checked against it.
  shot setup 640 400
  for size in "" "1000 600" "640 700" "1023 767" "960 720"; do
    [ -z "$size" ] || resize $size
    wait_until 60 window_shows setup || fail "at $geometry the window does not show the set-up screen: $(cat "$work/match.txt")"
    step "set-up screen exact at $geometry"
  done

  timeout 10 xdotool key --window "$window" Return
  wait_until 120 grep -q "Press enter to continue" "$work/out.txt" || fail "no prompt"
  step "prompt"
  timeout 10 xdotool key --window "$window" Return

  loading_exact
  resize 1000 600
  loading_exact

  show_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  for _ in $(seq 24); do
    timeout 10 xdotool key --window "$window" Escape 2>/dev/null || true
    wait_until 5 show_ended && break
  done
  show_ended || fail "Esc did not end the show"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "exit status $status"
}

cp "$build/data/quilmere.dat" "$build/data/floating.xm" "$work/"
check_show "" floor
check_show software centred
