#!/usr/bin/env python3
"""Each documented mount and volume option left at its default in turn (docs/SCALING.md), and
whether any visit is then lost silently. For every option: the volume option reset (or every
host mounted again without the mount option), first visits racing across the three hosts to
create the visitor file, then a steady load, each host with its own spool; then each host's spool
drained and the files counted. A run passes when every visit sent is stored or its loss is
logged with its reason, and none is stored twice. Prints one table; exits 1 on any shortfall.

  tests/cluster/option_runs.py [--rounds 4] [--first-visitors 2] [--visitors 8] [--visits 20]
                               [--only OPTION,...] [--program FILE] [--admin FILE]

Needs the cluster of scripts/cluster up (run as root); leaves every option set again.
"""

import argparse
import collections
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_env  # noqa: E402
import create_race  # noqa: E402
import fault_runs  # noqa: E402
import load  # noqa: E402
import visits  # noqa: E402

HOSTS = ["a", "b", "c"]
ALL_SET = "(every option set)"
# A client takes a changed volume option on its next graph; give it that long.
GRAPH_SWITCH_S = 5
# Entries that end a visit unstored: with a spool, every other failure's visit is spooled
# ("Visit Spooled" follows its reason) or ends in "Can't Spool Visit".
LOSS_ENTRIES = {"Can't Spool Visit", "InCorrect Database File", "File Lock Not Supported"}


def documented_options(environment):
    mount = [option.split("=", 1)[0][2:] for option in environment["CLUSTER_MOUNT_OPTIONS"].split(",")]
    pairs = environment["CLUSTER_VOLUME_OPTIONS"].split(",")
    volume = dict(zip(pairs[0::2], pairs[1::2]))
    return mount, volume


def remount_all(left_out=None):
    for host in HOSTS:
        subprocess.run([cluster_env.CLUSTER, "mount", host] + ([left_out] if left_out else []),
                       check=True, capture_output=True)


def spool_left(spool):
    """Entries still waiting in a host's spool after its drain."""
    left = 0
    for _, _, names in os.walk(spool):
        left += sum(1 for name in names if name.endswith((".rec", ".claim")))
    return left


class Tally:
    def __init__(self):
        self.sent = self.stored = self.drained = self.lost = self.doubled = self.left = 0
        self.damaged = 0
        self.log = collections.Counter()

    def add(self, arguments, sites, spools, run, expected):
        """Drains every host's spool into the run's file, then counts what the file holds."""
        for host in HOSTS:
            self.drained += fault_runs.drain_spool(arguments.admin, sites[host], spools[host])
            self.left += spool_left(spools[host])
        path = os.path.join(sites[HOSTS[0]], "quillant.DBF")
        stored, damaged, _ = (visits.count_file(path, run) if os.path.exists(path)
                              else (collections.Counter(), 0, 0))
        lost, doubled, strangers = visits.compare(expected, stored)
        self.sent += sum(expected.values())
        self.stored += sum(1 for text in expected if stored[text] > 0)
        self.lost += lost
        self.doubled += doubled
        self.damaged += damaged + strangers
        self.log.update(visits.log_entries(sites[HOSTS[0]]))

    def row(self, option):
        logged = sum(self.log[entry] for entry in LOSS_ENTRIES)
        # A spooled visit is mostly added by a later visit on its host, the rest by the drain.
        return {"option": option, "sent": self.sent, "stored": self.stored,
                "spooled": self.log["Visit Spooled"], "drained at the end": self.drained,
                "logged losses": logged, "silent": self.lost - logged,
                "doubled": self.doubled, "damaged": self.damaged, "left in spool": self.left,
                "log": dict(self.log)}


def run_visits(environment, arguments, name):
    tally = Tally()
    stamp = f"{int(time.time()) % 100000}"
    spool_root = {host: os.path.join(environment.spool(host), f"options-{stamp}-{name}")
                  for host in HOSTS}
    for folder in spool_root.values():
        os.makedirs(folder)
    for number in range(arguments.rounds):
        run = f"o{stamp}r{number}"
        spools = {host: os.path.join(spool_root[host], run) for host in HOSTS}
        sites, tags = create_race.race(environment, arguments.program, run,
                                       arguments.first_visitors, HOSTS, spools)
        tally.add(arguments, sites, spools, run, collections.Counter(tags))
    run = f"o{stamp}load"
    spools = {host: os.path.join(spool_root[host], run) for host in HOSTS}
    sites = load.prepare_run(environment, HOSTS, arguments.program, run)
    steady = visits.Load(run, sites, arguments.visitors, arguments.visits, spools)
    steady.start()
    steady.wait(limit_s=600)
    tally.add(arguments, sites, spools, run, steady.expected)
    return tally.row(name)


def run_option(rig, environment, arguments, name, mount_options, volume_options):
    if name in mount_options:
        remount_all(name)
        try:
            return run_visits(environment, arguments, name)
        finally:
            remount_all()
    reset = rig.gluster("volume", "reset", rig.volume, name)
    if reset.returncode != 0:
        raise RuntimeError(f"volume reset {name}: {reset.stdout} {reset.stderr}")
    try:
        time.sleep(GRAPH_SWITCH_S)
        return run_visits(environment, arguments, name)
    finally:
        rig.gluster("volume", "set", rig.volume, name, volume_options[name])
        time.sleep(GRAPH_SWITCH_S)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=4, help="rounds of racing first visits")
    parser.add_argument("--first-visitors", type=int, default=2, help="first visits per host a round")
    parser.add_argument("--visitors", type=int, default=8, help="steady visitors per host")
    parser.add_argument("--visits", type=int, default=20, help="visits per steady visitor")
    parser.add_argument("--only", help="options to leave at their default, comma-separated")
    parser.add_argument("--program", help="front program to install (default: the site's)")
    parser.add_argument("--admin", default=os.path.join(cluster_env.REPO, "build", "bin",
                                                        "quillant-admin"))
    arguments = parser.parse_args()
    environment = cluster_env.read()
    rig = fault_runs.Rig(environment)
    mount_options, volume_options = documented_options(environment)
    names = [ALL_SET] + mount_options + list(volume_options)
    if arguments.only:
        names = arguments.only.split(",")
        unknown = [name for name in names
                   if name not in mount_options and name not in volume_options and name != ALL_SET]
        if unknown:
            parser.error(f"not documented options: {', '.join(unknown)}")
    rows = []
    for name in names:
        row = (run_visits(environment, arguments, "all") | {"option": ALL_SET} if name == ALL_SET
               else run_option(rig, environment, arguments, name, mount_options, volume_options))
        rows.append(row)
        print(f"option_runs: {row}", flush=True)
    columns = ["option", "sent", "stored", "spooled", "drained at the end", "logged losses",
               "silent", "doubled", "damaged", "left in spool"]
    print(f"\n{len(HOSTS)} hosts: {arguments.rounds} rounds x {len(HOSTS) * arguments.first_visitors}"
          f" first visits, then {arguments.visitors} visitors x {arguments.visits} visits each")
    print("| " + " | ".join(columns) + " |")
    print("|" + "---|" * len(columns))
    for row in rows:
        print("| " + " | ".join(str(row[column]) for column in columns) + " |")
    sound = all(row["stored"] + row["logged losses"] == row["sent"] and row["doubled"] == 0 and
                row["damaged"] == 0 and row["left in spool"] == 0 for row in rows)
    return 0 if sound else 1


if __name__ == "__main__":
    sys.exit(main())
