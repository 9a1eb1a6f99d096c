#!/usr/bin/env bash
# Every destination is tried before the show runs: a missing folder, a directory where a file
# goes, a file where a folder goes fail at once with status 1 and a message naming it, before
# the first refresh (the show prints nothing) and without leaving files. Sound on standard
# output: the WAV alone goes there, every text of the show to standard error.
set -euo pipefail
build=$(cd "$1" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
capture=("${run[@]}" "$build/quillmere-capture" --data "$build/data")
mkdir "$work/dir"
echo text >"$work/file"

check() {  # the path the message names, then the arguments
  local name=$1
  shift
  status=0
  "${capture[@]}" --hashes "$work/dir/ok.txt" "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  [ "$status" -eq 1 ] || fail "$*: exit status $status"
  grep -q "^quillmere-capture: cannot .*$name" "$work/err.txt" ||
    { cat "$work/err.txt"; fail "$*: no message naming $name"; }
  [ ! -s "$work/out.txt" ] || fail "$*: the show ran"
  [ -z "$(ls -A "$work/dir")" ] || fail "$*: files left: $(ls -A "$work/dir")"
}
video=()
if command -v ffmpeg >/dev/null; then
  check /nonexistent/v.mp4 --video /nonexistent/v.mp4
  check "$work/dir" --video "$work/dir"
  check "$work/file/v.mp4" --video "$work/file/v.mp4"
  video=(--video "$work/dir/v.mp4")
fi
check /nonexistent/a.wav --wav /nonexistent/a.wav "${video[@]}"
check "$work/dir" --wav "$work/dir" "${video[@]}"
check /nonexistent/h.txt --hashes /nonexistent/h.txt
check "$work/dir" --hashes "$work/dir"
check "$work/file" --png "$work/file" "${video[@]}"
check /nonexistent/a/b --raw /nonexistent/a/b
check "$work/file/x" --raw "$work/file/x" --wav "$work/dir/a.wav"
[ "$(cat "$work/file")" = text ] || fail "the file given as a folder was changed"

# Two outputs on one file are refused; a device such as /dev/null takes both, and stays a device.
status=0
"${capture[@]}" --wav "$work/dir/same" --hashes "$work/dir/same" >/dev/null 2>"$work/err.txt" || status=$?
[ "$status" -eq 2 ] && grep -q "same file" "$work/err.txt" || fail "--wav and --hashes on one file: status $status"
"${capture[@]}" --frames 80 --wav /dev/null --hashes /dev/null >/dev/null 2>"$work/err.txt" ||
  { cat "$work/err.txt"; fail "--wav and --hashes to /dev/null failed"; }
[ -c /dev/null ] || fail "/dev/null is no longer a device"

# The WAV on standard output, into a file and through a pipe: the same samples as --wav FILE,
# and the show's text on standard error.
"${capture[@]}" --frames 100 --wav "$work/file.wav" >"$work/out.txt" 2>/dev/null
grep -q "Thank you for watching!" "$work/out.txt" || fail "the reference run printed no farewell"
"${capture[@]}" --frames 100 --wav - >"$work/stdout.wav" 2>"$work/err.txt"
"${capture[@]}" --frames 100 --wav - 2>/dev/null | cat >"$work/piped.wav"
grep -q "Thank you for watching!" "$work/err.txt" || fail "the show's text is not on standard error"
cmp -s "$work/file.wav" "$work/stdout.wav" || fail "--wav - into a file differs from --wav FILE"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
want = open(work + "/file.wav", "rb").read()
got = open(work + "/piped.wav", "rb").read()
# Through a pipe the header cannot be rewritten: it gives the largest sizes, the rest is equal.
if got[44:] != want[44:] or got[:4] != b"RIFF" or got[36:40] != b"data" or got[8:36] != want[8:36]:
    sys.exit("--wav - through a pipe is not the WAV of --wav FILE")
if b"Thank you" in got:
    sys.exit("the show's text is in the piped WAV")
PY

# A named pipe is written to as it is (renaming onto it would put a file in its place), and a
# link to a file stays a link, the file it names taking the capture.
mkfifo "$work/pipe.wav"
cat "$work/pipe.wav" >"$work/from-pipe.wav" &
reader=$!
ln -s "$work/target.txt" "$work/link.txt"
"${capture[@]}" --frames 100 --wav "$work/pipe.wav" --hashes "$work/link.txt" >/dev/null 2>"$work/err.txt" ||
  { cat "$work/err.txt"; fail "--wav to a named pipe failed"; }
wait "$reader"
[ -p "$work/pipe.wav" ] || fail "the named pipe was replaced"
[ -L "$work/link.txt" ] && [ -s "$work/target.txt" ] || fail "the link was replaced, or its file not written"
cmp -s <(tail -c +45 "$work/file.wav") <(tail -c +45 "$work/from-pipe.wav") ||
  fail "the sound through the named pipe differs"
