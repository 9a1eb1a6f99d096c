#!/usr/bin/env bash
# Without ffmpeg on the path, --video says so and ends with status 1 before any work.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
status=0
PATH="$work/empty" "$build/quillmere-capture" --data "$build/data" --video "$work/show.mp4" \
  --wav "$work/show.wav" >"$work/out.txt" 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] || { echo "exit status $status"; exit 1; }
grep -q "needs ffmpeg" "$work/err.txt" || { echo "no message"; cat "$work/err.txt"; exit 1; }
[ ! -s "$work/out.txt" ] || { echo "the show ran"; cat "$work/out.txt"; exit 1; }
[ ! -e "$work/show.mp4" ] && [ ! -e "$work/show.wav" ] || { echo "files were written"; exit 1; }
