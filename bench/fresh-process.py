#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One login in a fresh process for each client, whole processes timed from
start to exit, every client in turn, round after round (bench/end-to-end.sh
runs it):

    fresh-process.py ROUNDS NAME=COMMAND...
    fresh-process.py --medians         < "name value" lines
    fresh-process.py --instructions    < callgrind_annotate --inclusive=yes

COMMAND is split as a shell would split it (no expansion); its output is
dropped. Prints, as "name value" lines, each client's median CPU seconds
(user and system) and wall seconds, "fresh-NAME-cpu" and "fresh-NAME-wall",
and for every client after the first the median over the rounds of the
first client's figure divided by this one's in the same round,
"fresh-FIRST-per-NAME-cpu" and "-wall": the rounds run one client right
after the other, so the machine's drift between rounds cancels.

--medians prints the median of each name's values; --instructions the
inclusive instruction counts of the parts of bench/first-login-split's run
(the whole, loading the library, filling its store, the TLS handshake), as
"split-instructions-PART count" lines.
"""
import re
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(command):
    """CPU and wall seconds of one run of `command`, from start to exit."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"fresh-process: {command[0]} exited with {child.returncode}")
    return usage.ru_utime + usage.ru_stime, wall


def medians():
    figures = {}
    for line in sys.stdin:
        name, value = line.split()
        figures.setdefault(name, []).append(float(value))
    for name, values in figures.items():
        print(f"{name} {statistics.median(values):.6f}")


# What marks each part's line in callgrind_annotate's inclusive listing.
PARTS = {"total": "PROGRAM TOTALS", "load": ":dlopen", "store": "use_shared_trust_store",
         "handshake": ":SSL_connect "}


def instructions():
    found = {}
    for line in sys.stdin:
        count = re.match(r"\s*([\d,]+)", line)
        for part, mark in PARTS.items():
            if count and mark in line and part not in found:
                found[part] = int(count.group(1).replace(",", ""))
    for part, count in found.items():
        print(f"split-instructions-{part} {count}")


def main():
    if sys.argv[1] == "--medians":
        return medians()
    if sys.argv[1] == "--instructions":
        return instructions()
    rounds = int(sys.argv[1])
    clients = [(name, shlex.split(command))
               for name, command in (arg.split("=", 1) for arg in sys.argv[2:])]
    figures = {name: [] for name, _ in clients}
    # One untimed run of each first: the files every client reads are then
    # in the page cache for all of them.
    for _, command in clients:
        run(command)
    for _ in range(rounds):
        for name, command in clients:
            figures[name].append(run(command))
    first = clients[0][0]
    for name, _ in clients:
        for at, kind in ((0, "cpu"), (1, "wall")):
            print(f"fresh-{name}-{kind} {statistics.median(f[at] for f in figures[name]):.6f}")
            if name != first:
                ratios = [a[at] / b[at] for a, b in zip(figures[first], figures[name])]
                print(f"fresh-{first}-per-{name}-{kind} {statistics.median(ratios):.6f}")
    print(f"fresh-rounds {rounds}")


if __name__ == "__main__":
    main()
