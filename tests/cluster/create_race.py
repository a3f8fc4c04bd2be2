#!/usr/bin/env python3
"""First visits to an empty site folder from two hosts at once: the folder lock covers one
mount only, so the hosts race to link the new visitor file. Every visit must be stored, in one
file, and no "Can't Create New File" logged.

  tests/cluster/create_race.py [--rounds 10] [--visitors 3]
"""

import argparse
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_env  # noqa: E402
import load  # noqa: E402
import visits  # noqa: E402

HOSTS = ["a", "b"]


def race(environment, program, run, visitors, hosts=HOSTS, spools=None):
    """First visits from every host at once into a new site folder; answers (host -> folder,
    the visits' tags)."""
    sites = load.prepare_run(environment, hosts, program, run)
    start = threading.Barrier(len(hosts) * visitors)
    expected = []

    def first_visit(host, visitor):
        text = visits.tag(run, host, visitor, 0)
        expected.append(text)
        start.wait()
        visits.visit_once(sites[host], text, spool=(spools or {}).get(host))

    threads = [threading.Thread(target=first_visit, args=(host, visitor))
               for host in hosts for visitor in range(visitors)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sites, expected


def one_round(environment, program, number, visitors):
    run = f"race{os.getpid()}x{number}"
    sites, expected = race(environment, program, run, visitors)
    folder = sites[HOSTS[0]]
    files = [name for name in os.listdir(folder) if name.lower().endswith(".dbf")]
    staged = [name for name in os.listdir(folder) if name.endswith(".new")]
    stored, damaged, _ = visits.count_file(os.path.join(folder, "quillant.DBF"), run)
    lost = sum(1 for text in expected if stored[text] == 0)
    cant_create = visits.log_entries(folder).count("Can't Create New File")
    return lost, damaged, len(files), len(staged), cant_create


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--visitors", type=int, default=3, help="first visitors per host")
    parser.add_argument("--program", help="front program to install (default: the site's)")
    arguments = parser.parse_args()
    environment = cluster_env.read()
    totals = [0, 0, 0, 0]
    failed_rounds = 0
    for number in range(arguments.rounds):
        lost, damaged, files, staged, cant_create = one_round(
            environment, arguments.program, number, arguments.visitors)
        totals = [totals[0] + lost, totals[1] + damaged, totals[2] + staged, totals[3] + cant_create]
        if lost or damaged or files != 1 or staged or cant_create:
            failed_rounds += 1
            print(f"round {number}: lost {lost}, damaged {damaged}, {files} visitor files, "
                  f"{staged} staging files left, {cant_create} \"Can't Create New File\"")
    visits_run = arguments.rounds * len(HOSTS) * arguments.visitors
    print(f"create race: {arguments.rounds} rounds of {len(HOSTS)} hosts x {arguments.visitors} "
          f"first visits: lost {totals[0]} of {visits_run}, damaged {totals[1]}, staging left "
          f"{totals[2]}, \"Can't Create New File\" {totals[3]}, rounds failed {failed_rounds}")
    return 1 if failed_rounds else 0


if __name__ == "__main__":
    sys.exit(main())
