#!/usr/bin/env python3
"""Visits from every host of the cluster while the volume suffers one fault at a time, then what
the file holds: every visit run on a live host stored exactly once, no visit process left
behind, quillant-admin check clean on every mount, nothing pending in self-heal, and the report's
figures equal to a count over the file. Prints one table; exits 1 on any shortfall.

  tests/cluster/fault_runs.py [--visitors 8] [--visits 100] [--only NAME,...] [--admin FILE]

Needs the cluster of scripts/cluster up (run as root). Faults, in turn:
  none          no fault: the figures to compare with
  brick-kill    one brick killed with SIGKILL mid-run, then restarted (self-heal follows)
  brick-stop    one brick stopped with SIGSTOP for 20 s, then continued
  holder-kill   a process killed while it holds the header lock
  client-kill   host c's FUSE client killed mid-run (its mount gone); a and b go on
"""

import argparse
import collections
import glob
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_env  # noqa: E402
import load  # noqa: E402
import visits  # noqa: E402

HOSTS = ["a", "b", "c"]
HEAL_WAIT_S = 120
NOTICES = {"Can't Append File", "Record Count Mended", "Visitor File Rotated", "Visit Spooled"}


class Rig:
    def __init__(self, environment):
        self.environment = environment
        self.state = environment["CLUSTER_STATE"]
        self.volume = environment["CLUSTER_VOLUME"]

    def gluster(self, *arguments):
        return subprocess.run(["gluster", f"--glusterd-sock={self.environment['CLUSTER_SOCKET']}",
                               "--mode=script", *arguments], capture_output=True, text=True)

    def brick_pid(self, number):
        pattern = os.path.join(self.state, "run", "vols", self.volume, f"*bricks-{number}.pid")
        for path in glob.glob(pattern):
            with open(path) as file:
                return int(file.read().strip())
        raise RuntimeError(f"no pid file for brick {number}")

    def client_pid(self, host):
        with open(os.path.join(self.state, "run", f"mount-{host}.pid")) as file:
            return int(file.read().strip())

    def restart_bricks(self):
        self.gluster("volume", "start", self.volume, "force")

    def remount(self, host):
        subprocess.run([cluster_env.CLUSTER, "mount", host], check=True, capture_output=True)

    def heal_pending(self):
        """Entries self-heal still has to mend, summed over the bricks (None: not all answered)."""
        result = subprocess.run([cluster_env.CLUSTER, "heal-info"], capture_output=True, text=True)
        total, bricks = 0, 0
        for line in result.stdout.splitlines():
            if line.startswith("Number of entries:"):
                value = line.split(":", 1)[1].strip()
                if not value.isdigit():
                    return None
                total += int(value)
                bricks += 1
        return total if bricks == 3 else None

    def wait_for_heal(self):
        self.gluster("volume", "heal", self.volume)
        deadline = time.monotonic() + HEAL_WAIT_S
        pending = self.heal_pending()
        while pending != 0 and time.monotonic() < deadline:
            time.sleep(2)
            pending = self.heal_pending()
        return pending


def hold_header_lock(path):
    """A process that takes the header lock the way an append does, then waits to be killed."""
    code = ("import fcntl,os,struct,sys,time\n"
            "f=os.open(sys.argv[1],os.O_RDWR)\n"
            "lock=struct.pack('hhqqi',fcntl.F_WRLCK,0,0,32,0)\n"
            "fcntl.fcntl(f,fcntl.F_OFD_SETLKW,lock)\n"
            "print('held',flush=True)\n"
            "time.sleep(60)\n")
    process = subprocess.Popen([sys.executable, "-c", code, path], stdout=subprocess.PIPE)
    process.stdout.readline()
    return process


def fault_brick_kill(rig, load_run, sites):
    time.sleep(3)
    os.kill(rig.brick_pid(2), signal.SIGKILL)
    time.sleep(5)
    rig.restart_bricks()


def fault_brick_stop(rig, load_run, sites):
    time.sleep(3)
    pid = rig.brick_pid(3)
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(20)
    finally:
        os.kill(pid, signal.SIGCONT)


def fault_holder_kill(rig, load_run, sites):
    path = os.path.join(sites["a"], "quillant.DBF")
    deadline = time.monotonic() + 10
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    for _ in range(3):
        time.sleep(2)
        holder = hold_header_lock(path)
        time.sleep(0.5)  # visits queue behind it, within their wait
        holder.kill()
        holder.wait()


def fault_client_kill(rig, load_run, sites):
    time.sleep(3)
    load_run.host_died("c")
    os.kill(rig.client_pid("c"), signal.SIGKILL)


FAULTS = {
    "none": None,
    "brick-kill": fault_brick_kill,
    "brick-stop": fault_brick_stop,
    "holder-kill": fault_holder_kill,
    "client-kill": fault_client_kill,
}


def processes_left(folder):
    """Visit processes still running from the run's folder, and those in uninterruptible sleep."""
    left, sleeping = 0, 0
    for status in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(status) as file:
                fields = file.read().rsplit(")", 1)[1].split()
            exe = os.readlink(os.path.dirname(status) + "/cwd")
        except OSError:
            continue
        if os.path.basename(exe) == os.path.basename(folder):
            left += 1
            sleeping += fields[0] == "D"
    return left, sleeping


