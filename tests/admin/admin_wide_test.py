"""quillant-admin on wide visitor files: check and repair, the export's columns,
anonymise's rule for PAGE, REFERRER and AGENT, rotate --record, and one report
over a folder that holds a seed archive beside a wide live file.

Run with the system python3: python3 admin_wide_test.py QUILLANT_ADMIN STORAGE_TOOL
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from visitor_files import (DATA_START, END_MARKER, RECORD_LENGTH, WIDE_DATA_START,
                           WIDE_RECORD_LENGTH, read, run, visit, visitor_file, wide_visit, write)

TOOL = None
PIXEL = None

AGENT = b"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) " \
        b"Chrome/126.0.0.0 Safari/537.36 Edg/126.0.0.0"
WIDE_RECORDS = [
    wide_visit(b"one.example", page=b"/a.html", referrer=b"https://search.example/results",
               agent=AGENT, address=b"192.0.2.17", date=b"1997/03/03"),
    wide_visit(b"two.example", page=b"/b.html", referrer=b"", agent=b"curl/8.5.0",
               address=b"198.51.100.9", date=b"1997/03/04"),
    wide_visit(b"three.example", page=b"/c.html", referrer=b"http://old.example:8080/x/y",
               agent=b"GPTBot/1.0", address=b"203.0.113.5", date=b"2030/01/01"),
]


def record_at(data, number, wide=True):
    start = (WIDE_DATA_START if wide else DATA_START) + \
        (number - 1) * (WIDE_RECORD_LENGTH if wide else RECORD_LENGTH)
    return data[start:start + (WIDE_RECORD_LENGTH if wide else RECORD_LENGTH)]


class WideAdmin(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-wide-admin-")
        self.path = os.path.join(self.folder, "quillant.DBF")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def admin(self, *arguments, environment=None):
        return run([TOOL] + list(arguments),
                   env=dict({"PATH": os.environ["PATH"]}, **(environment or {})))

    def pixel_visit(self, query, **variables):
        program = os.path.join(self.folder, "quillant-pixel.exe")
        if not os.path.exists(program):
            shutil.copy(PIXEL, program)
        environment = dict({"QUILLANT_RECORD": "wide", "REQUEST_METHOD": "GET",
                            "QUERY_STRING": query, "REMOTE_ADDR": "192.0.2.80"}, **variables)
        result = subprocess.run([program], cwd=self.folder, env=environment, capture_output=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result)

    def test_check_finds_a_wide_file_sound_and_repair_mends_a_damaged_one(self):
        self.pixel_visit("p=%2Fabout.html", HTTP_USER_AGENT="tester")
        write(self.path, read(self.path))
        check = self.admin("check", self.path)
        self.assertEqual((check.returncode, check.stdout, check.stderr), (0, b"", b""))
        whole = visitor_file(WIDE_RECORDS, wide=True)
        write(self.path, whole)
        self.assertEqual((self.admin("check", self.path).returncode,
                          self.admin("check", self.path).stdout), (0, b""))

        # A count past the records and a last record cut short, as a crash may leave them.
        damaged = bytearray(whole[:-len(END_MARKER) - 300])
        damaged[4] = 9
        write(self.path, bytes(damaged))
        check = self.admin("check", self.path)
        self.assertEqual(check.returncode, 1, check)
        self.assertNotEqual(check.stdout, b"")
        repair = self.admin("repair", self.path)
        self.assertEqual(repair.returncode, 0, repair)
        mended = read(self.path)
        self.assertEqual(read(self.path + ".bak"), bytes(damaged))
        self.assertEqual(mended[4:8], (2).to_bytes(4, "little"))
        self.assertEqual(mended[:4] + mended[8:WIDE_DATA_START],
                         whole[:4] + whole[8:WIDE_DATA_START])
        self.assertEqual(mended[WIDE_DATA_START:WIDE_DATA_START + 2 * WIDE_RECORD_LENGTH],
                         whole[WIDE_DATA_START:WIDE_DATA_START + 2 * WIDE_RECORD_LENGTH])
        check = self.admin("check", self.path)
        self.assertEqual((check.returncode, check.stdout), (0, b""), check)

    def test_export_adds_the_three_columns_for_a_wide_file_only(self):
        write(self.path, visitor_file(WIDE_RECORDS[:2], wide=True))
        csv = self.admin("export", self.path)
        self.assertEqual(csv.returncode, 0, csv)
        lines = csv.stdout.split(b"\r\n") if b"\r\n" in csv.stdout else csv.stdout.split(b"\n")
        self.assertEqual(lines[0], b"record,deleted,DATE,TIME,HOST,ADDRESS,USER,IDENT,BROWSER,"
                                   b"PAGE,REFERRER,AGENT")
        # The browser text holds a comma: quoted.
        self.assertEqual(lines[1], b'1,false,1997/03/03,08:05:03,one.example,192.0.2.17,,,'
                                   b'Mozilla/4.0,/a.html,https://search.example/results,"' +
                         AGENT + b'"')
        self.assertEqual(lines[2], b"2,false,1997/03/04,08:05:03,two.example,198.51.100.9,,,"
                                   b"Mozilla/4.0,/b.html,,curl/8.5.0")
        jsonl = self.admin("export", "--format", "jsonl", self.path)
        self.assertEqual(jsonl.returncode, 0, jsonl)
        rows = [json.loads(line) for line in jsonl.stdout.splitlines()]
        self.assertEqual(list(rows[0].keys()),
                         ["record", "deleted", "DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT",
                          "BROWSER", "PAGE", "REFERRER", "AGENT"])
        self.assertEqual((rows[0]["PAGE"], rows[0]["REFERRER"], rows[0]["AGENT"]),
                         ("/a.html", "https://search.example/results", AGENT.decode()))
        self.assertEqual(rows[1]["REFERRER"], "")

        write(self.path, visitor_file([visit(b"seed.example")]))
        seed = self.admin("export", self.path).stdout.splitlines()
        self.assertEqual(seed[0], b"record,deleted,DATE,TIME,HOST,ADDRESS,USER,IDENT,BROWSER")
        seed_rows = self.admin("export", "--format", "jsonl", self.path).stdout.splitlines()
        self.assertNotIn("PAGE", json.loads(seed_rows[0]))

    def test_anonymise_cuts_the_referrer_to_its_origin_and_keeps_page_and_agent(self):
        original = visitor_file(WIDE_RECORDS, wide=True)
        write(self.path, original)
        result = self.admin("anonymise", self.path, "--before", "2000/01/01", "--no-backup")
        self.assertEqual(result.returncode, 0, result)
        after = read(self.path)
        self.assertEqual(len(after), len(original))
        self.assertEqual(after[:WIDE_DATA_START], original[:WIDE_DATA_START])
        expected = [
            wide_visit(b"", page=b"/a.html", referrer=b"https://search.example", agent=AGENT,
                       address=b"192.0.2.0", date=b"1997/03/03"),
            wide_visit(b"", page=b"/b.html", referrer=b"", agent=b"curl/8.5.0",
                       address=b"198.51.100.0", date=b"1997/03/04"),
        ]
        for number, (flag, values) in enumerate(expected, 1):
            self.assertEqual(record_at(after, number),
                             record_at(visitor_file([(flag, values)], wide=True), 1), number)
        # Dated after --before: left as it was, its path included.
        self.assertEqual(record_at(after, 3), record_at(original, 3))
        check = self.admin("check", self.path)
        self.assertEqual((check.returncode, check.stdout), (0, b""), check)

    def test_rotate_makes_the_next_live_file_of_the_layout_asked_for(self):
        write(self.path, visitor_file([visit(b"seed.example")]))
        empty_seed = visitor_file([])
        empty_wide = visitor_file([], wide=True)
        for arguments, environment, expected in (
                (["--record", "wide"], {}, empty_wide),
                (["--record", "seed"], {"QUILLANT_RECORD": "wide"}, empty_seed),
                ([], {"QUILLANT_RECORD": "wide"}, empty_wide)):
            before = read(self.path)
            result = self.admin("rotate", *arguments, self.folder, environment=environment)
            self.assertEqual(result.returncode, 0, result)
            archive = result.stdout.decode().strip()
            self.assertEqual(read(archive), before, arguments)
            live = read(self.path)
            self.assertEqual(len(live), len(expected), arguments)
            self.assertEqual(live[:1] + live[4:], expected[:1] + expected[4:], arguments)
            os.remove(archive)
        # Without --record or the setting, the next visit makes the file.
        result = self.admin("rotate", self.folder)
        self.assertEqual(result.returncode, 0, result)
        self.assertFalse(os.path.exists(self.path))
        bad = self.admin("rotate", "--record", "narrow", self.folder)
        self.assertEqual(bad.returncode, 2, bad)
        self.assertFalse(os.path.exists(self.path))

    def test_one_report_over_a_seed_archive_and_a_wide_live_file(self):
        write(os.path.join(self.folder, "quillant-19970301-000000.DBF"),
              visitor_file([visit(b"a.example", date=b"1997/02/27"),
                            visit(b"b.example", date=b"1997/02/28", flag=b"*"),
                            visit(b"c.example", date=b"1997/02/28")]))
        write(self.path, visitor_file(WIDE_RECORDS, wide=True))
        result = self.admin("report", "--json", self.folder)
        self.assertEqual(result.returncode, 0, result)
        figures = json.loads(result.stdout)
        self.assertEqual((figures["total"], figures["deleted"]), (5, 1), figures)
        self.assertEqual((figures["first_date"], figures["last_date"]),
                         ("1997/02/27", "2030/01/01"))
        self.assertEqual(figures["files"], 2)
        days = {row["date"]: row["visits"] for row in figures["per_day"] if row["visits"]}
        self.assertEqual(days, {"1997/02/27": 1, "1997/02/28": 1, "1997/03/03": 1,
                                "1997/03/04": 1, "2030/01/01": 1})


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: admin_wide_test.py QUILLANT_ADMIN STORAGE_TOOL")
    TOOL = os.path.abspath(sys.argv[1])
    PIXEL = os.path.join(os.path.dirname(TOOL), "quillant-pixel")
    unittest.main(argv=[sys.argv[0]], verbosity=2)
