#!/usr/bin/env bash
# The SHA-256 of a scene's pictures, for the frame-hash table (tests/e2e/frame_hashes.txt).
#
#   scripts/frame_hash.sh [--build DIR] SCENE POSITION FRAMES
#       runs SCENE on the headless machine with its music from song POSITION, and prints the
#       table row: the scene, the position, the frame count and the SHA-256 of frames 1 to
#       FRAMES as raw little-endian 16-bit pixels, one after the other.
#   scripts/frame_hash.sh [--build DIR] [--table FILE] --check [SCENE...]
#       recomputes every row of the table (or the rows of the scenes named) and fails on the
#       first one that differs.
#
# DIR is a build directory holding quillmere-capture and data/ (default: build/); any build
# of the same sources must give the same rows, whatever its compiler flags or processor.
# --runner "COMMAND ARGS" runs the capture tool through COMMAND (for another processor's build:
# --runner "qemu-aarch64 -L /", as scripts/cross_check.sh runs it), split on spaces.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
table=$root/tests/e2e/frame_hashes.txt
check=0
runner=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --table) table=$2; shift 2 ;;
    --check) check=1; shift ;;
    --runner) read -r -a runner <<<"$2"; shift 2 ;;
    -*) echo "frame_hash.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the row of one run; fails if the scene ended before FRAMES refreshes.
row() {
  local scene=$1 position=$2 frames=$3
  rm -rf "$work/raw"
  if ! "${runner[@]}" "$build/quillmere-capture" --data "$build/data" --scene "$scene" --position "$position" \
      --frames "$frames" --raw "$work/raw" </dev/null >"$work/out.txt" 2>&1; then
    echo "frame_hash.sh: $scene from position $position did not run:" >&2
    cat "$work/out.txt" >&2
    return 1
  fi
  local files=() i
  for ((i = 1; i <= frames; i++)); do
    files+=("$work/raw/$(printf 'frame-%06d.raw' "$i")")
    if [ ! -f "${files[-1]}" ]; then
      echo "frame_hash.sh: $scene from position $position ended after $((i - 1)) frames," \
        "before $frames" >&2
      return 1
    fi
  done
  echo "$scene $position $frames $(cat "${files[@]}" | sha256sum | cut -d' ' -f1)"
}

if [ "$check" -eq 0 ]; then
  [ $# -eq 3 ] || { sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2; }
  row "$1" "$2" "$3"
  exit
fi

wanted=" $* "
checked=0
while read -r scene position frames hash rest; do
  case $scene in '' | '#'*) continue ;; esac
  [ $# -eq 0 ] || [[ $wanted == *" $scene "* ]] || continue
  got=$(row "$scene" "$position" "$frames")
  if [ "$got" != "$scene $position $frames $hash" ]; then
    echo "frame_hash.sh: the pictures changed:"
    echo "  table: $scene $position $frames $hash"
    echo "  build: $got"
    exit 1
  fi
  echo "same: $got"
  checked=$((checked + 1))
done <"$table"
if [ "$checked" -eq 0 ]; then
  echo "frame_hash.sh: no row in $table for:$wanted" >&2
  exit 1
fi
