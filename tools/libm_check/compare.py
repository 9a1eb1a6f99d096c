#!/usr/bin/env python3
"""Compares the results of the C library's mathematical functions on two or more targets.

usage: compare.py RECORDS_LIST REFERENCE NAME=RESULTS...

RECORDS_LIST names the recorder's files (one path a line); REFERENCE and each RESULTS are the
evaluator's output for the same argument list, line for line, on the reference target and on
the others. Prints one row per function and call site: the distinct arguments recorded there
and, for each other target, how many of them give other bits than the reference. Exit status 1
if any differ.
"""
import collections
import subprocess
import sys


def differing(reference, others):
    """The (function, arg1, arg2) whose results differ, per other target."""
    diffs = {name: set() for name, _ in others}
    files = [open(path) for _, path in others]
    with open(reference) as ref:
        for line in ref:
            key, result = line.split()[:3], line.split()[3:]
            for (name, _), f in zip(others, files):
                other = f.readline().split()
                if other[:3] != key:
                    sys.exit(f"compare.py: {name}'s results are not for the same arguments")
                if other[3:] != result:
                    diffs[name].add(tuple(key))
    return diffs


def locate(sites):
    """Source file and line of each (module, offset), by addr2line: the innermost place in our
    own sources (a call inlined from the standard headers is shown where it was written)."""
    where = {}
    by_module = collections.defaultdict(list)
    for module, offset in sites:
        by_module[module].append(offset)
    for module, offsets in by_module.items():
        try:
            out = subprocess.run(["addr2line", "-a", "-i", "-e", module] +
                                 ["0x" + o for o in offsets], capture_output=True, text=True,
                                 check=True).stdout.split()
        except (OSError, subprocess.CalledProcessError):
            out = []
        chains, current = {}, None
        for word in out:
            if word.startswith("0x"):
                current = chains.setdefault(format(int(word, 16), "x"), [])
            elif current is not None:
                current.append(word.split(" ")[0])
        for o in offsets:
            chain = chains.get(format(int(o, 16), "x"), [])
            ours = [c for c in chain if not c.startswith("/usr/")] or chain or ["?"]
            where[(module, o)] = ours[0].rsplit("/wt/", 1)[-1].split("/", 1)[-1] \
                if "/wt/" in ours[0] else ours[0]
    return where


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    records = open(sys.argv[1]).read().split()
    reference = sys.argv[2]
    others = [tuple(a.split("=", 1)) for a in sys.argv[3:]]
    diffs = differing(reference, others)
    counts = collections.Counter()
    site_diffs = collections.defaultdict(collections.Counter)
    for path in records:
        with open(path) as f:
            for line in f:
                function, module, offset, a, b = line.split()
                site = (function, module, offset)
                counts[site] += 1
                key = (function, a.lstrip("0") or "0", b.lstrip("0") or "0")
                for name, _ in others:
                    if key in diffs[name]:
                        site_diffs[site][name] += 1
    where = locate({(m, o) for _, m, o in counts})
    rows = collections.defaultdict(lambda: [0, collections.Counter()])
    for site, n in counts.items():
        function, module, offset = site
        row = rows[(function, where[(module, offset)], module.split("/")[-1])]
        row[0] += n
        row[1].update(site_diffs[site])
    names = [name for name, _ in others]
    print("function  call site  (program)  arguments  " + "  ".join(f"differ:{n}" for n in names))
    for (function, place, program), (n, d) in sorted(rows.items()):
        print(f"{function}  {place}  ({program})  {n}  " + "  ".join(str(d[x]) for x in names))
    total = {x: len(diffs[x]) for x in names}
    print("distinct arguments differing: " + ", ".join(f"{x} {total[x]}" for x in names))
    return 1 if any(total[x] for x in names if x == names[0]) else 0


if __name__ == "__main__":
    sys.exit(main())
