#!/usr/bin/env bash
# The capture tool's command line: --help on standard output naming every scene; refusals with
# status 2 and a reason (an unknown option, a wrong scene name with the right ones, --frames 0,
# a scene started past its own end); the missing data pointing at --data; and the progress line,
# on a terminal or with --progress only.
set -euo pipefail
build=$(cd "$1" && pwd)
capture=$build/quillmere-capture
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
scenes="intro water clouds mirrorball blobs corridor rotozoom tunnel particles credits finale"

status=0
"$capture" --help >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 0 ] || fail "--help: exit status $status"
[ ! -s "$work/err.txt" ] || fail "--help wrote to standard error"
for name in $scenes --from --to --video-preset --video-size --progress web archive fast frame-last; do
  grep -q -- "$name" "$work/out.txt" || fail "--help does not mention $name"
done

# Refused with status 2, the reason on standard error, and nothing run.
refuse() {  # expected text, then the arguments
  local want=$1
  shift
  status=0
  "$capture" --data "$build/data" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 2 ] || fail "$*: exit status $status"
  grep -q -- "$want" "$work/err.txt" || { cat "$work/err.txt"; fail "$*: no \"$want\""; }
  [ ! -s "$work/out.txt" ] || fail "$*: the show ran"
}
refuse "unknown option --foo" --foo
refuse "unknown option --version2" --version2 1
refuse "unknown option -x" --frames 3 -x
refuse "bad frame count \"0\"" --frames 0
refuse "unknown video preset" --video-preset slow
refuse "bad video size" --video-size 1601x1200
refuse "bad time" --from 1:75
refuse "--to must come after --from" --from 10 --to 9
for name in $scenes; do
  refuse "$name" --scene nosuch
done

# A scene started past the positions it plays to shows nothing: status 1 and why.
status=0
"$capture" --data "$build/data" --scene intro --position 69 --hashes "$work/none.txt" \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] || fail "--scene intro --position 69: exit status $status"
grep -q "intro scene showed no picture: its music started at song position 69" "$work/err.txt" ||
  { cat "$work/err.txt"; fail "--scene intro --position 69: no message"; }
[ ! -e "$work/none.txt" ] && [ ! -e "$work/none.txt.part" ] || fail "--position 69 left a hash file"
"$capture" --data "$build/data" --scene intro --position 3 --frames 5 >/dev/null 2>&1 ||
  fail "--scene intro --position 3 failed"

# No data where the tool looks (a copy of the tool away from the build's data, started in an
# empty folder): the message says how to point at it.
mkdir "$work/bin" "$work/empty"
cp "$capture" "$work/bin/"
status=0
(cd "$work/empty" && QUILLMERE_DATA= "$work/bin/quillmere-capture" --frames 3 --hashes "$work/h.txt") \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] || fail "missing data: exit status $status"
grep -q -- "--data" "$work/err.txt" || { cat "$work/err.txt"; fail "the missing-data message does not mention --data"; }
[ ! -e "$work/h.txt" ] && [ ! -e "$work/h.txt.part" ] || fail "missing data: a hash file was left"

# The progress line: none when standard error is a file, one with --progress, and one on a
# terminal (a pseudo-terminal here).
"$capture" --data "$build/data" --frames 20 --hashes "$work/h.txt" >/dev/null 2>"$work/err.txt"
! grep -q "capture: *[0-9]*%" "$work/err.txt" || fail "a progress line on a file without --progress"
"$capture" --data "$build/data" --frames 100 --hashes "$work/h.txt" --progress >/dev/null 2>"$work/err.txt"
grep -q "capture: 100%, 100 refreshes" "$work/err.txt" || { cat "$work/err.txt"; fail "no final progress line with --progress"; }
python3 - "$capture" "$build/data" "$work" <<'PY'
import os, pty, re, subprocess, sys
capture, data, work = sys.argv[1:4]
master, slave = pty.openpty()
run = subprocess.Popen([capture, "--data", data, "--seconds", "30", "--hashes", work + "/t.txt"],
                       stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
text = b""
while True:
    try:
        chunk = os.read(master, 4096)
    except OSError:
        break
    if not chunk:
        break
    text += chunk
status = run.wait()
text = text.decode("latin-1")
lines = [l for l in re.split(r"[\r\n]", text) if l.startswith("capture: ")]
if status != 0 or not lines:
    sys.exit("on a terminal: status %d, no progress line in %r" % (status, text))
if not lines[-1].startswith("capture: 100%, 2100 refreshes"):
    sys.exit("on a terminal: the last progress line is %r" % lines[-1])
# Before the end: a percentage, the refreshes done of the expected 2100, and the time left.
middle = [l for l in lines[:-1] if re.match(r"capture: +\d+%, \d+ of about 2100 refreshes, \d+:\d\d left", l)]
if not middle:
    sys.exit("on a terminal: no line with percentage, refreshes and time left: %r" % lines)
PY
