#!/usr/bin/env python3
"""Concurrent visits on a local folder with each lock wait: the kernel wait ended by a timer (the
front program as built) against the polling wait of shared file systems (bench_polling_front, the
same program with that wait forced on every file), beside the floor (floors/visit_append.c, a
blocking kernel lock wait). xargs starts the visits, VISITORS at a time, so all three pay the same
start-up.

  bench/lock_wait_bench.py [--build build-bench] [--visitors 8] [--visits 4000] [--rounds 3]

Prints a Markdown table: visits per second (median of the rounds), the ratio to the floor's, and
visits lost (the visitor file's count short of the visits run).
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENVIRONMENT = {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "10.0.0.1",
               "HTTP_USER_AGENT": "lock wait bench", "GATEWAY_INTERFACE": "CGI/1.1",
               "PATH": "/usr/bin:/bin"}


def record_count(folder):
    with open(os.path.join(folder, "QUILLANT.DBF"), "rb") as file:
        return struct.unpack_from("<I", file.read(8), 4)[0]


def prepare(scratch, name, program, front):
    """A site folder whose quillant.exe is program, its visitor file made by one first visit."""
    folder = os.path.join(scratch, name)
    os.makedirs(folder)
    shutil.copy2(front, os.path.join(folder, "quillant.exe"))
    subprocess.run([os.path.join(folder, "quillant.exe")], cwd=folder, env=ENVIRONMENT,
                   stdout=subprocess.DEVNULL, check=True)
    # The floor opens the file under this spelling; the programs find it ignoring case.
    os.rename(os.path.join(folder, "quillant.DBF"), os.path.join(folder, "QUILLANT.DBF"))
    shutil.copy2(program, os.path.join(folder, "quillant.exe"))
    return folder


def rate(folder, visitors, visits):
    """Visits per second and visits lost, VISITORS at a time."""
    before = record_count(folder)
    start = time.monotonic()
    subprocess.run(["xargs", "-P", str(visitors), "-I{}", os.path.join(folder, "quillant.exe")],
                   input="\n".join(["x"] * visits) + "\n", text=True, cwd=folder, env=ENVIRONMENT,
                   stdout=subprocess.DEVNULL, check=True)
    seconds = time.monotonic() - start
    return visits / seconds, visits - (record_count(folder) - before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--visitors", type=int, default=8)
    parser.add_argument("--visits", type=int, default=4000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--scratch", default=None, help="a folder on the local disk to measure on")
    arguments = parser.parse_args()
    binaries = os.path.join(arguments.build, "bin")
    front = os.path.join(binaries, "quillant")
    sides = [("kernel wait with a timer (as built)", front),
             ("polling wait (shared file systems' wait)", os.path.join(binaries, "bench_polling_front")),
             ("floor: blocking kernel wait, durable append", os.path.join(binaries, "floor_visit_append"))]
    scratch = tempfile.mkdtemp(prefix="quillant-lock-wait-", dir=arguments.scratch or "/var/tmp")
    try:
        folders = [prepare(scratch, f"side{i}", program, front) for i, (_, program) in enumerate(sides)]
        rates = [[] for _ in sides]
        lost = [0 for _ in sides]
        for _ in range(arguments.rounds):
            for i, folder in enumerate(folders):  # by turns, so a busy spell hits every side
                per_second, missing = rate(folder, arguments.visitors, arguments.visits)
                rates[i].append(per_second)
                lost[i] += missing
        floor = statistics.median(rates[-1])
        print(f"| {arguments.visitors} visitors at once, local folder | visits/s | of the floor's "
              f"| lost of {arguments.visits * arguments.rounds} |")
        print("|---|---|---|---|")
        for (name, _), side_rates, side_lost in zip(sides, rates, lost):
            median = statistics.median(side_rates)
            print(f"| {name} | {median:.0f} | {median / floor:.2f} | {side_lost} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
