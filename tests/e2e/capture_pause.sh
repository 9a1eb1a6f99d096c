#!/usr/bin/env bash
# A pause changes nothing but time: a capture with pauses in it (the Pause key, then P, and the
# other way round) gives the pictures of a capture without, in order, with each paused stretch
# inserted as repeats of the one picture that stood, and the same sound with exactly as much
# silence inserted where each pause began. The scene still ends on the same refresh of its
# music, so its end comes as many refreshes later as the pauses lasted.
set -euo pipefail
build=$(cd "$1" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; cat "$work/err.txt" 2>/dev/null; exit 1; }
capture() {
  local name=$1
  shift
  "${run[@]}" "$build/quillmere-capture" --data "$build/data" --scene finale --hashes "$work/$name.txt" \
    --wav "$work/$name.wav" "$@" >"$work/out.txt" 2>"$work/err.txt" || fail "capture $name failed"
}
capture plain
# 0.7 s (49 refreshes) from 1.5 s, and 0.33 s from 4.26 s, which lasts 24 refreshes: a pause
# lasts whole refreshes.
capture paused --key 1.5:pause --key 2.2:p --key 4.26:p --key 4.59:pause

python3 - "$work" <<'PY' || fail "the paused capture is not the plain one with its pauses inserted"
import sys
work = sys.argv[1]

def hashes(name):
    return [line.split()[-1] for line in open(f"{work}/{name}.txt") if line.split() and line.split()[0].isdigit()]

def samples(name):
    data = open(f"{work}/{name}.wav", "rb").read()
    return data[data.index(b"data") + 8:]

plain, paused = hashes("plain"), hashes("paused")
pauses = [49, 24]
assert len(paused) == len(plain) + sum(pauses), (len(plain), len(paused))

# Each pause: k repeats of the picture before or after it, at the refresh it began.
# Undone from the last pause back; `began` is the refresh of the key, 1.5 s and 4.26 s in.
def remove_pause(frames, k, began):
    for p in range(max(1, began - 2), min(len(frames) - k, began + 3)):
        stood = set(frames[p:p + k])
        if len(stood) == 1 and stood <= {frames[p - 1], frames[p + k]}:
            return frames[:p] + frames[p + k:]
    return None

frames = paused
for k, began in reversed(list(zip(pauses, [105, 298]))):
    frames = remove_pause(frames, k, began)
    assert frames is not None, f"no pause of {k} refreshes near refresh {began}"
assert frames == plain, "the pictures outside the pauses differ"

# The sound: 630 silent frames (4 bytes each) per paused refresh, inserted where the pause began.
a, b = samples("plain"), samples("paused")
assert len(b) == len(a) + 4 * 630 * sum(pauses)
at = 0
for k in pauses:
    first = next(i for i in range(at, len(a)) if a[i] != b[i])
    n = 4 * 630 * k
    starts = [s for s in range(max(at, first - 4 * 630), first + 1, 4) if b[s:s + n] == bytes(n) and b[s + n:s + n + 4 * 630] == a[s:s + 4 * 630]]
    assert starts, f"no {k} refreshes of silence near byte {first}"
    b = b[:starts[-1]] + b[starts[-1] + n:]
    at = starts[-1]
assert a == b, "the sound outside the pauses differs"
print("pauses inserted exactly")
PY
