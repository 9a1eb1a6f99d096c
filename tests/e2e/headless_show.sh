#!/usr/bin/env bash
# The whole show on the headless machine, twice. First cut short at once with Esc held from the
# start of graphics mode: the reports are printed, the loading screen is drawn in full, the
# shut-down runs and the farewell text ends the output; exit status 0. Then with nobody
# pressing Esc: every scene plays in turn, the finale dims out after the song's last mark, and
# the show ends the same way; it lasts at least as long as the song takes to reach its last
# position, and between four and six minutes.
set -euo pipefail
build=$1
# A build for another processor runs its programs through the emulator that ctest names.
read -r -a run <<<"${QM_RUNNER:-}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
"${run[@]}" "$build/quillmere-capture" --data "$build/data" --hold 0:esc --raw "$work/raw" \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "exit status $status"; cat "$work/out.txt" "$work/err.txt"; exit 1
fi

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
out = open(work + "/out.txt", "rb").read()
text = out.decode("latin-1")
problems = []
def expect(cond, what):
    if not cond: problems.append(what)

order = ["Initializing MIDAS Digital Audio System", "Loading music",
         "Zenthar 3d engine   v0.13", "Rendering mode           [ 320x200x16 ]",
         "Texture mapping          [ on  ]", "Zbuffer                  [ on  ]",
         "Memory", "Physical memory......", "Kelva2d Engine v0.13.019",
         "Trying for........... VESA 2.0 LFB 320x200x16bit",
         "Video", "VBE Version.......... 2.0", "Video Memory......... 4096 KB",
         "Press enter to continue", "= Quillmere =", "Thank you for watching!"]
pos = 0
for line in order:
    at = text.find(line, pos)
    expect(at >= 0, "missing or out of order: %r" % line)
    if at >= 0: pos = at
expect(text.endswith("Thank you for watching!\n"), "output does not end with the farewell line")

raw = open(work + "/raw/frame-last.raw", "rb").read()
expect(len(raw) == 320 * 200 * 2, "frame-last.raw is %d bytes" % len(raw))
px = struct.unpack("<%dH" % (len(raw) // 2), raw)
at = lambda x, y: px[y * 320 + x]
# The bar: light yellow to x = 310 on rows 40..48, the dark blue of the empty bar after it.
for y in (40, 44, 48):
    expect(all(at(x, y) == 0xFFFA for x in range(0, 311)), "bar row %d not yellow to 310" % y)
    expect(all(at(x, y) == 0x000B for x in range(311, 320)), "bar row %d not dark blue after 310" % y)
expect(all(at(x, 39) == 0 and at(x, 49) == 0 for x in range(320)), "bar spills outside rows 40..48")
# "LOADING ..." in white from (140, 20): the glyphs are 5 rows high.
white = [(x, y) for y in range(20, 25) for x in range(140, 220) if at(x, y) == 0xFFFF]
expect(len(white) > 40, "no white text at (140, 20): %d pixels" % len(white))
expect(all(at(x, y) in (0, 0xFFFF) for y in range(15, 30) for x in range(130, 230)),
       "text area holds colours other than white on black")
if problems:
    print("\n".join(problems)); print(text); sys.exit(1)
PY


# ---- The whole show, to the end ----
rm -rf "$work/raw" "$work/out.txt" "$work/err.txt"
status=0
"${run[@]}" "$build/quillmere-capture" --data "$build/data" --raw "$work/raw" --every 100000000 \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "exit status $status"; cat "$work/out.txt" "$work/err.txt"; exit 1
fi

python3 - "$work" "$build/data/floating.xm" <<'PY'
import re, struct, sys
work, xm = sys.argv[1], sys.argv[2]
text = open(work + "/out.txt", "rb").read().decode("latin-1")
err = open(work + "/err.txt").read()
problems = []
def expect(cond, what):
    if not cond: problems.append(what)

expect(text.endswith("Thank you for watching!\n"), "output does not end with the farewell line")
expect("error" not in text.lower(), "an error message in the output")
m = re.search(r"(\d+) refreshes of graphics mode \(([\d.]+) s at (\d+) Hz\)", err)
expect(m is not None, "no refresh count: " + err)
refreshes, fps = (int(m.group(1)), int(m.group(3))) if m else (0, 70)

# The song's time to its last position: rows of every position before it, at the module's
# speed and tempo (the song changes neither).
data = open(xm, "rb").read()
header = struct.unpack_from("<I", data, 60)[0]
length, restart, channels, patterns, instruments, flags, speed, bpm = \
    struct.unpack_from("<8H", data, 64)
order = data[80:80 + length]
rows, at = [], 60 + header
for _ in range(patterns):
    plen, pack, nrows, size = struct.unpack_from("<IBHH", data, at)
    rows.append(nrows)
    at += plen + size
before_last = sum(rows[p] for p in order[:length - 1])
song_refreshes = before_last * speed * 2.5 / bpm * fps
expect(refreshes >= song_refreshes,
       "the show ended after %d refreshes, before the song's last position (%d)" %
       (refreshes, song_refreshes))
seconds = refreshes / fps
expect(240 <= seconds <= 360, "the show lasted %.1f s" % seconds)

# The finale's dimming has put out the whole picture by the time the show leaves graphics.
raw = open(work + "/raw/frame-last.raw", "rb").read()
px = struct.unpack("<%dH" % (len(raw) // 2), raw)
expect(len(px) == 64000 and not any(px), "the last picture is not black")
if problems:
    print("\n".join(problems)); print(err); sys.exit(1)
print("show: %d refreshes (%.1f s), song to its last position: %.0f refreshes" %
      (refreshes, seconds, song_refreshes))
PY
