#!/usr/bin/env bash
# The capture's PNGs are written on worker threads at the chosen compression level: whatever
# the level, every PNG holds exactly the pixels of the raw picture of the same refresh, and
# every refresh has its file.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
capture() {
  "${run[@]}" "$build/quillmere-capture" --data "$build/data" --scene water --position 4 --frames 60 "$@" \
    >/dev/null 2>&1
}
capture --raw "$work/raw" --png "$work/fast"
capture --png "$work/small" --png-level 9 --every 7
capture --png "$work/none" --png-level 0 --every 7
python3 - "$here" "$work" <<'PY'
import os, struct, sys
sys.path.insert(0, sys.argv[1])
from pngcheck import read_png
work = sys.argv[2]
raws = sorted(f for f in os.listdir(work + "/raw") if f.startswith("frame-0"))
fast = sorted(f for f in os.listdir(work + "/fast") if f.startswith("frame-0"))
if len(raws) < 60 or [f[:-4] for f in raws] != [f[:-4] for f in fast]:
    sys.exit("the PNGs and the raw pictures are not of the same refreshes: %d raw, %d PNG"
             % (len(raws), len(fast)))
def widened(name):
    data = open(work + "/raw/" + name, "rb").read()
    out = []
    for (p,) in struct.iter_unpack("<H", data):
        r, g, b = p >> 11, (p >> 5) & 63, p & 31
        out.append((r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2))
    return out
def pixels(path):
    w, h, pixel = read_png(path)
    if (w, h) != (320, 200):
        sys.exit(path + ": %d x %d" % (w, h))
    return [pixel(x, y) for y in range(h) for x in range(w)]
# Every seventh refresh at each level, from 1: the frames --every 7 keeps.
for n in range(1, 61, 7):
    name = "frame-%06d" % n
    want = widened(name + ".raw")
    for level in ("fast", "small", "none"):
        if pixels("%s/%s/%s.png" % (work, level, name)) != want:
            sys.exit("%s/%s.png differs from the raw picture" % (level, name))
PY
