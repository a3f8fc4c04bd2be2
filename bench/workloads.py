"""The workloads, each named for the job it models, beside its floor, with its target.

A workload's ratio is ours over its floor, both measured in the same run; its target is the
most that ratio may be (none: the figure is there to be read, not to pass). The timed sections
are tables of commands and the workloads read from their medians; throughput, peak memory and
the storage engine have tables of their own below.
"""
import dataclasses
import os
import subprocess
from typing import Callable, Optional, Tuple

from harness import (Command, Timing, locate_query, log, make_visitor_file, mask_clock,
                     stored_count)

SMALL_RECORDS = 10
LARGE_RECORDS = 1_000_000
ABSENT_TEXT = "qzx"  # in no record of a generated file, in any case
MEMORY_LIMIT_KIB = 4 * 1024

RATIO_HEADER = ("workload", "ours (median)", "floor (median)", "ratio", "target", "result")


@dataclasses.dataclass(frozen=True)
class Target:
    """The most a ratio may be: at most limit, or with strict, below it."""
    limit: float
    strict: bool = False

    def met(self, ratio):
        return ratio < self.limit if self.strict else ratio <= self.limit

    def __str__(self):
        return ("< %.2f" if self.strict else "<= %.2f") % self.limit


def at_most(limit):
    return Target(limit)


def below(limit):
    return Target(limit, strict=True)


@dataclasses.dataclass(frozen=True)
class Workload:
    """name: the job it models; ours and floor: what their figures are keyed by (a command's
    label, a URL path, a storage benchmark)."""
    name: str
    ours: object
    floor: object
    target: Optional[Target]
    note: str = ""


@dataclasses.dataclass(frozen=True)
class Section:
    """A table of the report. intro may name {rounds} (its first timing's) and {absent}; prepare
    makes the site folders its commands run in."""
    title: str
    intro: str
    header: Tuple[str, ...]
    prepare: Callable
    timings: Tuple[Timing, ...]


# ---- Per-request cost ------------------------------------------------------------------------


def _prepare_per_request(sites):
    sites.make("menu", sites.small_file, floors=("floor_print_menu", "floor_print_menu_dynamic"))
    visit = sites.make("visit", sites.small_file,
                       floors=("floor_visit_append", "floor_visit_sqlite"))
    subprocess.run([os.path.join(visit, "floor_visit_sqlite.exe"), "--init"], cwd=visit,
                   check=True)


def _same_menu_page(variants, sites):
    ours, floor = variants["viewer main menu"], variants["C prints the page"]
    if mask_clock(ours.check()) != mask_clock(floor.check()):
        raise SystemExit("bench: the menu floor does not print the viewer's main menu page")


def _same_visit_record(variants, sites):
    file = os.path.join(sites["visit"], "QUILLANT.DBF")
    before = stored_count(file)
    if mask_clock(variants["visit"].check()) != mask_clock(variants["C durable append"].check()):
        raise SystemExit("bench: the visit floor does not print the front program's page")
    variants["pixel visit"].check()
    with open(file, "rb") as stored:
        data = stored.read()
    # Header 257 bytes, records 219; past byte 19 (flag, date, time) the three visits are alike.
    records = [data[257 + 219 * n:257 + 219 * (n + 1)] for n in (before, before + 1, before + 2)]
    if stored_count(file) != before + 3 or data[-2:] != b"\r\x1a" or \
            any(record[19:] != records[0][19:] for record in records):
        raise SystemExit("bench: the visit floor or the pixel does not store the record the "
                         "front program stores")


