#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP stop a capture cleanly: exit status 128 + the signal, the pictures
# written so far whole and numbered from 1 without a gap, the sound so far with a true header,
# the hash lines so far, no video and no temporary file left, and ffmpeg ended. The signal is
# sent once the hundredth picture is on disk, whatever the machine's speed.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build" "$here" "$work" <<'PY'
import os, signal, struct, subprocess, sys, time
build, here, work = sys.argv[1:4]
sys.path.insert(0, here)
from pngcheck import read_png
video = subprocess.run(["sh", "-c", "command -v ffmpeg"], capture_output=True).returncode == 0
problems = []
for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    out = "%s/%s" % (work, sig.name)
    os.mkdir(out)
    args = [build + "/quillmere-capture", "--data", build + "/data", "--png", out + "/png",
            "--wav", out + "/show.wav", "--hashes", out + "/hashes.txt"]
    if video:
        args += ["--video", out + "/show.mp4"]
    run = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(out + "/err.txt", "w"))
    marker = out + "/png/frame-000100.png"
    while not os.path.exists(marker) and run.poll() is None:
        time.sleep(0.02)
    ffmpeg = []
    if video:
        children = "/proc/%d/task/%d/children" % (run.pid, run.pid)
        ffmpeg = [int(p) for p in open(children).read().split()] if os.path.exists(children) else []
    run.send_signal(sig)
    status = run.wait(timeout=300)
    what = sig.name + ": "
    if status != 128 + sig.value:
        problems.append(what + "exit status %d" % status)
    # Pictures 1..N, every one whole; no empty or half-written file.
    names = sorted(os.listdir(out + "/png"))
    numbered = [n for n in names if n.startswith("frame-0")]
    if numbered != ["frame-%06d.png" % i for i in range(1, len(numbered) + 1)] or len(numbered) < 100:
        problems.append(what + "the pictures are not 1..N from 100 on: %d of them, %r" % (len(numbered), names[-3:]))
    for n in numbered:
        try:
            w, h, _ = read_png(out + "/png/" + n)
            assert (w, h) == (320, 200)
        except Exception as e:
            problems.append(what + "%s is not a whole picture: %s" % (n, e))
            break
    # The WAV's header tells its true length, and it covers the refreshes so far.
    data = open(out + "/show.wav", "rb").read()
    riff, = struct.unpack_from("<I", data, 4)
    size, = struct.unpack_from("<I", data, 40)
    if data[36:40] != b"data" or size != len(data) - 44 or riff != len(data) - 8 or size == 0:
        problems.append(what + "the WAV header says %d data bytes in a %d-byte file" % (size, len(data)))
    lines = open(out + "/hashes.txt").read().split("\n")
    if lines[-1] != "" or len(lines) < 101 or [l.split()[0] for l in lines[:3]] != ["1", "2", "3"]:
        problems.append(what + "the hash lines are not whole: %d, last %r" % (len(lines), lines[-1]))
    left = [os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs if f.endswith(".part")]
    if left or os.path.exists(out + "/show.mp4"):
        problems.append(what + "left behind: %r" % (left + [f for f in ["show.mp4"] if os.path.exists(out + "/" + f)]))
    for pid in ffmpeg:
        if os.path.exists("/proc/%d" % pid) and open("/proc/%d/stat" % pid).read().split()[2] != "Z":
            problems.append(what + "ffmpeg (%d) still runs" % pid)
    err = open(out + "/err.txt").read()
    if "stopped by signal %d" % sig.value not in err:
        problems.append(what + "no message: " + err[-300:])
if problems:
    sys.exit("\n".join(problems))
PY
