#!/usr/bin/env python3
"""Runs every benchmark workload beside its floor and writes docs/PERFORMANCE.md.

    run_benchmarks.py --build DIR --dynamic-build DIR --scratch DIR --output FILE

scripts/bench builds the programs and the floors, then calls this. Each program is started as a
web server starts it: a copy named quillant.exe or dunmere.exe in a site folder that holds the
visitor file QUILLANT.DBF, argument 0 its full path, that folder the current directory, only CGI
variables in its environment. Whole processes are timed with hyperfine -N (no shell between it
and the program), in alternating rounds, so a change in the machine's load reaches both sides of
a ratio alike; the ratio is of the medians of all runs.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)

SMALL_RECORDS = 10
LARGE_RECORDS = 1_000_000
ABSENT_TEXT = "qzx"  # in no record of a generated file, in any case
MEMORY_LIMIT_KIB = 4 * 1024
WRK_ARGUMENTS = ["-t2", "-c32", "-d10s"]

BASE_ENVIRONMENT = {
    "PATH": "/usr/bin:/bin",
    "SERVER_SOFTWARE": "lighttpd/1.4",
    "SERVER_NAME": "127.0.0.1",
    "SERVER_PORT": "80",
    "SERVER_PROTOCOL": "HTTP/1.1",
    "GATEWAY_INTERFACE": "CGI/1.1",
    "REMOTE_ADDR": "127.0.0.1",
    "REMOTE_HOST": "localhost",
    "HTTP_ACCEPT": "text/html",
    "HTTP_USER_AGENT": "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101 Firefox/127.0",
}


def log(text):
    print("bench: " + text, flush=True)


# ---- Sites ---------------------------------------------------------------------------------


class Sites:
    """The scratch folders, each a CGI folder as a web server would run it from."""

    def __init__(self, scratch, build, dynamic_build):
        self.scratch = scratch
        self.build_bin = os.path.join(build, "bin")
        self.dynamic_bin = os.path.join(dynamic_build, "bin")
        self.small_file = os.path.join(scratch, "small.DBF")

    def program(self, name):
        return os.path.join(self.build_bin, name)

    def make(self, name, records_file=None, programs_from=None, floors=()):
        site = os.path.join(self.scratch, name)
        os.makedirs(site)
        source = programs_from or self.build_bin
        for program in ("quillant", "dunmere"):
            shutil.copy(os.path.join(source, program), os.path.join(site, program + ".exe"))
        for floor in floors:
            shutil.copy(self.program(floor), os.path.join(site, floor + ".exe"))
        if records_file is not None:
            shutil.copy(records_file, os.path.join(site, "QUILLANT.DBF"))
        return site


def make_visitor_file(path, records):
    subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make_visitor_file.py"), path,
                    str(records)], check=True)


def stored_count(path):
    with open(path, "rb") as file:
        return struct.unpack("<I", file.read(8)[4:8])[0]


# ---- Requests ------------------------------------------------------------------------------


def get_environment(query, extra=None):
    environment = dict(BASE_ENVIRONMENT, REQUEST_METHOD="GET", QUERY_STRING=query)
    environment.update(extra or {})
    return environment


def post_environment(body):
    return dict(BASE_ENVIRONMENT, REQUEST_METHOD="POST",
                CONTENT_TYPE="application/x-www-form-urlencoded", CONTENT_LENGTH=str(len(body)))


def locate_query(filebase, text):
    return ("FILEBASE=%s&FUNCTION=LOCATENEXT&FIELDNUM=2&FIELDNAME=HOST&HOST=%s&LOCATEVALUE=0"
            "&RECORD=1&DIRECTION=0" % (filebase, text))


class Variant:
    """One command of a workload: argv (argument 0 a full path), its folder and environment,
    and a text its standard output must hold for the run to count."""

    def __init__(self, label, folder, argv, environment, expect=None, runs=None, exit_ok=(0,)):
        self.label, self.folder, self.argv = label, folder, argv
        self.environment, self.expect, self.runs, self.exit_ok = environment, expect, runs, exit_ok

    def check(self):
        result = subprocess.run(self.argv, cwd=self.folder, env=self.environment,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        if result.returncode not in self.exit_ok:
            raise SystemExit("bench: %s exited with %d: %s" % (self.label, result.returncode,
                                                               result.stderr.decode()[:300]))
        if self.expect is not None and self.expect.encode() not in result.stdout:
            raise SystemExit("bench: %s did not answer with %r; its output began %r" %
                             (self.label, self.expect, result.stdout[:300]))
        return result.stdout


def hyperfine_times(variant, runs, warmup):
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        command = ["hyperfine", "-N", "--style", "none", "--output", "pipe", "--warmup",
                   str(warmup), "--runs", str(runs), "--export-json", export.name]
        if variant.exit_ok != (0,):
            command.append("--ignore-failure")
        command.append(" ".join(variant.argv))
        result = subprocess.run(command, cwd=variant.folder, env=variant.environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            raise SystemExit("bench: hyperfine failed on %s: %s" % (variant.label, result.stderr))
        with open(export.name) as file:
            return json.load(file)["results"][0]["times"]


def measure(variants, runs, warmup, rounds):
    """Median wall time of each variant, in seconds, over rounds that alternate their order.
    Many short rounds: a spell of load from elsewhere on the machine then falls on both sides
    of a ratio instead of on one."""
    times = {variant.label: [] for variant in variants}
    for variant in variants:
        variant.check()
    for round_number in range(rounds):
        order = variants if round_number % 2 == 0 else list(reversed(variants))
        for variant in order:
            times[variant.label] += hyperfine_times(variant, variant.runs or runs, warmup)
    for label, values in times.items():
        log("  %-40s median %s over %d runs" % (label, milliseconds(statistics.median(values)),
                                               len(values)))
    return {label: statistics.median(values) for label, values in times.items()}


# ---- Report rows ---------------------------------------------------------------------------


def milliseconds(seconds):
    return "%.3f ms" % (seconds * 1000) if seconds < 0.1 else "%.1f ms" % (seconds * 1000)


class Report:
    def __init__(self):
        self.sections = []
        self.failures = []

    def table(self, title, intro, header, rows):
        self.sections.append((title, intro, header, rows))

    def ratio_row(self, workload, ours, floor, limit, comparison="at most", note="",
                  shown=None):
        ratio = ours / floor
        if limit is None:
            verdict, target = "info", "none set"
        else:
            passed = ratio <= limit if comparison == "at most" else ratio < limit
            verdict = "pass" if passed else "FAIL"
            target = ("<= %.2f" % limit) if comparison == "at most" else ("< %.2f" % limit)
            if not passed:
                self.failures.append("%s: ratio %.2f, target %s" % (workload, ratio, target))
        shown = shown or milliseconds
        return [workload, shown(ours), shown(floor), "%.2f" % ratio, target,
                verdict + (" " + note if note else "")]


RATIO_HEADER = ["workload", "ours (median)", "floor (median)", "ratio", "target", "result"]


# ---- Workloads -----------------------------------------------------------------------------


def per_request_costs(sites, report, quick):
    menu = sites.make("menu", sites.small_file,
                      floors=("floor_print_menu", "floor_print_menu_dynamic"))
    visit = sites.make("visit", sites.small_file,
                       floors=("floor_visit_append", "floor_visit_sqlite"))
    subprocess.run([os.path.join(visit, "floor_visit_sqlite.exe"), "--init"], cwd=visit,
                   check=True)
    rounds = 10 if quick else 40
    menu_environment = get_environment("")
    page_ours = Variant("viewer main menu", menu, [os.path.join(menu, "dunmere.exe")],
                        menu_environment, expect="Dunmere")
    page_floor = Variant("C prints the page", menu, [os.path.join(menu, "floor_print_menu.exe")],
                         menu_environment, expect="Dunmere")
    same_bytes = mask_clock(page_ours.check()) == mask_clock(page_floor.check())
    if not same_bytes:
        raise SystemExit("bench: the menu floor does not print the viewer's main menu page")
    log("viewer main menu against the C program printing the same bytes")
    medians = measure([page_ours, page_floor], runs=30, warmup=5, rounds=rounds)
    rows = [report.ratio_row("viewer main menu / C program printing the same bytes",
                             medians[page_ours.label], medians[page_floor.label], 1.3)]

    log("visit against the C durable append and against SQLite (WAL, synchronous FULL)")
    visit_environment = get_environment("")
    file = os.path.join(visit, "QUILLANT.DBF")
    visit_ours = Variant("visit", visit, [os.path.join(visit, "quillant.exe")],
                         visit_environment, expect="Quillant")
    visit_floor = Variant("C durable append", visit,
                          [os.path.join(visit, "floor_visit_append.exe")], visit_environment,
                          expect="Quillant")
    visit_sqlite = Variant("C SQLite insert", visit,
                           [os.path.join(visit, "floor_visit_sqlite.exe")], visit_environment,
                           expect="Quillant")
    before = stored_count(file)
    if mask_clock(visit_ours.check()) != mask_clock(visit_floor.check()):
        raise SystemExit("bench: the visit floor does not print the front program's page")
    with open(file, "rb") as stored:
        data = stored.read()
    records = [data[257 + 219 * n:257 + 219 * (n + 1)] for n in (before, before + 1)]
    if stored_count(file) != before + 2 or records[0][19:] != records[1][19:] or \
            data[-2:] != b"\r\x1a":
        raise SystemExit("bench: the visit floor does not store the record the program stores")
    medians = measure([visit_ours, visit_floor, visit_sqlite], runs=20, warmup=3,
                      rounds=rounds)
    rows.append(report.ratio_row("visit / C durable append", medians[visit_ours.label],
                                 medians[visit_floor.label], 1.2))
    rows.append(report.ratio_row("visit / C SQLite insert (WAL, synchronous FULL)",
                                 medians[visit_ours.label], medians[visit_sqlite.label], None))
    report.table(
        "Per-request cost against the floors (issues 2 and 7)",
        "Whole processes, hyperfine -N, %d alternating rounds of 30 runs (visits: 20) per "
        "command. The menu floor prints the viewer's main menu "
        "page, byte for byte the same (checked, clock masked). The append floor opens the file, "
        "takes the header lock, reads the count, writes the record and the end marker in one "
        "write, fdatasync, writes the header, fdatasync, closes and prints the front program's "
        "page; it stores the same record bytes (checked). The SQLite floor inserts the same "
        "seven fields into a WAL database with synchronous FULL, opening and closing it as a "
        "per-request process must. All floors are C, -O3, statically linked like ours." % rounds,
        RATIO_HEADER, rows)
    return menu


def size_independence(sites, report, quick):
    small = sites.make("records10", sites.small_file)
    large = sites.make("records1m", None, floors=("floor_read_fold",))
    log("writing the 1,000,000-record visitor file")
    make_visitor_file(os.path.join(large, "QUILLANT.DBF"), LARGE_RECORDS)
    rounds = 10 if quick else 40
    requests = [
        ("MENU=READ", lambda count: "FILEBASE=DUNMERE&MENU=READ", "Remote Host", 1.2),
        ("READGOTO of the last record", lambda count: "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0",
         "Remote Host", 1.2),
        ("MENU=LIST", lambda count: "FILEBASE=DUNMERE&MENU=LIST", "VALUE=\" 9 \"", 1.2),
        ("LISTNEXT of the last ten records",
         lambda count: "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=%d" % (count - 9),
         "VALUE=\" %d \"", 1.2),
    ]
    rows = []
    for name, query, expect, limit in requests:
        log("%s on %d and on %d records" % (name, SMALL_RECORDS, LARGE_RECORDS))
        pair = []
        for folder, count in ((small, SMALL_RECORDS), (large, LARGE_RECORDS)):
            pair.append(Variant("%s, %d records" % (name, count), folder,
                                [os.path.join(folder, "dunmere.exe")],
                                get_environment(query(count)),
                                expect=expect % count if "%d" in expect else expect))
        medians = measure(pair, runs=30, warmup=5, rounds=rounds)
        rows.append(report.ratio_row("%s: 1,000,000 records / 10 records" % name,
                                     medians[pair[1].label], medians[pair[0].label], limit))
    log("unsuccessful LOCATE on %d and on %d records" % (SMALL_RECORDS, LARGE_RECORDS))
    pair = [Variant("LOCATE, %d records" % count, folder, [os.path.join(folder, "dunmere.exe")],
                    get_environment(locate_query("DUNMERE", ABSENT_TEXT)),
                    expect="%s - Not Found" % ABSENT_TEXT, runs=runs)
            for folder, count, runs in ((small, SMALL_RECORDS, 30), (large, LARGE_RECORDS, 2))]
    medians = measure(pair, runs=2, warmup=1, rounds=rounds // 2)
    rows.append(report.ratio_row("unsuccessful LOCATE: 1,000,000 records / 10 records",
                                 medians[pair[1].label], medians[pair[0].label], None,
                                 note="(a scan grows with the file by its nature)"))
    report.table(
        "Cost against file size (issue 4)",
        "The same request on a file of 1,000,000 records (219 MB, in the page cache) and on one "
        "of 10, viewer program, GET with the form fields the pages post; %d alternating rounds of "
        "30 runs per command (the locates: half the rounds, 2 runs on 1,000,000 records). "
        "Ratios above "
        "1 are the cost the file's size adds." % rounds,
        ["workload", "1,000,000 records (median)", "10 records (median)", "ratio", "target",
         "result"], rows)
    return small, large


def locate_scan(large, report, quick):
    rounds = 2 if quick else 6
    file = os.path.join(large, "QUILLANT.DBF")
    subprocess.run(["cat", file], stdout=subprocess.DEVNULL, check=True)  # into the page cache
    ours = Variant("LOCATE", large, [os.path.join(large, "dunmere.exe")],
                   get_environment(locate_query("DUNMERE", ABSENT_TEXT)),
                   expect="%s - Not Found" % ABSENT_TEXT, runs=6)
    read_once = Variant("read once", large, [os.path.join(large, "floor_read_fold.exe"),
                                             "QUILLANT.DBF"], dict(BASE_ENVIRONMENT), runs=6)
    grep = Variant("grep", large, [shutil.which("grep"), "-c", "-i", "-F", ABSENT_TEXT,
                                   "QUILLANT.DBF"], dict(BASE_ENVIRONMENT), expect="0",
                   runs=2, exit_ok=(0, 1))
    log("unsuccessful LOCATE on 1,000,000 records against reading the file once and grep")
    medians = measure([ours, read_once, grep], runs=6, warmup=1, rounds=rounds)
    rows = [report.ratio_row("unsuccessful LOCATE / C reading every byte once",
                             medians[ours.label], medians[read_once.label], 2.0),
            report.ratio_row("unsuccessful LOCATE / grep -c -i -F", medians[ours.label],
                             medians[grep.label], 1.0, comparison="below")]
    report.table(
        "Locate scan (issue 5)",
        "A locate that examines all 1,000,000 records (219 MB, in the page cache) and finds "
        "nothing: the viewer program, FUNCTION=LOCATENEXT for \"%s\" in HOST from record 1. "
        "Floors: a C program (-O3, static) reading the file in 1 MiB blocks and summing its "
        "bytes, and grep -c -i -F \"%s\" on the same file (Debian's grep, C locale, as the CGI "
        "environment gives it). %d alternating rounds of 6 runs per command (grep: 2)." %
        (ABSENT_TEXT, ABSENT_TEXT, rounds),
        RATIO_HEADER, rows)


def link_mode(sites, menu, report, quick):
    dynamic = sites.make("dynamic", sites.small_file, programs_from=sites.dynamic_bin)
    rounds = 10 if quick else 40
    environment = get_environment("")
    log("link mode: statically and dynamically linked main menu")
    ours = [Variant("ours static", menu, [os.path.join(menu, "dunmere.exe")], environment,
                    expect="Dunmere"),
            Variant("ours dynamic", dynamic, [os.path.join(dynamic, "dunmere.exe")], environment,
                    expect="Dunmere")]
    floor = [Variant("C static", menu, [os.path.join(menu, "floor_print_menu.exe")],
                     environment, expect="Dunmere"),
             Variant("C dynamic", menu, [os.path.join(menu, "floor_print_menu_dynamic.exe")],
                     environment, expect="Dunmere")]
    medians = measure(ours + floor, runs=30, warmup=5, rounds=rounds)
    rows = [
        report.ratio_row("viewer main menu: static / dynamic (QUILLANT_STATIC ON / OFF)",
                         medians["ours static"], medians["ours dynamic"], 1.0),
        report.ratio_row("static viewer / static C printing the page", medians["ours static"],
                         medians["C static"], None),
        report.ratio_row("dynamic viewer / dynamic C printing the page", medians["ours dynamic"],
                         medians["C dynamic"], None),
        report.ratio_row("dynamic viewer / static C printing the page", medians["ours dynamic"],
                         medians["C static"], None),
        report.ratio_row("C printing the page: static / dynamic", medians["C static"],
                         medians["C dynamic"], None),
    ]
    report.table(
        "Link mode (issue 2)",
        "The viewer's main menu built with QUILLANT_STATIC=ON (the default) and OFF, and the C "
        "floor linked both ways; %d alternating rounds of 30 runs per command. The first row "
        "decides the link mode: below 1, the "
        "static build starts faster and QUILLANT_STATIC stays ON. The dynamic build links "
        "libc only (no libstdc++: the programs use nothing from it at run time)." % rounds,
        ["workload", "first (median)", "second (median)", "ratio", "target", "result"], rows)


def mask_clock(page):
    return re.sub(rb"\d{4}/\d{2}/\d{2} - Time - \d{2}:\d{2}:\d{2}", b"CLOCK", page)


# ---- Throughput under lighttpd ---------------------------------------------------------------


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, server):
    for _ in range(100):
        if server.poll() is not None:
            raise SystemExit("bench: lighttpd ended at start")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.1)
    raise SystemExit("bench: lighttpd does not answer on port %d" % port)


def run_wrk(url):
    """Requests answered, seconds taken, non-2xx answers and socket errors of one wrk run."""
    output = subprocess.run(["wrk"] + WRK_ARGUMENTS + [url], check=True, stdout=subprocess.PIPE,
                            text=True).stdout
    answered = re.search(r"(\d+) requests in ([\d.]+)s", output)
    seconds = float(answered.group(2))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    errors = re.search(r"Socket errors: (.*)", output)
    return (int(answered.group(1)), seconds, int(bad.group(1)) if bad else 0,
            errors.group(1).strip() if errors else "")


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
                       QUILLANT_PORT=str(port))
    config = os.path.join(BENCH_DIR, "lighttpd.conf")
    log("starting %s -D -f %s on 127.0.0.1:%d (runtime folder %s)" % (lighttpd, config, port, run))
    server = subprocess.Popen([lighttpd, "-D", "-f", config], env=environment)
    rows, notes = [], []
    try:
        wait_for_port(port, server)
        base = "http://127.0.0.1:%d" % port
        pairs = [("viewer main menu", "/quillant/dunmere.exe", "/floor/floor_print_menu.exe",
                  None),
                 ("visit", "/quillant/quillant.exe", "/floor/floor_visit_append.exe", None)]
        for name, ours_path, floor_path, limit in pairs:
            answered = {"ours": [0, 0.0], "floor": [0, 0.0]}
            # ours, floor, floor, ours: a drift in the machine's load reaches both alike.
            for side in ("ours", "floor", "floor", "ours"):
                path, folder = (ours_path, site) if side == "ours" else (floor_path, floor)
                file = os.path.join(folder, "QUILLANT.DBF")
                before = stored_count(file)
                log("wrk %s %s%s" % (" ".join(WRK_ARGUMENTS), base, path))
                total, seconds, bad, errors = run_wrk(base + path)
                time.sleep(1)  # requests still running when wrk stopped
                answered[side][0] += total
                answered[side][1] += seconds
                if name == "visit" and stored_count(file) - before < total:
                    lost = total - (stored_count(file) - before)
                    notes.append("%s: %d of %d answered visits were not stored" %
                                 (path, lost, total))
                    report.failures.append("%d visits lost under load (%s)" % (lost, path))
                if bad or errors:
                    notes.append("%s: %d non-2xx answers, socket errors: %s" %
                                 (path, bad, errors or "none"))
            ours_rate = answered["ours"][0] / answered["ours"][1]
            floor_rate = answered["floor"][0] / answered["floor"][1]
            row = report.ratio_row("%s: floor requests/s / ours" % name, 1 / ours_rate,
                                   1 / floor_rate, limit)
            row[1] = "%.0f req/s" % ours_rate
            row[2] = "%.0f req/s" % floor_rate
            rows.append(row)
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
    intro = ("lighttpd %s with deploy/lighttpd.conf (mod_cgi, access log on) plus bench/"
             "lighttpd.conf serving the floors from /floor/ the same way, on loopback; wrk %s, "
             "twice per URL (ours, floor, floor, ours). The ratio is the floor's rate over "
             "ours: the cost of our request relative to the floor's, server included. Each "
             "run's answered visits are checked against the growth of the visitor file's "
             "count." % (tool_version([lighttpd, "-v"]).split()[0].split("/")[-1],
                                       " ".join(WRK_ARGUMENTS)))
    if notes:
        intro += " " + " ".join(notes) + "."
    report.table("Throughput under lighttpd (issue 7)", intro,
                 ["workload", "ours", "floor", "cost ratio", "target", "result"], rows)


# ---- Peak memory ---------------------------------------------------------------------------


def memory_requests(count):
    """(request type, program, POST body or None for a GET visit or "" for no method, text the
    page must hold) for a file of count records."""
    entry = "&HOST=bench.example&ADDRESS=10.0.0.9&USER=guest&IDENT=none&BROWSER=bench"
    front, viewer = "quillant.exe", "dunmere.exe"
    return [
        ("visit (front program, append)", front, None, "Quillant"),
        ("main menu (visitor route)", viewer, None, "Dunmere"),
        ("command menu (front program)", front, "FILEBASE=QUILLANT&MENU=MENU", "Quillant"),
        ("help", viewer, "FILEBASE=DUNMERE&MENU=HELP", "Help"),
        ("new entry form", viewer, "FILEBASE=DUNMERE&MENU=NEW", "New"),
        ("new record (append)", viewer, "FILEBASE=DUNMERE&FUNCTION=NEW" + entry, "Ready"),
        ("list", viewer, "FILEBASE=DUNMERE&MENU=LIST", "List"),
        ("list next (last page)", viewer,
         "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=%d" % (count - 9), "List"),
        ("list back", viewer, "FILEBASE=DUNMERE&FUNCTION=LISTBACK&RECORD=%d" % count, "List"),
        ("read", viewer, "FILEBASE=DUNMERE&MENU=READ", "Ready"),
        ("read goto (last record)", viewer, "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0",
         "Ready"),
        ("update selection page", viewer, "FILEBASE=DUNMERE&MENU=UPDATE", "Update"),
        ("update: choose record", viewer, "FILEBASE=DUNMERE&FUNCTION=UPDATE&RECORD=5", "Ready"),
        ("modify (rewrite)", viewer, "FILEBASE=DUNMERE&FUNCTION=MODIFY&RECORD=5" + entry,
         "Ready"),
        ("locate page", viewer, "FILEBASE=DUNMERE&MENU=LOCATE", "Locate"),
        ("locate, found", viewer, locate_query("DUNMERE", "example"), "Ready"),
        ("locate, not found (whole file)", viewer, locate_query("DUNMERE", ABSENT_TEXT),
         "Not Found"),
        ("delete page", viewer, "FILEBASE=DUNMERE&MENU=DELETE", "Delete"),
        ("delete (mark)", viewer, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=6", "Marked Deleted"),
        ("delete (unmark)", viewer, "FILEBASE=DUNMERE&FUNCTION=DELETE&PAGE=6",
         "Marked UnDeleted"),
        ("error page", viewer, "FILEBASE=DUNMERE", "Invalid Response"),
        ("failure route (no request method)", viewer, "", "Help"),
    ]


def peak_kib(folder, program, body, expect):
    """Maximum resident set size of one request, from /usr/bin/time (getrusage of the child)."""
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as measured:
        if body is None:
            environment, data = get_environment(""), b""
        elif body == "":
            environment, data = dict(BASE_ENVIRONMENT), b""
        else:
            environment, data = post_environment(body), body.encode()
        result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", measured.name,
                                 os.path.join(folder, program)], cwd=folder, env=environment,
                                input=data, stdout=subprocess.PIPE, check=True)
        answered = expect is None or expect.encode() in result.stdout
        return int(measured.read().split()[-1]), answered


def peak_memory(small, large, menu, report):
    log("peak memory of each request type on 10 and on 1,000,000 records")
    rows = []
    worst = 0
    for small_request, large_request in zip(memory_requests(SMALL_RECORDS),
                                            memory_requests(LARGE_RECORDS)):
        name = small_request[0]
        small_kib, small_answered = peak_kib(small, *small_request[1:])
        large_kib, large_answered = peak_kib(large, *large_request[1:])
        worst = max(worst, small_kib, large_kib)
        passed = max(small_kib, large_kib) < MEMORY_LIMIT_KIB
        verdict = "pass" if passed else "FAIL"
        if not passed:
            report.failures.append("peak memory of %s: %d KiB" % (name, max(small_kib, large_kib)))
        if not (small_answered and large_answered):
            verdict += " (but the page lacked %r)" % small_request[3]
            report.failures.append("%s did not answer with its page" % name)
        rows.append([name, "%d KiB" % small_kib, "%d KiB" % large_kib,
                     "%.2f" % (large_kib / small_kib), "< 4 MiB", verdict])
    floor_kib, _ = peak_kib(menu, "floor_print_menu.exe", None, "Dunmere")
    rows.append(["(floor: C printing the main menu page)", "%d KiB" % floor_kib, "", "", "",
                 "reference"])
    report.table(
        "Peak memory per request (issues 5 and 7)",
        "Maximum resident set size of one request (/usr/bin/time, getrusage of the child), "
        "each request type on the file of 10 and of 1,000,000 records; command requests are "
        "URL-encoded POSTs as the pages send them. Ratio: 1,000,000 records / 10 records. "
        "Largest: %d KiB." % worst,
        ["request", "10 records", "1,000,000 records", "ratio", "target", "result"], rows)


# ---- Storage engine inside one process ------------------------------------------------------


def storage_engine(build, report, quick):
    """Runs bench/storage_bench (Google Benchmark): its BM_X workloads beside their BM_FloorX
    floors, and each at both file sizes."""
    program = os.path.join(build, "bin", "storage_bench")
    if not os.path.exists(program):
        return
    log("storage engine inside one process (%s)" % program)
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        command = [program, "--benchmark_out=" + export.name, "--benchmark_out_format=json"]
        if not quick:
            command.append("--benchmark_repetitions=3")
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        if result.returncode != 0:
            raise SystemExit("bench: storage_bench failed: " + result.stderr[-2000:])
        with open(export.name) as file:
            results = json.load(file)["benchmarks"]
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for result in results:
        # With repetitions, only their median; without, the one run.
        if quick or result.get("aggregate_name") == "median":
            family, records = result["run_name"].split("/")[:2]
            times[(family, int(records))] = result["real_time"] * units[result["time_unit"]]
    rows = []
    for (family, records), seconds in sorted(times.items()):
        if family.startswith("BM_Floor"):
            continue
        floor = times.get((family.replace("BM_", "BM_Floor", 1), records))
        if floor is not None:
            rows.append(report.ratio_row("%s, %d records / %s" % (family, records, family.replace(
                "BM_", "BM_Floor", 1)), seconds, floor, None, shown=microseconds))
    for (family, records), seconds in sorted(times.items()):
        small = times.get((family, SMALL_RECORDS))
        if records == LARGE_RECORDS and small is not None and not family.startswith("BM_Floor"):
            rows.append(report.ratio_row("%s: 1,000,000 records / 10 records" % family, seconds,
                                         small, None, shown=microseconds))
    report.table(
        "Storage engine inside one process (bench/storage_bench.cc)",
        "Google Benchmark, real time%s, written by the storage engineer: the engine's record "
        "read and visit append beside the bare platform calls they cannot do without, on files "
        "of 10 and 1,000,000 records. No targets of their own: the request-level targets "
        "above are the ones that count." % ("" if quick else ", median of 3 repetitions"),
        RATIO_HEADER, rows)


def microseconds(seconds):
    return "%.2f us" % (seconds * 1e6)


# ---- The report file -----------------------------------------------------------------------


def tool_version(command):
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True).stdout.strip().splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def machine():
    lscpu = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout
    fields = dict(re.findall(r"^([^:\n]+):\s*(.*)$", lscpu, re.M))
    with open("/proc/meminfo") as meminfo:
        memory_kib = int(re.search(r"MemTotal:\s+(\d+)", meminfo.read()).group(1))
    cpu = fields.get("Model name", "unknown")
    if "Hypervisor vendor" in fields:
        cpu += " (virtual machine, %s)" % fields["Hypervisor vendor"]
    sqlite = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libsqlite3-dev"],
                            stdout=subprocess.PIPE, text=True).stdout or "?"
    return [
        ("CPU", cpu),
        ("cores", "%s CPUs, %s thread(s) per core" % (fields.get("CPU(s)", "?"),
                                                    fields.get("Thread(s) per core", "?"))),
        ("memory", "%.1f GiB" % (memory_kib / 1024 / 1024)),
        ("kernel", "%s %s" % (platform.system(), platform.release())),
        ("date", datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")),
        ("tools", "; ".join([tool_version(["g++", "--version"]),
                             tool_version(["hyperfine", "--version"]),
                             tool_version(["wrk", "-v"]).split(" [")[0],
                             "libsqlite3-dev " + sqlite])),
    ]


def write_report(path, report, elapsed):
    lines = ["# Performance", "",
             "Generated by `scripts/bench`; do not edit by hand. Each workload runs beside its "
             "floor, a minimal C program that does only the unavoidable work, in the same run; "
             "the ratio is ours over the floor (below 1: ours is cheaper). Times are medians of "
             "all runs, whole processes started as the web server starts them (argument 0 the "
             "program's full path in its site folder, that folder the current directory, only "
             "CGI variables in the environment). hyperfine 1.15 cannot feed standard input to "
             "a command without a shell, so timed command requests are GETs carrying the same "
             "form fields the pages post; the peak-memory runs use POST.", "",
             "The floors, in `bench/floors/`, are C built -O3 and linked statically like the "
             "programs (QUILLANT_STATIC ON); `print_menu.c` also dynamically, for the link-mode "
             "figures:", "",
             "- `print_menu.c`: prints the viewer's main menu page (its bytes are captured from "
             "the built viewer by `bench/capture_page.py`; the clock is read and formatted);",
             "- `visit_append.c`: the durable append of one visit record, then the front "
             "program's page;",
             "- `visit_sqlite.c`: the same visit stored in SQLite (WAL, synchronous FULL);",
             "- `read_fold.c`: reads a file once in 1 MiB blocks and sums its bytes.", "",
             "Visitor files of 10 and 1,000,000 records are written by "
             "`bench/make_visitor_file.py` into the scratch folder (never the repository).", "",
             "## Machine", ""]
    lines += ["- %s: %s" % item for item in machine()]
    lines += ["- whole run of scripts/bench: %.0f s" % elapsed, ""]
    lines += ["## Summary", ""]
    if report.failures:
        lines += ["Targets missed:", ""] + ["- " + failure for failure in report.failures]
    else:
        lines += ["Every target is met."]
    lines.append("")
    for title, intro, header, rows in report.sections:
        lines += ["## " + title, "", intro, "",
                  "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        lines.append("")
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--dynamic-build", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--lighttpd", default=shutil.which("lighttpd") or "/usr/sbin/lighttpd")
    parser.add_argument("--quick", action="store_true", help="fewer rounds, for trying it out")
    arguments = parser.parse_args()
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
    menu = per_request_costs(sites, report, arguments.quick)
    small, large = size_independence(sites, report, arguments.quick)
    locate_scan(large, report, arguments.quick)
    link_mode(sites, menu, report, arguments.quick)
    throughput(sites, report, arguments.lighttpd)
    peak_memory(small, large, menu, report)
    storage_engine(arguments.build, report, arguments.quick)
    write_report(arguments.output, report, time.monotonic() - started)
    log("wrote %s" % arguments.output)
    for failure in report.failures:
        log("target missed: " + failure)


if __name__ == "__main__":
    main()
