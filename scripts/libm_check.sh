#!/usr/bin/env bash
# Do the C library's mathematical functions give the show the same bits on x86-64 and on
# aarch64? Records every argument the asset builder (the data), the whole show (with the fast
# routines and with QM_CPU=baseline) and every row of the frame-hash table feed them on x86-64
# (an LD_PRELOAD recorder, tools/libm_check/), then evaluates each function over those
# arguments natively, natively with glibc's FMA and AVX2 variants turned off (what an x86-64
# processor without FMA runs), and under qemu-user with the aarch64 C library, and prints per
# function and call site how many results differ.
#
# usage: scripts/libm_check.sh [--icons]
#   --icons  also the icon's drawing (about 50 million distinct arguments, 16 minutes here;
#            about 2,500 of its atan2f and asinf results differ on aarch64, and the icon's
#            bytes do not)
# Status 1 if any result on aarch64 differs from x86-64's. About 95 seconds here with the x86-64
# build made.
set -euo pipefail
cd "$(dirname "$0")/.."
icons=0
for arg in "$@"; do
  case "$arg" in
    --icons) icons=1 ;;
    *) echo "usage: scripts/libm_check.sh [--icons]" >&2; exit 1 ;;
  esac
done
scripts/deps.sh aarch64
jobs=${QM_JOBS:-6}

cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target quillmere-capture quillmere-assets data >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -O2 -Wall -Wextra -Wno-psabi -ffp-contract=off)
g++ "${flags[@]}" -shared -fPIC -o "$work/recorder.so" tools/libm_check/recorder.cpp -ldl
g++ "${flags[@]}" -o "$work/evaluate-x86-64" tools/libm_check/evaluate.cpp
aarch64-linux-gnu-g++ "${flags[@]}" -o "$work/evaluate-aarch64" tools/libm_check/evaluate.cpp

echo "== recording on x86-64"
mkdir -p "$work/log" "$work/data" "$work/icons"
record() { QM_LIBM_LOG="$work/log/$1" LD_PRELOAD="$work/recorder.so" "${@:2}"; }
record assets build/quillmere-assets --assets assets --out "$work/data" >/dev/null
for f in quilmere.dat floating.xm; do
  cmp -s "$work/data/$f" "build/data/$f" || {
    echo "libm_check.sh: the recorded asset builder made another $f than build/data's"
    exit 1
  }
done
[ "$icons" = 1 ] && record icons build/quillmere-assets --icons "$work/icons" >/dev/null
record show build/quillmere-capture --data build/data --hashes /dev/null </dev/null >/dev/null 2>&1
# The plain routines, which are what aarch64 runs: the same arguments from their own call sites.
QM_CPU=baseline record plain build/quillmere-capture --data build/data --hashes /dev/null \
  </dev/null >/dev/null 2>&1
while read -r n scene position frames; do
  record "row$n" build/quillmere-capture --data build/data --scene "$scene" \
    --position "$position" --frames "$frames" --hashes /dev/null </dev/null >/dev/null 2>&1 &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
done < <(grep -v '^#' tests/e2e/frame_hashes.txt | awk 'NF == 4 { print NR, $1, $2, $3 }')
wait
runs=$(find "$work/log" -type f | wc -l)
# The call sites by source line, and each line's distinct arguments.
awk '{ print $2, $3 }' "$work"/log/* | sort -u >"$work/sites"
python3 tools/libm_check/compare.py places "$work/sites" >"$work/places"
awk 'NR == FNR { place[$1 " " $2] = $3; next } { print $1, place[$2 " " $3], $4, $5 }' \
  "$work/places" "$work"/log/* | sort -u -S 1G >"$work/calls"
awk '{ print $1, $3, $4 }' "$work/calls" | sort -u -S 1G >"$work/arguments"
echo "$(wc -l <"$work/arguments") distinct arguments from $runs runs"

echo "== evaluating"
"$work/evaluate-x86-64" <"$work/arguments" >"$work/x86-64" &
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA "$work/evaluate-x86-64" <"$work/arguments" \
  >"$work/x86-64-without-fma" &
qemu-aarch64 -L /usr/aarch64-linux-gnu "$work/evaluate-aarch64" <"$work/arguments" >"$work/aarch64"
wait
python3 tools/libm_check/compare.py table "$work/calls" "$work/x86-64" aarch64="$work/aarch64" \
  x86-64-without-fma="$work/x86-64-without-fma"
