"""The report's figures through --json against a count made here, record by
record, from the same visits the test wrote into visitor files itself.

    python3 report_figures_test.py REPORT_TOOL REPORT_PROGRAM
"""
import datetime
import ipaddress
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
TOOL = PROGRAM = None
MAKE_MMDB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_test_mmdb.pl")

# Browser texts with the platform a person's is counted under, or the robot's name
# (None: a robot without a browser text, never ranked by name).
BROWSERS = [
    ("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "Windows"),
    ("Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101", "Linux"),
    ("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit", "macOS"),
    ("Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)", "iOS"),
    ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36", "Android"),
    ("Mozilla/5.0 (X11; CrOS x86_64 15633.69.0) AppleWebKit", "ChromeOS"),
    ("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
     ("robot", "Googlebot")),
    ("curl/8.5.0", ("robot", "curl")),
    ("Wget/1.21", ("robot", "Wget")),
    ("python-requests/2.31.0", ("robot", "python-requests")),
    ("Go-http-client/1.1", ("robot", "Go-http-client")),
    ("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120",
     "Linux"),  # the headless name lies beyond the 40 characters stored
    ("", ("robot", None)),
]
ADDRESSES = ["10.0.0.%d" % n for n in range(1, 30)] + ["2001:db8::%x" % n for n in range(1, 6)]
HOSTS = ["", "", "a.example.net", "b.example.org", "dialup-7.example.com", "c.example.edu",
         "No Entry"]
USERS = ["", "", "", "guest", "alice", "bob", "<carol & \"dave\">", "No Entry"]
NOT_GIVEN = ("", "No Entry")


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


def generated_visits(seed, count, start=datetime.date(2024, 2, 20), spread=40, in_order=False):
    """in_order: as the programs append them, by date and time."""
    rng = random.Random(seed)
    visits = []
    for _ in range(count):
        day = start + datetime.timedelta(days=rng.randrange(spread))
        stamp = "%02d:%02d:%02d" % (rng.randrange(24), rng.randrange(60), rng.randrange(60))
        browser = rng.choice(BROWSERS)[0][:40]
        visits.append((rng.random() < 0.1, [day.strftime("%Y/%m/%d"), stamp, rng.choice(HOSTS),
                                            rng.choice(ADDRESSES), rng.choice(USERS), "",
                                            browser]))
    if in_order:
        visits.sort(key=lambda visit: (visit[1][0], visit[1][1]))
    return visits


def ranked(counter, limit=10, not_given=0):
    rows = sorted(counter.items(), key=lambda e: (-e[1], e[0]))
    shown = rows[:limit]
    return {"rows": [{"text": text, "visits": n, "bound": 0} for text, n in shown],
            "not_ranked": sum(n for _, n in rows[limit:]), "not_given": not_given}


def good_date(date):
    return good_shape(date, "00:00:00")


def good_shape(date, time):
    try:
        parsed = datetime.datetime.strptime(date, "%Y/%m/%d")
        datetime.datetime.strptime(time, "%H:%M:%S")
    except ValueError:
        return False
    return len(date) == 10 and len(time) == 8 and 1900 <= parsed.year <= 2099


def in_network(address, rules):
    try:
        parsed = ipaddress.ip_address(address)
    except ValueError:
        return False
    if isinstance(parsed, ipaddress.IPv6Address) and parsed.ipv4_mapped:
        parsed = parsed.ipv4_mapped
    return any(parsed in ipaddress.ip_network(rule, strict=False) for rule in rules)


def day_text(day):
    return day.strftime("%Y/%m/%d")


def parse_day(text):
    return datetime.datetime.strptime(text, "%Y/%m/%d").date()


def expected_figures(visits, days=0, first=None, last=None, exclude=(), countries=None,
                     files=1):
    """The figures counted here, independently of the report's code.
    first, last: the range asked for (YYYY/MM/DD); days: the last N days, ending on the
    newest visit's day (the visits in time order); countries: address -> (code, name)."""
    family = {text[:40]: kind for text, kind in BROWSERS}
    live = [values for deleted, values in visits if not deleted]
    newest = max((v[0] for v in live if good_shape(v[0], v[1])), default=None)
    if days and newest:
        first = day_text(max(parse_day(newest) - datetime.timedelta(days=days - 1),
                             datetime.date(1900, 1, 1)))
        last = newest
    # The period before, as long, feeds only the headline's change.
    earlier = None
    period_end = last or newest
    if first and period_end and period_end >= first:
        length = (parse_day(period_end) - parse_day(first)).days + 1
        if (parse_day(first) - datetime.date(1900, 1, 1)).days >= length:
            earlier = (day_text(parse_day(first) - datetime.timedelta(days=length)),
                       day_text(parse_day(first) - datetime.timedelta(days=1)))
    ranged = first is not None or last is not None
    kept = [v for v in live if not ranged or (good_date(v[0]) and (first or "") <= v[0] <=
                                                (last or "9999"))]
    counted = [v for v in kept if not in_network(v[3].split("\0")[0], exclude)]
    good = [v for v in counted if good_shape(v[0], v[1])]
    people = [v for v in good if not isinstance(family[v[6]], tuple)]
    robots = [v for v in good if isinstance(family[v[6]], tuple)]
    per_day, robots_per_day, visitors = Counter(), Counter(), defaultdict(set)
    hours, weekdays = [0] * 24, [0] * 7
    for date, time, host, address, user, _, browser in good:
        per_day[date] += 1
        hours[int(time[:2])] += 1
        weekdays[datetime.datetime.strptime(date, "%Y/%m/%d").weekday()] += 1
    for v in people:
        visitors[v[0]].add((v[3], v[6]))
    for v in robots:
        robots_per_day[v[0]] += 1
    before = []
    if earlier:
        before = [v for v in live if good_shape(v[0], v[1]) and earlier[0] <= v[0] <= earlier[1]
                  and not in_network(v[3].split("\0")[0], exclude)]
    dates = sorted(per_day)
    days_shown = []
    if dates:
        last_day = parse_day(dates[-1])
        day = parse_day(dates[0])
        # The whole of the last days, unless the first visit came within them.
        if days and before:
            day = parse_day(first)
        while day <= last_day:
            text = day_text(day)
            days_shown.append({"date": text, "visits": per_day[text],
                               "visitors": len(visitors[text]), "robots": robots_per_day[text]})
            day += datetime.timedelta(days=1)
    previous = None
    if earlier:
        seen = defaultdict(set)
        for v in before:
            if not isinstance(family[v[6]], tuple):
                seen[v[0]].add((v[3], v[6]))
        previous = {"from": earlier[0], "to": earlier[1], "visits": len(before),
                    "visitors": sum(len(s) for s in seen.values())}
    charted = len(people) + len(robots)

    def column(i):
        values = [v[i] for v in good]
        return ranked(Counter(t for t in values if t not in NOT_GIVEN),
                      not_given=sum(1 for t in values if t in NOT_GIVEN))

    robot_names = [family[v[6]][1] for v in robots]
    figures = {
        "total": len(counted), "deleted": len(visits) - len(live),
        "first_date": dates[0] if dates else None, "last_date": dates[-1] if dates else None,
        "per_day": days_shown, "per_hour": hours, "per_weekday": weekdays,
        "top_addresses": column(3), "top_hosts": column(2), "top_users": column(4),
        "top_platforms": ranked(Counter(family[v[6]] for v in people)),
        "skipped": len(counted) - len(good),
        "people": len(people), "robots": len(robots),
        "top_robots": ranked(Counter(n for n in robot_names if n), limit=128,
                             not_given=robot_names.count(None)),
        "countries": None,
        "range": {"from": first, "to": last, "left_out": len(live) - len(kept),
                  "days": days or None},
        "excluded": {"rules": list(exclude), "visits": len(kept) - len(counted)},
        "files": files,
        "headline": {"visits": charted,
                     "visitors": sum(len(s) for s in visitors.values()),
                     "people_share": ((len(people) * 1000 + charted // 2) // charted) / 10
                     if charted else None,
                     "previous": previous},
    }
    if countries is not None:
        found = Counter(countries[v[3]] for v in good if v[3] in countries)
        rows = sorted(found.items(), key=lambda e: (-e[1], e[0][0]))
        figures["countries"] = {
            "rows": [{"code": code, "name": name, "visits": n} for (code, name), n in rows],
            "not_found": len(good) - sum(found.values())}
    return figures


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

    def test_days_narrow_every_figure(self):
        visits = generated_visits(2, 800, in_order=True)
        path = self.write("quillant.DBF", visitor_file(visits))
        for days in (1, 7, 30, 60):
            with self.subTest(days=days):
                self.assert_figures(self.report([path], "--days", str(days)),
                                    expected_figures(visits, days))

    def test_several_files_count_as_one(self):
        parts = [generated_visits(seed, 400, start=datetime.date(2023, 12, 20 + seed))
                 for seed in (3, 4, 5)]
        paths = [self.write("quillant-2024010%d-000000.DBF" % i, visitor_file(part))
                 for i, part in enumerate(parts)]
        self.assert_figures(self.report(paths), expected_figures(sum(parts, []), files=3))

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
                          got["top_addresses"]["rows"]), (1, 1, [], 0, []))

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
            self.assertEqual([[r["text"], r["visits"]] for r in got[key]["rows"]],
                             [["abc", 4], [" abc", 1]], key)
        self.assertEqual(got["per_day"],
                         [{"date": "2024/03/01", "visits": 5, "visitors": 2, "robots": 0}])

    def test_texts_are_escaped_in_json(self):
        visits = [(False, ["2024/03/01", "10:00:00", "", "10.0.0.1", 'a"b\\c\xe9', "", ""])]
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        self.assertEqual(got["top_users"]["rows"], [{"text": 'a"b\\c\xe9', "visits": 1, "bound": 0}])

    def test_ranges_against_an_independent_count(self):
        visits = generated_visits(12, 1500, in_order=True)
        path = self.write("quillant.DBF", visitor_file(visits))
        for first, last, days in (("2024/03/01", "2024/03/10", 0), ("2024/03/20", None, 0),
                                  (None, "2024/02/25", 0), ("2024/03/05", "2024/03/05", 0),
                                  ("2025/01/01", None, 0)):
            with self.subTest(first=first, last=last, days=days):
                options = (["--from", first] if first else []) + (["--to", last] if last else [])
                options += ["--days", str(days)] if days else []
                self.assert_figures(self.report([path], *options),
                                    expected_figures(visits, days, first, last))

    def test_bad_ranges_exit_2_with_one_line(self):
        path = self.write("quillant.DBF", visitor_file(generated_visits(13, 10)))
        for options in (["--from", "2024/02/30"], ["--to", "tomorrow"],
                        ["--from", "2024/03/02", "--to", "2024/03/01"],
                        ["--days", "3", "--to", "2024/03/01"], ["--days", "7", "--from", "2024/03/01"]):
            with self.subTest(options=options):
                result = subprocess.run([TOOL, "--json", *options, path], capture_output=True)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_exclusions_against_an_independent_count(self):
        visits = generated_visits(14, 1500)
        visits.append((False, ["2024/03/01", "10:00:00", "", "::ffff:10.0.0.3", "", "", "curl/8.5.0"]))
        path = self.write("quillant.DBF", visitor_file(visits))
        for rules in (["10.0.0.3"], ["10.0.0.0/29", "2001:db8::/126"], ["2001:db8::/32"],
                      ["0.0.0.0/0"]):
            with self.subTest(rules=rules):
                got = self.report([path], "--exclude", ",".join(rules))
                self.assert_figures(got, expected_figures(visits, exclude=rules))

    def test_robots_and_not_given(self):
        """Each generated visit's browser decides: the figures of people and robots part."""
        visits = generated_visits(15, 2500)
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        expected = expected_figures(visits)
        self.assertEqual(got["people"] + got["robots"], got["total"] - got["skipped"])
        for key in ("people", "robots", "top_robots", "top_platforms", "top_hosts", "top_users"):
            self.assertEqual(got[key], expected[key], key)
        self.assertGreater(got["top_users"]["not_given"], 0)
        self.assertNotIn("No Entry", [r["text"] for r in got["top_hosts"]["rows"]])

    def test_a_heavy_hitter_arriving_late(self):
        """4,100 distinct addresses first, then one address 200 times: ranked first."""
        visits = [(False, ["2024/03/01", "10:00:00", "", "10.%d.%d.1" % (n // 250, n % 250), "",
                           "", "curl/8"]) for n in range(4100)]
        visits += [(False, ["2024/03/02", "10:00:00", "", "192.0.2.66", "", "", "curl/8"])] * 200
        got = self.report([self.write("quillant.DBF", visitor_file(visits))])
        first = got["top_addresses"]["rows"][0]
        self.assertEqual(first["text"], "192.0.2.66")
        self.assertLessEqual(first["visits"] - first["bound"], 200)
        self.assertGreaterEqual(first["visits"], 200)
        self.assertGreater(got["top_addresses"]["not_ranked"], 0)

    def test_countries_through_a_test_database(self):
        database = os.path.join(self.folder, "country.mmdb")
        # A name outside ASCII comes out as the UTF-8 the database holds, not read as Latin-1.
        networks = {"10.0.0.0/29": ("DE", "Germany"), "10.0.0.8/29": ("RE", "R\u00e9union"),
                    "2001:db8::/126": ("JP", "Japan")}
        subprocess.run(["perl", MAKE_MMDB, database] +
                       ["%s=%s=%s" % (net, code, name) for net, (code, name) in networks.items()],
                       check=True)
        lookup = {}
        for address in ADDRESSES:
            for net, country in networks.items():
                if ipaddress.ip_address(address) in ipaddress.ip_network(net):
                    lookup[address] = country
        visits = generated_visits(16, 2000)
        path = self.write("quillant.DBF", visitor_file(visits))
        got = self.report([path], "--geoip", database)
        self.assert_figures(got, expected_figures(visits, countries=lookup))
        self.assertIsNone(self.report([path])["countries"])


class HostFolders(unittest.TestCase):
    """QUILLANT_REPORT_FOLDERS: several hosts' site folders, each with its live file and an
    archive, read by the report page as one."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quillant-hosts-")
        self.own = os.path.join(self.root, "own")
        os.mkdir(self.own)
        self.program = os.path.join(self.own, "quillant-report.exe")
        shutil.copy(PROGRAM, self.program)
        # The program's own folder holds visits too: with the variable set it is not read.
        with open(os.path.join(self.own, "quillant.DBF"), "wb") as out:
            out.write(visitor_file(generated_visits(40, 50)))
        self.folders, self.visits = [], []
        for host in range(3):
            folder = os.path.join(self.root, "web%d" % (host + 1))
            os.mkdir(folder)
            archived = generated_visits(20 + host, 300, start=datetime.date(2024, 1, 10 + host))
            live = generated_visits(30 + host, 500, start=datetime.date(2024, 2, 20 + host))
            for name, part in (("quillant-20240201-000000.DBF", archived),
                               ("QUILLANT.DBF" if host == 1 else "quillant.DBF", live)):
                with open(os.path.join(folder, name), "wb") as out:
                    out.write(visitor_file(part))
            self.folders.append(folder)
            self.visits.append(archived + live)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def serve(self, folders, query="format=json"):
        result = subprocess.run([self.program], cwd=self.own, capture_output=True, check=True,
                                env={"REQUEST_METHOD": "GET", "QUERY_STRING": query,
                                     "QUILLANT_REPORT_FOLDERS": folders})
        header, _, body = result.stdout.decode("utf-8").partition("\n\n")
        return header, body

    def test_two_and_three_folders_count_as_one(self):
        for count, separator in ((2, ":"), (3, ":"), (3, "/:")):
            with self.subTest(folders=count, separator=separator):
                header, body = self.serve(separator.join(self.folders[:count]) +
                                          (separator if separator != ":" else ""))
                self.assertEqual(header, "Content-Type: application/json")
                self.assertEqual(json.loads(body),
                                 expected_figures(sum(self.visits[:count], []), files=2 * count))

    def test_a_folder_that_cannot_be_read_is_named(self):
        missing = os.path.join(self.root, "web9")
        cases = [(self.folders[0] + ":" + missing, missing + ": the folder cannot be read."),
                 (self.folders[0] + ":web2", "web2&quot; is not an absolute path."),
                 ("::", "QUILLANT_REPORT_FOLDERS names no folder.")]
        for folders, reason in cases:
            for query in ("", "format=json"):
                with self.subTest(folders=folders, query=query):
                    header, body = self.serve(folders, query)
                    self.assertTrue(header.startswith("Status: 500 Internal Server Error\n"),
                                    header)
                    shown = json.loads(body)["error"] if query else body
                    self.assertIn(reason if query == "" else reason.replace("&quot;", '"'), shown)
                    self.assertNotIn('"total"', body)


if __name__ == "__main__":
    TOOL, PROGRAM = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
