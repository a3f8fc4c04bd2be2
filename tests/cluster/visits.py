"""Visits from several hosts to one visitor file, and a count of what the file holds.

Each visit runs the installed front program on one host's mount of the site folder, as the
web server would (CGI variables, the site folder as the current directory), with a browser
text that names the run, the host, the visitor and the visit. The count reads the file's
records and finds each visit's text: stored once, twice, or not at all, and records that are
no visit's (damage).
"""

import collections
import os
import re
import select
import struct
import subprocess
import threading
import time

HEADER_SIZE = 32
VISIT_TIMEOUT_S = 30
TAG = re.compile(rb"^Q(\w+) ([a-z]) (\d+) (\d+) *$")
DATE = re.compile(rb"^\d{4}/\d{2}/\d{2}$")
TIME = re.compile(rb"^\d{2}:\d{2}:\d{2}$")
FIELD_OFFSETS = {"DATE": (1, 10), "TIME": (11, 8), "BROWSER": (179, 40)}


def tag(run, host, visitor, visit):
    return f"Q{run} {host} {visitor} {visit}"


def wait_for_exit(process, timeout):
    """Popen.wait(timeout), but woken by the exit itself: Popen polls with pauses that grow to
    50 ms, which adds up to half of a visit's time to what is measured."""
    descriptor = os.pidfd_open(process.pid)
    try:
        ready, _, _ = select.select([descriptor], [], [], timeout)
    finally:
        os.close(descriptor)
    if not ready:
        raise subprocess.TimeoutExpired(process.args, timeout)
    return process.wait()


def visit_once(site, browser, address="10.0.0.1", spool=None):
    """Runs one visit; answers (exit status or None when it outlived the timeout, seconds)."""
    environment = {
        "REQUEST_METHOD": "GET",
        "QUERY_STRING": "",
        "REMOTE_ADDR": address,
        "HTTP_USER_AGENT": browser,
        "GATEWAY_INTERFACE": "CGI/1.1",
        "PATH": "/usr/bin:/bin",
    }
    if spool:
        environment["QUILLANT_SPOOL"] = spool  # the host's own, on its local disk
    program = os.path.join(site, "quillant.exe")
    start = time.monotonic()
    process = subprocess.Popen([program], cwd=site, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        status = wait_for_exit(process, VISIT_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        status = None
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            pass  # in uninterruptible sleep: the caller counts it as stuck
    return status, time.monotonic() - start


class Load:
    """Visitors on each host, each making its visits one after another, in threads."""

    def __init__(self, run, sites, visitors, visits, spools=None):
        self.run = run
        self.sites = sites  # host letter -> site folder on that host's mount
        self.spools = spools or {}  # host letter -> its local spool
        self.visitors = visitors
        self.visits = visits
        self.expected = collections.Counter()  # tags of visits whose host was alive
        self.stuck = 0
        self.failed = 0  # a visit whose program did not exit 0
        self.latencies = []
        self.dead_hosts = set()
        self.in_flight = {}  # tag -> host, while its visit runs
        self.optional = set()  # visits under way when their host died: stored or not
        self.lock = threading.Lock()
        self.threads = []

    def visitor(self, host, number):
        for visit in range(self.visits):
            with self.lock:
                if host in self.dead_hosts:
                    return
            text = tag(self.run, host, number, visit)
            with self.lock:
                self.in_flight[text] = host
            status, seconds = visit_once(self.sites[host], text, f"10.1.{number}.{visit % 250}",
                                         self.spools.get(host))
            with self.lock:
                del self.in_flight[text]
                if status is None:
                    self.stuck += 1  # on a dead host too: no visit may hang
                if host in self.dead_hosts:
                    return  # its mount went away under it: not a visit a live host ran
                self.expected[text] += 1
                self.latencies.append(seconds)
                if status is not None and status != 0:
                    self.failed += 1

    def start(self):
        for host in self.sites:
            for number in range(self.visitors):
                thread = threading.Thread(target=self.visitor, args=(host, number), daemon=True)
                thread.start()
                self.threads.append(thread)

    def host_died(self, host):
        with self.lock:
            self.dead_hosts.add(host)
            self.optional.update(text for text, on in self.in_flight.items() if on == host)

    def wait(self, limit_s=600):
        deadline = time.monotonic() + limit_s
        for thread in self.threads:
            thread.join(max(0.0, deadline - time.monotonic()))
        return not any(thread.is_alive() for thread in self.threads)


def read_records(path):
    """The counted records' images, and the header's figures."""
    with open(path, "rb") as file:
        data = file.read()
    count, header_length, record_length = struct.unpack_from("<IHH", data, 4)
    records = []
    for number in range(count):
        start = header_length + number * record_length
        records.append(data[start:start + record_length])
    return records, {"count": count, "size": len(data), "header_length": header_length,
                     "record_length": record_length}


def field(record, name):
    offset, width = FIELD_OFFSETS[name]
    return record[offset:offset + width]


def count_file(path, run):
    """Answers (Counter of this run's tags stored, records damaged, records of other runs)."""
    records, _ = read_records(path)
    stored = collections.Counter()
    damaged = 0
    others = 0
    for record in records:
        match = TAG.match(field(record, "BROWSER"))
        sound = (len(record) >= 219 and record[0:1] in (b" ", b"*") and
                 DATE.match(field(record, "DATE")) and TIME.match(field(record, "TIME")) and
                 b"\x1a" not in record and b"\x0d" not in record)
        if not sound or match is None:
            damaged += 1
        elif match.group(1).decode() != run:
            others += 1
        else:
            stored[f"Q{match.group(1).decode()} {match.group(2).decode()} "
                   f"{int(match.group(3))} {int(match.group(4))}"] += 1
    return stored, damaged, others


def compare(expected, stored, optional=frozenset()):
    """Lost (expected, not stored), duplicated (stored more than once), strangers (never run;
    a visit whose host died under it may be stored or not)."""
    lost = sum(1 for text in expected if stored[text] == 0)
    duplicated = sum(count - 1 for count in stored.values() if count > 1)
    strangers = sum(1 for text in stored if text not in expected and text not in optional)
    return lost, duplicated, strangers


def log_entries(site, program="quillant"):
    """Messages of the error log, in order (each entry: date, time, file, message, LF CR each)."""
    path = os.path.join(site, f"{program}.ERR")
    try:
        with open(path, "rb") as file:
            lines = file.read().split(b"\n\r")
    except FileNotFoundError:
        return []
    return [lines[i + 3].decode("latin-1") for i in range(0, len(lines) - 3, 4)]