PER_REQUEST = Section(
    "Per-request cost against the floors",
    "Whole processes, hyperfine -N, {rounds} alternating rounds of 30 runs (visits: 20) per "
    "command. The menu floor prints the viewer's main menu page, byte for byte the same "
    "(checked, clock masked). The append floor opens the file, "
    "takes the header lock, reads the count, writes the record and the end marker in one "
    "write, fdatasync, writes the header, fdatasync, closes and prints the front program's "
    "page; it stores the same record bytes (checked). The SQLite floor inserts the same "
    "seven fields into a WAL database with synchronous FULL, opening and closing it as a "
    "per-request process must. All floors are C, -O3, statically linked like ours. The pixel "
    "visit (quillant-pixel.exe) stores the same record as the front program's visit (checked) "
    "and answers its 43-byte image instead of the menu page; its target is against that visit.",
    RATIO_HEADER, _prepare_per_request, (
        Timing("viewer main menu against the C program printing the same bytes", (
            Command("viewer main menu", "menu", "dunmere.exe", expect="Dunmere"),
            Command("C prints the page", "menu", "floor_print_menu.exe", expect="Dunmere"),
        ), (
            Workload("viewer main menu / C program printing the same bytes",
                     "viewer main menu", "C prints the page", at_most(1.3)),
        ), runs=30, warmup=5, rounds=(40, 10), verify=_same_menu_page),
        Timing("visit against the C durable append and against SQLite (WAL, synchronous FULL)", (
            Command("visit", "visit", "quillant.exe", expect="Quillant"),
            Command("C durable append", "visit", "floor_visit_append.exe", expect="Quillant"),
            Command("C SQLite insert", "visit", "floor_visit_sqlite.exe", expect="Quillant"),
            Command("pixel visit", "visit", "quillant-pixel.exe", expect="GIF89a"),
        ), (
            Workload("visit / C durable append", "visit", "C durable append", at_most(1.2)),
            Workload("pixel visit / front program's visit", "pixel visit", "visit",
                     at_most(1.05)),
            Workload("visit / C SQLite insert (WAL, synchronous FULL)", "visit",
                     "C SQLite insert", None),
        ), runs=20, warmup=3, rounds=(40, 10), verify=_same_visit_record),
    ))


# ---- Cost against file size --------------------------------------------------------------------

SIZES = (("records10", SMALL_RECORDS), ("records1m", LARGE_RECORDS))


def _prepare_sizes(sites):
    sites.make("records10", sites.small_file)
    large = sites.make("records1m", None, floors=("floor_read_fold",))
    log("writing the 1,000,000-record visitor file")
    make_visitor_file(os.path.join(large, "QUILLANT.DBF"), LARGE_RECORDS)


def _on_both_sizes(name, query, expect):
    """The same viewer request on the file of 10 records and on the file of 1,000,000; query
    and expect take the file's record count."""
    small, large = (Command("%s, %d records" % (name, count), site, "dunmere.exe", query(count),
                            expect(count)) for site, count in SIZES)
    return Timing("%s on %d and on %d records" % (name, SMALL_RECORDS, LARGE_RECORDS),
                  (small, large),
                  (Workload("%s: 1,000,000 records / 10 records" % name, large.label,
                            small.label, at_most(1.2)),),
                  runs=30, warmup=5, rounds=(40, 10))


FILE_SIZE = Section(
    "Cost against file size",
    "The same request on a file of 1,000,000 records (219 MB, in the page cache) and on one "
    "of 10, viewer program, GET with the form fields the pages post; {rounds} alternating rounds "
    "of 30 runs per command (the locates: half the rounds, 2 runs on 1,000,000 records). "
    "Ratios above 1 are the cost the file's size adds.",
    ("workload", "1,000,000 records (median)", "10 records (median)", "ratio", "target",
     "result"),
    _prepare_sizes, (
        _on_both_sizes("MENU=READ", lambda count: "FILEBASE=DUNMERE&MENU=READ",
                       lambda count: "Remote Host"),
        _on_both_sizes("READGOTO of the last record",
                       lambda count: "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=0",
                       lambda count: "Remote Host"),
        _on_both_sizes("MENU=LIST", lambda count: "FILEBASE=DUNMERE&MENU=LIST",
                       lambda count: "VALUE=\" 9 \""),
        _on_both_sizes("LISTNEXT of the last ten records",
                       lambda count: "FILEBASE=DUNMERE&FUNCTION=LISTNEXT&RECORD=%d" % (count - 9),
                       lambda count: "VALUE=\" %d \"" % count),
        Timing("unsuccessful LOCATE on %d and on %d records" % (SMALL_RECORDS, LARGE_RECORDS),
               tuple(Command("LOCATE, %d records" % count, site, "dunmere.exe",
                             locate_query("DUNMERE", ABSENT_TEXT),
                             "%s - Not Found" % ABSENT_TEXT, runs=runs)
                     for (site, count), runs in zip(SIZES, (30, 2))),
               (Workload("unsuccessful LOCATE: 1,000,000 records / 10 records",
                         "LOCATE, %d records" % LARGE_RECORDS,
                         "LOCATE, %d records" % SMALL_RECORDS, None,
                         note="(a scan grows with the file by its nature)"),),
               runs=2, warmup=1, rounds=(20, 5)),
    ))


