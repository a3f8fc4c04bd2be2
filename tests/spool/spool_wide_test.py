"""Wide visits through the spool: a visit spooled under QUILLANT_RECORD=wide goes
into a wide file byte for byte as a visit stored directly would, and into a seed
file (the site moved back at a rotation meanwhile) with its seven fields byte for
byte.

Run with the system python3: python3 spool_wide_test.py QUILLANT QUILLANT_ADMIN
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None
ADMIN = None
WIDE_DATA_START, WIDE_RECORD_LENGTH = 353, 753
SEED_DATA_START, SEED_RECORD_LENGTH = 257, 219
STAMPS = 1 + 10 + 8  # the flag, DATE and TIME


class SpoolWide(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quillant-spool-wide-")
        self.site = os.path.join(self.root, "site")
        os.mkdir(self.site)
        self.spool = os.path.join(self.root, "spool")
        self.file = os.path.join(self.site, "quillant.DBF")
        os.symlink(PROGRAM, os.path.join(self.site, "quillant.exe"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def visit(self, setting):
        environment = {"REQUEST_METHOD": "GET", "QUERY_STRING": "", "REMOTE_ADDR": "192.0.2.10",
                       "HTTP_USER_AGENT": "Mozilla/5.0 " + "x" * 80,
                       "HTTP_REFERER": "https://ref.example/from?q=1",
                       "SCRIPT_NAME": "/quillant/quillant.exe", "QUILLANT_SPOOL": self.spool}
        if setting:
            environment["QUILLANT_RECORD"] = setting
        result = subprocess.run([os.path.join(self.site, "quillant.exe")], cwd=self.site,
                                env=environment, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result)

    def spooled_visit(self, setting):
        """A visit made while the file is out of reach (a folder in its place)."""
        os.rename(self.file, self.file + ".away")
        os.mkdir(self.file)
        self.visit(setting)
        os.rmdir(self.file)
        os.rename(self.file + ".away", self.file)
        waiting = os.path.join(self.spool, "quillant.waiting")
        self.assertEqual(len(os.listdir(waiting)), 1)

    def drain(self):
        result = subprocess.run([ADMIN, "drain", self.file], capture_output=True, timeout=60,
                                env={"QUILLANT_SPOOL": self.spool, "PATH": os.environ["PATH"]})
        self.assertEqual((result.returncode, result.stdout),
                         (0, b"1 spooled records added, 0 waiting\n"), result)

    def records(self, data_start, length):
        with open(self.file, "rb") as source:
            data = source.read()
        self.assertEqual(data[-2:], b"\x0d\x1a")
        body = data[data_start:-2]
        self.assertEqual(len(body) % length, 0)
        return [body[at:at + length] for at in range(0, len(body), length)]

    def test_a_wide_visit_drains_into_a_wide_file_as_it_was_made(self):
        self.visit("wide")
        self.spooled_visit("wide")
        # The report counts the waiting wide visit as it counts a seed one.
        report = subprocess.run([ADMIN, "report", "--json", self.site], capture_output=True,
                                timeout=60, env={"QUILLANT_SPOOL": self.spool})
        figures = json.loads(report.stdout)
        self.assertEqual((figures["total"], figures["spooled"]), (2, 1), figures)
        self.drain()
        direct, drained = self.records(WIDE_DATA_START, WIDE_RECORD_LENGTH)
        self.assertEqual(drained[STAMPS:], direct[STAMPS:])
        self.assertIn(b"https://ref.example/from ", drained)

    def test_a_wide_visit_drains_into_a_seed_file_as_its_seven_fields(self):
        self.visit(None)
        self.spooled_visit("wide")
        self.drain()
        direct, drained = self.records(SEED_DATA_START, SEED_RECORD_LENGTH)
        self.assertEqual(drained[STAMPS:], direct[STAMPS:])

    def test_a_seed_visit_drains_into_a_wide_file_with_the_three_blank(self):
        self.visit("wide")
        self.spooled_visit(None)
        self.drain()
        direct, drained = self.records(WIDE_DATA_START, WIDE_RECORD_LENGTH)
        self.assertEqual(drained[STAMPS:SEED_RECORD_LENGTH], direct[STAMPS:SEED_RECORD_LENGTH])
        self.assertEqual(drained[SEED_RECORD_LENGTH:], b" " * (WIDE_RECORD_LENGTH -
                                                               SEED_RECORD_LENGTH))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: spool_wide_test.py QUILLANT QUILLANT_ADMIN")
    PROGRAM, ADMIN = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
