#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ and runs each for SECONDS (default 60), four
# at a time on one core each, from a seed corpus made from the show's own data. Prints each
# target's executions and coverage; inputs that crash are kept in build-fuzz/findings/TARGET/,
# and each corpus grows in build-fuzz/corpus/TARGET/ from one run to the next.
#   usage: scripts/fuzz.sh [SECONDS] [TARGET ...]     (FUZZ_JOBS=N runs N at a time)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))

# Every reader of outside data, by its target (tests/fuzz/NAME_fuzz.cpp); a new reader gets a
# target there and its name here.
targets=(archive sprite level3d texture palette song blobs camera browse cursor view3d)
[ $# -gt 0 ] && targets=("$@")
jobs=${FUZZ_JOBS:-4}
command -v clang++ >/dev/null || { echo "fuzz.sh: needs clang (apt-get install clang)"; exit 1; }

# The seeds come from the show's data, built by the ordinary build.
if [ ! -f build/data/quilmere.dat ] || [ ! -f build/data/floating.xm ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build --target data -j"$jobs"
fi

flags="-fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined,float-cast-overflow" >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/%/_fuzz}"

out=$PWD/build-fuzz  # absolute: the palette target changes its directory
rm -rf "$out/seeds"
python3 scripts/fuzz_seeds.py --data build/data --assets assets --out "$out/seeds" "${targets[@]}"

run() {
  local target=$1
  mkdir -p "$out/corpus/$target" "$out/findings/$target" "$out/logs"
  # A fatal exit is no finding (the target turns it into an exception); a crash, a sanitizer
  # report, a leak, a timeout of 10 s or 2 GB of memory is.
  "$out/tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$target/" \
    "$out/corpus/$target" "$out/seeds/$target" >"$out/logs/$target.log" 2>&1 || true
}
running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
done
wait

status=0
printf "%-9s %12s %9s %7s %7s %7s %9s\n" target executions "exec/s" cov ft corpus findings
for target in "${targets[@]}"; do
  log="$out/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(find "$out/findings/$target" -type f | wc -l)
  printf "%-9s %12s %9s %7s %7s %7s %9s\n" "$target" "${runs:-?}" "${speed:-?}" "${cov:-?}" \
    "${ft:-?}" "${corpus:-?}" "$findings"
  if [ "$findings" -gt 0 ] || [ -z "$runs" ]; then
    status=1
    echo "  $target: see $log and $out/findings/$target/"
  fi
done
exit "$status"
