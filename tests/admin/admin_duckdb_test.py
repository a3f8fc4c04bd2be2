"""quillant-admin's CSV and JSON Lines exports loaded into DuckDB (its Node
binding, from tests/admin/duckdb/node_modules, which the admin.duckdb.setup
test installs with npm ci): counts and every value as dbfread reads the file.

Run with the system python3: python3 admin_duckdb_test.py QUILLANT_ADMIN STORAGE_TOOL
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbfread

from visitor_files import FIELDS, run, visit, visitor_file, write

TOOL = None
LOADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "duckdb", "load_exports.mjs")

RECORDS = [
    visit(b"plain"),
    visit(b'say "hi", twice', b"*"),
    visit(b"line\r\nbreak"),
    visit(b"caf\xe9 \xfcber", address=b"2001:db8::1"),
    visit(b"", b"*", address=b"", browser=b""),
    visit(b"x" * 40, date=b"1998/01/01", time=b"23:59:59"),
    visit(b"=1+1", address=b"-", browser=b"@x"),  # loaded as stored through --raw-cells
]


class DuckDbLoad(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-duckdb-")
        self.path = os.path.join(self.folder, "quillant.DBF")
        write(self.path, visitor_file(RECORDS))

    def tearDown(self):
        shutil.rmtree(self.folder)

    def export(self, format_name):
        out = os.path.join(self.folder, "visits." + format_name)
        result = run([TOOL, "export", self.path, "--format", format_name, "--deleted", "include",
                      "--raw-cells", "-o", out])
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def test_both_formats_hold_what_dbfread_reads(self):
        loaded = subprocess.run(["node", LOADER, self.export("csv"), self.export("jsonl")],
                                capture_output=True, timeout=120)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        tables = json.loads(loaded.stdout)
        table = dbfread.DBF(self.path, encoding="latin-1")
        live = [[record[name] for name in FIELDS] for record in table]
        deleted = [[record[name] for name in FIELDS] for record in table.deleted]
        for name in ["csv", "jsonl"]:
            with self.subTest(format=name):
                rows = tables[name]
                if name == "csv":
                    # DuckDB reads an empty unquoted CSV field as NULL; JSON keeps "".
                    rows = [["" if value is None else value for value in row] for row in rows]
                self.assertEqual(len(rows), len(RECORDS))
                self.assertEqual([int(r[0]) for r in rows], list(range(1, len(RECORDS) + 1)))
                self.assertEqual([r[2:] for r in rows if r[1] is False], live)
                self.assertEqual([r[2:] for r in rows if r[1] is True], deleted)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
