"""The report's figures through --json against a count made here, record by
record, from the same visits the test wrote into visitor files itself.

    python3 report_figures_test.py REPORT_TOOL REPORT_PROGRAM
"""
import datetime
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from collections import Counter, defaultdict

FIELDS = [("DATE", 10), ("TIME", 8), ("HOST", 40), ("ADDRESS", 40), ("USER", 40),
          ("IDENT", 40), ("BROWSER", 40)]
HEADER_LENGTH = 32 + 32 * len(FIELDS) + 1
RECORD_LENGTH = 1 + sum(width for _, width in FIELDS)
TOOL = None

# Browser texts with the platform each one must be counted under.
BROWSERS = [
    ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "Windows"),
    ("Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101", "Linux"),
    ("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit", "macOS"),
    ("Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)", "iOS"),
    ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", "Android"),
    ("Mozilla/5.0 (X11; CrOS x86_64 15633.69.0) AppleWebKit", "ChromeOS"),
    ("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Crawler"),
    ("curl/8.5.0", "Other"),
    ("Wget/1.21", "Other"),
    ("", None),
]
ADDRESSES = ["10.0.0.%d" % n for n in range(1, 30)] + ["2001:db8::%x" % n for n in range(1, 6)]
HOSTS = ["", "", "a.example.net", "b.example.org", "dialup-7.example.com", "c.example.edu"]
USERS = ["", "", "", "guest", "alice", "bob", "<carol & \"dave\">"]


def fitted(text, width):
    data = text.encode("latin-1")[:width]
    return data + b" " * (width - len(data))


def visitor_file(records, count=None):
    """records: (deleted, [seven texts]); count: the header's count, if not len(records)."""
    head = struct.pack("<BBBBIHH20x", 3, 126, 12, 24,
                       len(records) if count is None else count, HEADER_LENGTH, RECORD_LENGTH)
    head += b"".join(name.encode().ljust(11, b"\0") + b"C\0\0\0\0" + struct.pack("<H", width) +
                     b"\0" * 14 for name, width in FIELDS) + b"\r"
    body = b"".join((b"*" if deleted else b" ") +
                    b"".join(fitted(v, w) for v, (_, w) in zip(values, FIELDS))
                    for deleted, values in records)
    return head + body + b"\r\x1a"


def generated_visits(seed, count, start=datetime.date(2024, 2, 20), spread=40):
    rng = random.Random(seed)
    visits = []
    for _ in range(count):
        day = start + datetime.timedelta(days=rng.randrange(spread))
        stamp = "%02d:%02d:%02d" % (rng.randrange(24), rng.randrange(60), rng.randrange(60))
        browser = rng.choice(BROWSERS)[0][:40]
        visits.append((rng.random() < 0.1, [day.strftime("%Y/%m/%d"), stamp, rng.choice(HOSTS),
                                            rng.choice(ADDRESSES), rng.choice(USERS), "",
                                            browser]))
    return visits


def ranked(counter, limit=10):
    return [[text, n] for text, n in sorted(counter.items(), key=lambda e: (-e[1], e[0]))][:limit]


def good_shape(date, time):
    try:
        parsed = datetime.datetime.strptime(date, "%Y/%m/%d")
        datetime.datetime.strptime(time, "%H:%M:%S")
    except ValueError:
        return False
    return len(date) == 10 and len(time) == 8 and 1900 <= parsed.year <= 2099


def expected_figures(visits, days=0):
    """The figures counted here, independently of the report's code."""
    family = {text[:40]: name for text, name in BROWSERS}
    live = [values for deleted, values in visits if not deleted]
    good = [v for v in live if good_shape(v[0], v[1])]
    per_day, visitors = Counter(), defaultdict(set)
    hours, weekdays = [0] * 24, [0] * 7
    for date, time, host, address, user, _, browser in good:
        per_day[date] += 1
        visitors[date].add((address, browser))
        hours[int(time[:2])] += 1
        weekdays[datetime.datetime.strptime(date, "%Y/%m/%d").weekday()] += 1
    dates = sorted(per_day)
    days_shown = []
    if dates:
        last = datetime.datetime.strptime(dates[-1], "%Y/%m/%d").date()
        first = datetime.datetime.strptime(dates[0], "%Y/%m/%d").date()
        if days:
            first = last - datetime.timedelta(days=days - 1)
        while first <= last:
            text = first.strftime("%Y/%m/%d")
            days_shown.append([text, per_day[text], len(visitors[text])])
            first += datetime.timedelta(days=1)
    column = lambda i: Counter(v[i] for v in good if v[i])
    return {
        "total": len(live), "deleted": len(visits) - len(live),
        "first_date": dates[0] if dates else None, "last_date": dates[-1] if dates else None,
        "per_day": days_shown, "per_hour": hours, "per_weekday": weekdays,
        "top_addresses": ranked(column(3)), "top_hosts": ranked(column(2)),
        "top_users": ranked(column(4)),
        "top_platforms": ranked(Counter(family[v[6]] for v in good if v[6])),
        "skipped": len(live) - len(good),
    }


