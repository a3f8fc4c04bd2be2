#!/usr/bin/env python3
"""Whole-file reads on three shapes of data, beside the read floor (a C program that reads
every byte of the file once in 1 MiB blocks and ORs them, -O3 -march=native): the report page
and its JSON, on every processor and on one (taskset), the CSV and JSON Lines exports, check,
and the viewer's Locate that finds nothing (a scan of every record), as a CGI process and as a
FastCGI responder. Each run's wall time and processor time (user and system, of the process
and its children) are both measured.

    scan_bench.py BUILD [--records N] [--rounds N] [--shapes time,random,distinct]
                  [--markdown FILE] [--wide]

BUILD is a build folder (bin/quillant-admin, bin/dunmere built with FastCGI). Shapes, made by
make_visitor_file.py: time (visits in time order), random (random date order, 50,000
addresses, 3,000 days), distinct (every text distinct). Each round runs the floor and every
workload once, back to back, so a busy spell of a shared machine falls on both; a ratio is the
median of the rounds' ratios. Peak memory is GNU time's maximum resident size of one run.
Needs cc, taskset, spawn-fcgi and /usr/bin/time. Exits 1 when a target is missed. Targets,
against the floor: the report on one processor 3.0 times its wall time; on all, 2.0 times its
wall time and 3.5 times its processor time; the exports 1.5 times, check 1.2, the Locate 1.5;
peak memory under 8 MB. --wide: wide files (make_visitor_file.py --wide) and the report's
rows only, its goal 2.0 times the floor's wall time on all processors.
"""
import argparse
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MEMORY_LIMIT_KB = 8 * 1024
LOCATE_QUERY = ("FILEBASE=DUNMERE&FUNCTION=LOCATENEXT&FIELDNUM=2&FIELDNAME=HOST&HOST=qzx"
                "&LOCATEVALUE=0&RECORD=1&DIRECTION=0")
CGI_ENVIRONMENT = {"REQUEST_METHOD": "GET", "QUERY_STRING": LOCATE_QUERY,
                   "REMOTE_ADDR": "127.0.0.1", "GATEWAY_INTERFACE": "CGI/1.1",
                   "AUTH_TYPE": "Basic", "REMOTE_USER": "owner"}


def fastcgi_request(path, environment):
    """One request over a new connection; the whole answer's bytes."""
    def record(kind, content):
        return struct.pack(">BBHHBx", 1, kind, 1, len(content), 0) + content

    def pair(name, value):
        name, value = name.encode(), value.encode()
        return bytes([len(name), len(value)]) + name + value

    params = b"".join(pair(name, value) for name, value in environment.items())
    message = (record(1, struct.pack(">HB5x", 1, 0)) + record(4, params) + record(4, b"") +
               record(5, b""))
    answer = b""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        connection.connect(path)
        connection.sendall(message)
        while True:
            chunk = connection.recv(1 << 16)
            if not chunk:
                break
            answer += chunk
    return answer


def run_once(command, folder, environment):
    """(wall time, processor time) of one run; processor time None for a FastCGI request."""
    start = time.perf_counter()
    if command[0] == "fastcgi":
        answer = fastcgi_request(command[1], environment)
        if b"Not Found" not in answer:
            raise SystemExit("the FastCGI Locate did not answer Not Found")
        return time.perf_counter() - start, None
    with open(os.devnull, "wb") as sink:
        child = subprocess.Popen(command, stdout=sink, cwd=folder, env=environment)
        _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit("%s failed (status %d)" % (" ".join(command), status))
    return wall, usage.ru_utime + usage.ru_stime


def peak_memory_kb(command, folder, environment):
    report = os.path.join(folder, "memory")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                   stdout=subprocess.DEVNULL, check=True, cwd=folder, env=environment)
    with open(report) as source:
        return int(source.read().split()[-1])


def one_processor():
    """taskset's argument for one processor this process may run on."""
    return str(max(os.sched_getaffinity(0)))


# name, command, environment, processors ("all" or "one"), wall-time limit, processor-time
# limit (None: none), each a multiple of the floor's.
def workloads(build, site, visitor, socket_path):
    tool = os.path.join(build, "bin", "quillant-admin")
    viewer = os.path.join(site, "dunmere.exe")
    pinned = ["taskset", "-c", one_processor()]
    page, json = [tool, "report", visitor], [tool, "report", "--json", visitor]
    return [
        ("report page", page, None, "all", 2.0, 3.5),
        ("report page", pinned + page, None, "one", 3.0, None),
        ("report --json", json, None, "all", 2.0, 3.5),
        ("report --json", pinned + json, None, "one", 3.0, None),
        ("export csv", [tool, "export", visitor], None, "all", 1.5, None),
        ("export jsonl", [tool, "export", "--format", "jsonl", visitor], None, "all", 1.5, None),
        ("check", [tool, "check", visitor], None, "all", 1.2, None),
        ("Locate, nothing found (CGI)", [viewer], CGI_ENVIRONMENT, "all", 1.5, None),
        ("Locate, nothing found (FastCGI)", ["fastcgi", socket_path], CGI_ENVIRONMENT, "all",
         1.5, None),
    ]


