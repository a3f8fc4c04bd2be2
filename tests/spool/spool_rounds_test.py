"""Whole programs and the spool: visits that meet a held or stopped header lock,
visits and drains killed at random moments, and a spool that fills up. Each
visit carries its own browser text, so the file tells which visits it holds and
how often.

usage: spool_rounds_test.py QUILLANT ADMIN [unittest arguments]
"""
import fcntl
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM, ADMIN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
DATA_START, RECORD_LENGTH = 257, 219
SPOOLED, CANT_SPOOL = b"Visit Spooled", b"Can't Spool Visit"
LOCK_ERROR = b"File Record Lock Error Has Occured"


def stored_tags(path):
    """The browser texts of the whole records the file counts, in order."""
    with open(path, "rb") as file:
        data = file.read()
    count = struct.unpack("<I", data[4:8])[0]
    assert len(data) >= DATA_START + count * RECORD_LENGTH, "count beyond the records"
    return [data[DATA_START + i * RECORD_LENGTH + 179:DATA_START + (i + 1) * RECORD_LENGTH]
            .rstrip(b" ").decode() for i in range(count)]


class SpoolFolder:
    """A site folder with the front program, its spool in a folder of its own."""

    def __init__(self, root, spool=None):
        self.root = root
        self.site = os.path.join(root, "site")
        os.makedirs(self.site, exist_ok=True)
        self.spool = spool or os.path.join(root, "spool")
        self.program = os.path.join(self.site, "quillant.exe")
        if not os.path.exists(self.program):
            os.symlink(PROGRAM, self.program)
        self.file = os.path.join(self.site, "quillant.DBF")
        self.log = os.path.join(self.site, "quillant.ERR")

    record = ""  # "wide": new visitor files have wide records

    def environment(self, tag):
        return {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "192.0.2.10",
                "HTTP_USER_AGENT": tag, "QUILLANT_SPOOL": self.spool,
                "QUILLANT_RECORD": self.record}

    def visit(self, tag):
        result = subprocess.run([self.program], cwd=self.site, env=self.environment(tag),
                                capture_output=True, timeout=60)
        assert result.returncode == 0 and result.stdout.startswith(b"Content-type"), result
        return result

    def start_visit(self, tag):
        return subprocess.Popen([self.program], cwd=self.site, env=self.environment(tag),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def admin(self, *arguments):
        return subprocess.run([ADMIN] + list(arguments), capture_output=True, timeout=60,
                              env={"QUILLANT_SPOOL": self.spool, "PATH": os.environ["PATH"]})

    def logged(self, message):
        if not os.path.exists(self.log):
            return 0
        with open(self.log, "rb") as log:
            return log.read().count(message)

    def waiting(self):
        folder = os.path.join(self.spool, "quillant.waiting")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    # The visitor file out of reach: a folder stands in its place, so a visit
    # fails at once ("Can't Create New File") and spools.
    def take_file_away(self):
        os.rename(self.file, self.file + ".away")
        os.mkdir(self.file)

    def bring_file_back(self):
        os.rmdir(self.file)
        os.rename(self.file + ".away", self.file)


def hold_header_lock(path, seconds):
    """Another process that holds the header lock, as a stopped request would."""
    code = ("import fcntl,os,sys,time\n"
            "fd=os.open(sys.argv[1],os.O_RDWR)\n"
            "fcntl.lockf(fd,fcntl.LOCK_EX,32,0)\n"
            "print('held',flush=True)\n"
            "time.sleep(float(sys.argv[2]))\n")
    holder = subprocess.Popen([sys.executable, "-c", code, path, str(seconds)],
                              stdout=subprocess.PIPE)
    assert holder.stdout.readline() == b"held\n"
    return holder


class SpoolTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quillant-spool-")
        self.folder = SpoolFolder(self.root)
        self.folder.visit("first")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def assert_sound(self, expected, killed=()):
        """Every answered visit once, a killed one at most once, nothing else; check clean."""
        tags = stored_tags(self.folder.file)
        counts = {}
        for tag in tags:
            counts[tag] = counts.get(tag, 0) + 1
        doubled = {tag: n for tag, n in counts.items() if n > 1}
        self.assertEqual(doubled, {})
        self.assertEqual(sorted(set(expected) - set(counts)), [])
        self.assertEqual(sorted(set(counts) - set(expected) - set(killed)), [])
        check = self.folder.admin("check", self.folder.file)
        self.assertEqual((check.returncode, check.stdout), (0, b""), check)

    def visits_under_a_held_lock(self, stop_holder_seconds):
        visitors, visits = 8, 10
        holder = hold_header_lock(self.folder.file, 5 if stop_holder_seconds == 0 else 0.5)
        if stop_holder_seconds:
            holder.send_signal(signal.SIGSTOP)
            threading.Timer(stop_holder_seconds, holder.send_signal, [signal.SIGCONT]).start()
        def visitor(number):
            for visit in range(visits):
                self.folder.visit("v%d-%d" % (number, visit))
        threads = [threading.Thread(target=visitor, args=(n,)) for n in range(visitors)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        holder.wait()
        self.folder.visit("next")
        expected = ["first", "next"] + ["v%d-%d" % (n, v) for n in range(visitors)
                                        for v in range(visits)]
        self.assert_sound(expected)
        spooled = self.folder.logged(SPOOLED)
        self.assertGreater(spooled, 0)
        # Each visit that met the lock logged it once and was spooled once.
        self.assertEqual(spooled, self.folder.logged(LOCK_ERROR))
        self.assertEqual(self.folder.logged(CANT_SPOOL), 0)
        self.assertEqual(self.folder.waiting(), [])

    def test_visits_meeting_a_held_header_lock_are_all_stored_once(self):
        self.visits_under_a_held_lock(0)

    def test_visits_meeting_a_stopped_holder_are_all_stored_once(self):
        self.visits_under_a_held_lock(10)

    def test_check_names_the_waiting_visits_and_drain_adds_them(self):
        self.folder.take_file_away()
        for tag in ("w1", "w2", "w3"):
            self.folder.visit(tag)
        self.folder.bring_file_back()
        check = self.folder.admin("check", self.folder.file)
        self.assertEqual(check.returncode, 0)
        self.assertIn(b"spooled_records: 3 visits wait in the spool, not yet in the file",
                      check.stdout)
        self.assertIn(b'"spooled":3}', self.folder.admin("check", "--json", self.folder.file).stdout)
        # The report counts them, marked as not yet in the file.
        report = self.folder.admin("report", "--json", self.folder.site)
        self.assertEqual(report.returncode, 0, report)
        figures = json.loads(report.stdout)
        self.assertEqual((figures["total"], figures["spooled"]), (4, 3), figures)
        page = os.path.join(self.root, "visits.html")
        self.assertEqual(self.folder.admin("report", "-o", page, self.folder.site).returncode, 0)
        with open(page, "rb") as written:
            self.assertIn(b'<span id="spooled-visits">3</span> wait in the spool', written.read())
        drain = self.folder.admin("drain", self.folder.file)
        self.assertEqual((drain.returncode, drain.stdout),
                         (0, b"3 spooled records added, 0 waiting\n"), drain)
        self.assert_sound(["first", "w1", "w2", "w3"])
        self.assertEqual(self.folder.admin("drain", self.folder.file).stdout,
                         b"0 spooled records added, 0 waiting\n")

    def test_the_report_counts_wide_visits_waiting_in_the_spool(self):
        wide = SpoolFolder(os.path.join(self.root, "wide"))
        wide.record = "wide"
        wide.visit("Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0")
        wide.take_file_away()
        for _ in range(2):
            wide.visit("Mozilla/5.0 (compatible; GPTBot/1.2; +https://openai.com/gptbot)")
        wide.bring_file_back()
        figures = json.loads(wide.admin("report", "--json", wide.site).stdout)
        self.assertEqual((figures["total"], figures["spooled"], figures["robots"]), (3, 2, 2),
                         figures)

    def test_spooling_and_draining_visits_killed_at_random_moments(self):
        rng = random.Random(int(os.environ.get("SPOOL_ROUNDS_SEED", "20270103")))
        expected, killed = ["first"], []
        claims_left = 0  # rounds whose kill left claims for the next drain to settle
        for round_number in range(int(os.environ.get("SPOOL_ROUNDS", "200"))):
            kind = round_number % 3
            self.folder.take_file_away()
            spooled = ["r%d-s%d" % (round_number, i) for i in range(rng.randint(1, 30))]
            for tag in spooled:
                self.folder.visit(tag)
            expected += spooled
            if kind == 0:  # a spooling visit
                victim = "r%d-killed-spooling" % round_number
                process = self.folder.start_visit(victim)
                time.sleep(rng.uniform(0, 0.004))
                process.kill()
                process.wait()
                killed.append(victim)
                self.folder.bring_file_back()
            else:
                self.folder.bring_file_back()
                if kind == 1:  # a visit draining the spool
                    victim = "r%d-killed-draining" % round_number
                    process = self.folder.start_visit(victim)
                    killed.append(victim)
                else:  # the operator's drain
                    process = subprocess.Popen(
                        [ADMIN, "drain", self.folder.file], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, env={"QUILLANT_SPOOL": self.folder.spool, "PATH": os.environ["PATH"]})
                time.sleep(rng.uniform(0, 0.006))
                process.kill()
                process.wait()
                claims_left += any(name.endswith(".claim") for name in self.folder.waiting())
            after = "r%d-after" % round_number
            self.folder.visit(after)
            expected.append(after)
            with self.subTest(round=round_number):
                self.assertEqual(self.folder.waiting(), [])
                self.assert_sound(expected, killed)
        self.assertEqual(self.folder.logged(CANT_SPOOL), 0)
        self.assertGreater(claims_left, 0, "no kill landed inside a drain")


class FullSpool(unittest.TestCase):
    """A spool on a small tmpfs of its own (root only)."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        self.root = tempfile.mkdtemp(prefix="quillant-spool-")
        spool = os.path.join(self.root, "spool")
        os.mkdir(spool)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", spool],
                                 capture_output=True)
        if mounted.returncode != 0:
            shutil.rmtree(self.root)
            self.skipTest("cannot mount a tmpfs here: %s" % mounted.stderr.decode())
        self.spool = spool
        self.folder = SpoolFolder(self.root, spool)
        self.folder.visit("first")

    def tearDown(self):
        subprocess.run(["umount", self.spool])
        shutil.rmtree(self.root, ignore_errors=True)

    def test_a_full_spool_logs_each_loss_stays_sound_and_takes_visits_again(self):
        self.folder.take_file_away()
        tags = ["full-%d" % i for i in range(60)]
        for tag in tags:
            self.folder.visit(tag)
        spooled, lost = self.folder.logged(SPOOLED), self.folder.logged(CANT_SPOOL)
        self.assertGreater(spooled, 0)
        self.assertGreater(lost, 0, "the spool filled up")
        self.assertEqual(spooled + lost, len(tags))
        # Nothing half written is left: only whole entries, no temporary names.
        self.assertEqual(len(self.folder.waiting()), spooled)
        self.assertEqual([name for name in os.listdir(self.spool) if name.endswith(".tmp")], [])
        for name in self.folder.waiting():
            self.assertEqual(os.path.getsize(os.path.join(self.spool, "quillant.waiting", name)),
                             RECORD_LENGTH)
        self.folder.bring_file_back()
        self.folder.visit("back")
        stored = stored_tags(self.folder.file)
        self.assertEqual(len(stored), 2 + spooled)
        self.assertEqual(len(set(stored)), len(stored))
        self.assertEqual(self.folder.waiting(), [])
        # With room again, the spool takes visits again.
        self.folder.take_file_away()
        self.folder.visit("again")
        self.assertEqual(self.folder.logged(SPOOLED), spooled + 1)
        self.folder.bring_file_back()
        self.folder.visit("last")
        self.assertEqual(stored_tags(self.folder.file)[-2:], ["again", "last"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
