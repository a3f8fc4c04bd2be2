"""The report page against the JSON figures of the same files: every table
holds exactly the JSON's numbers and texts, every chart is an inline SVG with a
title, labelled axes and one bar per row of its table, and nothing on the page
is fetched from elsewhere. The same for the page quillant-report.exe serves.

    python3 report_page_test.py REPORT_TOOL REPORT_PROGRAM
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report_figures_test import generated_visits, visitor_file  # noqa: E402

TOOL = PROGRAM = None
CHARTS = ["per-day", "per-hour", "per-weekday", "top-addresses", "top-hosts", "top-users",
          "top-platforms", "top-robots"]
RANKED = {"top-addresses": "top_addresses", "top-hosts": "top_hosts", "top-users": "top_users",
          "top-platforms": "top_platforms", "top-robots": "top_robots"}
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]


class PageReader(html.parser.HTMLParser):
    """Collects each table's rows, each chart's bars and texts, and every outside reference."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.bars, self.svg_texts, self.references = {}, {}, {}, []
        self.table = self.svg = None
        self.row = self.cell = None

    def handle_starttag(self, tag, attributes):
        attributes = dict(attributes)
        for name in ("src", "href"):
            if name in attributes and not attributes[name].startswith(("/quillant/", "?")):
                self.references.append(attributes[name])
        if tag == "table":
            self.table = attributes["id"][len("table-"):]
            self.tables[self.table] = []
        elif tag == "svg":
            self.svg = attributes["id"][len("chart-"):]
            self.bars[self.svg], self.svg_texts[self.svg] = 0, []
        elif tag == "rect" and self.svg:
            self.bars[self.svg] += 1
        elif tag == "tr" and self.table:
            self.row = []
        elif tag == "td" and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.table = None
        elif tag == "svg":
            self.svg = None
        elif tag == "tr" and self.row:
            self.tables[self.table].append(self.row)
            self.row = None
        elif tag == "td" and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        elif self.svg:
            self.svg_texts[self.svg].append(data)


def read_page(text):
    reader = PageReader()
    reader.feed(text)
    reader.close()
    return reader


class ReportPage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-report-page-")
        self.visits = generated_visits(11, 1500)
        self.path = os.path.join(self.folder, "quillant.DBF")
        with open(self.path, "wb") as out:
            out.write(visitor_file(self.visits))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def figures(self, *options):
        result = subprocess.run([TOOL, "--json", *options, self.path], capture_output=True,
                                check=True)
        return json.loads(result.stdout)

    def assert_page_shows(self, page, figures):
        reader = read_page(page)
        self.assertEqual(reader.references, [], "the page fetches nothing from elsewhere")
        self.assertEqual(sorted(reader.tables), sorted(CHARTS))
        self.assertEqual(reader.tables["per-day"],
                         [[r["date"], str(r["visits"]), str(r["visitors"]), str(r["robots"])]
                          for r in figures["per_day"]])
        self.assertEqual(reader.tables["per-hour"],
                         [["%02d" % h, str(v)] for h, v in enumerate(figures["per_hour"])])
        self.assertEqual(reader.tables["per-weekday"],
                         [[w, str(v)] for w, v in zip(WEEKDAYS, figures["per_weekday"])])
        for chart, key in RANKED.items():
            rows = figures[key]["rows"]
            self.assertEqual(reader.tables[chart],
                             [[str(i + 1), r["text"], str(r["visits"])] for i, r in enumerate(rows)],
                             chart)
            self.assertIn('id="not-given-%s">not given: %d<' % (chart, figures[key]["not_given"]),
                          page)
        for chart in CHARTS:
            rows = len(reader.tables[chart])
            legend = 1 if chart == "per-day" and rows else 0
            self.assertEqual(reader.bars[chart], rows + legend, chart)
            texts = reader.svg_texts[chart]
            self.assertTrue(texts and any(t.strip() for t in texts), chart)
        self.assertIn('<strong id="total">%d</strong>' % figures["total"], page)
        self.assertIn('<span id="deleted">%d</span>' % figures["deleted"], page)
        self.assertIn('<span id="skipped">%d</span>' % figures["skipped"], page)
        self.assertIn('<span id="people">%d</span>' % figures["people"], page)
        self.assertIn('<span id="robots">%d</span>' % figures["robots"], page)
        self.assertIn('id="countries-note"', page, "without a database the section says how")

    def test_command_line_page_shows_the_json_figures(self):
        for options in ([], ["--days", "9"]):
            with self.subTest(options=options):
                page = subprocess.run([TOOL, *options, self.path], capture_output=True,
                                      check=True).stdout.decode("utf-8")
                self.assert_page_shows(page, self.figures(*options))
                self.assertTrue(page.startswith("<!DOCTYPE html>"))
                self.assertTrue(page.endswith("</html>\n"))

    def test_served_page_shows_the_json_figures(self):
        program = os.path.join(self.folder, "quillant-report.exe")
        shutil.copy(PROGRAM, program)
        for query, options in (("", []), ("days=12", ["--days", "12"])):
            with self.subTest(query=query):
                result = subprocess.run([program], cwd=self.folder, capture_output=True,
                                        check=True, env={"REQUEST_METHOD": "GET",
                                                         "QUERY_STRING": query})
                header, _, page = result.stdout.decode("utf-8").partition("\n\n")
                self.assertEqual(header, "Content-type: text/html; charset=utf-8")
                self.assert_page_shows(page, self.figures(*options))
                self.assertIn('href="/quillant/dunmere.exe?"', page)


if __name__ == "__main__":
    TOOL, PROGRAM = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
