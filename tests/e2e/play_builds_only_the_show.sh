#!/usr/bin/env bash
# ./play.sh builds the show and its data and nothing else: the targets it names, planned in a
# freshly configured tree (not built), compile the show's and the asset builder's sources and no tool,
# test or benchmark; and they make everything the show then reads.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

line=$(grep -E '^scripts/build\.sh ' "$root/play.sh") || fail "play.sh names no targets for scripts/build.sh"
read -r -a targets <<<"${line#scripts/build.sh }"
[ "${#targets[@]}" -gt 0 ] || fail "no targets in: $line"
grep -qx 'exec build/quillmere "$@"' "$root/play.sh" || fail "play.sh does not start build/quillmere"

# Ninja lists every command a build of the targets would run, without running one.
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$work/build" -t commands "${targets[@]}" >"$work/plan.txt" 2>&1 ||
  fail "ninja: $(tail -5 "$work/plan.txt")"
# What is compiled, as source paths in the tree.
grep -oE "$root/[A-Za-z0-9_/.-]+\.(cpp|c)\b" "$work/plan.txt" | sed "s#^$root/##" | sort -u >"$work/sources.txt"
for needed in show/main.cpp show/main_sequence.cpp scenes/tunnel.cpp engine2d/video.cpp \
              platform/sdl/sdl_machine.cpp platform/core/data_files.cpp tools/assets/main.cpp; do
  grep -qx "$needed" "$work/sources.txt" || fail "play.sh's build does not compile $needed"
done
if grep -E '^(tests|bench|tools/(capture|browse|view3d|songcheck))/' "$work/sources.txt" >"$work/extra.txt"; then
  fail "play.sh's build compiles what the show does not need: $(head -5 "$work/extra.txt")"
fi
# The data the show reads are made by it.
grep -q -- "quillmere-assets --assets $root/assets --out $work/build/data" "$work/plan.txt" ||
  fail "play.sh's build does not make the data"
echo "play.sh builds $(wc -l <"$work/sources.txt") sources: the show and the data"
