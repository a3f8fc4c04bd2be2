#!/usr/bin/env python3
"""The visit report over a large visitor file, from the command line (the report
entry point quillant-admin's report subcommand calls, driven by report_tool) and
through the CGI program quillant-report.exe, each beside the read floor (a C
program that reads every byte of the file once in 1 MiB blocks and ORs them), with each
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
import sys

from read_floor import ReadFloorRun

CGI_ENVIRONMENT = {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "127.0.0.1"}


def main(argv):
    tool, program = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    # quillant-admin takes the report as its subcommand; report_tool is that entry alone.
    report = [tool, "report"] if os.path.basename(tool).startswith("quillant-admin") else [tool]
    records = int(argv[3]) if len(argv) > 3 else 1000000
    runs = int(argv[4]) if len(argv) > 4 else 5
    with ReadFloorRun(records, runs, "quillant-report-bench-") as run:
        installed = os.path.join(run.folder, "quillant-report.exe")
        shutil.copy(program, installed)
        failed = run.measure([
            ("report --json (command line)", [*report, "--json", run.visitor], None),
            ("report page (command line)", [*report, run.visitor], None),
            ("report page (CGI program)", [installed], CGI_ENVIRONMENT)])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
