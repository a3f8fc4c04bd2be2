#!/usr/bin/env python3
"""Runs every benchmark workload beside its floor and writes docs/PERFORMANCE.md.

    run_benchmarks.py --build DIR --dynamic-build DIR --scratch DIR --output FILE [--quick]

scripts/bench builds the programs and the floors, then calls this. Each program is started as a
web server starts it: a copy named quillant.exe or dunmere.exe in a site folder that holds the
visitor file QUILLANT.DBF, argument 0 its full path, that folder the current directory, only CGI
variables in its environment. Whole processes are timed with hyperfine -N (no shell between it
and the program), in alternating rounds, so a change in the machine's load reaches both sides of
a ratio alike; the ratio is of the medians of all runs.

The workloads and their targets are in workloads.py, the timers in harness.py, the report
writer in report.py. Exits 1 when a target is missed (each is printed with how far off it
was), 0 when all are met.
"""
import argparse
import os
import shlex
import shutil
import sys
import time

from harness import (BENCH_DIR, REPO, WRK_ARGUMENTS, Sites, free_port, google_benchmark_times,
                     log, make_visitor_file, measure, microseconds, peak_kib, run_wrk,
                     running_server, stored_count, tool_version)
from report import Report, write_report
from server_bench import server_throughput
from workloads import (ABSENT_TEXT, LARGE_RECORDS, MEMORY_FLOOR, MEMORY_HEADER, MEMORY_INTRO,
                       MEMORY_LIMIT_KIB, MEMORY_TITLE, RATIO_HEADER, SMALL_RECORDS,
                       STORAGE_INTRO, STORAGE_REPETITIONS, STORAGE_TITLE, THROUGHPUT,
                       THROUGHPUT_HEADER, THROUGHPUT_INTRO, THROUGHPUT_TITLE, TIMED_SECTIONS,
                       memory_requests, storage_workloads)


def run_timed(section, sites, report, quick):
    """One table of whole processes timed under hyperfine."""
    section.prepare(sites)
    rows = []
    for timing in section.timings:
        variants = {command.label: command.variant(sites) for command in timing.commands}
        log(timing.log)
        if timing.verify is not None:
            timing.verify(variants, sites)
        medians = measure(list(variants.values()), runs=timing.runs, warmup=timing.warmup,
                          rounds=timing.round_count(quick))
        rows += [report.ratio_row(workload.name, medians[workload.ours],
                                  medians[workload.floor], workload.target, note=workload.note)
                 for workload in timing.workloads]
    intro = section.intro.format(rounds=section.timings[0].round_count(quick),
                                 absent=ABSENT_TEXT)
    report.table(section.title, intro, section.header, rows)


# ---- Throughput under lighttpd ---------------------------------------------------------------


def served_row(served, base, folders, report, notes):
    """Requests per second of ours and of its floor, fetched by turns."""
    answered = {"ours": [0, 0.0], "floor": [0, 0.0]}
    # ours, floor, floor, ours: a drift in the machine's load reaches both alike.
    for side in ("ours", "floor", "floor", "ours"):
        path = served.ours if side == "ours" else served.floor
        file = os.path.join(folders[side], "QUILLANT.DBF")
        before = stored_count(file)
        log("wrk %s %s%s" % (shlex.join(WRK_ARGUMENTS), base, path))
        total, seconds, bad, errors = run_wrk(base + path)
        time.sleep(1)  # requests still running when wrk stopped
        answered[side][0] += total
        answered[side][1] += seconds
        if served.stores and stored_count(file) - before < total:
            lost = total - (stored_count(file) - before)
            notes.append("%s: %d of %d answered visits were not stored" % (path, lost, total))
            report.miss("%d visits lost under load (%s)" % (lost, path),
                        "%d of %d answered" % (lost, total))
        if bad or errors:
            notes.append("%s: %d non-2xx answers, socket errors: %s" %
                         (path, bad, errors or "none"))
    ours_rate = answered["ours"][0] / answered["ours"][1]
    floor_rate = answered["floor"][0] / answered["floor"][1]
    row = report.ratio_row("%s: floor requests/s / ours" % served.name, 1 / ours_rate,
                           1 / floor_rate, served.target)
    row[1] = "%.0f req/s" % ours_rate
    row[2] = "%.0f req/s" % floor_rate
    return row


