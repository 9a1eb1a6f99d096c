#!/usr/bin/env bash
# A module whose song ends before the position the show's scenes wait for would play for ever:
# the show refuses it at load with a "MIDAS error: " message that says so, and exit status 1,
# for the whole show and for one scene; a start position past the song's end is refused alike.
set -euo pipefail
build=$(cd "$1" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; cat "$work/out.txt" "$work/err.txt" 2>/dev/null; exit 1; }
cp "$build/data/quilmere.dat" "$work/"

# expect LENGTH MESSAGE-REGEX [capture options...]: the song cut to LENGTH positions (the
# 16-bit song length at offset 64), then the capture must end at once with the message.
expect() {
  local length=$1 pattern=$2
  shift 2
  python3 - "$build/data/floating.xm" "$work/floating.xm" "$length" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
if int(sys.argv[3]) > 0:
    struct.pack_into("<H", data, 64, int(sys.argv[3]))
open(sys.argv[2], "wb").write(data)
PY
  local status=0
  timeout 120 "${run[@]}" "$build/quillmere-capture" --data "$work" "$@" >"$work/out.txt" 2>"$work/err.txt" ||
    status=$?
  [ "$status" -eq 1 ] || fail "length $length $*: exit status $status"
  tail -n 1 "$work/out.txt" | grep -Eq "^MIDAS error: $pattern\$" ||
    fail "length $length $*: not the expected message"
}

waits="but the show waits for position [0-9]+"
expect 1 "the song of floating.xm ends at position 0, $waits"
expect 15 "the song of floating.xm ends at position 14, $waits"
expect 1 "the song of floating.xm ends at position 0, $waits" --scene intro
# The whole song, started past its end (0: the module as built).
expect 0 "Start position past the end of the song: the song ends at position [0-9]+, the music was to start at position 255" \
  --scene water --position 255
