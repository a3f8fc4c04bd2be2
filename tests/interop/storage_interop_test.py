"""The visitor file against dBase readers and writers written elsewhere.

Files the engine writes (visits, edits, deleted records) must read back in
dbfread and python-dbf with the same values, count and deleted flags; a file
python-dbf writes must open and read in the engine; and appenders killed at
random moments must leave a file both still read in full.

Run with the system python3: python3 storage_interop_test.py QUILLANT DUNMERE
(the storage tool is found beside the programs).
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbf
import dbfread

FIELDS = ["DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER"]
WIDTHS = [10, 8, 40, 40, 40, 40, 40]
DATA_START = 257
RECORD_LENGTH = 219
TOOL = None


def tool(*arguments, check=True):
    arguments = [a if isinstance(a, (str, bytes)) else str(a) for a in arguments]
    result = subprocess.run([TOOL] + arguments, capture_output=True)
    if check and result.returncode != 0:
        raise AssertionError("storage_tool %s failed: %r" % (arguments[0], result.stderr))
    return result


def engine_records(path):
    """(count, [(deleted, [seven values as bytes])]) as the engine reads them."""
    lines = tool("dump", path).stdout.split(b"\n")
    count = int(lines[0])
    records = []
    for line in lines[1:1 + count]:
        parts = line.split(b"\t")
        records.append((parts[0] == b"*", parts[1:]))
    return count, records


def dbfread_records(path):
    table = dbfread.DBF(path, raw=True)
    live = [[record[name].rstrip(b" ") for name in FIELDS] for record in table]
    deleted = [[record[name].rstrip(b" ") for name in FIELDS] for record in table.deleted]
    return table.header.numrecords, live, deleted


def python_dbf_records(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        return [(dbf.is_deleted(record),
                 [record[name.lower()].rstrip(" ").encode("ascii") for name in FIELDS])
                for record in table]
    finally:
        table.close()


class StorageInterop(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-interop-")
        self.path = os.path.join(self.folder, "QUILLANT.DBF")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def assert_length_follows_count(self, count):
        with open(self.path, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), DATA_START + RECORD_LENGTH * count + 2)
        self.assertEqual(data[-2:], b"\x0d\x1a")
        self.assertEqual(int.from_bytes(data[4:8], "little"), count)

    def test_engine_file_reads_back_alike_in_both_libraries(self):
        visits = [
            ["host-1.example", "10.0.0.1", "", "", "Mozilla/5.0 (X11; Linux x86_64)"],
            ["host-2", "10.0.0.2", "someone", "ident", "curl/8.0"],
            ["Jos\xe9 caf\xc3\xa9", "10.0.0.3", "inner  spaces", "", "a|b{c}~d"],
            ["h" * 60, "10.0.0.4", "", "", ""],
            ["host-5", "10.0.0.5", "", "", "Lynx"],
        ]
        for visit in visits:
            tool("append", self.path, *[v.encode("latin-1") for v in visit])
        tool("modify", self.path, 2, "edited-host", "10.9.9.9", "editor", "", "Edited/1.0")
        tool("toggle", self.path, 3)
        tool("toggle", self.path, 5)
        tool("toggle", self.path, 5)  # deleted, then live again
        tool("toggle", self.path, 1)

        count, records = engine_records(self.path)
        self.assertEqual(count, 5)
        self.assertEqual([d for d, _ in records], [True, False, True, False, False])
        self.assertEqual(records[1][1][2:], [b"edited-host", b"10.9.9.9", b"editor", b"",
                                             b"Edited/1.0"])
        self.assertEqual(records[2][1][2], b"Jos caf")
        self.assertEqual(records[2][1][6], b"ab{cd")
        self.assertEqual(records[3][1][2], b"h" * 40)
        self.assertEqual(len(records[0][1][0]), 10)
        self.assert_length_follows_count(5)

        numrecords, live, deleted = dbfread_records(self.path)
        self.assertEqual(numrecords, 5)
        self.assertEqual(live, [values for d, values in records if not d])
        self.assertEqual(deleted, [values for d, values in records if d])

        self.assertEqual(python_dbf_records(self.path), records)

    def test_file_written_by_python_dbf_opens_and_reads_in_the_engine(self):
        table = dbf.Table(self.path, "; ".join("%s C(%d)" % (name, width)
                                               for name, width in zip(FIELDS, WIDTHS)),
                          dbf_type="db3")
        table.open(dbf.READ_WRITE)
        rows = [
            ("1999/12/31", "23:59:59", "old-host", "192.0.2.1", "", "", "Netscape/4.0"),
            ("2000/01/01", "00:00:00", "new-host", "192.0.2.2", "u", "i", "Opera/3"),
            ("2001/02/03", "04:05:06", "gone-host", "192.0.2.3", "", "", "x"),
        ]
        for row in rows:
            table.append(row)
        dbf.delete(table[2])
        table.close()

        count, records = engine_records(self.path)
        self.assertEqual(count, 3)
        self.assertEqual(records, [(i == 2, [v.encode() for v in row])
                                   for i, row in enumerate(rows)])

        # A visit appended by the engine reads in both libraries too.
        tool("append", self.path, "engine-host", "192.0.2.4", "", "", "Quillant")
        numrecords, live, deleted = dbfread_records(self.path)
        self.assertEqual(numrecords, 4)
        self.assertEqual([values[2] for values in live], [b"old-host", b"new-host",
                                                          b"engine-host"])
        self.assertEqual([values[2] for values in deleted], [b"gone-host"])
        self.assertEqual([d for d, _ in python_dbf_records(self.path)],
                         [False, False, True, False])

    def test_appenders_killed_at_random_moments_leave_a_readable_file(self):
        rng = random.Random(20261222)
        appended_before = 0
        for round_number in range(12):
            appenders = [subprocess.Popen([TOOL, "append-many", self.path,
                                           "r%d-p%d" % (round_number, i), "0"],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                         for i in range(4)]
            # The first round starts from an empty folder, so kills may land
            # while the file is being created.
            time.sleep(rng.uniform(0.0, 0.004) if round_number == 0 else rng.uniform(0.01, 0.08))
            for appender in appenders:
                appender.send_signal(signal.SIGKILL)
                time.sleep(rng.uniform(0.0, 0.003))
            for appender in appenders:
                appender.wait()
            if not os.path.exists(self.path):
                continue

            numrecords, live, deleted = dbfread_records(self.path)
            self.assertEqual(deleted, [])
            # A record written before its header count stays beyond the count
            # until the next append counts it in.
            self.assertIn(len(live), (numrecords, numrecords + 1))
            self.assertGreaterEqual(numrecords, appended_before)
            for values in live:
                self.assertRegex(values[0], rb"^\d{4}/\d\d/\d\d$")
                self.assertRegex(values[2], rb"^(r\d+-p\d-\d+|after-\d+)$")
            dbf_records = python_dbf_records(self.path)
            self.assertEqual(len(dbf_records), numrecords)
            self.assertEqual([values for _, values in dbf_records], live[:numrecords])
            count, records = engine_records(self.path)
            self.assertEqual(count, numrecords)

            tool("append", self.path, "after-%d" % round_number, "", "", "", "")
            count, records = engine_records(self.path)
            self.assertEqual(count, len(live) + 1)
            self.assertEqual(records[-1][1][2], b"after-%d" % round_number)
            self.assert_length_follows_count(count)
            appended_before = count
        self.assertGreater(appended_before, 0)
        # A format cut short is taken away by the next request that creates.
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if "DBF" in n.upper()),
                         ["QUILLANT.DBF"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: storage_interop_test.py QUILLANT_PROGRAM DUNMERE_PROGRAM")
    TOOL = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "storage_tool")
    unittest.main(argv=[sys.argv[0]], verbosity=2)
