#!/usr/bin/env python3
"""quillant-admin report: the figures of the files given, to standard output
or to a new file, and a one-line error with nothing written for a bad file.

    python3 admin_report_test.py QUILLANT_ADMIN STORAGE_TOOL
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from visitor_files import visitor_file, visit

ADMIN = None


def admin(*arguments):
    return subprocess.run([ADMIN, "report", *arguments], capture_output=True)


class AdminReport(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.live = os.path.join(self.folder.name, "quillant.DBF")
        self.archive = os.path.join(self.folder.name, "quillant-20240101-000000.DBF")
        with open(self.live, "wb") as out:
            out.write(visitor_file([visit(b"a", date=b"2024/03/04", time=b"10:00:00"),
                                    visit(b"b", flag=b"*", date=b"2024/03/04"),
                                    visit(b"c", date=b"2024/03/05", time=b"23:59:59")]))
        with open(self.archive, "wb") as out:
            out.write(visitor_file([visit(b"d", date=b"2023/12/31", time=b"00:00:00")]))

    def tearDown(self):
        self.folder.cleanup()

    def test_figures_of_several_files(self):
        result = admin("--json", self.live, self.archive)
        self.assertEqual(result.returncode, 0, result.stderr)
        figures = json.loads(result.stdout)
        self.assertEqual((figures["total"], figures["deleted"]), (3, 1))
        self.assertEqual((figures["first_date"], figures["last_date"]), ("2023/12/31", "2024/03/05"))
        self.assertEqual(sum(figures["per_hour"]), 3)

    def test_page_to_a_new_file_only(self):
        page = os.path.join(self.folder.name, "report.html")
        self.assertEqual(admin("-o", page, self.live).returncode, 0)
        with open(page, "rb") as written:
            self.assertIn(b"<svg", written.read())
        again = admin("-o", page, self.live)
        self.assertEqual(again.returncode, 2)
        self.assertTrue(again.stderr.startswith(b"quillant-admin: " + page.encode() + b": "))

    def test_bad_file_writes_nothing(self):
        page = os.path.join(self.folder.name, "never.html")
        with open(os.path.join(self.folder.name, "junk.DBF"), "wb") as out:
            out.write(os.urandom(700))
        for bad in ("missing.DBF", "junk.DBF"):
            with self.subTest(bad=bad):
                result = admin("-o", page, self.live, os.path.join(self.folder.name, bad))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                self.assertIn(bad.encode(), result.stderr)
                self.assertFalse(os.path.exists(page))
                self.assertEqual(admin(self.live, os.path.join(self.folder.name, bad)).stdout, b"")


if __name__ == "__main__":
    ADMIN = sys.argv[1]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
