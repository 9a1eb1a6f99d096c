#!/usr/bin/env bash
# The level viewer in a window on a virtual X display, driven like a user with the keyboard:
# the renderer's set-up screen to 640 x 480 in 16 bits, Enter at the report, a few moments of
# flight with the cursor keys and Page Up, Esc. F12 screenshots of the set-up screen and of the
# flight are checked, and the viewer's exit status and report.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.bash"
view="$build/quillmere-view3d"
usage=$("$view" --help)
[ "$(printf "%s\n" "$usage" | wc -l)" -eq 1 ] || fail "--help is not one line"
status=0
"$view" --bogus 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] && grep -q "unknown option --bogus" "$work/err.txt" || fail "bad option: $status"
status=0
"$view" --archive "$build/data/quilmere.dat" tunnel.rgb 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] && grep -q "tunnel.rgb is not a level" "$work/err.txt" || fail "not a level: $status"
status=0
# A viewer copied away from its build has no archive anywhere.
mkdir "$work/programs"
cp "$view" "$work/programs/"
(cd "$work" && QUILLMERE_DATA="" "$work/programs/quillmere-view3d" 2>"$work/err.txt") || status=$?
[ "$status" -eq 1 ] && grep -q "cannot find quilmere.dat" "$work/err.txt" || fail "no archive: $status"

start_xserver
step "X server $DISPLAY up"

