#!/usr/bin/env bash
# The video presets, on short captures read back with ffprobe and ffmpeg: web is H.264 High,
# yuv420p, AAC, 1600 x 1200 at 4:3 with the index first; archive decodes to every 5-6-5 pixel
# of the capture's raw pictures and every sample of its WAV; fast is today's 1440 x 1080 H.264;
# --video-size sets the picture size.
set -euo pipefail
build=$(cd "$1" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed: skipped"; exit 0; }
capture() {
  "${run[@]}" "$build/quillmere-capture" --data "$build/data" --scene water --position 4 --frames 40 "$@" \
    >/dev/null 2>>"$work/err.txt" || { cat "$work/err.txt"; fail "capture $* failed"; }
}
probe() {
  ffprobe -v error -show_entries stream=codec_name,profile,width,height,pix_fmt,display_aspect_ratio \
    -of default=noprint_wrappers=1 "$1"
}
expect() {  # file, then the fields its streams must have
  local file=$1
  shift
  probe "$file" >"$work/probe.txt"
  for field in "$@"; do
    grep -qx "$field" "$work/probe.txt" || { cat "$work/probe.txt"; fail "$file: no $field"; }
  done
}
moov_first() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); m, a = d.find(b"moov"), d.find(b"mdat")
sys.exit(0 if 0 <= m < a else 1)' "$1" || fail "$1: the index is not before the data"
}

capture --video "$work/web.mp4" --video-preset web
expect "$work/web.mp4" codec_name=h264 profile=High width=1600 height=1200 pix_fmt=yuv420p \
  display_aspect_ratio=4:3 codec_name=aac
moov_first "$work/web.mp4"

capture --video "$work/fast.mp4"
expect "$work/fast.mp4" codec_name=h264 width=1440 height=1080 display_aspect_ratio=4:3 codec_name=aac
capture --video "$work/native.mp4" --video-preset web --video-size native
expect "$work/native.mp4" width=320 height=200 display_aspect_ratio=4:3
capture --video "$work/exact.mp4" --video-size 1600x1200
expect "$work/exact.mp4" width=1600 height=1200 profile=Constrained\ Baseline

capture --video "$work/archive.mkv" --video-preset archive --raw "$work/raw" --wav "$work/archive.wav"
expect "$work/archive.mkv" codec_name=ffv1 width=320 height=200 codec_name=flac display_aspect_ratio=4:3
ffmpeg -v error -i "$work/archive.mkv" -map 0:v -f rawvideo -pix_fmt rgb24 "$work/pictures.rgb"
ffmpeg -v error -i "$work/archive.mkv" -map 0:a -f s16le "$work/sound.pcm"
python3 - "$work" <<'PY'
import os, struct, sys, wave
work = sys.argv[1]
rgb = open(work + "/pictures.rgb", "rb").read()
size = 320 * 200
raws = sorted(f for f in os.listdir(work + "/raw") if f.startswith("frame-0"))
if len(rgb) != len(raws) * size * 3 or len(raws) != 40:
    sys.exit("the archive holds %d pictures, the capture %d" % (len(rgb) // (size * 3), len(raws)))
for i, name in enumerate(raws):
    want = struct.unpack("<%dH" % size, open(work + "/raw/" + name, "rb").read())
    base = i * size * 3
    for j in range(size):
        r, g, b = rgb[base + 3 * j:base + 3 * j + 3]
        if (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 != want[j]:
            sys.exit("%s: pixel %d is %04x in the archive, %04x in the capture"
                     % (name, j, (r >> 3) << 11 | (g >> 2) << 5 | b >> 3, want[j]))
w = wave.open(work + "/archive.wav")
if open(work + "/sound.pcm", "rb").read() != w.readframes(w.getnframes()):
    sys.exit("the archive's sound is not the capture's WAV")
PY
