#!/usr/bin/env python3
"""Requests per second of the programs as FastCGI responders, beside a minimal C FastCGI
responder (floors/fastcgi_page.c: libfcgi answering with the same page) and beside the same
programs as CGI (started per request by fcgiwrap), all behind one nginx with 4 workers and
driven by wrk. Workloads: the viewer's main menu, a read page at 1,000,000 records, a visit.

    fastcgi_bench.py BUILD [--seconds N] [--processes N] [--markdown FILE]

BUILD is a build folder with FastCGI support (bin/quillant, bin/dunmere). Needs nginx,
spawn-fcgi, fcgiwrap, wrk and libfcgi-dev. Prints each rate and the ratios.
"""
import argparse
import os
import re
import shutil
import signal
import socket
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
             ("visit", "visits", "quillant", "")]
MODES = ["fastcgi", "floor", "cgi"]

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
        for program in ("quillant", "dunmere"):
            shutil.copy(os.path.join(build, "bin", program), os.path.join(site, program + ".exe"))
        sites[name] = site
    if any(site == "records" for _, site, _, _ in WORKLOADS):
        subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"),
                        os.path.join(sites["records"], "quillant.DBF"), str(RECORDS)], check=True)
    pages = {}
    for name, site, program, query in WORKLOADS:
        folder = sites[site]
        if site == "visits":  # a visit's page from a copy, so the measured file starts empty
            folder = os.path.join(scratch, "capture")
            shutil.copytree(sites[site], folder)
        pages[name] = os.path.join(scratch, name + ".page")
        with open(pages[name], "wb") as out:
            out.write(cgi_page(folder, program, query))
    floor = os.path.join(scratch, "fastcgi_page")
    subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floors", "fastcgi_page.c"),
                    LIBFCGI, "-static"], check=True, stderr=subprocess.DEVNULL)
    return sites, pages, floor


def start_pools(mode, run, sites, pages, floor, processes):
    """Starts what nginx passes to in this mode; returns the socket of each workload and, for
    CGI, the fcgiwrap process (in a session of its own with its children)."""
    sockets = {}
    if mode == "cgi":
        wrap = os.path.join(run, "fcgiwrap.sock")
        process = subprocess.Popen(["fcgiwrap", "-c", str(processes), "-s", "unix:" + wrap],
                                   start_new_session=True)
        wait_for(wrap)
        return {name: wrap for name, _, _, _ in WORKLOADS}, process
    for name, site, program, _ in WORKLOADS:
        path = os.path.join(run, name + ".sock")
        command = [os.path.join(sites[site], program + ".exe")]
        if mode == "floor":
            command = [floor, pages[name]]
        subprocess.run(["spawn-fcgi", "-s", path, "-F", str(processes), "-d", sites[site],
                        "-P", os.path.join(run, name + ".pool"), "--"] + command,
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
    return "".join("    location = /%s { fastcgi_pass unix:%s; }\n" % (name, sockets[name])
                   for name, _, _, _ in WORKLOADS)


def programs(sites):
    return "".join("    /%s %s;\n" % (name, os.path.join(sites[site], program + ".exe"))
                   for name, site, program, _ in WORKLOADS)


def wrk_rate(url, seconds):
    output = subprocess.run(["wrk", "-t4", "-c32", "-d%ds" % seconds, url], check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    if "Non-2xx" in output or "Socket errors" in output:
        raise SystemExit("fastcgi_bench: failed answers from %s:\n%s" % (url, output))
    return float(re.search(r"Requests/sec:\s+([\d.]+)", output).group(1))


def measure_mode(mode, scratch, sites, pages, floor, options):
    run = os.path.join(scratch, "run-" + mode)
    os.mkdir(run)
    port = free_port()
    sockets, wrap = start_pools(mode, run, sites, pages, floor, options.processes)
    with open(os.path.join(run, "nginx.conf"), "w") as conf:
        conf.write(NGINX_CONF.format(run=run, port=port, locations=locations(sockets), programs=programs(sites)))
    globals_ = "daemon off;"
    if os.getuid() == 0:  # as root nginx would hand its workers to nobody, who cannot reach the sockets
        globals_ += " user root root;"
    nginx = subprocess.Popen(["nginx", "-e", os.path.join(run, "error.log"), "-p", run, "-c",
                              os.path.join(run, "nginx.conf"), "-g", globals_])
    rates = {}
    try:
        wait_for(port)
        for name, _, _, query in WORKLOADS:
            url = "http://127.0.0.1:%d/%s%s" % (port, name, "?" + query if query else "")
            answer = subprocess.run(["curl", "-s", url], stdout=subprocess.PIPE).stdout
            expected = open(pages[name], "rb").read().split(b"\n\n", 1)[1]
            if mask(answer) != mask(expected):
                import difflib
                diff = difflib.unified_diff(mask(expected).decode("latin-1").splitlines(),
                                            mask(answer).decode("latin-1").splitlines(), lineterm="")
                raise SystemExit("fastcgi_bench: %s %s answers another page:\n%s"
                                 % (mode, name, "\n".join(list(diff)[:20])))
            rates[name] = wrk_rate(url, options.seconds)
            print("  %-8s %-6s %9.0f requests/s" % (mode, name, rates[name]), flush=True)
    finally:
        nginx.send_signal(signal.SIGTERM)
        nginx.wait(timeout=10)
        stop_pools(run)
        if wrap is not None:
            os.killpg(wrap.pid, signal.SIGTERM)
            wrap.wait(timeout=10)
    return rates


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--processes", type=int, default=4)
    parser.add_argument("--markdown")
    parser.add_argument("--only", help="one workload: menu, read or visit")
    options = parser.parse_args()
    if options.only:
        WORKLOADS[:] = [workload for workload in WORKLOADS if workload[0] == options.only]
    build = os.path.abspath(options.build)
    scratch = tempfile.mkdtemp(prefix="quillant-fcgi-bench-")
    try:
        sites, pages, floor = prepare(scratch, build)
        rates = {mode: measure_mode(mode, scratch, sites, pages, floor, options)
                 for mode in MODES}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    lines = ["| workload | FastCGI / C responder | FastCGI / CGI |", "|---|---|---|"]
    for name, _, _, _ in WORKLOADS:
        lines.append("| %s | %.2f | %.1f |" % (name, rates["fastcgi"][name] / rates["floor"][name],
                                             rates["fastcgi"][name] / rates["cgi"][name]))
    print("\n".join(lines))
    if options.markdown:
        with open(options.markdown, "w") as out:
            out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
