"""Programs that read a whole visitor file, measured beside the read floor (a C
program that reads every byte of the file once in 1 MiB blocks and ORs them,
built -O3 -march=native): the shared
steps of admin_bench.py and report_bench.py.

    with ReadFloorRun(records, runs, "quillant-admin-bench-") as run:
        failed = run.measure([("check", [tool, "check", run.visitor], None)])

Prints one line per workload: its best time, the floor's, the ratio and the
peak resident memory; measure answers True when a ratio passes 2.0 or memory
passes 8 MB.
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


class ReadFloorRun:
    """A scratch folder with the floor built and a visitor file of `records`
    records, read once first so every run finds it in the page cache."""

    def __init__(self, records, runs, prefix):
        self.records, self.runs, self.prefix = records, runs, prefix

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix=self.prefix)
        self.floor = os.path.join(self.folder, "floor_read_fold")
        subprocess.run(["cc", "-O3", "-march=native", "-o", self.floor,
                        os.path.join(HERE, "floors", "read_fold.c")], check=True)
        self.visitor = os.path.join(self.folder, "quillant.DBF")
        subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"), self.visitor,
                        str(self.records)], check=True, stdout=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.folder)

    def measure(self, workloads):
        """workloads: (name, command, environment or None) each."""
        floor_command = [self.floor, self.visitor]
        floor_time = best_time(floor_command, self.runs + 1, self.folder)
        print("records %d, file %.1f MB, best of %d runs" %
              (self.records, os.path.getsize(self.visitor) / 1e6, self.runs))
        print("read floor: %.3f s, peak %d KiB" %
              (floor_time, peak_memory_kb(floor_command, self.folder)))
        failed = False
        for name, command, environment in workloads:
            elapsed = best_time(command, self.runs, self.folder, environment)
            memory = peak_memory_kb(command, self.folder, environment)
            ratio = elapsed / floor_time
            failed |= ratio > RATIO_LIMIT or memory > MEMORY_LIMIT_KB
            print("%s: %.3f s, %.2f x the floor (limit %.1f), peak %d KiB (limit %d)" %
                  (name, elapsed, ratio, RATIO_LIMIT, memory, MEMORY_LIMIT_KB))
        return failed
