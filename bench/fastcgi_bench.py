#!/usr/bin/env python3
"""Requests per second of the programs as FastCGI responders, beside a minimal C FastCGI
responder (floors/fastcgi_page.c: libfcgi answering with the same page) and beside the same
programs as CGI (started per request by fcgiwrap), all behind one nginx with 4 workers and
driven by wrk. Workloads: the viewer's main menu, a read page at 1,000,000 records, a visit, and
the same visit through the pixel.

    fastcgi_bench.py BUILD [--seconds N] [--rounds N] [--processes N] [--markdown FILE]

BUILD is a build folder with FastCGI support (bin/quillant, bin/dunmere). Needs nginx,
spawn-fcgi, fcgiwrap, wrk and libfcgi-dev. Every mode is served at once and measured in turn,
round after round, so that a slower or faster spell of a shared machine falls on all of them;
a ratio is the median of the rounds' ratios. Prints each rate and the ratios, and exits 1 when
the menu or the read page misses its targets (0.9 of the C responder, 5 times CGI), or the
pixel's rate falls below the front program's visit's by more than 1.05 times.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIBFCGI = "/usr/lib/x86_64-linux-gnu/libfcgi.a"
RECORDS = 1000000
READ_QUERY = "FILEBASE=DUNMERE&FUNCTION=READGOTO&RECORD=%d" % RECORDS
# name, site, program, query
WORKLOADS = [("menu", "records", "dunmere", ""),
             ("read", "records", "dunmere", READ_QUERY),
             ("visit", "visits", "quillant", ""),
             ("pixel", "visits", "quillant-pixel", "")]
# floor: the C responder with libfcgi's own close; prompt: the same closing its connections
# as the programs do, for the work per request alone.
MODES = ["fastcgi", "floor", "prompt", "cgi"]
# The visit is bound by the flushes of its append, not by the process: it has no target.
TARGETS = {"menu": (0.9, 5.0), "read": (0.9, 5.0)}
# The pixel's visit costs at most this many times the front program's, measured side by side.
PIXEL_TO_VISIT = 1.05

NGINX_CONF = """worker_processes 4;
pid {run}/nginx.pid;
error_log {run}/error.log;
events {{ worker_connections 1024; }}
http {{
  access_log off;
  client_body_temp_path {run}/body; fastcgi_temp_path {run}/fastcgi;
  proxy_temp_path {run}/proxy; uwsgi_temp_path {run}/uwsgi; scgi_temp_path {run}/scgi;
  map $uri $program {{
{programs}
  }}
  server {{
    listen 127.0.0.1:{port};
    fastcgi_param SCRIPT_FILENAME $program;
    fastcgi_param QUERY_STRING $query_string;
    fastcgi_param REQUEST_METHOD $request_method;
    fastcgi_param CONTENT_TYPE $content_type;
    fastcgi_param CONTENT_LENGTH $content_length;
    fastcgi_param GATEWAY_INTERFACE CGI/1.1;
    fastcgi_param SERVER_PROTOCOL $server_protocol;
    fastcgi_param REMOTE_ADDR $remote_addr;
{locations}
  }}
}}
"""


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(path_or_port):
    for _ in range(200):
        if isinstance(path_or_port, int):
            try:
                socket.create_connection(("127.0.0.1", path_or_port), timeout=0.2).close()
                return
            except OSError:
                pass
        elif os.path.exists(path_or_port):
            return
        time.sleep(0.05)
    raise SystemExit("fastcgi_bench: %s never came up" % path_or_port)


def cgi_page(site, program, query):
    environment = {"REQUEST_METHOD": "GET", "QUERY_STRING": query, "REMOTE_ADDR": "127.0.0.1",
                   "GATEWAY_INTERFACE": "CGI/1.1"}
    executable = os.path.join(site, program + ".exe")
    return subprocess.run([executable], cwd=site, env=environment, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, check=True).stdout


def mask(page):
    page = re.sub(rb"\d{4}/\d{2}/\d{2}", b"YYYY/MM/DD", page)
    return re.sub(rb"\d{2}:\d{2}:\d{2}", b"HH:MM:SS", page)


def prepare(scratch, build):
    sites = {}
    for name in ("records", "visits"):
        site = os.path.join(scratch, name)
        os.mkdir(site)
        for program in ("quillant", "dunmere", "quillant-pixel"):
            shutil.copy(os.path.join(build, "bin", program), os.path.join(site, program + ".exe"))
        sites[name] = site
    if any(site == "records" for _, site, _, _ in WORKLOADS):
        subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"),
                        os.path.join(sites["records"], "quillant.DBF"), str(RECORDS)], check=True)
    pages = {}
    for name, site, program, query in WORKLOADS:
        folder = sites[site]
        if site == "visits":  # a visit's page from a copy, so the measured file starts empty
            folder = os.path.join(scratch, "capture-" + name)
            shutil.copytree(sites[site], folder)
        pages[name] = os.path.join(scratch, name + ".page")
        with open(pages[name], "wb") as out:
            out.write(cgi_page(folder, program, query))
    floors = {}
    for mode, defines in (("floor", []), ("prompt", ["-DPROMPT_CLOSE"])):
        floors[mode] = os.path.join(scratch, "fastcgi_page_" + mode)
        subprocess.run(["cc", "-O2"] + defines + ["-o", floors[mode],
                        os.path.join(HERE, "floors", "fastcgi_page.c"), LIBFCGI, "-static"],
                       check=True, stderr=subprocess.DEVNULL)
    return sites, pages, floors


def start_pools(mode, run, sites, pages, floors, processes):
    """Starts what nginx passes to in this mode; returns the socket of each workload and, for
    CGI, the fcgiwrap process (in a session of its own with its children)."""
    sockets = {}
    if mode == "cgi":
        wrap = os.path.join(run, "cgi-fcgiwrap.sock")
        process = subprocess.Popen(["fcgiwrap", "-c", str(processes), "-s", "unix:" + wrap],
                                   start_new_session=True)
        wait_for(wrap)
        return {name: wrap for name, _, _, _ in WORKLOADS}, process
    for name, site, program, _ in WORKLOADS:
        path = os.path.join(run, "%s-%s.sock" % (mode, name))
        command = [os.path.join(sites[site], program + ".exe")]
        if mode in floors:
            command = [floors[mode], pages[name]]
        subprocess.run(["spawn-fcgi", "-s", path, "-F", str(processes), "-d", sites[site],
                        "-P", os.path.join(run, "%s-%s.pool" % (mode, name)), "--"] + command,
                       check=True, stdout=subprocess.DEVNULL)
        sockets[name] = path
    return sockets, None


def stop_pools(run):
    for entry in os.listdir(run):
        if entry.endswith(".pool"):
            for pid in open(os.path.join(run, entry)).read().split():
                try:
                    os.kill(int(pid), signal.SIGTERM)
                except ProcessLookupError:
                    pass


def locations(sockets):
    return "".join("    location = /%s/%s { fastcgi_pass unix:%s; }\n" % (mode, name, path)
                   for mode in MODES for name, path in sockets[mode].items())


def programs(sites):
    return "".join("    ~^/[a-z]+/%s$ %s;\n" % (name, os.path.join(sites[site], program + ".exe"))
                   for name, site, program, _ in WORKLOADS)


def wrk_rate(url, seconds):
    output = subprocess.run(["wrk", "-t4", "-c32", "-d%ds" % seconds, url], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    if "Non-2xx" in output or "Socket errors" in output:
        raise SystemExit("fastcgi_bench: failed answers from %s:\n%s" % (url, output))
    return float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))


def check_page(url, page_file, what):
    answer = subprocess.run(["curl", "-s", url], stdout=subprocess.PIPE).stdout
    expected = open(page_file, "rb").read().split(b"\n\n", 1)[1]
    if mask(answer) != mask(expected):
        import difflib
        diff = difflib.unified_diff(mask(expected).decode("latin-1").splitlines(),
                                    mask(answer).decode("latin-1").splitlines(), lineterm="")
        raise SystemExit("fastcgi_bench: %s answers another page:\n%s"
                         % (what, "\n".join(list(diff)[:20])))


def pixel_costs(urls, options):
    """The pixel's cost over the front program's visit in each of FastCGI and CGI: both are
    bound by the flushes of one append, whose speed drifts with the disk from one run to the
    next, so they are measured in pairs close together (visit, pixel, pixel, visit) and the
    cost is the median of the pairs' ratios of requests per second."""
    costs = {}
    for mode in ("fastcgi", "cgi"):
        ratios = []
        for pair in range(options.pairs):
            rates = {"visit": 0.0, "pixel": 0.0}
            for name in ("visit", "pixel", "pixel", "visit"):
                rates[name] += wrk_rate(urls[mode, name], options.pair_seconds)
            ratios.append(rates["visit"] / rates["pixel"])
            print("  pair %d  %-8s visit / pixel %.3f" % (pair + 1, mode, ratios[-1]), flush=True)
        costs[mode] = statistics.median(ratios)
    return costs


