#!/usr/bin/env bash
# Installs what is missing, builds the programs and the data, and plays the show in a window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
cd build/data
exec ../quillmere "$@"