def admin_check(admin, sites, live_hosts):
    clean = True
    for host in live_hosts:
        result = subprocess.run([admin, "check", os.path.join(sites[host], "quillant.DBF")],
                                capture_output=True, text=True)
        if result.returncode != 0:
            print(f"  check on host {host}: {result.stdout.strip()} {result.stderr.strip()}")
            clean = False
    return clean


def report_agrees(admin, path):
    result = subprocess.run([admin, "report", "--json", path], capture_output=True, text=True)
    if result.returncode != 0:
        return False
    figures = json.loads(result.stdout)
    records, _ = visits.read_records(path)
    live = sum(1 for record in records if record[0:1] == b" ")
    deleted = len(records) - live
    per_day = sum(day[1] for day in figures["per_day"])  # [date, visits, distinct visitors]
    return figures["total"] == live and figures["deleted"] == deleted and per_day == live


def drain_spool(admin, site, spool):
    """quillant-admin drain on one host's mount with its spool; the visits it added."""
    result = subprocess.run([admin, "drain", os.path.join(site, "quillant.DBF")],
                            capture_output=True, text=True, env={"QUILLANT_SPOOL": spool})
    if result.returncode != 0:
        print(f"  drain of {spool}: {result.stdout.strip()} {result.stderr.strip()}")
    words = result.stdout.split()
    return int(words[0]) if words and words[0].isdigit() else 0


def run_fault(rig, name, arguments):
    sites = load.prepare_run(rig.environment, HOSTS, arguments.program,
                             f"{int(time.time())}-{name}")
    spools = {host: rig.environment.spool(host) for host in HOSTS}
    load_run = visits.Load(f"{int(time.time()) % 100000}{name[:2]}", sites, arguments.visitors,
                           arguments.visits, spools)
    start = time.monotonic()
    load_run.start()
    if FAULTS[name] is not None:
        FAULTS[name](rig, load_run, sites)
    finished = load_run.wait(limit_s=900)
    seconds = time.monotonic() - start
    live_hosts = [host for host in HOSTS if host not in load_run.dead_hosts]
    path = os.path.join(sites[live_hosts[0]], "quillant.DBF")
    # What waits in a host's spool goes in now; a dead host's once its mount is back.
    if "c" in load_run.dead_hosts:
        rig.remount("c")
    waited = {host: drain_spool(arguments.admin, sites[host], spools[host]) for host in HOSTS}
    stored, damaged, _ = visits.count_file(path, load_run.run)
    lost, duplicated, strangers = visits.compare(load_run.expected, stored, load_run.optional)
    time.sleep(1)
    left, sleeping = processes_left(sites["a"])
    row = {
        "fault": name,
        "expected": sum(load_run.expected.values()),
        "recorded": sum(stored.values()),
        "lost": lost,
        "duplicated": duplicated,
        "damaged": damaged + strangers,
        "stuck": load_run.stuck + left + (0 if finished else 1),
        "check": "clean" if admin_check(arguments.admin, sites, live_hosts) else "PROBLEMS",
        "heal": rig.wait_for_heal(),
        "report": "equal" if report_agrees(arguments.admin, path) else "DIFFERS",
        "seconds": round(seconds, 1),
        "spooled": sum(waited.values()),
        "log": dict(collections.Counter(visits.log_entries(sites[live_hosts[0]]))),
    }
    # Entries that say why a visit was not stored; the first visits' notices say nothing lost.
    row["logged"] = sum(count for message, count in row["log"].items() if message not in NOTICES)
    row["silent"] = max(0, row["lost"] - row["logged"])
    if sleeping:
        row["stuck"] = f"{row['stuck']} ({sleeping} in D)"
    return row


def sound(row, logged_losses_allowed):
    lost_ok = row["silent"] == 0 if logged_losses_allowed else row["lost"] == 0
    return (lost_ok and row["duplicated"] == 0 and row["damaged"] == 0 and
            row["stuck"] == 0 and row["check"] == "clean" and row["heal"] == 0 and
            row["report"] == "equal")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--visitors", type=int, default=8, help="visitors per host")
    parser.add_argument("--visits", type=int, default=100, help="visits per visitor")
    parser.add_argument("--only", help="faults to run, comma-separated: " + ", ".join(FAULTS))
    parser.add_argument("--program", help="front program to install (default: the site's)")
    parser.add_argument("--logged-losses-pass", action="store_true",
                        help="a visit lost with a log entry saying why does not fail the run "
                             "(lost and logged are still shown)")
    parser.add_argument("--admin", default=os.path.join(cluster_env.REPO, "build", "bin",
                                                        "quillant-admin"))
    arguments = parser.parse_args()
    rig = Rig(cluster_env.read())
    names = arguments.only.split(",") if arguments.only else list(FAULTS)
    unknown = [name for name in names if name not in FAULTS]
    if unknown:
        parser.error(f"unknown faults: {', '.join(unknown)}")
    rows = []
    for name in names:
        row = run_fault(rig, name, arguments)
        rows.append(row)
        print(f"fault_runs: {name}: {row}", flush=True)
    columns = ["fault", "expected", "recorded", "lost", "logged", "silent", "duplicated", "damaged",
               "spooled", "stuck", "check", "heal", "report", "seconds"]
    print(f"\n{len(HOSTS)} hosts x {arguments.visitors} visitors x {arguments.visits} visits")
    print("| " + " | ".join(columns) + " |")
    print("|" + "---|" * len(columns))
    for row in rows:
        print("| " + " | ".join(str(row[column]) for column in columns) + " |")
    return 0 if all(sound(row, arguments.logged_losses_pass) for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
