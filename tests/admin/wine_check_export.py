"""The Windows build of quillant-admin under wine: check --json and export (CSV
and JSON Lines, to a file and to standard output) answer the same bytes and
exit statuses as this build's tool on the same files.

    python3 wine_check_export.py NATIVE_TOOL WINDOWS_TOOL.exe

Exits 77 (CTest's skip) when the Windows tool or wine64 is not there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from visitor_files import run, visit, visitor_file, write

NATIVE = None
WINDOWS = None
WINE = "/usr/lib/wine/wine64"
SKIP = 77

FILES = {
    "sound": visitor_file([visit(b"one"), visit(b'say "hi", twice', b"*"),
                           visit(b"caf\xe9", date=b"1998/01/01")]),
    "damaged": visitor_file([visit(b"one"), visit(b"two")], count=5)[:-2] + b" tail",
    "not_dbase": b"\x8b" + bytes(range(256)) * 4,
}


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


class WindowsTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quillant-admin-wine-")
        cls.environment = dict(os.environ, WINEPREFIX=os.path.join(cls.folder, "prefix"),
                               WINEDEBUG="-all")
        for name, data in FILES.items():
            write(os.path.join(cls.folder, name + ".DBF"), data)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=cls.environment,
                       capture_output=True)
        shutil.rmtree(cls.folder)

    def both(self, *arguments):
        """(native, windows) results; FILE in arguments names the file in each one's form."""
        native = run([NATIVE] + [a.replace("FILE:", "") for a in arguments])
        windows = run([WINE, WINDOWS] + [windows_path(a[5:]) if a.startswith("FILE:") else a
                                         for a in arguments], env=self.environment)
        return native, windows

    def test_check_json_is_the_same(self):
        for name in FILES:
            path = os.path.join(self.folder, name + ".DBF")
            with self.subTest(file=name):
                native, windows = self.both("check", "--json", "FILE:" + path)
                self.assertEqual(windows.returncode, native.returncode)
                # Text mode writes LF as CRLF on Windows; the path is written as given.
                self.assertEqual(windows.stdout.replace(b"\r\n", b"\n").replace(
                    windows_path(path).replace("\\", "\\\\").encode(), path.encode()),
                    native.stdout)

    def test_exports_are_the_same_bytes(self):
        path = os.path.join(self.folder, "sound.DBF")
        for format_name in ["csv", "jsonl"]:
            with self.subTest(format=format_name):
                native, windows = self.both("export", "--deleted", "include", "--format",
                                            format_name, "FILE:" + path)
                self.assertEqual((windows.returncode, native.returncode), (0, 0), windows.stderr)
                self.assertEqual(windows.stdout, native.stdout)
                out = os.path.join(self.folder, "visits." + format_name)
                _, windows = self.both("export", "--deleted", "include", "--format", format_name,
                                       "FILE:" + path, "-o", "FILE:" + out)
                self.assertEqual(windows.returncode, 0, windows.stderr)
                with open(out, "rb") as written:
                    self.assertEqual(written.read(), native.stdout)

    def test_unusable_file_is_two_for_export(self):
        path = os.path.join(self.folder, "not_dbase.DBF")
        native, windows = self.both("export", "FILE:" + path)
        self.assertEqual((windows.returncode, native.returncode), (2, 2))
        self.assertTrue(windows.stderr.startswith(b"quillant-admin: "), windows.stderr)


if __name__ == "__main__":
    NATIVE = os.path.abspath(sys.argv[1])
    WINDOWS = os.path.abspath(sys.argv[2])
    if not os.path.exists(WINDOWS) or not os.access(WINE, os.X_OK):
        print("wine_check_export: no Windows tool at %s or no wine64; skipped" % WINDOWS)
        sys.exit(SKIP)
    result = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
