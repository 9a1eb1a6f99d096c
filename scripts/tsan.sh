#!/usr/bin/env bash
# Builds the show with ThreadSanitizer into build-tsan/ and runs what has interrupt handlers on
# threads of their own: the window show end to end, the tests that run the keyboard handler,
# the mouse callback and the frame tick beside a polling program, and the headless machine,
# whose mixer renders the module ahead of the show on a thread of its own (its tests and a
# short capture). A data race ends the program with the sanitizer's report and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
cmake --build build-tsan -j"$(nproc)" --target quillmere quillmere-capture data qm_slowdisk \
  test_engine2d test_show test_platform
export TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan --output-on-failure \
  -R '^e2e\.window_show$|InterruptTest\.|^FrameTickThread\.|^ModuleMixer\.' "$@"
# The capture tool's own threads: the mixer ahead of the show, and the picture writers.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd build-tsan/data && ../quillmere-capture --scene water --frames 140 --wav "$out/water.wav" \
  --raw "$out/raw" >/dev/null)
# The video's two writers (pictures from a worker, sound from the show's thread) and the hash
# lines; then a capture stopped by SIGTERM once its tenth picture is on disk, whose handler and
# clean stop run beside the picture writers.
if command -v ffmpeg >/dev/null; then
  (cd build-tsan/data && ../quillmere-capture --scene water --frames 70 --video "$out/water.mp4" \
    --hashes "$out/water.txt" >/dev/null)
fi
(cd build-tsan/data && exec ../quillmere-capture --png "$out/png" --wav "$out/stopped.wav" \
  --hashes "$out/stopped.txt" >/dev/null) &
capture=$!
while [ ! -e "$out/png/frame-000010.png" ] && kill -0 "$capture" 2>/dev/null; do sleep 0.05; done
kill -TERM "$capture"
status=0
wait "$capture" || status=$?
[ "$status" -eq 143 ] || { echo "the stopped capture ended with status $status"; exit 1; }
