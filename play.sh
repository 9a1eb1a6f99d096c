#!/usr/bin/env bash
# Installs what is missing, builds the show and its data (not the tools or the tests), and plays
# the show in a window. The show finds its data in build/data beside it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh quillmere data
exec build/quillmere "$@"
