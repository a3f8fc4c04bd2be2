"""A wide visitor file, made by the pixel and the front program under
QUILLANT_RECORD=wide, read by dBase readers written elsewhere: dbfread,
python-dbf, GDAL (ogr2ogr to CSV) and LibreOffice (soffice --convert-to csv).
Each must see the ten fields by name with the values the programs stored. A
reader that is not installed is skipped with the reason.

Run with the system python3: python3 wide_interop_test.py QUILLANT DUNMERE
(the pixel is found beside the programs).
"""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

FIELDS = ["DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER", "PAGE", "REFERRER",
          "AGENT"]
AGENT = ("Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 "
         "(KHTML, like Gecko) Chrome/126.0.0.0 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
         "+http://www.google.com/bot.html)")
PROGRAMS = {}


class WideInterop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillant-wide-interop-")
        cls.path = os.path.join(cls.folder, "quillant.DBF")
        visits = [
            ("quillant-pixel.exe", {"QUERY_STRING": "p=%2Fabout.html&r=https%3A%2F%2F"
                                                    "search.example%2Fresults%3Fq%3Dme"}),
            ("quillant.exe", {"QUERY_STRING": "", "SCRIPT_NAME": "/quillant/quillant.exe",
                              "HTTP_REFERER": "https://site.example/blog/post.html?utm=1"}),
        ]
        for name, variables in visits:
            program = os.path.join(cls.folder, name)
            shutil.copy(PROGRAMS[name], program)
            environment = dict({"QUILLANT_RECORD": "wide", "REQUEST_METHOD": "GET",
                                "REMOTE_ADDR": "192.0.2.33", "HTTP_USER_AGENT": AGENT},
                               **variables)
            result = subprocess.run([program], cwd=cls.folder, env=environment,
                                    capture_output=True, timeout=60)
            assert result.returncode == 0, result
        table = dbfread.DBF(cls.path)
        stored = list(table)
        cls.dates = [(r["DATE"], r["TIME"]) for r in stored]
        cls.expected = [
            [d, t, "", "192.0.2.33", "", "", AGENT[:40], page, referrer, AGENT]
            for (d, t), page, referrer in zip(cls.dates,
                                              ["/about.html", "/quillant/quillant.exe"],
                                              ["https://search.example/results",
                                               "https://site.example/blog/post.html"])]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def assert_rows(self, names, rows):
        self.assertEqual([name.upper() for name in names], FIELDS)
        self.assertEqual([[value.rstrip(" ") for value in row] for row in rows], self.expected)

    def test_dbfread(self):
        table = dbfread.DBF(self.path)
        self.assertEqual(table.header.headerlen, 353)
        self.assertEqual(table.header.recordlen, 753)
        self.assertEqual([(f.name, f.type, f.length) for f in table.fields],
                         list(zip(FIELDS, "C" * 10, [10, 8, 40, 40, 40, 40, 40, 120, 160, 254])))
        self.assert_rows(table.field_names, [[r[n] for n in FIELDS] for r in table])

    def test_python_dbf(self):
        table = dbf.Table(self.path)
        table.open(dbf.READ_ONLY)
        try:
            names = list(table.field_names)
            rows = [[record[name] for name in names] for record in table]
        finally:
            table.close()
        self.assert_rows(names, rows)

    def csv_rows(self, text):
        rows = list(csv.reader(io.StringIO(text)))
        return rows[0], rows[1:]

    def test_gdal(self):
        if shutil.which("ogr2ogr") is None:
            self.skipTest("GDAL's ogr2ogr is not installed (Debian package gdal-bin)")
        info = subprocess.run(["ogrinfo", "-ro", "-so", "-al", self.path], capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(info.returncode, 0, info)
        self.assertIn("Feature Count: 2", info.stdout)
        self.assertIn("AGENT: String (254.0)", info.stdout)
        out = os.path.join(self.folder, "gdal.csv")
        result = subprocess.run(["ogr2ogr", "-f", "CSV", out, self.path], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result)
        with open(out, encoding="latin-1", newline="") as source:
            names, rows = self.csv_rows(source.read())
        self.assert_rows(names, rows)

    def test_libreoffice(self):
        soffice = shutil.which("soffice") or shutil.which("libreoffice")
        if soffice is None:
            self.skipTest("LibreOffice is not installed (Debian package libreoffice-calc-nogui)")
        out = os.path.join(self.folder, "office")
        profile = os.path.join(self.folder, "profile")
        result = subprocess.run(
            [soffice, "-env:UserInstallation=file://" + profile, "--headless", "--convert-to",
             "csv", "--outdir", out, self.path],
            capture_output=True, text=True, timeout=240, env=dict(os.environ, HOME=self.folder))
        self.assertEqual(result.returncode, 0, result)
        with open(os.path.join(out, "quillant.csv"), encoding="latin-1", newline="") as source:
            names, rows = self.csv_rows(source.read())
        # Calc heads each column with the field's name, type and width.
        self.assertEqual([name.split(",")[0] for name in names], FIELDS)
        self.assertEqual(names[9], "AGENT,C,254")
        # Calc reads a date-like text as a date: the stamps are compared apart.
        self.assertEqual([row[2:] for row in rows], [row[2:] for row in self.expected])
        self.assertEqual([row[1] for row in rows], [row[1] for row in self.expected])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: wide_interop_test.py QUILLANT DUNMERE")
    bin_folder = os.path.dirname(os.path.abspath(sys.argv[1]))
    PROGRAMS["quillant.exe"] = os.path.abspath(sys.argv[1])
    PROGRAMS["quillant-pixel.exe"] = os.path.join(bin_folder, "quillant-pixel")
    unittest.main(argv=[sys.argv[0]], verbosity=2)
