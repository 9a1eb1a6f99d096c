#!/usr/bin/env bash
# What the programs read, given what it cannot be: a FIFO (which used to block for ever), a
# device, a directory, a file of zeros, a file longer than any the reader could use, a texture
# that is a picture, a song that loops before the show's end. Each program ends at once with a
# message that says so and exit status 1 (2 for a bad option). Every run has a time limit, so a
# regression that waits fails here instead of hanging the tests.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; cat "$work/out.txt" 2>/dev/null; exit 1; }

# expect STATUS MESSAGE-REGEX PROGRAM ARGS...: the last line of its output (both streams).
expect() {
  local want=$1 pattern=$2
  shift 2
  local status=0
  timeout 120 "$@" >"$work/out.txt" 2>&1 </dev/null || status=$?
  [ "$status" -eq "$want" ] || fail "$*: exit status $status, not $want"
  tail -n 1 "$work/out.txt" | grep -Eq -- "$pattern" || fail "$*: not the expected message /$pattern/"
}

# The show's data with one file replaced: data/NAME is whatever the caller makes of it.
fresh() {
  rm -rf "$work/data"
  mkdir "$work/data"
  cp "$build/data/quilmere.dat" "$build/data/floating.xm" "$work/data/"
  rm -f "$work/data/$1"
}
capture() { expect 1 "$1" "$build/quillmere-capture" --data "$work/data" --scene intro --frames 10; }

# (A FIFO or a directory in the data folder is passed over by the search for the data; the
# engines' own refusal of them is tested with the engines.)
fresh floating.xm && truncate -s 3G "$work/data/floating.xm"
capture "^MIDAS error: Invalid module file floating\.xm: 3221225472 bytes, more than any module \(67108864\)$"

# A position jump to 0 on the first row of the first pattern: the song never leaves position 0.
python3 - "$build/data/floating.xm" "$work/looping.xm" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
header = struct.unpack_from("<I", data, 60)[0]
channels = struct.unpack_from("<H", data, 68)[0]
first = data[80]  # the pattern at position 0
at = 60 + header
for p in range(struct.unpack_from("<H", data, 70)[0]):
    length, _, rows, packed = struct.unpack_from("<IBHH", data, at)
    if p == first:
        cells, i, body = [], at + length, at + length
        while len(cells) < rows * channels:
            b = data[i]; i += 1
            cell = [0] * 5
            if b & 0x80:
                for k in range(5):
                    if b & (1 << k): cell[k] = data[i]; i += 1
            else:
                cell = [b] + list(data[i:i + 4]); i += 4
            cells.append(cell)
        cells[0][3], cells[0][4] = 0x0B, 0x00
        unpacked = bytes(v for cell in cells for v in cell)
        struct.pack_into("<H", data, at + 7, len(unpacked))
        data[body:body + packed] = unpacked
        break
    at += length + packed
open(sys.argv[2], "wb").write(data)
PY
fresh floating.xm && cp "$work/looping.xm" "$work/data/floating.xm"
capture "^MIDAS error: the song of floating\.xm loops at position 0, but the show waits for position [0-9]+$"
expect 1 "^MIDAS error: the song of floating\.xm loops at position 0, but the show waits for position [0-9]+$" \
  "$build/quillmere-capture" --data "$work/data" --frames 10

browse="$build/quillmere-browse"
head -c 100000 /dev/zero >"$work/zeros.dat"
expect 1 "^quillmere-browse: .*zeros\.dat is not an archive \(its directory holds no entries\)$" "$browse" --list "$work/zeros.dat"
mkfifo "$work/fifo.dat"
expect 1 "^quillmere-browse: cannot read .*fifo\.dat: it is a FIFO, not a file$" "$browse" --list "$work/fifo.dat"
expect 1 "^quillmere-browse: cannot read .*fifo\.dat: it is a FIFO, not a file$" \
  "$browse" --extract tunnel.rgb --png "$work/x.png" "$work/fifo.dat"
expect 1 "^quillmere-browse: cannot read /dev/zero: it is a device, not a file$" "$browse" --list /dev/zero
truncate -s 20G "$work/huge.dat"
expect 1 "^quillmere-browse: .*huge\.dat is not an archive \(21474836480 bytes, more than any archive: [0-9]+\)$" \
  "$browse" --list "$work/huge.dat"
# An archive grown to 12 GiB (a hole after the show's data) still lists the show's entries (the
# bytes after its directory may now read as one more entry inside the file).
cp "$build/data/quilmere.dat" "$work/sparse.dat" && truncate -s 12G "$work/sparse.dat"
timeout 120 "$browse" --list "$work/sparse.dat" >"$work/sparse.txt" || fail "--list of the grown archive failed"
"$browse" --list "$build/data/quilmere.dat" >"$work/list.txt"
head -n "$(wc -l <"$work/list.txt")" "$work/sparse.txt" | cmp - "$work/list.txt" || fail "the grown archive lists otherwise"

view3d="$build/quillmere-view3d"
python3 - "$build/data/quilmere.dat" "$work" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
count = struct.unpack("<H", data[:2])[0]
for i in range(count):
    e = data[2 + 33 * i:35 + 33 * i]
    name = e[:25].split(b"\0")[0].decode()
    size, offset = struct.unpack("<II", e[25:33])
    if name in ("marrowen.z3d", "qfloor.rgb", "tunnel.rgb"):
        open(sys.argv[2] + "/" + name, "wb").write(data[offset:offset + size])
PY
head -c 49153 /dev/zero >"$work/long.rgb"
expect 1 "^quillmere-view3d: .*long\.rgb is not a texture \(49153 bytes, a texture has 49152\)$" \
  "$view3d" --files "$work/marrowen.z3d" "$work/long.rgb"
expect 1 "^quillmere-view3d: .*tunnel\.rgb is a sprite picture, not a raw texture \(a texture has no header\)$" \
  "$view3d" --files "$work/marrowen.z3d" "$work/qfloor.rgb" "$work/tunnel.rgb"
expect 1 "^quillmere-view3d: cannot open the texture .*fifo\.dat: it is a FIFO, not a file$" \
  "$view3d" --files "$work/marrowen.z3d" "$work/fifo.dat"
expect 1 "^quillmere-view3d: cannot open the level .*fifo\.dat: it is a FIFO, not a file$" "$view3d" --files "$work/fifo.dat"
expect 1 "^quillmere-view3d: cannot read .*fifo\.dat: it is a FIFO, not a file$" "$view3d" --archive "$work/fifo.dat"

songcheck=("$build/quillmere-songcheck" --song "$source/assets/song/floating.song")
expect 1 "^quillmere-songcheck: cannot read the module .*missing\.xm: No such file or directory$" \
  "${songcheck[@]}" --module "$work/missing.xm"
expect 1 "^quillmere-songcheck: cannot read the module .*: it is a directory, not a file$" "${songcheck[@]}" --module "$work"
expect 1 "^quillmere-songcheck: cannot read the module .*fifo\.dat: it is a FIFO, not a file$" \
  "${songcheck[@]}" --module "$work/fifo.dat"
expect 1 "^quillmere-songcheck: .*looping\.xm loops at position 0 and does not play to position 69$" \
  "${songcheck[@]}" --module "$work/looping.xm"
for stop in abc 0 256 12x ""; do
  expect 2 "^quillmere-songcheck: --stop needs a song position from 1 to 255, not \"$stop\"$" "${songcheck[@]}" --stop "$stop"
done
echo "every reader refused what it cannot read, at once and saying why"
