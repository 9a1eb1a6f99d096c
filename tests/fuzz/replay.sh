#!/usr/bin/env bash
# One fuzz target over its seed corpus, made afresh from the built data: every seed must pass
# through the reader without a crash, a sanitizer report or an improper fatal exit.
#   replay.sh BUILD KIND [RUNNER ARGS...]   (RUNNER: the emulator of a foreign processor's build)
set -euo pipefail
build=$(cd "$1" && pwd)
kind=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/scripts/fuzz_seeds.py" --data "$build/data" --assets "$root/assets" --out "$work" "$kind"
"$@" "$build/tests/fuzz/${kind}_fuzz" "$work/$kind"