def measure_shape(build, scratch, floor, shape, records, rounds, wide):
    site = os.path.join(scratch, shape)
    os.mkdir(site)
    visitor = os.path.join(site, "quillant.DBF")
    subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"), visitor,
                    str(records), "--shape", shape] + (["--wide"] if wide else []), check=True)
    shutil.copy(os.path.join(build, "bin", "dunmere"), os.path.join(site, "dunmere.exe"))
    socket_path = os.path.join(scratch, shape + ".sock")
    pool = os.path.join(scratch, shape + ".pid")
    subprocess.run(["spawn-fcgi", "-s", socket_path, "-F", "1", "-d", site, "-P", pool, "--",
                    os.path.join(site, "dunmere.exe")], check=True, stdout=subprocess.DEVNULL)
    rows = []
    try:
        chosen = workloads(build, site, visitor, socket_path)
        if wide:
            chosen = [row for row in chosen if row[0].startswith("report")]
        floor_command = [floor, visitor]
        run_once(floor_command, site, None)  # into the page cache
        samples = [[] for _ in chosen]  # (wall, processor, wall ratio, processor ratio) each
        floor_samples = []
        for _ in range(rounds):
            floor_wall, floor_processor = run_once(floor_command, site, None)
            floor_samples.append((floor_wall, floor_processor))
            for at, (_, command, environment, _, _, _) in enumerate(chosen):
                wall, processor = run_once(command, site, environment)
                samples[at].append((wall, processor, wall / floor_wall,
                                    None if processor is None else processor / floor_processor))
        floor_wall = statistics.median(wall for wall, _ in floor_samples)
        floor_processor = statistics.median(processor for _, processor in floor_samples)

        def median_of(at, column):
            values = [sample[column] for sample in samples[at]]
            return None if values[0] is None else statistics.median(values)

        for at, (name, command, environment, processors, wall_limit, processor_limit) in \
                enumerate(chosen):
            memory = None
            if command[0] != "fastcgi":
                memory = peak_memory_kb(command, site, environment)
            rows.append((shape, name, processors, median_of(at, 0), median_of(at, 1), floor_wall,
                         floor_processor, median_of(at, 2), median_of(at, 3), wall_limit,
                         processor_limit, memory))
    finally:
        with open(pool) as source:
            for pid in source.read().split():
                subprocess.run(["kill", pid], check=False)
        os.remove(visitor)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--shapes", default="time,random,distinct")
    parser.add_argument("--markdown")
    parser.add_argument("--wide", action="store_true")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    scratch = tempfile.mkdtemp(prefix="quillant-scan-bench-")
    try:
        floor = os.path.join(scratch, "floor_read_fold")
        subprocess.run(["cc", "-O3", "-march=native", "-static", "-o", floor,
                        os.path.join(HERE, "floors", "read_fold.c")], check=True)
        rows = []
        for shape in options.shapes.split(","):
            rows += measure_shape(build, scratch, floor, shape, options.records, options.rounds,
                                  options.wide)
    finally:
        shutil.rmtree(scratch)
    lines = ["| shape | workload | processors | wall (median) | processor time (median) "
             "| floor wall / processor | wall ratio | processor ratio | target | peak memory "
             "| result |", "|---|---|---|---|---|---|---|---|---|---|---|"]
    failed = False

    def milliseconds(value):
        return "-" if value is None else "%.1f ms" % (value * 1000)

    for (shape, name, processors, wall, processor, floor_wall, floor_processor, wall_ratio,
         processor_ratio, wall_limit, processor_limit, memory) in rows:
        passed = wall_ratio <= wall_limit and (memory is None or memory <= MEMORY_LIMIT_KB)
        target = "wall <= %.1f" % wall_limit
        if processor_limit is not None:
            passed = passed and processor_ratio <= processor_limit
            target += ", processor <= %.1f" % processor_limit
        failed |= not passed
        lines.append("| %s | %s | %s | %s | %s | %s / %s | %.2f | %s | %s | %s | %s |" %
                     (shape, name, processors, milliseconds(wall), milliseconds(processor),
                      milliseconds(floor_wall), milliseconds(floor_processor), wall_ratio,
                      "-" if processor_ratio is None else "%.2f" % processor_ratio, target,
                      "%d KiB" % memory if memory is not None else "(the pool's)",
                      "pass" if passed else "MISSED"))
    text = "\n".join(lines) + "\n"
    print(text, end="")
    if options.markdown:
        with open(options.markdown, "w") as out:
            out.write(text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
