#!/usr/bin/env python3
"""Throughput under each web server the deployment templates cover: lighttpd, nginx with
fcgiwrap and Apache with mod_cgid, each started by scripts/serve from its template in deploy/.

Each server runs twice at once on loopback, with the same configuration: once on a site folder
holding our programs and once on a site folder holding the C floors under the programs' names
(bench/floors/print_menu.c as dunmere.exe, visit_append.c as quillant.exe), so ours and the floor
pay the same server, the same CGI bridge and the same configuration. wrk fetches ours, floor,
floor, ours; the figure is ours over the floor's requests per second. Both are served without a
password file (the password check would cost both sides the same).

run_benchmarks.py calls server_throughput() for docs/PERFORMANCE.md; by hand, to try it:

    server_bench.py --build DIR --scratch DIR [--quick] [--server NAME]...

DIR: a build with -DQUILLANT_BENCH=ON (the programs and the floors built).
"""
import argparse
import contextlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

from harness import (REPO, free_port, log, make_visitor_file, run_wrk, stored_count,
                     tool_version)
from report import Report
from workloads import (SERVER_THROUGHPUT, SERVER_THROUGHPUT_HEADER, SERVER_THROUGHPUT_INTRO,
                       SERVER_THROUGHPUT_TITLE, SERVERS, SMALL_RECORDS)

SERVE = os.path.join(REPO, "scripts", "serve")
WRK_FULL = ["-t2", "-c32", "-d10s"]
WRK_QUICK = ["-t2", "-c32", "-d3s"]
# The floors take the programs' names, so each server's configuration serves them unchanged.
FLOOR_NAMES = {"dunmere": "floor_print_menu", "quillant": "floor_visit_append"}


@contextlib.contextmanager
def served(server, site, build, run, port):
    """scripts/serve --server SERVER on port, serving site from build, until the block ends;
    yields the base URL. Stopped as Ctrl-C stops it, by SIGINT to its process group."""
    os.makedirs(run, exist_ok=True)
    log_path = os.path.join(run, "serve.log")
    environment = dict(os.environ, QUILLANT_BUILD=build, QUILLANT_RUN=run)
    with open(log_path, "w") as log_file:
        starter = subprocess.Popen([SERVE, "--server", server, "--no-build", "--port", str(port),
                                    site], env=environment, stdout=log_file,
                                   stderr=subprocess.STDOUT, start_new_session=True)
    try:
        for _ in range(200):
            with open(log_path) as started:
                if "Press Ctrl-C to stop" in started.read():
                    break
            if starter.poll() is not None:
                with open(log_path) as failed:
                    raise SystemExit("bench: scripts/serve --server %s failed:\n%s" %
                                     (server, failed.read()[-2000:]))
            time.sleep(0.1)
        else:
            raise SystemExit("bench: %s did not start on port %d (%s)" % (server, port, log_path))
        yield "http://127.0.0.1:%d" % port
    finally:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(starter.pid, signal.SIGINT)
        try:
            starter.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(starter.pid, signal.SIGKILL)
            starter.wait()


def prepare(scratch, build, records_file):
    """The site folders (ours, floor) and the build folder scripts/serve installs the floor from."""
    ours_site = os.path.join(scratch, "servers-ours")
    floor_site = os.path.join(scratch, "servers-floor")
    floor_build = os.path.join(scratch, "servers-floor-build")
    os.makedirs(os.path.join(floor_build, "bin"))
    for name, floor in FLOOR_NAMES.items():
        shutil.copy(os.path.join(build, "bin", floor), os.path.join(floor_build, "bin", name))
    for site in (ours_site, floor_site):
        os.makedirs(site)
        shutil.copy(records_file, os.path.join(site, "QUILLANT.DBF"))
    return {"ours": ours_site, "floor": floor_site}, floor_build