def measure(scratch, sites, pages, floors, options):
    """rates[mode][workload]: one rate a round, the modes of a round in turn; and the pixel's
    costs (pixel_costs) when both visits are measured."""
    run = os.path.join(scratch, "run")
    os.mkdir(run)
    port = free_port()
    sockets, wraps = {}, []
    nginx = None
    try:
        for mode in MODES:
            sockets[mode], wrap = start_pools(mode, run, sites, pages, floors, options.processes)
            if wrap is not None:
                wraps.append(wrap)
        with open(os.path.join(run, "nginx.conf"), "w") as conf:
            conf.write(NGINX_CONF.format(run=run, port=port, locations=locations(sockets),
                                         programs=programs(sites)))
        globals_ = "daemon off;"
        if os.getuid() == 0:  # as root nginx would hand its workers to nobody, who cannot reach the sockets
            globals_ += " user root root;"
        nginx = subprocess.Popen(["nginx", "-e", os.path.join(run, "error.log"), "-p", run, "-c",
                                  os.path.join(run, "nginx.conf"), "-g", globals_])
        wait_for(port)
        urls = {}
        for mode in MODES:
            for name, _, _, query in WORKLOADS:
                urls[mode, name] = "http://127.0.0.1:%d/%s/%s%s" % (port, mode, name,
                                                                  "?" + query if query else "")
                check_page(urls[mode, name], pages[name], "%s %s" % (mode, name))
        rates = {mode: {name: [] for name, _, _, _ in WORKLOADS} for mode in MODES}
        for round_number in range(options.rounds):
            for name, _, _, _ in WORKLOADS:
                # Each round starts with another mode, so none always follows the same one.
                order = MODES[round_number % len(MODES):] + MODES[:round_number % len(MODES)]
                for mode in order:
                    rate = wrk_rate(urls[mode, name], options.seconds)
                    rates[mode][name].append(rate)
                    print("  round %d  %-8s %-6s %9.0f requests/s"
                          % (round_number + 1, mode, name, rate), flush=True)
        costs = None
        if all(name in (workload[0] for workload in WORKLOADS) for name in ("visit", "pixel")):
            costs = pixel_costs(urls, options)
        return rates, costs
    finally:
        if nginx is not None:
            nginx.send_signal(signal.SIGTERM)
            nginx.wait(timeout=10)
        stop_pools(run)
        for wrap in wraps:
            os.killpg(wrap.pid, signal.SIGTERM)
            wrap.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pairs", type=int, default=9, help="visit and pixel pairs per mode")
    parser.add_argument("--pair-seconds", type=int, default=2)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--markdown")
    parser.add_argument("--only", help="workloads, separated by commas: menu, read, visit, pixel")
    options = parser.parse_args()
    if options.only:
        WORKLOADS[:] = [workload for workload in WORKLOADS
                        if workload[0] in options.only.split(",")]
    build = os.path.abspath(options.build)
    scratch = tempfile.mkdtemp(prefix="quillant-fcgi-bench-")
    try:
        sites, pages, floors = prepare(scratch, build)
        rates, costs = measure(scratch, sites, pages, floors, options)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    lines = ["| workload | FastCGI requests/s | C responder | C responder, prompt close | CGI "
             "| FastCGI / C responder | FastCGI / prompt C responder | FastCGI / CGI | target |",
             "|---|---|---|---|---|---|---|---|---|"]
    missed = []
    for name, _, _, _ in WORKLOADS:
        ours = rates["fastcgi"][name]
        to_floor = statistics.median(a / b for a, b in zip(ours, rates["floor"][name]))
        to_prompt = statistics.median(a / b for a, b in zip(ours, rates["prompt"][name]))
        to_cgi = statistics.median(a / b for a, b in zip(ours, rates["cgi"][name]))
        target = TARGETS.get(name)
        if target is not None and (to_floor < target[0] or to_cgi < target[1]):
            missed.append(name)
        lines.append("| %s | %.0f | %.0f | %.0f | %.0f | %.2f | %.2f | %.1f | %s |" % (
            name, statistics.median(ours), statistics.median(rates["floor"][name]),
            statistics.median(rates["prompt"][name]), statistics.median(rates["cgi"][name]),
            to_floor, to_prompt, to_cgi,
            "none" if target is None else ">= %.1f and >= %.0fx%s" % (
                target[0], target[1], " (missed)" if name in missed else "")))
    if costs is not None:
        if max(costs.values()) > PIXEL_TO_VISIT:
            missed.append("pixel")
        lines.append("")
        lines.append("| the pixel's visit / the front program's visit | FastCGI | CGI | target |")
        lines.append("|---|---|---|---|")
        lines.append("| cost: the visit's requests/s over the pixel's | %.2f | %.2f | <= %.2f%s |" % (
            costs["fastcgi"], costs["cgi"], PIXEL_TO_VISIT,
            " (missed)" if "pixel" in missed else ""))
        lines.append("")
        lines.append("The pixel's cost: medians of %d pairs per mode, each visit, pixel, pixel, "
                     "visit of %d s, both visits on one visitor file." % (options.pairs,
                                                                         options.pair_seconds))
    lines.append("")
    lines.append("Medians of %d rounds of %d s each, pools of %d, wrk -t4 -c32. The targets are "
                 "set against the C responder with libfcgi's own close; the programs close a "
                 "unix-socket connection without waiting for nginx to close it first, and the "
                 "prompt column is a C responder closing the same way, which leaves only the "
                 "work per request to compare." % (options.rounds, options.seconds,
                                                     options.processes))
    print("\n".join(lines))
    if options.markdown:
        with open(options.markdown, "w") as out:
            out.write("\n".join(lines) + "\n")
    if missed:
        print("fastcgi_bench: missed targets: %s" % ", ".join(missed), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
