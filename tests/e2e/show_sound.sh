#!/usr/bin/env bash
# The whole show captured headless with its sound: the WAV is exactly as long as the pictures,
# the music is heard in every stretch of the show after the loading pause, and nothing clips.
# Without the WAV nothing is mixed, and every refresh of the show is still the same picture:
# the scenes read the same song positions and rows at the same moments.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/quillmere-capture" --data "$build/data" --wav "$work/show.wav" --hashes "$work/heard.txt" \
  >/dev/null 2>"$work/err.txt"
"$build/quillmere-capture" --data "$build/data" --hashes "$work/unheard.txt" >/dev/null 2>&1
if ! cmp -s "$work/heard.txt" "$work/unheard.txt"; then
  echo "the show without its sound differs from the show with it:"
  diff "$work/heard.txt" "$work/unheard.txt" | head -5
  exit 1
fi
python3 - "$work" <<'PY'
import array, math, re, sys, wave
work = sys.argv[1]
summary = open(work + "/err.txt").read()
m = re.search(r"(\d+) refreshes of graphics mode .* at (\d+) Hz\), (\d+) sound frames", summary)
if not m:
    sys.exit("no summary line: " + summary)
refreshes, fps, frames = map(int, m.groups())
w = wave.open(work + "/show.wav")
problems = []
if (w.getframerate(), w.getnchannels(), w.getsampwidth()) != (44100, 2, 2):
    problems.append("not 44100 Hz 16-bit stereo")
if w.getnframes() != frames or frames != refreshes * 44100 // fps:
    problems.append("%d sound frames for %d refreshes" % (w.getnframes(), refreshes))
samples = array.array("h", w.readframes(w.getnframes()))
peak = max(abs(min(samples)), max(samples))
if peak > 32767 * 10 ** (-1 / 20):
    problems.append("peak %.2f dBFS is above -1 dBFS" % (20 * math.log10(peak / 32768)))
# After the one-second pause and the loading, every two seconds hold music.
window = 2 * 44100 * 2
quiet = []
for start in range(int(1.5 * 44100) * 2, len(samples) - window, window):
    chunk = samples[start:start + window]
    rms = math.sqrt(sum(s * s for s in chunk[::7]) / len(chunk[::7]))
    if rms < 32768 * 10 ** (-50 / 20):
        quiet.append("%.0f s" % (start / 2 / 44100))
if quiet:
    problems.append("silent stretches at " + ", ".join(quiet))
print("%d refreshes, %d sound frames, peak %.2f dBFS" % (refreshes, frames, 20 * math.log10(max(peak, 1) / 32768)))
if problems:
    sys.exit("\n".join(problems))
PY