def measure(served_row, bases, sites, wrk_arguments, report, notes):
    """Requests per second of ours and of the floor on one URL, fetched by turns."""
    answered = {"ours": [0, 0.0], "floor": [0, 0.0]}
    failures = {"ours": [0, 0], "floor": [0, 0]}  # non-2xx answers, socket errors
    for side in ("ours", "floor", "floor", "ours"):
        url = bases[side] + served_row.path
        file = os.path.join(sites[side], "QUILLANT.DBF")
        before = stored_count(file)
        log("wrk %s %s" % (shlex.join(wrk_arguments), url))
        total, seconds, bad, errors = run_wrk(url, wrk_arguments)
        time.sleep(1)  # requests still running when wrk stopped
        answered[side][0] += total
        answered[side][1] += seconds
        if served_row.stores and stored_count(file) - before < total:
            lost = total - (stored_count(file) - before)
            notes.append("%s %s: %d of %d answered visits were not stored" %
                         (served_row.server, url, lost, total))
            report.miss("%d visits lost under %s (%s)" % (lost, served_row.server, side))
        failures[side][0] += bad
        failures[side][1] += sum(int(count) for count in re.findall(r"\d+", errors))
    for side, (bad, errors) in failures.items():
        if bad or errors:
            notes.append("%s, %s %s: %d non-2xx answers, %d socket errors over its runs" %
                         (served_row.server, side, served_row.path, bad, errors))
    return (answered["ours"][0] / answered["ours"][1],
            answered["floor"][0] / answered["floor"][1])


def server_throughput(scratch, build, records_file, report, quick, servers=SERVERS):
    """One table: each server's rows of SERVER_THROUGHPUT."""
    sites, floor_build = prepare(scratch, build, records_file)
    wrk_arguments = WRK_QUICK if quick else WRK_FULL
    rows, notes, versions = [], [], []
    for server in servers:
        runs = {side: os.path.join(scratch, "servers-%s-%s.run" % (server, side))
                for side in sites}
        with served(server, sites["ours"], build, runs["ours"], free_port()) as ours, \
                served(server, sites["floor"], floor_build, runs["floor"], free_port()) as floor:
            log("%s: ours at %s, the floor at %s" % (server, ours, floor))
            for served_row in (row for row in SERVER_THROUGHPUT if row.server == server):
                ours_rate, floor_rate = measure(served_row, {"ours": ours, "floor": floor},
                                                sites, wrk_arguments, report, notes)
                ratio = ours_rate / floor_rate
                met = ratio >= served_row.at_least
                if not met:
                    report.miss("%s under %s: %.2f of the floor's requests per second, target "
                                "at least %.2f" % (served_row.name, server, ratio,
                                                   served_row.at_least),
                                "short by %.3f" % (served_row.at_least - ratio))
                rows.append(["%s, %s" % (served_row.name, server), "%.0f req/s" % ours_rate,
                             "%.0f req/s" % floor_rate, "%.2f" % ratio,
                             ">= %.2f" % served_row.at_least, "pass" if met else "FAIL"])
        versions.append(server_version(server))
    intro = SERVER_THROUGHPUT_INTRO.format(versions=", ".join(versions),
                                           wrk=shlex.join(wrk_arguments))
    if notes:
        intro += " " + "; ".join(notes) + "."
    report.table(SERVER_THROUGHPUT_TITLE, intro, SERVER_THROUGHPUT_HEADER, rows)
    return rows


def server_version(server):
    command = {"lighttpd": ["lighttpd", "-v"], "nginx": ["nginx", "-v"],
               "apache": ["apache2", "-v"]}[server]
    found = shutil.which(command[0]) or os.path.join("/usr/sbin", command[0])
    text = tool_version([found] + command[1:])
    return text.split(":")[-1].strip().split()[0] if server != "lighttpd" else text.split()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--server", action="append", choices=SERVERS)
    arguments = parser.parse_args()
    scratch = os.path.abspath(arguments.scratch)
    if os.path.isdir(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    records = os.path.join(scratch, "small.DBF")
    make_visitor_file(records, SMALL_RECORDS)
    report = Report()
    rows = server_throughput(scratch, os.path.abspath(arguments.build), records, report,
                             arguments.quick, arguments.server or SERVERS)
    for row in rows:
        print(" | ".join(row))
    for miss in report.misses:
        log("target missed: %s" % miss.text)
    return 1 if report.misses else 0


if __name__ == "__main__":
    sys.exit(main())
