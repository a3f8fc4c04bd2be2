#!/usr/bin/env python3
"""What the spool costs: a visit that needs none beside the same visit of a build without the
spool, and a drain of 1,000 spooled records.

    spool_bench.py QUILLANT BASELINE_QUILLANT ADMIN [--visits N]

QUILLANT and BASELINE_QUILLANT are two builds of the front program (the baseline from the commit
before the spool); each runs as a web server starts it, in a site folder of its own, in
alternating rounds so that a change of the machine's load reaches both alike. The ratio is of the
medians. The drain is timed inside the tool (its own process start aside: the time of the drain
with 1,000 records, less the time of one with none), and, where strace is at hand, so is what
another visitor would wait for: the time the drain holds the header lock (strace stops the tool
at its lock calls only, so the rest runs at full speed).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time


def site(root, name, program):
    folder = os.path.join(root, name, "site")
    os.makedirs(folder)
    path = os.path.join(folder, "quillant.exe")
    shutil.copy(program, path)
    return folder, path


def environment(spool, tag):
    return {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "192.0.2.10",
            "HTTP_USER_AGENT": tag, "QUILLANT_SPOOL": spool}


def timed_visit(folder, path, spool, tag):
    start = time.perf_counter()
    subprocess.run([path], cwd=folder, env=environment(spool, tag), stdout=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - start


def timed_drain(admin, visitor_file, spool):
    start = time.perf_counter()
    result = subprocess.run([admin, "drain", visitor_file], capture_output=True, check=True,
                            env={"QUILLANT_SPOOL": spool})
    return time.perf_counter() - start, result.stdout.decode().strip()


def locked_drain(admin, visitor_file, spool):
    """Milliseconds between the drain's taking of the header lock and its letting go."""
    if shutil.which("strace") is None:
        return None
    trace = visitor_file + ".trace"
    subprocess.run(["strace", "--seccomp-bpf", "-f", "-ttt", "-o", trace, "-e", "trace=fcntl",
                    admin, "drain", visitor_file], capture_output=True, check=True,
                   env={"QUILLANT_SPOOL": spool})
    with open(trace) as lines:
        header_locks = [float(line.split()[1]) for line in lines
                        if re.search(r"SETLKW?, \{l_type=F_(WR|UN)LCK, l_whence=SEEK_SET, "
                                     r"l_start=0, l_len=32\}", line)]
    os.remove(trace)
    return (header_locks[-1] - header_locks[0]) * 1e3 if len(header_locks) >= 2 else None


def spool_visits(folder, path, spool, count, prefix):
    """Visits spooled while a folder stands in the visitor file's place."""
    visitor_file = os.path.join(folder, "quillant.DBF")
    os.rename(visitor_file, visitor_file + ".away")
    os.mkdir(visitor_file)
    for i in range(count):
        subprocess.run([path], cwd=folder, env=environment(spool, "%s%d" % (prefix, i)),
                       stdout=subprocess.DEVNULL, check=True)
    os.rmdir(visitor_file)
    os.rename(visitor_file + ".away", visitor_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("baseline")
    parser.add_argument("admin")
    parser.add_argument("--visits", type=int, default=300)
    options = parser.parse_args()
    root = tempfile.mkdtemp(prefix="quillant-spool-bench-")
    try:
        new_folder, new_path = site(root, "new", options.program)
        old_folder, old_path = site(root, "old", options.baseline)
        spool = os.path.join(root, "spool")
        times = {"new": [], "old": []}
        for i in range(options.visits):
            pairs = [("new", new_folder, new_path), ("old", old_folder, old_path)]
            for name, folder, path in (pairs if i % 2 == 0 else pairs[::-1]):
                times[name].append(timed_visit(folder, path, spool, "v%d" % i))
        new, old = statistics.median(times["new"]), statistics.median(times["old"])
        print("visit, no spool needed: %.3f ms, without the spool %.3f ms: %.3fx"
              % (new * 1e3, old * 1e3, new / old))

        visitor_file = os.path.join(new_folder, "quillant.DBF")
        spool_visits(new_folder, new_path, spool, 1000, "s")
        waiting = len(os.listdir(os.path.join(spool, "quillant.waiting")))
        full, said = timed_drain(options.admin, visitor_file, spool)
        empty = statistics.median(timed_drain(options.admin, visitor_file, spool)[0]
                                  for _ in range(20))
        print("drain of %d spooled records: %.1f ms (%.1f ms with the tool's start, %s)"
              % (waiting, (full - empty) * 1e3, full * 1e3, said))
        spool_visits(new_folder, new_path, spool, 1000, "l")
        held = locked_drain(options.admin, visitor_file, spool)
        if held is not None:
            print("of a drain of 1,000, under the header lock (what a visitor waits for): %.1f ms"
                  % held)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
