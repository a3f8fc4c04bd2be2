#!/usr/bin/env python3
"""Visits to one visitor file from several hosts of the cluster (scripts/cluster up), and what
the file then holds: lost, duplicated and damaged visits, visits that never ended, log entries.

  tests/cluster/load.py [--hosts a,b,c] [--visitors 8] [--visits 100] [--program FILE]

Each run installs the front program into a folder of its own on the volume (runs/RUN/), so it
starts with no visitor file, as a new site does; every host runs it from its own mount.
"""

import argparse
import collections
import os
import shutil
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_env  # noqa: E402
import visits  # noqa: E402


def prepare_run(environment, hosts, program, name):
    """A fresh site folder on the volume; answers host -> that folder on the host's mount."""
    first = environment.site(hosts[0])
    folder = os.path.join(os.path.dirname(first), "runs", name)
    os.makedirs(folder)
    shutil.copy2(program or os.path.join(first, "quillant.exe"),
                 os.path.join(folder, "quillant.exe"))
    return {host: os.path.join(os.path.dirname(environment.site(host)), "runs", name)
            for host in hosts}


def figures(load, sites, seconds):
    first = next(iter(sites.values()))
    path = os.path.join(first, "quillant.DBF")
    stored, damaged, _ = visits.count_file(path, load.run) if os.path.exists(path) else (
        collections.Counter(), 0, 0)
    lost, duplicated, strangers = visits.compare(load.expected, stored)
    entries = collections.Counter(visits.log_entries(first))
    latencies = sorted(load.latencies)
    return {
        "expected": sum(load.expected.values()),
        "stored": sum(stored.values()),
        "lost": lost,
        "duplicated": duplicated,
        "strangers": strangers,
        "damaged": damaged,
        "stuck": load.stuck,
        "failed": load.failed,
        "seconds": round(seconds, 2),
        "visits_per_s": round(sum(load.expected.values()) / seconds, 1) if seconds else 0,
        "median_ms": round(statistics.median(latencies) * 1000, 1) if latencies else 0,
        "log": dict(entries),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--hosts", default="a,b,c")
    parser.add_argument("--visitors", type=int, default=8, help="visitors per host")
    parser.add_argument("--visits", type=int, default=100, help="visits per visitor")
    parser.add_argument("--program", help="front program to install (default: the site's)")
    arguments = parser.parse_args()
    environment = cluster_env.read()
    hosts = arguments.hosts.split(",")
    run = f"{int(time.time())}{os.getpid() % 1000}"
    sites = prepare_run(environment, hosts, arguments.program, run)
    load = visits.Load(run, sites, arguments.visitors, arguments.visits)
    start = time.monotonic()
    load.start()
    load.wait()
    result = figures(load, sites, time.monotonic() - start)
    print(f"run {run}: {len(hosts)} hosts x {arguments.visitors} visitors x "
          f"{arguments.visits} visits in {sites[hosts[0]]}")
    for key, value in result.items():
        print(f"  {key:13} {value}")
    sound = not (result["lost"] or result["duplicated"] or result["damaged"] or result["stuck"])
    return 0 if sound else 1


if __name__ == "__main__":
    sys.exit(main())
