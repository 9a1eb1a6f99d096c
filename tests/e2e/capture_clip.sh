#!/usr/bin/env bash
# A clip (--from, --to) is the stretch of the whole show, exactly: the same pictures under the
# same refresh numbers, the same sound samples, nothing before or after it; a clip the run
# never reaches writes nothing and fails.
set -euo pipefail
build=$(cd "$1" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
capture() { "${run[@]}" "$build/quillmere-capture" --data "$build/data" "$@" >/dev/null 2>>"$work/err.txt"; }

# The show to 26 s is the whole show's start: Esc is seen only after it.
capture --seconds 26 --hashes "$work/whole.txt" --wav "$work/whole.wav"
# 20 s to 21.5 s at 70 Hz: refreshes 1401 to 1505; the same in m:ss.
capture --from 20 --to 21.5 --hashes "$work/clip.txt" --wav "$work/clip.wav" --png "$work/png" --every 50
capture --from 0:20 --to 0:21.5 --hashes "$work/clip-mss.txt"
# From 25 s to the end of a run stopped at 26 s; the last screen is the clip's too.
capture --seconds 26 --from 25 --hashes "$work/tail.txt"
cmp -s "$work/clip.txt" "$work/clip-mss.txt" || fail "--from 0:20 --to 0:21.5 differs from --from 20 --to 21.5"

python3 - "$work" <<'PY'
import os, sys, wave
work = sys.argv[1]
def lines(name):
    return [l for l in open(work + "/" + name).read().split("\n") if l]
whole, clip, tail = lines("whole.txt"), lines("clip.txt"), lines("tail.txt")
problems = []
want = [l for l in whole if l.split()[0].isdigit() and 1401 <= int(l.split()[0]) <= 1505]
if len(want) != 105:
    problems.append("the whole run has %d refreshes in 1401..1505" % len(want))
if clip != want:
    problems.append("the clip's hashes are not the whole show's refreshes 1401..1505: %d lines, first %r"
                    % (len(clip), clip[:1]))
want_tail = [l for l in whole if not l.split()[0].isdigit() or int(l.split()[0]) >= 1751]
if tail != want_tail:
    problems.append("--from 25 is not the whole run from refresh 1751 to its last screen")
# The sound: 630 frames a refresh, from refresh 1401's first sample to refresh 1505's last.
w, c = wave.open(work + "/whole.wav"), wave.open(work + "/clip.wav")
w.setpos(1400 * 630)
expected = w.readframes(105 * 630)
got = c.readframes(c.getnframes())
if c.getnframes() != 105 * 630 or got != expected:
    problems.append("the clip's sound is %d frames, not the whole show's 66150 from 882000" % c.getnframes())
pngs = sorted(f for f in os.listdir(work + "/png"))
if pngs != ["frame-%06d.png" % n for n in (1401, 1451, 1501)]:
    problems.append("the clip's pictures are %r" % pngs)
if problems:
    sys.exit("\n".join(problems))
PY

# A clip after the run's end: status 1, a message, no file.
status=0
"${run[@]}" "$build/quillmere-capture" --data "$build/data" --frames 100 --from 10 --hashes "$work/late.txt" \
  --wav "$work/late.wav" --png "$work/late" >/dev/null 2>"$work/late-err.txt" || status=$?
[ "$status" -eq 1 ] || fail "a clip after the end: exit status $status"
grep -q "before --from" "$work/late-err.txt" || { cat "$work/late-err.txt"; fail "no message"; }
[ ! -e "$work/late.txt" ] && [ ! -e "$work/late.wav" ] && [ -z "$(ls -A "$work/late")" ] ||
  fail "a clip after the end left files"
