#!/usr/bin/env python3
"""quillant-admin's check and CSV export of a large visitor file, each beside the
read floor (a C program that reads every byte of the file once in 1 MiB
blocks), with the tool's peak memory.

    admin_bench.py QUILLANT_ADMIN [RECORDS] [RUNS]

Needs cc and GNU time (/usr/bin/time). Builds the floor from bench/floors/read_fold.c and the file with
bench/make_visitor_file.py in a scratch folder; the file is read once first so
every run finds it in the page cache, as the floor does. Prints one line per
workload: its best time, the floor's, the ratio and the peak resident memory.
Exits 1 when a ratio passes 2.0 or memory passes 8 MB.
"""
import os
import sys

from read_floor import ReadFloorRun


def main(argv):
    tool = os.path.abspath(argv[1])
    records = int(argv[2]) if len(argv) > 2 else 1000000
    runs = int(argv[3]) if len(argv) > 3 else 5
    with ReadFloorRun(records, runs, "quillant-admin-bench-") as run:
        failed = run.measure([("check", [tool, "check", run.visitor], None),
                              ("export csv", [tool, "export", run.visitor], None)])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
