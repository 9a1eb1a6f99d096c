#!/usr/bin/env bash
# The show on 64-bit ARM, checked here under qemu-user: builds the programs for aarch64 with
# Debian's cross compiler into build-aarch64/ (cmake/aarch64-linux-gnu.cmake; the asset builder
# makes the data under qemu), and checks against the x86-64 build in build/ that
#   - quilmere.dat and floating.xm are the same bytes,
#   - every row of the frame-hash table passes,
#   - the whole show gives the same picture at every refresh and the same WAV.
# Installs what it needs first (scripts/deps.sh aarch64). Prints each check; status 1 if any
# differs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh aarch64
runner="qemu-aarch64 -L /usr/aarch64-linux-gnu"
jobs=${QM_JOBS:-$(nproc)}

echo "== build/ (x86-64)"
cmake -S . -B build >/dev/null
cmake --build build -j"$jobs" --target quillmere-capture data >/dev/null

echo "== build-aarch64/ (cross-compiled, data made under qemu)"
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${QM_WERROR:+-DQM_WERROR=$QM_WERROR} >/dev/null
cmake --build build-aarch64 -j"$jobs" --target quillmere-capture quillmere quillmere-assets data \
  >build-aarch64/cross_check.log 2>&1 || {
  cat build-aarch64/cross_check.log
  echo "cross_check.sh: the aarch64 build failed"
  exit 1
}
file build-aarch64/quillmere-capture | grep -q "ARM aarch64" || {
  echo "cross_check.sh: build-aarch64/quillmere-capture is not an aarch64 program"
  exit 1
}

status=0
for f in quilmere.dat floating.xm; do
  if cmp -s "build/data/$f" "build-aarch64/data/$f"; then
    echo "same: $f"
  else
    echo "cross_check.sh: build-aarch64/data/$f differs from build/data/$f"
    status=1
  fi
done

scripts/frame_hash.sh --build build-aarch64 --runner "$runner" --check || status=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/quillmere-capture --data build/data --wav "$work/x86-64.wav" --hashes "$work/x86-64.txt" \
  </dev/null >/dev/null 2>&1
# shellcheck disable=SC2086
$runner build-aarch64/quillmere-capture --data build-aarch64/data --wav "$work/aarch64.wav" \
  --hashes "$work/aarch64.txt" </dev/null >/dev/null 2>&1
if cmp -s "$work/x86-64.txt" "$work/aarch64.txt"; then
  echo "same: every refresh of the whole show ($(wc -l <"$work/x86-64.txt") pictures)"
else
  echo "cross_check.sh: the whole show's pictures differ, first at:"
  diff "$work/x86-64.txt" "$work/aarch64.txt" | head -3
  status=1
fi
if cmp -s "$work/x86-64.wav" "$work/aarch64.wav"; then
  echo "same: the whole show's WAV ($(stat -c %s "$work/x86-64.wav") bytes)"
else
  echo "cross_check.sh: the whole show's WAV differs"
  status=1
fi
exit $status
