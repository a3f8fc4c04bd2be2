"""Running and timing the benchmark commands.

Site folders laid out as a web server runs the programs from, the CGI environments they get,
and the timers: hyperfine for whole processes, Google Benchmark's JSON for the storage engine,
wrk under lighttpd for throughput and /usr/bin/time for peak memory. Every command is an
argument list; none goes through a shell.
"""
import contextlib
import dataclasses
import json
import os
import re
import shlex
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from typing import Callable, Optional, Tuple

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)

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


def milliseconds(seconds):
    return "%.3f ms" % (seconds * 1000) if seconds < 0.1 else "%.1f ms" % (seconds * 1000)


def microseconds(seconds):
    return "%.2f us" % (seconds * 1e6)


def tool_version(command):
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True).stdout.strip().splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


# ---- Sites ---------------------------------------------------------------------------------


class Sites:
    """The scratch folders, each a CGI folder as a web server would run it from, by name."""

    def __init__(self, scratch, build, dynamic_build):
        self.scratch = scratch
        self.build_bin = os.path.join(build, "bin")
        self.dynamic_bin = os.path.join(dynamic_build, "bin")
        self.small_file = os.path.join(scratch, "small.DBF")
        self.folders = {}

    def __getitem__(self, name):
        return self.folders[name]

    def program(self, name):
        return os.path.join(self.build_bin, name)

    def make(self, name, records_file=None, programs_from=None, floors=()):
        site = os.path.join(self.scratch, name)
        os.makedirs(site)
        source = programs_from or self.build_bin
        for program in ("quillant", "dunmere", "quillant-pixel"):
            shutil.copy(os.path.join(source, program), os.path.join(site, program + ".exe"))
        for floor in floors:
            shutil.copy(self.program(floor), os.path.join(site, floor + ".exe"))
        if records_file is not None:
            shutil.copy(records_file, os.path.join(site, "QUILLANT.DBF"))
        self.folders[name] = site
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


def mask_clock(page):
    return re.sub(rb"\d{4}/\d{2}/\d{2} - Time - \d{2}:\d{2}:\d{2}", b"CLOCK", page)


# ---- Whole processes under hyperfine ---------------------------------------------------------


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


@dataclasses.dataclass(frozen=True)
class Command:
    """A command timed whole: program, a file in the site folder (with on_path, a tool found on
    PATH), run there with a GET of query (None: no request method, only the base CGI variables).
    Its standard output must hold expect for the run to count; runs overrides its timing's."""
    label: str
    site: str
    program: str
    query: Optional[str] = ""
    expect: Optional[str] = None
    arguments: Tuple[str, ...] = ()
    runs: Optional[int] = None
    exit_ok: Tuple[int, ...] = (0,)
    on_path: bool = False

    def variant(self, sites):
        folder = sites[self.site]
        program = shutil.which(self.program) if self.on_path else os.path.join(folder,
                                                                                 self.program)
        environment = (dict(BASE_ENVIRONMENT) if self.query is None
                       else get_environment(self.query))
        return Variant(self.label, folder, [program, *self.arguments], environment,
                       expect=self.expect, runs=self.runs, exit_ok=self.exit_ok)


@dataclasses.dataclass(frozen=True)
class Timing:
    """Commands timed together in alternating rounds (rounds: full run, quick run) and the
    workloads (workloads.Workload) read from their medians. verify, given the variants by
    label, first makes sure a floor does the same work as the program beside it."""
    log: str
    commands: Tuple[Command, ...]
    workloads: tuple
    runs: int
    warmup: int
    rounds: Tuple[int, int]
    verify: Optional[Callable] = None

    def round_count(self, quick):
        return self.rounds[1] if quick else self.rounds[0]


def hyperfine_times(variant, runs, warmup):
    """Wall times of the runs, in seconds. With -N hyperfine splits its command string into words
    by shell quoting rules itself; shlex.join keeps each argument one word."""
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        command = ["hyperfine", "-N", "--style", "none", "--output", "pipe", "--warmup",
                   str(warmup), "--runs", str(runs), "--export-json", export.name]
        if variant.exit_ok != (0,):
            command.append("--ignore-failure")
        command.append(shlex.join(variant.argv))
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


# ---- Inside one process: Google Benchmark ------------------------------------------------------


def google_benchmark_times(program, repetitions=None):
    """Real time in seconds of each (family, records) of a Google Benchmark program whose runs
    are named FAMILY/RECORDS: with repetitions, their median; without, the one run."""
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        command = [program, "--benchmark_out=" + export.name, "--benchmark_out_format=json"]
        if repetitions is not None:
            command.append("--benchmark_repetitions=%d" % repetitions)
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        if result.returncode != 0:
            raise SystemExit("bench: %s failed: %s" % (os.path.basename(program),
                                                       result.stderr[-2000:]))
        with open(export.name) as file:
            results = json.load(file)["benchmarks"]
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for result in results:
        if repetitions is None or result.get("aggregate_name") == "median":
            family, records = result["run_name"].split("/")[:2]
            times[(family, int(records))] = result["real_time"] * units[result["time_unit"]]
    return times


# ---- Throughput: wrk under lighttpd ------------------------------------------------------------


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


@contextlib.contextmanager
def running_server(command, environment, port):
    """Starts the server command (in the foreground of its own process), yields its base URL
    once it answers on port, and ends it after."""
    server = subprocess.Popen(command, env=environment)
    try:
        wait_for_port(port, server)
        yield "http://127.0.0.1:%d" % port
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)


def run_wrk(url, arguments=WRK_ARGUMENTS):
    """Requests answered, seconds taken, non-2xx answers and socket errors of one wrk run."""
    output = subprocess.run(["wrk"] + arguments + [url], check=True, stdout=subprocess.PIPE,
                            text=True).stdout
    answered = re.search(r"(\d+) requests in ([\d.]+)s", output)
    seconds = float(answered.group(2))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", output)
    errors = re.search(r"Socket errors: (.*)", output)
    return (int(answered.group(1)), seconds, int(bad.group(1)) if bad else 0,
            errors.group(1).strip() if errors else "")


# ---- Peak memory: /usr/bin/time --------------------------------------------------------------


def peak_kib(folder, program, body, expect):
    """Maximum resident set size of one request, from /usr/bin/time (getrusage of the child),
    and whether the page held expect. body: a POST body, None for a GET visit, "" for no
    request method at all."""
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
