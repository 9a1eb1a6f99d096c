#!/usr/bin/env bash
# The show on 64-bit ARM, checked here under qemu-user: builds the programs for aarch64 with
# Debian's cross compiler into build-aarch64/ (cmake/aarch64-linux-gnu.cmake; the asset builder
# makes the data under qemu), and checks against the x86-64 build in build/ that
#   - quilmere.dat and floating.xm are the same bytes,
#   - every row of the frame-hash table passes,
#   - the whole show gives the same picture at every refresh and the same WAV.
# Then it builds the test programs for aarch64 and runs their ctest there, each test program
# under qemu (CMAKE_CROSSCOMPILING_EMULATOR), for the same verdicts as on x86-64; left out are
# the frame-hash tests (every row was checked just before), the e2e scripts labelled
# runs_build_programs, which start the build's programs themselves and so need a kernel that
# hands aarch64 programs to qemu (binfmt_misc), which this check does not assume, and the
# compile guard's check (label x86_64_compiler_options), whose cases are x86-64 options.
# Installs what it needs first (scripts/deps.sh aarch64). Prints each check; status 1 if any
# differs or a run does not finish.
#
# The aarch64 programs run as `qemu-aarch64 -L /`: with the loader and the C library of the
# arm64 packages (libc6:arm64, which libxmp, libpng and SDL2 for arm64 come with), one glibc
# build. The cross compiler's own prefix, -L /usr/aarch64-linux-gnu, pairs its loader with that
# multiarch libc.so.6, and once the two packages' versions part (2.36-8cross1 and 2.36-9+deb12u15
# here) every program that starts a thread hangs in pthread_create.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh aarch64
runner="qemu-aarch64 -L /"
jobs=${QM_JOBS:-$(nproc)}
# A run that has not finished after this long has stalled (the whole show takes a few minutes
# under qemu here): it is stopped and the check fails instead of waiting for ever. The capture
# tool stops cleanly on SIGTERM at its next refresh; SIGKILL follows if it does not.
limit=${QM_CROSS_LIMIT:-1800}
bounded=(timeout -k 10 "$limit")

echo "== build/ (x86-64)"
scripts/build.sh quillmere-capture data >/dev/null

echo "== build-aarch64/ (cross-compiled, data made under qemu)"
mkdir -p build-aarch64
cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR="${QM_WERROR:-OFF}" >/dev/null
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

# One refresh first, a fraction of a second under qemu, written out as the checks below write
# (the writers run on threads of their own): a runner whose C library hangs those threads is
# named at once instead of after the long limit.
# shellcheck disable=SC2086
if ! timeout -k 5 120 $runner build-aarch64/quillmere-capture --data build-aarch64/data \
    --scene intro --frames 1 --hashes build-aarch64/cross_check_first.txt \
    </dev/null >build-aarch64/cross_check_first.log 2>&1; then
  tail -5 build-aarch64/cross_check_first.log
  echo "cross_check.sh: the aarch64 capture tool did not show one refresh under \"$runner\"" \
    "within 120 s (one known cause: a loader and a libc.so.6 of two glibc builds, which" \
    "hang in pthread_create)"
  exit 1
fi

scripts/frame_hash.sh --build build-aarch64 --runner "${bounded[*]} $runner" --check || status=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs the whole show with BUILD's capture tool (through the runner that follows), writing
# NAME.txt (a hash per refresh) and NAME.wav in the work directory.
whole_show() {
  local name=$1 build=$2
  shift 2
  if ! "${bounded[@]}" "$@" "$build/quillmere-capture" --data "$build/data" \
      --wav "$work/$name.wav" --hashes "$work/$name.txt" </dev/null >"$work/$name.out" 2>&1; then
    echo "cross_check.sh: the whole show on $name did not finish:"
    tail -5 "$work/$name.out"
    return 1
  fi
}
# shellcheck disable=SC2086
if whole_show x86-64 build && whole_show aarch64 build-aarch64 $runner; then
  if cmp -s "$work/x86-64.txt" "$work/aarch64.txt"; then
    echo "same: every refresh of the whole show ($(wc -l <"$work/x86-64.txt") pictures)"
  else
    echo "cross_check.sh: the whole show's pictures differ, first at (refresh, size, hash):"
    diff "$work/x86-64.txt" "$work/aarch64.txt" | head -3
    status=1
  fi
  if cmp -s "$work/x86-64.wav" "$work/aarch64.wav"; then
    echo "same: the whole show's WAV ($(stat -c %s "$work/x86-64.wav") bytes)"
  else
    echo "cross_check.sh: the whole show's WAV differs, first at byte:"
    cmp "$work/x86-64.wav" "$work/aarch64.wav" | head -1
    status=1
  fi
else
  status=1
fi

echo "== ctest in build-aarch64/ under qemu"
if ! cmake --build build-aarch64 -j"$jobs" >build-aarch64/cross_check_tests.log 2>&1; then
  tail -20 build-aarch64/cross_check_tests.log
  echo "cross_check.sh: the aarch64 test programs did not build"
  exit 1
fi
labelled() {
  ctest --test-dir build-aarch64 -N -L "$1" | sed -n 's/^ *Test *#[0-9]*: //p' | tr '\n' ' '
}
echo "left out (they start the build's aarch64 programs themselves, which needs binfmt_misc):" \
  "$(labelled runs_build_programs)"
echo "left out (x86-64 compiler options):" "$(labelled x86_64_compiler_options)"
# A test that has not finished after the limit has stalled: ctest stops it and fails it.
if ! ctest --test-dir build-aarch64 -j"$jobs" --timeout "$limit" --output-on-failure \
    -LE 'runs_build_programs|x86_64_compiler_options' -E '^e2e[.]frame_hash' \
    >build-aarch64/cross_check_ctest.log 2>&1; then
  grep -E '^[0-9]+% tests passed|\(Failed\)|\(Timeout\)|\(Subprocess' build-aarch64/cross_check_ctest.log
  echo "cross_check.sh: the aarch64 tests do not all pass (build-aarch64/cross_check_ctest.log)"
  status=1
else
  grep -E '^[0-9]+% tests passed' build-aarch64/cross_check_ctest.log
fi
exit $status
