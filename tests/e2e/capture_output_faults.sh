#!/usr/bin/env bash
# The capture tool's output files under faults: a frame that cannot be written (a full disk)
# ends the capture with status 1 and a message naming the file, for --raw as for --png, with
# the pictures before it whole and nothing after it; a sound file that cannot grow is removed;
# and
# closed standard descriptors do not let the show's text or the tool's report into the files,
# nor the archive browser's report into the picture it extracts.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
capture() { "$build/quillmere-capture" --data "$build/data" --frames 2 "$@"; }

# Each file is written under its name + ".part" and renamed once whole: the full disk is met
# while the second frame is written.
for kind in raw png; do
  mkdir "$work/$kind"
  ln -s /dev/full "$work/$kind/frame-000002.$kind.part"
  status=0
  capture "--$kind" "$work/$kind" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "--$kind on a full disk: exit status $status"
  grep -q "^quillmere-capture: cannot write $work/$kind/frame-000002.$kind" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "--$kind on a full disk: no message naming the file"; }
  [ ! -e "$work/$kind/frame-000003.$kind" ] || fail "--$kind went on after the failed frame"
  # The picture before the failure stays, whole; nothing after it, nothing half-written.
  [ -s "$work/$kind/frame-000001.$kind" ] || fail "--$kind: the frame before the failure is gone"
  [ ! -e "$work/$kind/frame-000002.$kind" ] && [ ! -e "$work/$kind/frame-last.$kind" ] ||
    fail "--$kind: a file under the failed frame's name or after it"
  left=$(find "$work/$kind" -name '*.part' ! -type l)
  [ -z "$left" ] || fail "--$kind left temporary files: $left"
done
[ "$(stat -c %s "$work/raw/frame-000001.raw")" -eq 128000 ] || fail "frame-000001.raw is not whole"

# Files that may grow no larger than a limit (the same short write a full disk gives): the
# sound and the pictures fail with a message and status 1 and leave nothing under their names,
# and no temporary file.
outputs=(wav png)
command -v ffmpeg >/dev/null && outputs+=(video)
for output in "${outputs[@]}"; do
  rm -rf "$work/limited"
  mkdir "$work/limited"
  case $output in
    # Two seconds of sound are 352,844 bytes; an uncompressed picture is over 192,000.
    wav) limit=300 args=(--frames 140 --wav "$work/limited/show.wav") ;;
    png) limit=100 args=(--frames 2 --png "$work/limited" --png-level 0) ;;
    # ffmpeg's own write fails: it reports the error and stops taking input, so the capture
    # must end it rather than wait on its pipes.
    video) limit=2000 args=(--frames 600 --video "$work/limited/show.mp4") ;;
  esac
  status=0
  (trap '' XFSZ; ulimit -f "$limit"; exec "$build/quillmere-capture" --data "$build/data" "${args[@]}") \
    >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || { cat "$work/err.txt"; fail "--$output on a full disk: exit status $status"; }
  grep -q "^quillmere-capture: cannot write $work/limited/" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "--$output on a full disk: no message naming the file"; }
  [ -z "$(find "$work/limited" -name '*.part')" ] || fail "--$output left a temporary file"
  [ ! -e "$work/limited/show.wav" ] && [ ! -e "$work/limited/show.mp4" ] ||
    fail "--$output left a cut-short file under its name"
  [ -z "$(find "$work/limited" -name 'frame-*' -size 0)" ] || fail "--png left an empty picture"
done

# The same capture with descriptors closed gives the same WAV, byte for byte.
capture --wav "$work/open.wav" >"$work/out.txt" 2>/dev/null
grep -q "Thank you for watching!" "$work/out.txt" || fail "the reference run printed no farewell"
capture --wav "$work/closed-out.wav" >&- 2>/dev/null
capture --wav "$work/closed-all.wav" <&- >&- 2>&-
capture --wav "$work/closed-err.wav" 2>&- >/dev/null
for name in closed-out closed-all closed-err; do
  cmp -s "$work/open.wav" "$work/$name.wav" || fail "$name.wav differs from the run with open descriptors"
done

# The archive browser's --extract with descriptors closed: the same PNG as with them open,
# a whole picture, and none of the browser's text in it.
browse() { "$build/quillmere-browse" --extract tunnel.rgb --png "$1" "$build/data/quilmere.dat"; }
browse "$work/open.png" >"$work/out.txt" 2>/dev/null
size=$(sed -n "s|^tunnel.rgb: \([0-9]*x[0-9]*\) written to $work/open.png\$|\1|p" "$work/out.txt")
[ -n "$size" ] || fail "the browser's reference run did not report the picture"
browse "$work/closed-out.png" >&- 2>/dev/null
browse "$work/closed-all.png" <&- >&- 2>&-
browse "$work/closed-err.png" 2>&- >/dev/null
here=$(cd "$(dirname "$0")" && pwd)
for name in closed-out closed-all closed-err; do
  cmp -s "$work/open.png" "$work/$name.png" || fail "$name.png differs from the run with open descriptors"
  ! grep -aq "written to" "$work/$name.png" || fail "$name.png holds the browser's text"
  python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); from pngcheck import read_png
w, h, px = read_png(sys.argv[2]); assert "%dx%d" % (w, h) == sys.argv[3], (w, h)' "$here" "$work/$name.png" "$size" ||
    fail "$name.png is not a whole $size picture"
done

# Where the picture goes while it is written, with standard output closed: into a named pipe
# that is not read until the browser's descriptors have been looked at (the picture is larger
# than the pipe holds, so the browser waits in the middle of writing). Descriptors 0 to 2 must
# not be the picture's.
big=water2.rgb
"$build/quillmere-browse" --extract "$big" --png "$work/big.png" "$build/data/quilmere.dat" >/dev/null
python3 - "$build/quillmere-browse" "$big" "$build/data/quilmere.dat" "$work" <<'PY' ||
import os, subprocess, sys, time
browse, name, archive, work = sys.argv[1:5]
fifo = work + "/pipe.png"
os.mkfifo(fifo)
reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
want = open(work + "/big.png", "rb").read()
assert len(want) > 65536, "the picture fits in the pipe: %d bytes" % len(want)
app = subprocess.Popen([browse, "--extract", name, "--png", fifo, archive],
                       stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
fds, end = [], time.time() + 120
while not fds and time.time() < end and app.poll() is None:
    for fd in os.listdir("/proc/%d/fd" % app.pid):
        try:
            if os.path.realpath("/proc/%d/fd/%s" % (app.pid, fd)) == os.path.realpath(fifo):
                fds.append(int(fd))
        except OSError:
            pass
    time.sleep(0.01)
os.set_blocking(reader, True)
got = b""
while True:
    chunk = os.read(reader, 65536)
    if not chunk:
        break
    got += chunk
status = app.wait(timeout=120)
print("the picture was written on descriptor(s) %s, exit status %d" % (fds, status))
sys.exit(0 if fds and min(fds) > 2 and status == 0 and got == want else 1)
PY
  fail "the browser wrote its picture on a standard descriptor, or not the whole picture"
