#!/usr/bin/env python3
"""A visit stored in a wide file against the same visit stored in a seed file: the front
program's visit and the pixel's, each a durable append, as whole processes under hyperfine -N
in alternating rounds (wall time, and processor time: user and system). Both files start with
10 records made by make_visitor_file.py and grow by the same visits; every request carries a
browser text of 117 characters, a Referer, and the pixel its ?p= and ?r=.

    wide_visit_bench.py BUILD [--rounds N] [--runs N]

Target: a wide visit at most 1.05 times the seed visit, for each program. Exits 1 when missed.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

from harness import BASE_ENVIRONMENT, get_environment, make_visitor_file

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = 1.05
AGENT = ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/126.0.0.0 Safari/537.36")
REFERER = "https://www.example.com/news/article-1.html"
PIXEL_QUERY = ("p=%2Fnews%2Farticle-1.html&r=https%3A%2F%2Fwww.google.com%2Fsearch%3Fq%3D"
               "example")


def make_site(scratch, build, name, wide):
    site = os.path.join(scratch, name)
    os.makedirs(site)
    for program in ("quillant", "quillant-pixel"):
        shutil.copy(os.path.join(build, "bin", program), os.path.join(site, program + ".exe"))
    path = os.path.join(site, "QUILLANT.DBF")
    if wide:
        subprocess.run([sys.executable, os.path.join(HERE, "make_visitor_file.py"), path, "10",
                        "--wide"], check=True)
    else:
        make_visitor_file(path, 10)
    return site


def timed(site, program, query, runs):
    """(wall times, mean user + system) of runs of one command, in seconds."""
    environment = get_environment(query, {"HTTP_USER_AGENT": AGENT, "HTTP_REFERER": REFERER})
    with tempfile.NamedTemporaryFile(suffix=".json") as export:
        subprocess.run(["hyperfine", "-N", "--style", "none", "--output", "pipe", "--warmup",
                        "3", "--runs", str(runs), "--export-json", export.name,
                        shlex.join([os.path.join(site, program)])],
                       cwd=site, env=environment, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(export.name) as file:
            result = json.load(file)["results"][0]
    return result["times"], result["user"] + result["system"]


def stored(site):
    with open(os.path.join(site, "QUILLANT.DBF"), "rb") as file:
        head = file.read(12)
    return int.from_bytes(head[4:8], "little"), int.from_bytes(head[10:12], "little")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--runs", type=int, default=20)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    scratch = tempfile.mkdtemp(prefix="quillant-wide-visit-")
    try:
        sites = {"seed": make_site(scratch, build, "seed", False),
                 "wide": make_site(scratch, build, "wide", True)}
        commands = [(kind, layout, program, query)
                    for kind, program, query in (("visit", "quillant.exe", ""),
                                                 ("pixel visit", "quillant-pixel.exe",
                                                  PIXEL_QUERY))
                    for layout in ("seed", "wide")]
        walls = {command: [] for command in commands}
        processors = {command: [] for command in commands}
        for round_number in range(options.rounds):
            order = commands if round_number % 2 == 0 else list(reversed(commands))
            for command in order:
                kind, layout, program, query = command
                times, processor = timed(sites[layout], program, query, options.runs)
                walls[command] += times
                processors[command].append(processor)
        for layout in ("seed", "wide"):
            count, length = stored(sites[layout])
            expected = 10 + 2 * options.rounds * (options.runs + 3)
            if count != expected:
                raise SystemExit("the %s file holds %d records, not %d" % (layout, count,
                                                                          expected))
            print("%s file: %d records of %d bytes" % (layout, count, length))
    finally:
        shutil.rmtree(scratch)
    print("| workload | wide (median) | seed (median) | wall ratio | wide processor | "
          "seed processor | processor ratio | target | result |")
    print("|---|---|---|---|---|---|---|---|---|")
    missed = False
    for kind in ("visit", "pixel visit"):
        wide = [(kind, "wide") + command[2:] for command in commands if command[:2] ==
                (kind, "wide")][0]
        seed = [(kind, "seed") + command[2:] for command in commands if command[:2] ==
                (kind, "seed")][0]
        wall_wide, wall_seed = statistics.median(walls[wide]), statistics.median(walls[seed])
        cpu_wide = statistics.median(processors[wide])
        cpu_seed = statistics.median(processors[seed])
        ratio = wall_wide / wall_seed
        passed = ratio <= TARGET
        missed |= not passed
        print("| %s, wide / seed | %.3f ms | %.3f ms | %.3f | %.3f ms | %.3f ms | %.3f | "
              "<= %.2f | %s |" % (kind, wall_wide * 1e3, wall_seed * 1e3, ratio, cpu_wide * 1e3,
                                  cpu_seed * 1e3, cpu_wide / cpu_seed, TARGET,
                                  "pass" if passed else "MISSED"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