# ---- Locate scan -----------------------------------------------------------------------------


def _into_page_cache(sites):
    subprocess.run(["cat", os.path.join(sites["records1m"], "QUILLANT.DBF")],
                   stdout=subprocess.DEVNULL, check=True)


LOCATE_SCAN = Section(
    "Locate scan",
    "A locate that examines all 1,000,000 records (219 MB, in the page cache) and finds "
    "nothing: the viewer program, FUNCTION=LOCATENEXT for \"{absent}\" in HOST from record 1. "
    "Floors: a C program (-O3 -march=native, static) reading the file in 1 MiB blocks and ORing its "
    "bytes, and grep -c -i -F \"{absent}\" on the same file (Debian's grep, C locale, as the CGI "
    "environment gives it). {rounds} alternating rounds of 6 runs per command (grep: 2).",
    RATIO_HEADER, _into_page_cache, (
        Timing("unsuccessful LOCATE on 1,000,000 records against reading the file once and grep", (
            Command("LOCATE", "records1m", "dunmere.exe", locate_query("DUNMERE", ABSENT_TEXT),
                    "%s - Not Found" % ABSENT_TEXT, runs=6),
            Command("read once", "records1m", "floor_read_fold.exe", None,
                    arguments=("QUILLANT.DBF",), runs=6),
            Command("grep", "records1m", "grep", None, "0",
                    arguments=("-c", "-i", "-F", ABSENT_TEXT, "QUILLANT.DBF"), runs=2,
                    exit_ok=(0, 1), on_path=True),
        ), (
            Workload("unsuccessful LOCATE / C reading every byte once", "LOCATE", "read once",
                     at_most(2.0)),
            Workload("unsuccessful LOCATE / grep -c -i -F", "LOCATE", "grep", below(1.0)),
        ), runs=6, warmup=1, rounds=(6, 2)),
    ))


# ---- Link mode -------------------------------------------------------------------------------


def _prepare_dynamic(sites):
    sites.make("dynamic", sites.small_file, programs_from=sites.dynamic_bin)


LINK_MODE = Section(
    "Link mode",
    "The viewer's main menu built with QUILLANT_STATIC=ON (the default) and OFF, and the C "
    "floor linked both ways; {rounds} alternating rounds of 30 runs per command. The first row "
    "decides the link mode: below 1, the static build starts faster and QUILLANT_STATIC stays "
    "ON. The dynamic build links libc only (no libstdc++: the programs use nothing from it at "
    "run time).",
    ("workload", "first (median)", "second (median)", "ratio", "target", "result"),
    _prepare_dynamic, (
        Timing("link mode: statically and dynamically linked main menu", (
            Command("ours static", "menu", "dunmere.exe", expect="Dunmere"),
            Command("ours dynamic", "dynamic", "dunmere.exe", expect="Dunmere"),
            Command("C static", "menu", "floor_print_menu.exe", expect="Dunmere"),
            Command("C dynamic", "menu", "floor_print_menu_dynamic.exe", expect="Dunmere"),
        ), (
            Workload("viewer main menu: static / dynamic (QUILLANT_STATIC ON / OFF)",
                     "ours static", "ours dynamic", at_most(1.0)),
            Workload("static viewer / static C printing the page", "ours static", "C static",
                     None),
            Workload("dynamic viewer / dynamic C printing the page", "ours dynamic",
                     "C dynamic", None),
            Workload("dynamic viewer / static C printing the page", "ours dynamic", "C static",
                     None),
            Workload("C printing the page: static / dynamic", "C static", "C dynamic", None),
        ), runs=30, warmup=5, rounds=(40, 10)),
    ))

TIMED_SECTIONS = (PER_REQUEST, FILE_SIZE, LOCATE_SCAN, LINK_MODE)


# ---- Throughput under lighttpd -----------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Served(Workload):
    """A workload fetched under lighttpd, ours and floor its URL paths; with stores, each
    answer is a visit the site's visitor file must have grown by."""
    stores: bool = False


