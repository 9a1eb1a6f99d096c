#!/usr/bin/env bash
# A capture that does not reach its next refresh (here its archive on a disk that takes an hour
# to open it) cannot stop cleanly, since the clean stop waits for a refresh; asked a second
# time, by the same signal or another of SIGINT, SIGTERM and SIGHUP, it ends by that signal's
# default action at once.
set -euo pipefail
build=$(cd "$1" && pwd)
slowdisk=$2
python3 - "$build" "$slowdisk" <<'PY'
import glob, os, signal, subprocess, sys, time
build, slowdisk = sys.argv[1:3]
capture = build + "/quillmere-capture"
# AddressSanitizer's runtime must come first of the libraries loaded: a sanitizer build's own
# runtime is preloaded before the slow disk.
linked = subprocess.run(["ldd", capture], capture_output=True, text=True).stdout.splitlines()
runtime = [l.split("=>")[1].split()[0] for l in linked if "libasan" in l and "=>" in l]
env = dict(os.environ, LD_PRELOAD=" ".join(runtime + [slowdisk]), QM_SLOWDISK_MS=str(3600 * 1000))
problems = []

def sleeping(pid):
    """True while a thread of the process waits in nanosleep (the slow disk's open)."""
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            wchan = open(task + "/wchan").read()
            call = open(task + "/syscall").read().split()[0]
        except OSError:
            continue
        if "nanosleep" in wchan or call in ("35", "230"):
            return True
    return False

def pending(pid, sig):
    """True while SIG waits to be delivered to the process or one of its threads."""
    bit = 1 << (sig - 1)
    for status in glob.glob("/proc/%d/task/*/status" % pid) + ["/proc/%d/status" % pid]:
        try:
            for line in open(status):
                if line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & bit:
                    return True
        except OSError:
            pass
    return False

def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return False

for first, second in ((signal.SIGTERM, signal.SIGTERM), (signal.SIGINT, signal.SIGTERM),
                      (signal.SIGHUP, signal.SIGINT)):
    what = "%s then %s: " % (first.name, second.name)
    run = subprocess.Popen([capture, "--data", build + "/data", "--frames", "5"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=env)
    try:
        if not wait_for(lambda: run.poll() is not None or sleeping(run.pid), 120) or run.poll() is not None:
            problems.append(what + "the capture never waited on the slow disk (status %r)" % run.poll())
            continue
        run.send_signal(first)
        if not wait_for(lambda: run.poll() is not None or not pending(run.pid, first), 60):
            problems.append(what + "the first signal was never delivered")
            continue
        if run.poll() is not None:
            problems.append(what + "the capture ended at the first signal, status %d" % run.returncode)
            continue
        run.send_signal(second)
        try:
            status = run.wait(timeout=60)
        except subprocess.TimeoutExpired:
            problems.append(what + "a second signal did not end the stuck capture")
            continue
        if status != -second.value:
            problems.append(what + "ended with status %d, not by %s" % (status, second.name))
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
        run.stderr.close()
if problems:
    sys.exit("\n".join(problems))
PY