def throughput(sites, report, lighttpd):
    site = sites.make("web-site", sites.small_file)
    shutil.copy(os.path.join(REPO, "deploy", "quillogo.gif"), site)
    floor = sites.make("web-floor", sites.small_file,
                       floors=("floor_print_menu", "floor_visit_append"))
    run = os.path.join(sites.scratch, "web-run")
    for folder in ("htdocs", "upload"):
        os.makedirs(os.path.join(run, folder))
    port = free_port()
    environment = dict(os.environ, QUILLANT_DEPLOY_CONF=os.path.join(REPO, "deploy",
                                                                       "lighttpd.conf"),
                       QUILLANT_FLOOR_SITE=floor, QUILLANT_SITE=site, QUILLANT_RUN=run,
                       QUILLANT_PORT=str(port), QUILLANT_PASSWORDS=os.devnull,
                       # no password for the viewer: the floor beside it has none
                       QUILLANT_OWNER_PAGES="^$")
    config = os.path.join(BENCH_DIR, "lighttpd.conf")
    log("starting %s -D -f %s on 127.0.0.1:%d (runtime folder %s)" % (lighttpd, config, port, run))
    rows, notes = [], []
    with running_server([lighttpd, "-D", "-f", config], environment, port) as base:
        for served in THROUGHPUT:
            rows.append(served_row(served, base, {"ours": site, "floor": floor}, report, notes))
    intro = THROUGHPUT_INTRO.format(
        version=tool_version([lighttpd, "-v"]).split()[0].split("/")[-1],
        wrk=shlex.join(WRK_ARGUMENTS))
    if notes:
        intro += " " + " ".join(notes) + "."
    report.table(THROUGHPUT_TITLE, intro, THROUGHPUT_HEADER, rows)


# ---- Peak memory and the storage engine --------------------------------------------------------


def peak_memory(sites, report):
    log("peak memory of each request type on 10 and on 1,000,000 records")
    small, large = sites["records10"], sites["records1m"]
    rows = []
    worst = 0
    for small_request, large_request in zip(memory_requests(SMALL_RECORDS),
                                            memory_requests(LARGE_RECORDS)):
        name = small_request[0]
        small_kib, small_answered = peak_kib(small, *small_request[1:])
        large_kib, large_answered = peak_kib(large, *large_request[1:])
        peak = max(small_kib, large_kib)
        worst = max(worst, peak)
        verdict = "pass" if peak < MEMORY_LIMIT_KIB else "FAIL"
        if verdict == "FAIL":
            report.miss("peak memory of %s: %d KiB" % (name, peak),
                        "%d KiB over the %d KiB limit" % (peak - MEMORY_LIMIT_KIB,
                                                          MEMORY_LIMIT_KIB))
        if not (small_answered and large_answered):
            verdict += " (but the page lacked %r)" % small_request[3]
            report.miss("%s did not answer with its page" % name)
        rows.append([name, "%d KiB" % small_kib, "%d KiB" % large_kib,
                     "%.2f" % (large_kib / small_kib), "< 4 MiB", verdict])
    floor_kib, _ = peak_kib(sites["menu"], *MEMORY_FLOOR[1:])
    rows.append([MEMORY_FLOOR[0], "%d KiB" % floor_kib, "", "", "", "reference"])
    report.table(MEMORY_TITLE, MEMORY_INTRO.format(worst=worst), MEMORY_HEADER, rows)


def storage_engine(build, report, quick):
    """bench/storage_bench (Google Benchmark), when built."""
    program = os.path.join(build, "bin", "storage_bench")
    if not os.path.exists(program):
        return
    log("storage engine inside one process (%s)" % program)
    times = google_benchmark_times(program, None if quick else STORAGE_REPETITIONS)
    rows = [report.ratio_row(workload.name, times[workload.ours], times[workload.floor],
                             workload.target, shown=microseconds)
            for workload in storage_workloads(times)]
    repetitions = "" if quick else ", median of %d repetitions" % STORAGE_REPETITIONS
    report.table(STORAGE_TITLE, STORAGE_INTRO.format(repetitions=repetitions), RATIO_HEADER,
                 rows)


# ---- Entry point -----------------------------------------------------------------------------


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--dynamic-build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--lighttpd", default=shutil.which("lighttpd") or "/usr/sbin/lighttpd")
    parser.add_argument("--quick", action="store_true", help="fewer rounds, for trying it out")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    started = time.monotonic()
    scratch = os.path.abspath(arguments.scratch)
    if os.path.isdir(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    log("scratch folder %s" % scratch)
    sites = Sites(scratch, os.path.abspath(arguments.build),
                  os.path.abspath(arguments.dynamic_build))
    make_visitor_file(sites.small_file, SMALL_RECORDS)
    report = Report()
    for section in TIMED_SECTIONS:
        run_timed(section, sites, report, arguments.quick)
    throughput(sites, report, arguments.lighttpd)
    log("throughput under each server's template (bench/server_bench.py)")
    server_throughput(scratch, os.path.abspath(arguments.build), sites.small_file, report,
                      arguments.quick)
    peak_memory(sites, report)
    storage_engine(arguments.build, report, arguments.quick)
    write_report(arguments.output, report, time.monotonic() - started)
    log("wrote %s" % arguments.output)
    if not report.misses:
        log("every target is met")
        return 0
    for miss in report.misses:
        log("target missed: %s%s" % (miss.text, " (%s)" % miss.shortfall if miss.shortfall
                                     else ""))
    log("%d target(s) missed" % len(report.misses))
    return 1


if __name__ == "__main__":
    sys.exit(main())