THROUGHPUT = (
    Served("viewer main menu", "/quillant/dunmere.exe", "/floor/floor_print_menu.exe", None),
    Served("visit", "/quillant/quillant.exe", "/floor/floor_visit_append.exe", None,
           stores=True),
)
THROUGHPUT_TITLE = "Throughput under lighttpd"
THROUGHPUT_INTRO = (
    "lighttpd {version} with deploy/lighttpd.conf (mod_cgi, access log on) plus bench/"
    "lighttpd.conf serving the floors from /floor/ the same way, on loopback; wrk {wrk}, "
    "twice per URL (ours, floor, floor, ours). The ratio is the floor's rate over ours: the "
    "cost of our request relative to the floor's, server included. Each run's answered visits "
    "are checked against the growth of the visitor file's count.")
THROUGHPUT_HEADER = ("workload", "ours", "floor", "cost ratio", "target", "result")


# ---- Throughput under each deployment template (bench/server_bench.py) ------------------------

SERVERS = ("lighttpd", "nginx", "apache")


@dataclasses.dataclass(frozen=True)
class ServedBy:
    """A URL fetched under one server from ours and from the floor's site (the floors carry the
    programs' names there); with stores, each answer is a visit the visitor file must grow by.
    at_least: the least ours may reach of the floor's requests per second."""
    name: str
    server: str
    path: str
    at_least: float
    stores: bool = False


SERVER_THROUGHPUT = tuple(
    row for server in SERVERS for row in (
        ServedBy("viewer main menu", server, "/quillant/dunmere.exe", 0.9),
        ServedBy("visit", server, "/quillant/quillant.exe", 0.9, stores=True),
    ))
SERVER_THROUGHPUT_TITLE = "Throughput under each server's template"
SERVER_THROUGHPUT_INTRO = (
    "Each server started by scripts/serve from its template in deploy/ ({versions}; nginx "
    "through fcgiwrap with a child per processor, Apache through mod_cgid), twice at once on "
    "loopback: on a site of "
    "our programs and on a site of the C floors under the programs' names (print_menu as "
    "dunmere.exe, visit_append as quillant.exe), so both pay the same server and CGI bridge. "
    "No password file (the check would cost both sides alike). wrk {wrk}, ours, floor, floor, "
    "ours per URL; each run's answered visits are checked against the growth of the visitor "
    "file's count; socket errors are connections the server closed (Apache ends a kept-alive "
    "connection after 100 requests). Ratio: ours over the floor's requests per second.")
SERVER_THROUGHPUT_HEADER = ("workload", "ours", "floor", "ratio", "target", "result")


# ---- Peak memory -----------------------------------------------------------------------------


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


MEMORY_FLOOR = ("(floor: C printing the main menu page)", "floor_print_menu.exe", None,
                "Dunmere")
MEMORY_TITLE = "Peak memory per request"
MEMORY_INTRO = (
    "Maximum resident set size of one request (/usr/bin/time, getrusage of the child), "
    "each request type on the file of 10 and of 1,000,000 records; command requests are "
    "URL-encoded POSTs as the pages send them. Ratio: 1,000,000 records / 10 records. "
    "Largest: {worst} KiB.")
MEMORY_HEADER = ("request", "10 records", "1,000,000 records", "ratio", "target", "result")


# ---- Storage engine inside one process --------------------------------------------------------


def storage_workloads(measured):
    """bench/storage_bench's runs, keyed (family, records): each BM_X beside its BM_FloorX at
    the same file size, then each BM_X on 1,000,000 records beside itself on 10."""
    workloads = []
    for family, records in sorted(measured):
        floor = (family.replace("BM_", "BM_Floor", 1), records)
        if not family.startswith("BM_Floor") and floor in measured:
            workloads.append(Workload("%s, %d records / %s" % (family, records, floor[0]),
                                      (family, records), floor, None))
    for family, records in sorted(measured):
        small = (family, SMALL_RECORDS)
        if records == LARGE_RECORDS and small in measured and not family.startswith("BM_Floor"):
            workloads.append(Workload("%s: 1,000,000 records / 10 records" % family,
                                      (family, records), small, None))
    return workloads


STORAGE_TITLE = "Storage engine inside one process (bench/storage_bench.cc)"
STORAGE_INTRO = (
    "Google Benchmark, real time{repetitions}, written by the storage engineer: the engine's "
    "record read and visit append beside the bare platform calls they cannot do without, on "
    "files of 10 and 1,000,000 records. No targets of their own: the request-level targets "
    "above are the ones that count.")
STORAGE_REPETITIONS = 3