data="$work/data"
mkdir "$data"
cp "$build/data/quilmere.dat" "$data/"
(cd "$data" && SDL_AUDIODRIVER=dummy exec "$view" >"$work/out.txt" 2>"$work/err.txt") &
app_pid=$!
window=$(find_window)
[ -n "$window" ] || fail "no window"
step "window $window"
press() { timeout 10 xdotool key --window "$window" "$1"; sleep 0.25; }
hold() { timeout 10 xdotool keydown --window "$window" "$1"; sleep "$2"; timeout 10 xdotool keyup --window "$window" "$1"; sleep 0.3; }
# Esc, pressed again (as a person would) if the viewer is still there five seconds later. The
# viewer may be gone before the key's release is sent: xdotool's complaint is expected.
leave() {
  viewer_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  for _ in $(seq 24); do
    timeout 10 xdotool key --window "$window" Escape 2>/dev/null || true
    wait_until 5 viewer_ended && return 0
    step "Esc again"
  done
  fail "Esc did not end the viewer"
}
shots="$data"
# More than half the picture lit: the flight is drawn, not just its mode set.
lit() {
  python3 - "$here" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
w, h, px = read_png(sys.argv[2])
samples = [px(x, y) for y in range(12, h, 8) for x in range(0, w, 8)]
sys.exit(0 if sum(1 for p in samples if p != (0, 0, 0)) > len(samples) // 4 else 1)
PY
}
# The first picture of the flight, once it is drawn.
flight_shot() {
  local end=$((SECONDS + 120))
  until shot "$1" 640 480 && lit "$work/$1.png"; do
    [ "$SECONDS" -lt "$end" ] || fail "no picture of the flight for $1"
    sleep 0.3
  done
}

shot setup 640 400
press Down             # 640x480
shot setup-down
press space
press Return           # 16 bits is already chosen
wait_until 120 grep -q "Press enter to continue" "$work/out.txt" || true
grep -q "Press enter to continue" "$work/out.txt" || fail "no report"
press Return
flight_shot start
# A flight key held down, the picture taken; held again if the picture did not change (a key
# event lost on a loaded machine), as a person would.
fly() {
  for _ in 1 2 3; do
    hold "$1" "$2"
    shot "$3"
    cmp -s "$work/$4.png" "$work/$3.png" || return 0
    step "$1 again"
  done
}
fly Up 1 forward start
fly Right 0.4 turned forward
fly Prior 0.2 risen turned
leave
status=0
wait "$app_pid" || status=$?
app_pid=""
step "viewer ended"
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "Rendering mode           \[ 640x480x16 \]" "$work/out.txt" || fail "no renderer report for 640x480x16"
grep -Eq "^quillmere-view3d: 640x480x16, [0-9]+ frames, median [0-9.]+ ms to draw a frame$" "$work/out.txt" ||
  fail "no frame time line"

# The same level and textures as plain files, taken out of the archive.
python3 - "$data/quilmere.dat" "$data" <<'PY' || fail "cannot take the level out of the archive"
import struct, sys
data = open(sys.argv[1], "rb").read()
count = struct.unpack("<H", data[:2])[0]
for i in range(count):
    e = data[2 + 33 * i:35 + 33 * i]
    name = e[:25].split(b"\0")[0].decode()
    size, offset = struct.unpack("<II", e[25:33])
    if name.endswith(".z3d") or size == 49152:
        open(sys.argv[2] + "/" + name, "wb").write(data[offset:offset + size])
PY
(cd "$data" && SDL_AUDIODRIVER=dummy exec "$view" --files marrowen.z3d qfloor3.rgb qceil.rgb ldoor.rgb \
  rdoor.rgb qfloor.rgb >"$work/out-files.txt" 2>"$work/err-files.txt") &
app_pid=$!
window=$(find_window)
[ -n "$window" ] || fail "no window for the plain files"
shot files-setup 640 400
press Down
press space
press Return
wait_until 120 grep -q "Press enter to continue" "$work/out-files.txt" || fail "no report with plain files"
press Return
flight_shot files
leave
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "exit status $status with plain files: $(cat "$work/err-files.txt")"

python3 - "$here" "$work" <<'PY' || fail "a screenshot does not show what it should"
import sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
work = sys.argv[2]

def load(name):
    w, h, px = read_png(work + "/" + name + ".png")
    return w, h, px

# The set-up screen: text mode (640 x 400), the box drawn in DAC entry 2, (20, 40, 63) widened.
# The arrows ">>" stand in column 31 of the row under the cursor: text row 9 (pixels 128..143)
# at first, row 10 (144..159) after Down.
box = (81, 162, 255)
def lit(px, column, row):
    return any(px(x, y) == (255, 255, 255) for x in range((column - 1) * 8, column * 8)
               for y in range((row - 1) * 16, row * 16))
for name, arrow_row in (("setup", 9), ("setup-down", 10)):
    w, h, px = load(name)
    assert (w, h) == (640, 400), (name, w, h)
    assert any(px(x, 40) == box for x in range(192, 440)), name + ": no box"
    assert lit(px, 31, arrow_row) and not lit(px, 31, 19 - arrow_row), name + ": arrows not on row %d" % arrow_row

# The flight: 640 x 480 pixels, the corridor fills most of the picture, each key changes it.
frames = {}
for name in ("start", "forward", "turned", "risen"):
    w, h, px = load(name)
    assert (w, h) == (640, 480), (name, w, h)
    frames[name] = [px(x, y) for y in range(12, 480, 8) for x in range(0, 640, 8)]
lit_start = sum(1 for p in frames["start"] if p != (0, 0, 0))
print("start: %d of %d samples lit" % (lit_start, len(frames["start"])))
assert lit_start > len(frames["start"]) // 2
# From plain files the camera starts in the middle of the level, beside a wall of the corridor.
w, h, px = load("files")
assert (w, h) == (640, 480)
lit_files = sum(1 for y in range(12, 480, 8) for x in range(0, 640, 8) if px(x, y) != (0, 0, 0))
print("plain files: %d samples lit" % lit_files)
assert lit_files > len(frames["start"]) // 4
for a, b in (("start", "forward"), ("forward", "turned"), ("turned", "risen")):
    changed = sum(1 for p, q in zip(frames[a], frames[b]) if p != q)
    print("%s -> %s: %d samples changed" % (a, b, changed))
    assert changed > len(frames[a]) // 10, (a, b)
PY
