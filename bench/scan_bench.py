#!/usr/bin/env python3
"""Whole-file reads on three shapes of data, beside the read floor (a C program that reads
every byte of the file once in 1 MiB blocks): the report page and its JSON, the CSV and
JSON Lines exports, and the viewer's Locate that finds nothing (a scan of every record), as a
CGI process and as a FastCGI responder.

    scan_bench.py BUILD [--records N] [--rounds N] [--shapes time,random,distinct]
                  [--markdown FILE]

BUILD is a build folder (bin/quillant-admin, bin/dunmere built with FastCGI). Shapes, made by
make_visitor_file.py: time (visits in time order), random (random date order, 50,000
addresses, 3,000 days), distinct (every text distinct). Each round runs the floor and every
workload once, back to back, so a busy spell of a shared machine falls on both; a ratio is the
median of the rounds' ratios. Peak memory is GNU time's maximum resident size of one run.
Needs cc, spawn-fcgi and /usr/bin/time. Exits 1 when a target is missed: 2.0 times the floor
for the report and the exports, 1.5 for the Locate, 8 MB of memory.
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
    start = time.perf_counter()
    if command[0] == "fastcgi":
        answer = fastcgi_request(command[1], environment)
        if b"Not Found" not in answer:
            raise SystemExit("the FastCGI Locate did not answer Not Found")
    else:
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True, cwd=folder,
                       env=environment)
    return time.perf_counter() - start


def peak_memory_kb(command, folder, environment):
    report = os.path.join(folder, "memory")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command,
                   stdout=subprocess.DEVNULL, check=True, cwd=folder, env=environment)
    with open(report) as source:
        return int(source.read().split()[-1])


def workloads(build, site, visitor, socket_path):
    tool = os.path.join(build, "bin", "quillant-admin")
    viewer = os.path.join(site, "dunmere.exe")
    return [
        ("report page", [tool, "report", visitor], None, 2.0),
        ("report --json", [tool, "report", "--json", visitor], None, 2.0),
        ("export csv", [tool, "export", visitor], None, 2.0),
        ("export jsonl", [tool, "export", "--format", "jsonl", visitor], None, 2.0),
        ("Locate, nothing found (CGI)", [viewer], CGI_ENVIRONMENT, 1.5),
        ("Locate, nothing found (FastCGI)", ["fastcgi", socket_path], CGI_ENVIRONMENT, 1.5),
    ]


def measure_shape(build, scratch, floor, shape, records, rounds):
    site = os.path.join(scratch, shape)
    os.mkdir(site)
    visitor = os.path.join(site, "quillant.DBF")
    subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"), visitor,
                    str(records), "--shape", shape], check=True)
    shutil.copy(os.path.join(build, "bin", "dunmere"), os.path.join(site, "dunmere.exe"))
    socket_path = os.path.join(scratch, shape + ".sock")
    pool = os.path.join(scratch, shape + ".pid")
    subprocess.run(["spawn-fcgi", "-s", socket_path, "-F", "1", "-d", site, "-P", pool, "--",
                    os.path.join(site, "dunmere.exe")], check=True, stdout=subprocess.DEVNULL)
    rows = []
    try:
        chosen = workloads(build, site, visitor, socket_path)
        floor_command = [floor, visitor]
        run_once(floor_command, site, None)  # into the page cache
        ratios = {name: [] for name, _, _, _ in chosen}
        times = {name: [] for name, _, _, _ in chosen}
        floor_times = []
        for _ in range(rounds):
            floor_time = run_once(floor_command, site, None)
            floor_times.append(floor_time)
            for name, command, environment, _ in chosen:
                elapsed = run_once(command, site, environment)
                times[name].append(elapsed)
                ratios[name].append(elapsed / floor_time)
        for name, command, environment, limit in chosen:
            memory = None
            if command[0] != "fastcgi":
                memory = peak_memory_kb(command, site, environment)
            rows.append((shape, name, statistics.median(times[name]),
                         statistics.median(floor_times), statistics.median(ratios[name]), limit,
                         memory))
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
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    scratch = tempfile.mkdtemp(prefix="quillant-scan-bench-")
    try:
        floor = os.path.join(scratch, "floor_read_fold")
        subprocess.run(["cc", "-O3", "-static", "-o", floor,
                        os.path.join(HERE, "floors", "read_fold.c")], check=True)
        rows = []
        for shape in options.shapes.split(","):
            rows += measure_shape(build, scratch, floor, shape, options.records, options.rounds)
    finally:
        shutil.rmtree(scratch)
    lines = ["| shape | workload | ours (median) | floor (median) | ratio | target | peak memory "
             "| result |", "|---|---|---|---|---|---|---|---|"]
    failed = False
    for shape, name, ours, floor_time, ratio, limit, memory in rows:
        passed = ratio <= limit and (memory is None or memory <= MEMORY_LIMIT_KB)
        failed |= not passed
        lines.append("| %s | %s | %.1f ms | %.1f ms | %.2f | <= %.1f | %s | %s |" %
                     (shape, name, ours * 1000, floor_time * 1000, ratio, limit,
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
