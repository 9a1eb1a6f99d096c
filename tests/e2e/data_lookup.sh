#!/usr/bin/env bash
# Every program finds its data wherever it is started: the capture tool run from another folder
# without --data gives the same frames as with it and writes its relative outputs where it was
# started; QUILLMERE_DATA names the data of a program that has none of its own; a program with
# no data anywhere names every place it looked and how to point at the data.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
unset QUILLMERE_DATA

"$build/quillmere-capture" --data "$build/data" --frames 10 --hashes "$work/reference.txt" \
  >/dev/null 2>&1 || fail "the reference run failed"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$build/quillmere-capture" --frames 10 --hashes found.txt --png shots \
  >/dev/null 2>"$work/err.txt") || fail "the capture from another folder failed: $(cat "$work/err.txt")"
cmp "$work/reference.txt" "$work/elsewhere/found.txt" || fail "the frames differ without --data"
[ -f "$work/elsewhere/shots/frame-000001.png" ] || fail "no --png pictures in the start folder"
[ ! -e "$build/data/found.txt" ] || fail "a relative output went into the data folder"

# A program copied away from its build has no data beside it.
mkdir "$work/programs"
for p in quillmere quillmere-capture quillmere-browse quillmere-view3d quillmere-songcheck; do
  cp "$build/$p" "$work/programs/"
done
(cd "$work/elsewhere" && QUILLMERE_DATA="$build/data" "$work/programs/quillmere-capture" --frames 10 \
  --hashes env.txt >/dev/null 2>&1) || fail "the capture with QUILLMERE_DATA failed"
cmp "$work/reference.txt" "$work/elsewhere/env.txt" || fail "the frames differ with QUILLMERE_DATA"

# Nowhere: status 1 and the places. The show fails so before it opens a window.
expect_missing() {
  local files=$1
  shift
  local status=0
  (cd "$work/elsewhere" && QUILLMERE_DATA="$work/none" "$@" >"$work/out.txt" 2>"$work/err.txt") ||
    status=$?
  local name
  name=$(basename "$1")
  [ "$status" -eq 1 ] || fail "$name without data: exit status $status"
  grep -qxF "$name: cannot find $files; looked in:" "$work/err.txt" || fail "$name: $(cat "$work/err.txt")"
  grep -qxF "  $work/none (QUILLMERE_DATA): no such folder" "$work/err.txt" || fail "$name: no variable"
  grep -qF "  $work/elsewhere (the current directory): no " "$work/err.txt" || fail "$name: no cwd"
  grep -qF "  $work/programs/data (beside the program): no such folder" "$work/err.txt" ||
    fail "$name: no program folder"
  grep -qF -- "--data DIR" "$work/err.txt" && grep -qF "QUILLMERE_DATA=DIR" "$work/err.txt" ||
    fail "$name: no hint"
}
expect_missing "quilmere.dat and floating.xm" "$work/programs/quillmere"
expect_missing "quilmere.dat and floating.xm" "$work/programs/quillmere-capture" --frames 1
expect_missing "arrow.cur, global.pal and global.rgb" "$work/programs/quillmere-browse"
expect_missing "quilmere.dat" "$work/programs/quillmere-browse" --list
expect_missing "quilmere.dat" "$work/programs/quillmere-view3d"
expect_missing "floating.xm and floating.song" "$work/programs/quillmere-songcheck"

# --data on the tools' command lines.
(cd "$work/elsewhere" && "$work/programs/quillmere-browse" --data "$build/data" --list) |
  cmp - <("$build/quillmere-browse" --list "$build/data/quilmere.dat") || fail "browse --data --list"
echo "the data were found from every folder"
