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

    def test_a_folder_is_its_live_file_and_archives(self):
        # Not an archive's name: left alone, as the report page leaves it.
        with open(os.path.join(self.folder.name, "quillant-old.DBF"), "wb") as out:
            out.write(visitor_file([visit(b"x", date=b"2020/01/01")]))
        from_folder = admin("--json", self.folder.name)
        from_files = admin("--json", self.archive, self.live)
        self.assertEqual(from_folder.returncode, 0, from_folder.stderr)
        self.assertEqual(json.loads(from_folder.stdout), json.loads(from_files.stdout))
        self.assertEqual(json.loads(from_folder.stdout)["files"], 2)
        both = json.loads(admin("--json", self.folder.name, self.live).stdout)
        self.assertEqual(both["total"], 5)

    def test_host_folders_count_as_one(self):
        # One site folder per web host, each with its live file and an archive.
        hosts, expected = [], {"total": 0, "deleted": 0, "hours": [0] * 24, "days": set()}
        for n in range(3):
            folder = os.path.join(self.folder.name, "web%d" % n)
            os.mkdir(folder)
            live = [visit(b"h%d-%d" % (n, i), flag=b"*" if i % 4 == 0 else b" ",
                          date=b"2024/03/%02d" % (1 + n + i % 3), time=b"%02d:00:00" % (i + n))
                    for i in range(5 + n)]
            archived = [visit(b"old%d" % n, date=b"2024/02/%02d" % (10 + n), time=b"23:00:00")]
            with open(os.path.join(folder, "quillant.DBF"), "wb") as out:
                out.write(visitor_file(live))
            with open(os.path.join(folder, "quillant-20240229-120000.DBF"), "wb") as out:
                out.write(visitor_file(archived))
            for flag, values in live + archived:
                if flag == b"*":
                    expected["deleted"] += 1
                    continue
                expected["total"] += 1
                expected["hours"][int(values[1][:2])] += 1
                expected["days"].add(values[0].decode())
            hosts.append(folder)
            if n == 0:
                continue
            with self.subTest(folders=n + 1):
                result = admin("--json", *hosts)
                self.assertEqual(result.returncode, 0, result.stderr)
                figures = json.loads(result.stdout)
                self.assertEqual((figures["total"], figures["deleted"], figures["files"]),
                                 (expected["total"], expected["deleted"], 2 * (n + 1)))
                self.assertEqual(figures["per_hour"], expected["hours"])
                self.assertEqual((figures["first_date"], figures["last_date"]),
                                 (min(expected["days"]), max(expected["days"])))
        missing = os.path.join(self.folder.name, "web9")
        result = admin("--json", hosts[0], missing)
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertIn(missing.encode(), result.stderr)

    def test_a_folder_without_visits_is_a_report_of_zero(self):
        with tempfile.TemporaryDirectory() as empty:
            result = admin("--json", empty)
            self.assertEqual(result.returncode, 0, result.stderr)
            figures = json.loads(result.stdout)
            self.assertEqual((figures["total"], figures["files"], figures["per_day"]), (0, 0, []))
            page = admin(empty)
            self.assertIn(b"Nothing has been recorded yet", page.stdout)

    def test_force_replaces_the_output_only_once_whole(self):
        page = os.path.join(self.folder.name, "report.html")
        with open(page, "wb") as out:
            out.write(b"last night's page")
        refused = admin("-o", page, self.live)
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"give --force to replace it", refused.stderr)
        failed = admin("-o", page, "--force", self.live, os.path.join(self.folder.name, "none.DBF"))
        self.assertEqual(failed.returncode, 2)
        with open(page, "rb") as kept:
            self.assertEqual(kept.read(), b"last night's page")
        self.assertEqual(admin("-o", page, "--force", "--json", self.folder.name).returncode, 0)
        with open(page, "rb") as written:
            self.assertEqual(json.loads(written.read())["total"], 3)
        self.assertEqual(sorted(os.listdir(self.folder.name)),
                         ["quillant-20240101-000000.DBF", "quillant.DBF", "report.html"])

    def test_export_force_replaces_the_output(self):
        out = os.path.join(self.folder.name, "visits.csv")
        with open(out, "wb") as old:
            old.write(b"old")
        export = lambda *a: subprocess.run([ADMIN, "export", *a], capture_output=True)
        refused = export("-o", out, self.live)
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"give --force to replace it", refused.stderr)
        self.assertEqual(export("-o", out, "--force", self.live).returncode, 0)
        with open(out, "rb") as written:
            self.assertTrue(written.read().startswith(b"record,deleted,"))

    def test_ranges_and_exclusions_on_the_command_line(self):
        figures = json.loads(admin("--json", "--from", "2024/03/05", self.folder.name).stdout)
        self.assertEqual((figures["total"], figures["range"]["left_out"]), (1, 2))
        figures = json.loads(admin("--json", "--exclude", "10.0.0.0/8", "--exclude", "::1",
                                   self.folder.name).stdout)
        self.assertEqual(figures["excluded"]["rules"], ["10.0.0.0/8", "::1"])
        for bad in (["--from", "2024/3/5"], ["--exclude", "owner"], ["--to", "2024/01/01",
                                                                      "--from", "2024/02/01"]):
            with self.subTest(bad=bad):
                result = admin("--json", *bad, self.folder.name)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_help_reads_in_words_and_ends_with_an_example(self):
        for command in ("check", "repair", "export", "rotate", "anonymise", "report"):
            with self.subTest(command=command):
                text = subprocess.run([ADMIN, command, "--help"], capture_output=True,
                                      text=True).stdout
                self.assertTrue(text.rstrip().splitlines()[-1].startswith(
                    "Example: quillant-admin " + command + " "), text)
                self.assertNotIn("ENUM", text)
                self.assertNotIn("->", text)
        text = subprocess.run([ADMIN, "export", "--help"], capture_output=True, text=True).stdout
        self.assertIn("csv (default) or jsonl", text)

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
