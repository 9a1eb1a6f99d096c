#!/usr/bin/env bash
# The whole show twice on the headless machine: as this processor runs it, and with
# QM_CPU=baseline, which keeps every drawing routine on its x86-64 baseline path. Every
# refresh's picture, the sound and the text must be the same both times.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local name=$1
  shift
  if ! env "$@" "$build/quillmere-capture" --data "$build/data" --hashes "$work/$name.hashes" \
      --wav "$work/$name.wav" </dev/null >"$work/$name.out" 2>"$work/$name.err"; then
    echo "the show ($name) did not run to its end:"; cat "$work/$name.out" "$work/$name.err"
    exit 1
  fi
}
run fast QM_CPU=
run baseline QM_CPU=baseline

lines=$(wc -l <"$work/fast.hashes")
[ "$lines" -gt 20000 ] || { echo "only $lines hash lines: the show was cut short"; exit 1; }
status=0
if ! cmp -s "$work/fast.hashes" "$work/baseline.hashes"; then
  echo "pictures differ between the fast and the baseline paths, first at:"
  diff "$work/fast.hashes" "$work/baseline.hashes" | head -n 4
  status=1
fi
cmp -s "$work/fast.wav" "$work/baseline.wav" || { echo "the sound differs"; status=1; }
cmp -s "$work/fast.out" "$work/baseline.out" || { echo "the text differs"; status=1; }
[ "$status" -eq 0 ] && echo "fast and baseline paths agree on $lines refreshes"
exit "$status"
