#!/usr/bin/env python3
"""Visits on the GlusterFS volume of scripts/cluster against the floor (the minimal durable locked
append, floors/visit_append.c) on the same volume and against a local folder; then visits per
second from 1, 2 and 3 hosts on one shared file against one file per host.

  bench/cluster_bench.py [--build build-bench] [--visits 200] [--visitors 8] [--per-visitor 50]
                         [--program FILE] [--sequential-only]

Needs the cluster up (scripts/cluster up) and the floors built (scripts/bench, or
cmake -B build-bench -DQUILLANT_BENCH=ON && cmake --build build-bench --target floor_visit_append).
Prints a Markdown table for docs/SCALING.md.
"""

import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "cluster"))
import cluster_env  # noqa: E402
import load  # noqa: E402
import visits  # noqa: E402


def install(folder, program, floor):
    os.makedirs(folder, exist_ok=True)
    shutil.copy2(program, os.path.join(folder, "quillant.exe"))
    shutil.copy2(floor, os.path.join(folder, "floor.exe"))
    visits.visit_once(folder, "first visit")  # the floor appends to a file that exists,
    os.rename(os.path.join(folder, "quillant.DBF"), os.path.join(folder, "QUILLANT.DBF"))  # so named


def run_once(folder, executable, number):
    if executable == "quillant.exe":
        return visits.visit_once(folder, f"bench {number}")[0]
    environment = {"REMOTE_ADDR": "10.0.0.1", "HTTP_USER_AGENT": f"floor {number}"}
    return subprocess.run([os.path.join(folder, executable)], cwd=folder, env=environment,
                          stdout=subprocess.DEVNULL).returncode


def sequential_ms(folder, executables, count):
    """Median milliseconds of one visit after another, by one visitor, per executable; the
    executables take turns, so a busy spell of the machine costs each alike."""
    times = {executable: [] for executable in executables}
    for number in range(count):
        for executable in executables:
            start = time.monotonic()
            if run_once(folder, executable, number) != 0:
                raise RuntimeError(f"{executable} failed in {folder}")
            times[executable].append(time.monotonic() - start)
    return [statistics.median(times[executable]) * 1000 for executable in executables]


def rate(environment, hosts, visitors, per_visitor, program, own_files):
    """Visits per second, and visits lost, from visitors on each host, all to one file or
    each host to its own."""
    name = f"bench{int(time.time() * 1000) % 10 ** 9}"
    if own_files:
        sites = {host: load.prepare_run(environment, [host], program, f"{name}{host}")[host]
                 for host in hosts}
    else:
        sites = load.prepare_run(environment, hosts, program, name)
    run = visits.Load(name, sites, visitors, per_visitor)
    start = time.monotonic()
    run.start()
    run.wait()
    seconds = time.monotonic() - start
    stored = collections.Counter()
    for folder in set(sites.values()):
        stored.update(visits.count_file(os.path.join(folder, "quillant.DBF"), name)[0])
    lost, _, _ = visits.compare(run.expected, stored)
    return sum(run.expected.values()) / seconds, lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build-bench"))
    parser.add_argument("--visits", type=int, default=200, help="sequential visits per figure")
    parser.add_argument("--visitors", type=int, default=8, help="visitors per host")
    parser.add_argument("--per-visitor", type=int, default=50, help="visits per visitor")
    parser.add_argument("--program", help="front program to measure (default: the build's)")
    parser.add_argument("--sequential-only", action="store_true",
                        help="one visitor's latency only, not the rates of 1, 2 and 3 hosts")
    arguments = parser.parse_args()
    program = arguments.program or os.path.join(arguments.build, "bin", "quillant")
    floor = os.path.join(arguments.build, "bin", "floor_visit_append")
    environment = cluster_env.read()

    volume = os.path.join(os.path.dirname(environment.site("a")), "runs",
                          f"sequential{int(time.time())}")
    local = tempfile.mkdtemp(prefix="quillant-cluster-bench-")
    try:
        install(volume, program, floor)
        install(local, program, floor)
        rows = []
        for where, folder in (("volume", volume), ("local folder", local)):
            visit_median, floor_median = sequential_ms(folder, ("quillant.exe", "floor.exe"),
                                                       arguments.visits)
            rows.append((where, visit_median, floor_median, visit_median / floor_median))
        print("| one visitor, one visit after another | visit median ms | floor median ms | ratio |")
        print("|---|---|---|---|")
        for where, visit_ms, floor_ms, ratio in rows:
            print(f"| {where} | {visit_ms:.1f} | {floor_ms:.1f} | {ratio:.2f} |")
    finally:
        shutil.rmtree(local, ignore_errors=True)
    if arguments.sequential_only:
        return

    print(f"\n| hosts x {arguments.visitors} visitors | one shared file: visits/s (lost) "
          f"| one file per host: visits/s (lost) |")
    print("|---|---|---|")
    for count in (1, 2, 3):
        hosts = ["a", "b", "c"][:count]
        shared = rate(environment, hosts, arguments.visitors, arguments.per_visitor, program, False)
        own = rate(environment, hosts, arguments.visitors, arguments.per_visitor, program, True)
        print(f"| {count} | {shared[0]:.0f} ({shared[1]}) | {own[0]:.0f} ({own[1]}) |")


if __name__ == "__main__":
    main()
