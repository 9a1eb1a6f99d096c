#!/usr/bin/env python3
"""The two halves of scripts/libm_check.sh's comparison.

  compare.py places SITES
      SITES: lines "MODULE OFFSET" (the recorder's call sites). Prints "MODULE OFFSET PLACE",
      PLACE the innermost file:line in our own sources by addr2line (a call inlined from the
      standard headers is shown where it was written), "??:0" where the module has none.

  compare.py table CALLS REFERENCE NAME=RESULTS...
      CALLS: distinct lines "FUNCTION PLACE ARG1 ARG2"; REFERENCE and each RESULTS: the
      evaluator's output for one argument list, line for line, on the reference target and on
      the others. Prints one row per function and call site, with the distinct arguments
      recorded there and for each other target how many give other bits than the reference.
      Exit status 1 if the first of the others differs anywhere.
"""
import collections
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))) + "/"


def places(sites_path):
    by_module = collections.defaultdict(list)
    with open(sites_path) as f:
        for line in f:
            module, offset = line.split()
            by_module[module].append(offset)
    for module, offsets in by_module.items():
        try:
            out = subprocess.run(["addr2line", "-a", "-i", "-e", module] +
                                 ["0x" + o for o in offsets], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        except (OSError, subprocess.CalledProcessError):
            out = []
        chains, current = {}, None
        for line in out:
            if line.startswith("0x"):
                current = chains.setdefault(int(line, 16), [])
            elif current is not None:
                current.append(line.split(" (discriminator")[0].strip())
        for o in offsets:
            chain = chains.get(int(o, 16), [])
            ours = [c for c in chain if not c.startswith("/usr/")] or chain or ["??:0"]
            place = ours[0]
            if place.startswith(ROOT):
                place = place[len(ROOT):]
            print(module, o, place)


def norm(hex_bits):
    return format(int(hex_bits, 16), "x")


def table(calls_path, reference, others):
    names = [name for name, _ in others]
    diffs = {name: set() for name in names}
    files = [open(path) for _, path in others]
    with open(reference) as ref:
        for line in ref:
            words = line.split()
            key, result = (words[0], norm(words[1]), norm(words[2])), words[3:]
            for name, f in zip(names, files):
                other = f.readline().split()
                if (other[0], norm(other[1]), norm(other[2])) != key:
                    sys.exit(f"compare.py: {name}'s results are not for the same arguments")
                if other[3:] != result:
                    diffs[name].add(key)
    counts = collections.Counter()
    differ = collections.defaultdict(collections.Counter)
    with open(calls_path) as f:
        for line in f:
            function, place, a, b = line.split()
            row = (function, place)
            counts[row] += 1
            key = (function, norm(a), norm(b))
            for name in names:
                if key in diffs[name]:
                    differ[row][name] += 1
    print("function  call site  arguments  " + "  ".join(f"differ:{n}" for n in names))
    for row in sorted(counts):
        print(f"{row[0]}  {row[1]}  {counts[row]}  " +
              "  ".join(str(differ[row][n]) for n in names))
    print("distinct arguments that differ: " +
          ", ".join(f"{n} {len(diffs[n])}" for n in names))
    return 1 if diffs[names[0]] else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "places":
        places(sys.argv[2])
        return 0
    if len(sys.argv) >= 5 and sys.argv[1] == "table":
        return table(sys.argv[2], sys.argv[3], [tuple(a.split("=", 1)) for a in sys.argv[4:]])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