class ReportFigures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-report-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def report(self, paths, *options):
        result = subprocess.run([TOOL, "--json", *options, *paths], capture_output=True)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return json.loads(result.stdout)

    def assert_figures(self, got, expected):
        self.assertEqual(list(got), list(expected), "keys and their order")
        for key in expected:
            self.assertEqual(got[key], expected[key], key)

    def test_generated_file_matches_an_independent_count(self):
        visits = generated_visits(1, 3000)
        path = self.write("quillant.DBF", visitor_file(visits))
        self.assert_figures(self.report([path]), expected_figures(visits))

    def test_days_narrows_the_per_day_figures_only(self):
        visits = generated_visits(2, 800)
        path = self.write("quillant.DBF", visitor_file(visits))
        for days in (1, 7, 60):
            with self.subTest(days=days):
                self.assert_figures(self.report([path], "--days", str(days)),
                                    expected_figures(visits, days))

    def test_several_files_count_as_one(self):
        parts = [generated_visits(seed, 400, start=datetime.date(2023, 12, 20 + seed))
                 for seed in (3, 4, 5)]
        paths = [self.write("quillant-2024010%d-000000.DBF" % i, visitor_file(part))
                 for i, part in enumerate(parts)]
        self.assert_figures(self.report(paths), expected_figures(sum(parts, [])))

    def test_edge_files(self):
        same_day = [(False, ["2024/03/01", "10:00:00", "", "10.0.0.1", "", "", "curl/8.5.0"])] * 5
        cases = {
            "empty": [],
            "all deleted": [(True, v) for _, v in generated_visits(6, 50)],
            "one visitor five times": same_day,
            "wrong shapes": [
                (False, ["2024/02/30", "10:00:00", "", "10.0.0.1", "", "", ""]),
                (False, ["2024-03-01", "10:00:00", "", "10.0.0.1", "", "", ""]),
                (False, ["", "", "", "10.0.0.2", "", "", ""]),
                (False, ["2024/03/01", "24:00:00", "", "10.0.0.3", "", "", ""]),
                (False, ["2024/03/01", "9:00:00", "", "10.0.0.3", "", "", ""]),
                (False, ["1899/12/31", "10:00:00", "", "10.0.0.3", "", "", ""]),
                (False, ["2024/03/01", "23:59:59", "h", "10.0.0.4", "u", "", "Wget/1.21"]),
                (True, ["garbage", "", "", "", "", "", ""]),
            ],
        }
        for name, visits in cases.items():
            with self.subTest(name):
                path = self.write("quillant.DBF", visitor_file(visits))
                self.assert_figures(self.report([path]), expected_figures(visits))

    def test_wrong_shapes_are_counted_and_charted_nowhere(self):
        visits = [(False, ["2024/13/01", "10:00:00", "h", "10.0.0.1", "u", "", "curl/1"])]
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        self.assertEqual((got["total"], got["skipped"], got["per_day"], sum(got["per_hour"]),
                          got["top_addresses"]), (1, 1, [], 0, []))

    def test_unusable_files_give_a_message_and_no_output(self):
        good = self.write("good.DBF", visitor_file(generated_visits(7, 20)))
        not_dbf = self.write("not.DBF", b"<html>this is no visitor file</html>" * 10)
        short = self.write("short.DBF", visitor_file(generated_visits(8, 20), count=25))
        other_fields = visitor_file([]).replace(b"BROWSER", b"AGENT\0\0")
        cases = {
            "missing": (os.path.join(self.folder, "none.DBF"), "cannot be opened"),
            "not a dBase file": (not_dbf, "not a visitor file"),
            "other fields": (self.write("other.DBF", other_fields), "not a visitor file"),
            "fewer records than counted": (short, "damaged (its header counts 25 records, the file holds 20)"),
        }
        for name, (path, message) in cases.items():
            for arguments in ([path], [good, path], [path, good]):
                with self.subTest(name, arguments=len(arguments)):
                    result = subprocess.run([TOOL, "--json", *arguments], capture_output=True)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(path + ": " + message, result.stderr.decode())

    def test_a_nul_ends_a_stored_text(self):
        # The pages show a value up to its first NUL: so does every figure.
        texts = ["abc", "abc\0xyz", "abc\0", " abc", "abc \0 q"]
        visits = [(False, ["2024/03/01", "10:00:00", t, t, t, "", t]) for t in texts]
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        for key in ("top_addresses", "top_hosts", "top_users"):
            self.assertEqual(got[key], [["abc", 4], [" abc", 1]], key)
        self.assertEqual(got["per_day"], [["2024/03/01", 5, 2]])

    def test_texts_are_escaped_in_json(self):
        visits = [(False, ["2024/03/01", "10:00:00", "", "10.0.0.1", 'a"b\\c\xe9', "", ""])]
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        self.assertEqual(got["top_users"], [['a"b\\c\xe9', 1]])


if __name__ == "__main__":
    TOOL = sys.argv[1]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
