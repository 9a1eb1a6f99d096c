#!/usr/bin/env bash
# Times the whole show in the capture tool and every scene's frame benchmark, for one or more
# builds side by side (run them in one sitting: the figures of a shared machine drift).
#
#   scripts/speed_report.sh [--core N] [--runs N] [--outputs] [--bench] BUILD_DIR...
#
# For each build: the whole show headless with no output on one core (median of --runs, 3 by
# default) and its peak memory; with --outputs also --wav, --png and --video on every core
# (one run each); with --bench the median of each scene's frame benchmark on that core.
# Prints Markdown tables. The pictures and the video are written to a scratch directory and
# removed.
set -euo pipefail
core=0
runs=3
outputs=0
bench=0
while [ $# -gt 0 ]; do
  case $1 in
    --core) core=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --outputs) outputs=1; shift ;;
    --bench) bench=1; shift ;;
    -*) echo "speed_report.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: speed_report.sh [--core N] [--runs N] [--outputs] [--bench] BUILD_DIR..." >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
show_seconds=298.1

# One timed run: prints "SECONDS PEAK_KB"; fails if the show fails.
timed() {
  local build=$1
  shift
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" "$build/quillmere-capture" --data "$build/data" \
    "${extra[@]}" </dev/null >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  cat "$work/time"
}

median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

row() {  # label, seconds, peak KB
  awk -v l="$1" -v s="$2" -v m="$3" -v t="$show_seconds" \
    'BEGIN{printf "| %s | %.2f s = %.1fx | %.1f MB |\n", l, s, t / s, m / 1024}'
}

for build in "$@"; do
  echo "### $build"
  echo
  echo "| run | time | peak memory |"
  echo "|---|---|---|"
  extra=()
  : >"$work/times"
  peak=0
  for ((i = 0; i < runs; i++)); do
    read -r s m < <(timed "$build" taskset -c "$core")
    echo "$s" >>"$work/times"
    peak=$m
  done
  row "whole show, no output, one core (median of $runs)" "$(median <"$work/times")" "$peak"
  if [ "$outputs" -eq 1 ]; then
    extra=(--wav "$work/show.wav")
    read -r s m < <(timed "$build"); row "--wav, every core" "$s" "$m"
    rm -rf "$work/png"; mkdir "$work/png"
    extra=(--png "$work/png")
    read -r s m < <(timed "$build"); row "--png, every core" "$s" "$m"
    rm -rf "$work/png" "$work/show.wav"
    extra=(--video "$work/show.mp4")
    read -r s m < <(timed "$build"); row "--video, every core" "$s" "$m"
    rm -f "$work/show.mp4"
  fi
  echo
  if [ "$bench" -eq 1 ]; then
    echo "| frame benchmark (median of 5, one core) | processor time |"
    echo "|---|---|"
    taskset -c "$core" "$build/bench/quillmere-bench" --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true --benchmark_filter='Frame|Flight' \
      --benchmark_format=json 2>/dev/null >"$work/bench.json"
    python3 - "$work/bench.json" <<'PY'
import json, sys
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print("| %s | %.0f us |" % (b["run_name"], b["cpu_time"] * scale[b["time_unit"]]))
PY
    echo
  fi
done
