#!/usr/bin/env python3
"""Times a terminal's whole output path against a plain pseudo-terminal read.

Runs the terminals' benchmark program (build/bin/tavolen_app_terminals_bench,
from a plain build) for a number of rounds. Each round reads 64 MiB of shell
output twice for each shape (lines of text, and one endless line): once with
a plain read loop on a pseudo-terminal, once through a terminal's reader,
scroll-back, screen model and events. The ratio of the two throughputs is
taken within each round, so a machine that slows down between rounds does
not skew it. Target: the median ratio of each shape at least 0.5.

Prints every round's figures, then each shape's median ratio with the plain
read it ran beside; exits 1 when a target is missed.

Usage: tools/bench/terminal_path_bench.py [benchmark program] [rounds]
"""
import json
import os
import statistics
import subprocess
import sys

TARGET = 0.5
SHAPES = {"lines": 1, "one endless line": 0}


def run_round(program):
    output = subprocess.run(
        [program, "--benchmark_filter=BM_PlainPtyRead|BM_TerminalPath",
         "--benchmark_format=json"],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    speeds = {}
    for benchmark in json.loads(output)["benchmarks"]:
        if "error_message" in benchmark:
            sys.exit(f"{benchmark['name']}: {benchmark['error_message']}")
        name, arg = benchmark["name"].split("/")[:2]
        speeds[(name, int(arg))] = benchmark["bytes_per_second"] / (1 << 20)
    return speeds


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    program = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        root, "build", "bin", "tavolen_app_terminals_bench")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {shape: [] for shape in SHAPES}
    for n in range(rounds):
        speeds = run_round(program)
        for shape, arg in SHAPES.items():
            plain = speeds[("BM_PlainPtyRead", arg)]
            path = speeds[("BM_TerminalPath", arg)]
            results[shape].append((plain, path, path / plain))
            print(f"round {n + 1}, {shape}: plain read {plain:.1f} MiB/s, "
                  f"terminal path {path:.1f} MiB/s, ratio {path / plain:.2f}")
    missed = False
    for shape, rows in results.items():
        ratio = statistics.median(r[2] for r in rows)
        plain = statistics.median(r[0] for r in rows)
        path = statistics.median(r[1] for r in rows)
        verdict = "met" if ratio >= TARGET else "MISSED"
        print(f"{shape}: terminal path {path:.1f} MiB/s against a plain pseudo-terminal read "
              f"of {plain:.1f} MiB/s (medians of {rounds}): ratio {ratio:.2f} "
              f"(min {min(r[2] for r in rows):.2f}, max {max(r[2] for r in rows):.2f}), "
              f"target at least {TARGET}: {verdict}")
        missed = missed or ratio < TARGET
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
