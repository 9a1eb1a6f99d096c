#!/usr/bin/env bash
# The song's figures in two players: quillmere-songcheck's report of libxmp's render of the
# built module (the show's own player), then of openmpt123's render of the same module,
# measured on libxmp's positions.
#
#   scripts/song_report.sh [BUILD_DIR]        (build by default)
#
# libopenmpt mixes an XM's voices at three quarters of libxmp's level (-2.5 dB; measured with a
# full-scale sine at every panning and channel count, and the same on the song, where the two
# renders' relative figures agree within a few tenths of a decibel), with both players at their
# documented defaults: libxmp's amplification 1 and player volume 100, libopenmpt's master gain
# 0 mB. The loudness window of the checks is 2 dB wide, narrower than that difference, so
# openmpt123's render is made at +2.5 dB (its --gain) to put the two players' levels on one
# scale; its loudness and peak figures then read as libxmp's would. Exits 1 when either report
# misses a check or an aim, 2 when a render cannot be made.
set -uo pipefail
build=${1:-build}
module="$build/data/floating.xm"
check="$build/quillmere-songcheck"
for needed in "$module" "$check"; do
  [ -e "$needed" ] || { echo "song_report.sh: $needed is missing (build first)" >&2; exit 2; }
done
command -v openmpt123 >/dev/null || { echo "song_report.sh: openmpt123 is not installed (scripts/deps.sh)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/floating.xm"
if ! openmpt123 --quiet --samplerate 44100 --gain 2.5 --render "$work/floating.xm" >"$work/openmpt.log" 2>&1; then
  cat "$work/openmpt.log" >&2
  echo "song_report.sh: openmpt123 could not render $module" >&2
  exit 2
fi
status=0
echo "== libxmp (44.1 kHz, spline interpolation)"
"$check" --data "$build/data" || status=1
echo
echo "== openmpt123 (44.1 kHz, its default 8-tap interpolation, at +2.5 dB)"
"$check" --data "$build/data" --played "$work/floating.xm.wav" || status=1
exit $status
