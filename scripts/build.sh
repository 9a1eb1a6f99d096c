#!/usr/bin/env bash
# Configures and builds into build/: everything (programs, data, icon, tests), or only the
# targets named (scripts/build.sh quillmere data). With QM_WERROR=ON in the environment (CI) a
# compiler warning fails the build.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_WERROR="${QM_WERROR:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
