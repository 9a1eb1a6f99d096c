#!/usr/bin/env bash
# The compile-time guard every C++ file starts with: it passes with the build's own flags and
# with -O3 -march=native and with any long double, and stops the compile, saying why, under
# fast-math, with the x87 stack for float arithmetic, without 128-bit integers, before C++20,
# and with a C library other than glibc 2.28 or later. And the configuration itself refuses CXXFLAGS with -Ofast.
set -euo pipefail
build=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo 'int main() { return 0; }' >"$work/main.cpp"

compile() {
  "$cxx" "$@" -include "$root/platform/exact_arithmetic.h" -c "$work/main.cpp" \
    -o "$work/main.o" >"$work/err.txt" 2>&1
}
problems=0
accepts() {
  if ! compile "$@"; then echo "refused $*:"; cat "$work/err.txt"; problems=1; fi
}
refuses() {
  local flags=$1 reason=$2
  # shellcheck disable=SC2086
  if compile $flags; then
    echo "accepted $flags"; problems=1
  elif ! grep -q "$reason" "$work/err.txt"; then
    echo "refused $flags without saying \"$reason\":"; cat "$work/err.txt"; problems=1
  fi
}

accepts -std=c++20 -O2
accepts -std=c++20 -O3 -march=native
accepts -std=c++20 -Ofast -O2  # the last -O wins, and fast-math goes with -Ofast
refuses "-std=c++20 -ffast-math" "fast-math is on"
refuses "-std=c++20 -Ofast" "fast-math is on"
refuses "-std=c++20 -funsafe-math-optimizations -ffinite-math-only -fno-math-errno -fno-trapping-math" \
  "fast-math is on"
refuses "-std=c++20 -mfpmath=387" "round to their own type"
# Another long double takes the extended arithmetic in integers (platform/extended.h), which
# needs the compiler's 128-bit integers.
accepts -std=c++20 -mlong-double-64
accepts -std=c++20 -mlong-double-128
refuses "-std=c++20 -U__SIZEOF_INT128__" "needs 128-bit integers"
refuses "-std=c++17" "needs C++20"
# Another C library's or an older glibc's mathematical functions: a features.h found before
# glibc's own takes it in and then changes its version macros.
mkdir -p "$work/other-libc" "$work/old-glibc"
printf '#include_next <features.h>\n#undef __GLIBC__\n' >"$work/other-libc/features.h"
printf '#include_next <features.h>\n#undef __GLIBC_MINOR__\n#define __GLIBC_MINOR__ 27\n' \
  >"$work/old-glibc/features.h"
refuses "-std=c++20 -I$work/other-libc" "other C libraries"
refuses "-std=c++20 -I$work/old-glibc" "glibc before 2.28"

cmake=$(sed -n 's/^CMAKE_COMMAND:[A-Z]*=//p' "$build/CMakeCache.txt")
if "$cmake" -S "$root" -B "$work/configure" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="-Ofast -march=native" >"$work/cmake.txt" 2>&1; then
  echo "the configuration accepted CXXFLAGS=-Ofast"; problems=1
elif ! grep -q "turn on fast-math" "$work/cmake.txt"; then
  echo "the configuration failed with -Ofast without saying why:"; cat "$work/cmake.txt"; problems=1
fi
exit $problems
