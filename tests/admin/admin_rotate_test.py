"""quillant-admin rotate: the live file moves aside under a dated name, an
archive name is never reused, and visits arriving meanwhile all land once, in
the live file or an archive.

Run with the system python3: python3 admin_rotate_test.py QUILLANT_ADMIN STORAGE_TOOL
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import dbfread

from visitor_files import one_failure_line, read, run, visit, visitor_file, write

TOOL = None
STORAGE_TOOL = None
ARCHIVE = re.compile(r"^quillant-\d{8}-\d{6}\.DBF$")


class Rotate(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-rotate-")
        self.live = os.path.join(self.folder, "quillant.DBF")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_moves_the_live_file_aside(self):
        data = visitor_file([visit(b"one")])
        write(self.live, data)
        result = run([TOOL, "rotate", self.folder])
        self.assertEqual(result.returncode, 0, result.stderr)
        archive = result.stdout.decode().strip()
        self.assertEqual(os.path.dirname(archive), self.folder)
        self.assertRegex(os.path.basename(archive), ARCHIVE)
        self.assertEqual(read(archive), data)
        self.assertFalse(os.path.exists(self.live))

    def test_no_live_file_is_two(self):
        for folder in [self.folder, os.path.join(self.folder, "missing")]:
            with self.subTest(folder=folder):
                result = run([TOOL, "rotate", folder])
                self.assertEqual(result.returncode, 2)
                one_failure_line(self, result, folder)

    def test_taken_archive_name_is_one_and_untouched(self):
        write(self.live, visitor_file([visit(b"one")]))
        now = datetime.datetime.now()
        # The names of this second and the next few, so the tool's clock meets one.
        for seconds in range(0, 5):
            moment = now + datetime.timedelta(seconds=seconds)
            write(os.path.join(self.folder, moment.strftime("quillant-%Y%m%d-%H%M%S.DBF")),
                  b"an older archive")
        result = run([TOOL, "rotate", self.folder])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(read(self.live), visitor_file([visit(b"one")]))
        self.assertEqual(len(result.stderr.decode().splitlines()), 1)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    PER_WRITER = 3000

    def test_visits_arriving_meanwhile_land_once(self):
        writers = [subprocess.Popen([STORAGE_TOOL, "append-many", self.live, "w%d" % i, str(self.PER_WRITER)],
                                    stderr=subprocess.PIPE) for i in range(4)]
        archives = []
        while any(w.poll() is None for w in writers) and len(archives) < 3:
            if os.path.exists(self.live):
                result = run([TOOL, "rotate", self.folder])
                if result.returncode == 0:
                    archives.append(result.stdout.decode().strip())
                # Archive names are to the second: wait for the next one.
                subprocess.run(["sleep", "1.05"])
        for writer in writers:
            _, errors = writer.communicate()
            self.assertEqual(writer.returncode, 0, errors)
        hosts = []
        for path in archives + [self.live]:
            if os.path.exists(path):
                hosts += [r["HOST"] for r in dbfread.DBF(path, encoding="latin-1")]
        # Rotated while writing: visits went to an archive and, after it, to a new live file.
        self.assertGreater(len(archives), 0)
        self.assertTrue(os.path.exists(self.live))
        self.assertEqual(sorted(hosts), sorted("w%d-%d" % (w, i) for w in range(4)
                                               for i in range(self.PER_WRITER)))


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv[1])
    STORAGE_TOOL = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
