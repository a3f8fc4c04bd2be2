#!/usr/bin/env python3
"""The visit report over a large visitor file, from the command line (the report
entry point quillant-admin's report subcommand calls, driven by report_tool) and
through the CGI program quillant-report.exe, each beside the read floor (a C
program that reads every byte of the file once in 1 MiB blocks), with each
one's peak memory.

    report_bench.py QUILLANT_ADMIN|REPORT_TOOL REPORT_PROGRAM [RECORDS] [RUNS]

Needs cc and GNU time (/usr/bin/time). Builds the floor from bench/floors/read_fold.c and
the file with bench/make_visitor_file.py in a scratch folder; the file is read
once first so every run finds it in the page cache, as the floor does. Prints
one line per workload: its best time, the floor's, the ratio and the peak
resident memory. Exits 1 when a ratio passes 2.0 or memory passes 8 MB.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RATIO_LIMIT = 2.0
MEMORY_LIMIT_KB = 8 * 1024
CGI_ENVIRONMENT = {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "127.0.0.1"}


def best_time(command, runs, folder, environment=None):
    """Best wall time of runs, output to /dev/null."""
    best = None
    with open(os.devnull, "wb") as sink:
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run(command, stdout=sink, check=True, cwd=folder, env=environment)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
    return best


def peak_memory_kb(command, folder, environment=None):
    """Peak resident memory of one run, as GNU time reports it."""
    report = os.path.join(folder, "memory")
    with open(os.devnull, "wb") as sink:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, stdout=sink,
                       check=True, cwd=folder, env=environment)
    with open(report) as source:
        return int(source.read().split()[-1])


def main(argv):
    tool, program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    # quillant-admin takes the report as its subcommand; report_tool is that entry alone.
    command = [tool, "report"] if os.path.basename(tool).startswith("quillant-admin") else [tool]
    records = int(argv[3]) if len(argv) > 3 else 1000000
    runs = int(argv[4]) if len(argv) > 4 else 5
    folder = tempfile.mkdtemp(prefix="quillant-report-bench-")
    try:
        floor = os.path.join(folder, "floor_read_fold")
        subprocess.run(["cc", "-O3", "-o", floor, os.path.join(HERE, "floors", "read_fold.c")],
                       check=True)
        installed = os.path.join(folder, "quillant-report.exe")
        shutil.copy(program, installed)
        visitor = os.path.join(folder, "quillant.DBF")
        subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"), visitor,
                        str(records)], check=True, stdout=subprocess.DEVNULL)
        floor_time = best_time([floor, visitor], runs + 1, folder)
        print("records %d, file %.1f MB, best of %d runs" %
              (records, os.path.getsize(visitor) / 1e6, runs))
        print("read floor: %.3f s, peak %d KiB" %
              (floor_time, peak_memory_kb([floor, visitor], folder)))
        failed = False
        for name, command, environment in [
                ("report --json (command line)", [*command, "--json", visitor], None),
                ("report page (command line)", [*command, visitor], None),
                ("report page (CGI program)", [installed], CGI_ENVIRONMENT)]:
            elapsed = best_time(command, runs, folder, environment)
            memory = peak_memory_kb(command, folder, environment)
            ratio = elapsed / floor_time
            failed |= ratio > RATIO_LIMIT or memory > MEMORY_LIMIT_KB
            print("%s: %.3f s, %.2f x the floor (limit %.1f), peak %d KiB (limit %d)" %
                  (name, elapsed, ratio, RATIO_LIMIT, memory, MEMORY_LIMIT_KB))
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
