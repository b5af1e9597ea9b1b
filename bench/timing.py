#!/usr/bin/python3
"""Times commands against each other: every round runs each case once, and the order turns
from round to round (A B C, B C A, C A B, ...), so a machine whose load drifts during the run,
and whatever a run leaves behind for the next, treats every case alike. For each run it records
the wall time and the peak resident set size of the measured process.

Usage: timing.py --runs N [--warmup W] [--json FILE]
                 --case NAME PREPARE COMMAND [--case NAME PREPARE COMMAND ...]
PREPARE is a shell command run untimed before each run ("" for none); COMMAND is split like
a shell word list and run without a shell, under /usr/bin/time for its peak RSS.
"""

import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(prepare, command, rss_file):
    if prepare:
        subprocess.run(prepare, shell=True, check=True)
    # /usr/bin/time starts the command from its own small image: a child forked from this
    # interpreter would report the interpreter's RSS as its peak.
    start = time.monotonic()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file, *command],
                            stdout=subprocess.DEVNULL).returncode
    elapsed = time.monotonic() - start
    if status != 0:
        sys.exit(f"timing: {shlex.join(command)} failed with status {status}")
    with open(rss_file, encoding="ascii") as rss:
        return elapsed, int(rss.read().split()[-1])  # KiB


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--json")
    parser.add_argument("--case", nargs=3, action="append", required=True,
                        metavar=("NAME", "PREPARE", "COMMAND"))
    args = parser.parse_args()
    cases = [{"name": n, "prepare": p, "command": shlex.split(c), "times": [], "rss_kb": []}
             for n, p, c in args.case]

    rss_file = tempfile.NamedTemporaryFile(prefix="vesk-rss-", delete=False).name
    for round_index in range(args.warmup + args.runs):
        turn = round_index % len(cases)
        for case in cases[turn:] + cases[:turn]:
            elapsed, rss = run_once(case["prepare"], case["command"], rss_file)
            if round_index >= args.warmup:
                case["times"].append(elapsed)
                case["rss_kb"].append(rss)

    os.unlink(rss_file)
    results = []
    for case in cases:
        times = case["times"]
        result = {
            "name": case["name"],
            "mean": statistics.mean(times),
            "stddev": statistics.stdev(times) if len(times) > 1 else 0.0,
            "median": statistics.median(times),
            "min": min(times),
            "max": max(times),
            "times": times,
            "peak_rss_kb": max(case["rss_kb"]),
        }
        results.append(result)
        print(f"  {result['name']:28} mean {result['mean']:.3f} s ± {result['stddev']:.3f}"
              f"  median {result['median']:.3f}  min {result['min']:.3f}"
              f"  peak RSS {result['peak_rss_kb'] / 1024:.1f} MB")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"results": results}, out, indent=2)


if __name__ == "__main__":
    main()
