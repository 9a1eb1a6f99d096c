#!/usr/bin/env bash
# The archive browser from the command line: its usage line, the listing of the show's archive,
# a picture written as a PNG and compared with the archive's own bytes, and the errors.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
browse="$build/quillmere-browse"
archive="$build/data/quilmere.dat"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

usage=$("$browse" --help)
[ "$(printf "%s\n" "$usage" | wc -l)" -eq 1 ] || fail "--help is not one line: $usage"
case "$usage" in "usage: quillmere-browse "*) ;; *) fail "--help: $usage" ;; esac

"$browse" --list "$archive" >"$work/list.txt"
# The same from the current directory's default archive.
(cd "$build/data" && "$browse" --list) | cmp - "$work/list.txt" || fail "--list without an archive differs"
grep -Eq '^tunnel\.rgb +sprite +256x256 +196620$' "$work/list.txt" || fail "no tunnel.rgb line"
grep -Eq '^blob\.dat +data +- +904$' "$work/list.txt" || fail "no blob.dat line"

"$browse" --extract tunnel.rgb --png "$work/tunnel.png" "$archive" >/dev/null
python3 - "$here" "$archive" "$work/tunnel.png" "$work/list.txt" <<'PY' || fail "the PNG or the listing disagrees with the archive"
import struct, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
data = open(sys.argv[2], "rb").read()
count = struct.unpack("<H", data[:2])[0]
entries = {}
for i in range(count):
    e = data[2 + 33 * i:35 + 33 * i]
    size, offset = struct.unpack("<II", e[25:33])
    entries[e[:25].split(b"\0")[0].decode()] = (size, offset)
listed = [line.split()[0] for line in open(sys.argv[4])]
assert listed == list(entries), "listing order or names"
size, offset = entries["tunnel.rgb"]
w, h = struct.unpack("<HH", data[offset + 8:offset + 12])
pw, ph, px = read_png(sys.argv[3])
assert (pw, ph) == (w, h) == (256, 256)
rgb = data[offset + 12:offset + 12 + 3 * w * h]
for y in range(h):
    for x in range(w):
        assert px(x, y) == tuple(rgb[3 * (y * w + x):3 * (y * w + x) + 3]), (x, y)
print("listing of %d entries and the %dx%d picture match the archive" % (len(listed), w, h))
PY

# Each bad call: exit status 1 and a message that says what is wrong.
expect_error() {
  local pattern=$1
  shift
  local status=0
  "$browse" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$* gave exit status $status"
  grep -q -- "$pattern" "$work/err.txt" || fail "$*: no '$pattern' in: $(cat "$work/err.txt")"
}
expect_error "cannot open $work/none.dat" --list "$work/none.dat"
expect_error "no entry nothing.rgb" --extract nothing.rgb --png "$work/x.png" "$archive"
expect_error "blob.dat is not a picture" --extract blob.dat --png "$work/x.png" "$archive"
expect_error "unknown option --bogus" --bogus
expect_error "go together" --extract tunnel.rgb "$archive"
expect_error "needs a value" --extract
expect_error "more than one archive" --list "$archive" "$archive"
printf 'ab' >"$work/short.dat"
expect_error "not an archive" --list "$work/short.dat"
expect_error "cannot read" --list "$work"
expect_error "cannot write" --extract tunnel.rgb --png "$work/no/such/dir/x.png" "$archive"
# The window needs the palette files and the cursor in its data folder; a browser with them
# nowhere (copied away from its build) says so.
mkdir "$work/programs"
cp "$browse" "$work/programs/"
(cd "$work" && browse="$work/programs/quillmere-browse" QUILLMERE_DATA="" \
  expect_error "cannot find arrow.cur, global.pal and global.rgb" "$archive")
[ ! -e "$work/x.png" ] || fail "a failed extract left a file"
echo "command line checks passed"
