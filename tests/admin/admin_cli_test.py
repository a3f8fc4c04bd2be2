"""quillant-admin's command line: help, version, usage errors, files it cannot
use, the check report and its JSON form, repair's refusals and backups.

Run with the system python3: python3 admin_cli_test.py QUILLANT_ADMIN STORAGE_TOOL
"""

import json
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

from visitor_files import (DATA_START, RECORD_LENGTH, one_failure_line, read, run,
                           unprivileged_prefix, visit, visitor_file, write)

TOOL = None
STORAGE_TOOL = None


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quillant-admin-")
        os.chmod(self.folder, 0o755)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def path(self, name="quillant.DBF"):
        return os.path.join(self.folder, name)


class CommandLine(Folder):
    def test_help_and_version_answer_zero(self):
        for arguments, expected in [(["--help"], b"check"), (["check", "--help"], b"--json"),
                                    (["repair", "--help"], b"--no-backup"),
                                    (["export", "--help"], b"--deleted"),
                                    (["rotate", "--help"], b"FOLDER"),
                                    (["export", "--help"], b"--raw-cells"),
                                    (["anonymise", "--help"], b"--before"),
                                    (["anonymise", "--help"], b"--keep-backup"),
                                    (["--version"], b"quillant-admin 1.")]:
            with self.subTest(arguments=arguments):
                result = run([TOOL] + arguments)
                self.assertEqual(result.returncode, 0)
                self.assertIn(expected, result.stdout)

    def test_bad_usage_is_one_sentence_and_two(self):
        write(self.path(), visitor_file([visit(b"one")]))
        f = self.path()
        for arguments, sentence in [
                ([], "a command is needed: check, repair, export, rotate, anonymise or report; "
                     "see --help"),
                (["frobnicate"], "frobnicate: no such command; see --help"),
                (["frobnicate", f], "frobnicate: no such command; see --help"),
                (["--loud"], "--loud: no such option; see --help"),
                (["--loud", "check", f], "--loud: no such option; see --help"),
                (["check", f, "--loud"], "--loud: no such option; see --help"),
                (["check", f, "--loud=yes"], "--loud: no such option; see --help"),
                (["check", f, "extra"], "extra: one argument too many for check; see --help"),
                (["rotate", self.folder, "extra"],
                 "extra: one argument too many for rotate; see --help"),
                (["check"], "check: FILE is missing; see --help"),
                (["rotate"], "rotate: FOLDER is missing; see --help"),
                (["report"], "report: PATH is missing; see --help"),
                (["anonymise", f], "anonymise: --before is missing; see --help"),
                (["export", "--format", "xml"], "--format: xml is not one of csv, jsonl"),
                (["export", f, "--format", "xml"], "--format: xml is not one of csv, jsonl"),
                (["export", f, "--format", "0"], "--format: 0 is not one of csv, jsonl"),
                (["export", f, "--deleted", "some"],
                 "--deleted: some is not one of skip, include, only"),
                (["export", f, "--from", "1997-03-03"],
                 "--from: 1997-03-03 is not a date as YYYY/MM/DD"),
                (["report", f, "--to", "yesterday"],
                 "--to: yesterday is not a date as YYYY/MM/DD"),
                (["anonymise", f, "--before", "1997/02/30x"],
                 "--before: 1997/02/30x is not a date as YYYY/MM/DD"),
                (["report", f, "--days", "x"], "--days: x is not a number of days from 1"),
                (["report", f, "--days", "-1"], "--days: -1 is not a number of days from 1"),
                (["report", f, "--days", "0"], "--days: 0 is not a number of days from 1"),
                (["report", f, "--days", ""],
                 "--days: an empty value is not a number of days from 1"),
                (["export", f, "--format"], "--format: the value is missing; see --help"),
                (["export", f, "-o"], "-o: the value is missing; see --help"),
                (["report", f, "--days"], "--days: the value is missing; see --help"),
                (["export", f, "--format", "csv", "--format", "jsonl"],
                 "--format: given more than once; see --help"),
                (["report", f, "--days", "3", "--days", "4"],
                 "--days: given more than once; see --help"),
                (["anonymise", f, "--before", "2000/01/01", "--no-backup", "--keep-backup"],
                 "--no-backup and --keep-backup do not go together; see --help")]:
            with self.subTest(arguments=arguments):
                result = run([TOOL] + arguments)
                self.assertEqual((result.returncode, result.stdout), (2, b""), result.stderr)
                self.assertEqual(result.stderr.decode(), "quillant-admin: %s\n" % sentence)

    def test_words_and_numbers_that_are_taken(self):
        write(self.path(), visitor_file([visit(b"v%d" % day, date=b"1997/03/%02d" % day)
                                         for day in range(1, 21)]))
        for arguments, same_as in [
                (["export", "--format", "JSONL"], ["export", "--format", "jsonl"]),
                (["export", "--deleted", "Only"], ["export", "--deleted", "only"]),
                (["report", "--json", "--days", "010"], ["report", "--json", "--days", "10"]),
                (["report", "--json", "--days", "99999999999999999999"], ["report", "--json"]),
                (["check", "--"], ["check"])]:
            with self.subTest(arguments=arguments):
                result = run([TOOL] + arguments + [self.path()])
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, run([TOOL] + same_as + [self.path()]).stdout)
        ten = json.loads(run([TOOL, "report", "--json", "--days", "010", self.path()]).stdout)
        self.assertEqual(len(ten["per_day"]), 10)


class FilesItCannotUse(Folder):
    """Each command's exit status and one-line error; the file never changes."""

    CASES = [
        # name, bytes (None: no file, "dir": a directory), check, export, repair, anonymise
        ("missing", None, 2, 2, 2, 2),
        ("directory", "dir", 2, 2, 2, 2),
        ("empty", b"", 1, 2, 1, 1),
        ("random", b"\x8b" + os.urandom(4000), 1, 2, 1, 1),
        ("header_only", visitor_file([])[:100], 1, 2, 1, 1),
    ]
    COMMANDS = [["check"], ["export"], ["repair"], ["anonymise", "--before", "2000/01/01"]]

    def test_each_command_on_each(self):
        for name, data, *statuses in self.CASES:
            path = self.path(name + ".DBF")
            if data == "dir":
                os.mkdir(path)
            elif data is not None:
                write(path, data)
            for command, expected in zip(self.COMMANDS, statuses):
                with self.subTest(file=name, command=command[0]):
                    result = run([TOOL] + command + [path])
                    self.assertEqual(result.returncode, expected, result.stderr)
                    if command[0] != "check" or expected == 2:
                        one_failure_line(self, result, path)
                    if isinstance(data, bytes):
                        self.assertEqual(read(path), data)
                    self.assertFalse(os.path.exists(path + ".bak"))

    def test_unwritable_file_checks_but_does_not_repair(self):
        os.chmod(self.folder, 0o777)
        path = self.path()
        data = visitor_file([visit(b"one"), visit(b"two")], count=5)
        write(path, data)
        os.chmod(path, 0o444)
        prefix = unprivileged_prefix()
        result = run(prefix + [TOOL, "check", path])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"count_beyond_stored", result.stdout)
        result = run(prefix + [TOOL, "repair", path])
        self.assertEqual(result.returncode, 2)
        one_failure_line(self, result, path)
        self.assertIn(b"permission denied", result.stderr)
        self.assertEqual(read(path), data)
        self.assertFalse(os.path.exists(path + ".bak"))


def make_socket(path):
    """A unix socket's entry, left behind once the socket is closed."""
    with socket.socket(socket.AF_UNIX) as listener:
        listener.bind(path)


def run_bounded(arguments):
    """The tool, failing the test if it waits (as it did on a FIFO without a writer)."""
    try:
        return subprocess.run([str(a) for a in arguments], capture_output=True, timeout=10)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s did not end" % arguments)


class OnlyRegularFiles(Folder):
    """A FIFO, a device, a directory or a socket is refused at once, one line and 2."""

    KINDS = [
        # name, how it is made at path, the reason's words
        ("fifo", os.mkfifo, "is a FIFO (named pipe), not a regular file"),
        ("directory", os.mkdir, "is a directory, not a regular file"),
        ("device", lambda path: os.symlink("/dev/null", path), "is a device, not a regular file"),
        ("socket", lambda path: make_socket(path), "is a socket, not a regular file"),
    ]
    COMMANDS = [["check"], ["check", "--json"], ["export"], ["export", "--format", "jsonl"],
                ["repair"], ["anonymise", "--before", "2000/01/01"], ["report"],
                ["report", "--json"]]

    def test_every_command_refuses_each_kind(self):
        for name, make, reason in self.KINDS:
            path = self.path(name + ".DBF")
            make(path)
            for command in self.COMMANDS:
                if name == "directory" and command[0] == "report":
                    continue  # a folder given to report is a site folder
                with self.subTest(kind=name, command=command):
                    result = run_bounded([TOOL] + command + [path])
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr.decode(),
                                     "quillant-admin: %s: %s\n" % (path, reason))
                    self.assertFalse(os.path.exists(path + ".bak"))

    def test_rotate_refuses_a_live_file_of_another_kind(self):
        for name, make, reason in self.KINDS:
            with self.subTest(kind=name):
                folder = tempfile.mkdtemp(dir=self.folder)
                live = os.path.join(folder, "quillant.DBF")
                make(live)
                result = run_bounded([TOOL, "rotate", folder])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.decode(),
                                 "quillant-admin: %s: %s\n" % (live, reason))
                self.assertEqual(os.listdir(folder), ["quillant.DBF"])


class OutputInPlace(Folder):
    """-o onto a FIFO, a device or /dev/stdout writes into it as it stands, with or without
    --force; nothing is renamed over it and nothing is left beside it."""

    COMMANDS = [["export"], ["export", "--format", "jsonl"], ["report", "--json"], ["report"]]

    def setUp(self):
        super().setUp()
        write(self.path(), visitor_file([visit(b"one"), visit(b"two", b"*"), visit(b"three")]))
        self.outputs = os.path.join(self.folder, "out")
        os.mkdir(self.outputs)

    def expected(self, command):
        result = run([TOOL] + command + [self.path()])
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def assert_nothing_beside(self, *names):
        self.assertEqual(sorted(os.listdir(self.outputs)), sorted(names))

    def test_fifo_gets_the_whole_output_and_stays_a_fifo(self):
        fifo = os.path.join(self.outputs, "pipe")
        os.mkfifo(fifo)
        for command in self.COMMANDS:
            for force in [[], ["--force"]]:
                with self.subTest(command=command, force=force):
                    # The tool waits for the reader; the reader's open waits for the tool.
                    reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
                    result = run_bounded([TOOL] + command + ["-o", fifo] + force + [self.path()])
                    got, _ = reader.communicate(timeout=10)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(got, self.expected(command))
                    self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                    self.assert_nothing_beside("pipe")

    def test_dev_stdout_is_standard_output(self):
        for command in self.COMMANDS:
            for force in [[], ["--force"]]:
                with self.subTest(command=command, force=force):
                    result = run([TOOL] + command + ["-o", "/dev/stdout"] + force + [self.path()])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, self.expected(command))

    def test_device_node_stays_a_device(self):
        if os.geteuid() != 0:
            self.skipTest("making a device node needs root")
        device = os.path.join(self.outputs, "null")
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        for command in self.COMMANDS:
            for force in [[], ["--force"]]:
                with self.subTest(command=command, force=force):
                    result = run([TOOL] + command + ["-o", device] + force + [self.path()])
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, b"", b""))
                    status = os.lstat(device)
                    self.assertTrue(stat.S_ISCHR(status.st_mode))
                    self.assertEqual(status.st_rdev, os.makedev(1, 3))
                    self.assert_nothing_beside("null")

    def test_a_regular_file_is_still_refused_or_replaced(self):
        out = os.path.join(self.outputs, "visits")
        for command in self.COMMANDS:
            with self.subTest(command=command):
                write(out, b"old")
                result = run([TOOL] + command + ["-o", out, self.path()])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), "quillant-admin: %s: already exists; "
                                 "give --force to replace it\n" % out)
                self.assertEqual(read(out), b"old")
                inode = os.stat(out).st_ino
                result = run([TOOL] + command + ["-o", out, "--force", self.path()])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(out), self.expected(command))
                self.assertNotEqual(os.stat(out).st_ino, inode)  # a new file renamed in
                self.assert_nothing_beside("visits")

    def test_force_replaces_what_a_link_names_never_the_link(self):
        target, link = os.path.join(self.outputs, "visits"), os.path.join(self.outputs, "link")
        # As /dev/stdout is a link to /proc/self/fd/1; one of the test's own, so a rename
        # over the link could only ever replace this one.
        descriptor_link = os.path.join(self.outputs, "stdout")
        os.symlink("/proc/self/fd/1", descriptor_link)
        for command in self.COMMANDS:
            with self.subTest(command=command):
                write(target, b"old")
                os.symlink("visits", link)
                result = run([TOOL] + command + ["-o", link, "--force", self.path()])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(link), "visits")
                self.assertEqual(read(target), self.expected(command))
                os.remove(link)
                # Standard output sent to a file: the output lands in that file.
                with open(target, "wb") as stdout:
                    result = subprocess.run([TOOL] + command + ["-o", descriptor_link, "--force",
                                                                self.path()], stdout=stdout,
                                            stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(descriptor_link), "/proc/self/fd/1")
                self.assertEqual(read(target), self.expected(command))
                self.assert_nothing_beside("visits", "stdout")

    def test_a_link_to_nothing_is_refused(self):
        link = os.path.join(self.outputs, "dangling")
        os.symlink("nowhere", link)
        for force in [[], ["--force"]]:
            with self.subTest(force=force):
                result = run([TOOL, "export", "-o", link] + force + [self.path()])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "quillant-admin: %s: is a link to nothing\n" % link)
                self.assertEqual(os.readlink(link), "nowhere")
                self.assert_nothing_beside("dangling")

    def test_a_folder_or_socket_is_refused_at_once(self):
        for name, make, reason in [("folder", os.mkdir, "is a directory"),
                                   ("socket", make_socket, "is a socket")]:
            target = os.path.join(self.outputs, name)
            make(target)
            for command in self.COMMANDS:
                for force in [[], ["--force"]]:
                    with self.subTest(kind=name, command=command, force=force):
                        result = run_bounded([TOOL] + command + ["-o", target] + force +
                                             [self.path()])
                        self.assertEqual(result.returncode, 2)
                        self.assertEqual(result.stderr.decode(),
                                         "quillant-admin: %s: %s\n" % (target, reason))
            self.assertIn(name, os.listdir(self.outputs))
            self.assertFalse([n for n in os.listdir(self.outputs) if "partial" in n])


class ExactPath(Folder):
    """The tool reads and writes the path given; another spelling of it is noted, never used."""

    def setUp(self):
        super().setUp()
        # The programs use QUILLANT.DBF: first in byte order of the spellings.
        self.upper, self.lower = self.path("QUILLANT.DBF"), self.path("quillant.DBF")
        self.upper_data = visitor_file([visit(b"upper", date=b"1990/01/01")])
        write(self.upper, self.upper_data)

    def note(self, path, others, used):
        return ("quillant-admin: %s: note: the folder holds another spelling of this name: %s; "
                "the programs use %s\n" % (path, others, used))

    def test_reads_the_spelling_given(self):
        write(self.lower, visitor_file([visit(b"lower-1"), visit(b"lower-2", b"*")]))
        reads = [
            (["check", "--json"], lambda out: json.loads(out)["records"]),
            (["export", "--format", "jsonl", "--deleted", "include"],
             lambda out: len(out.splitlines())),
            (["report", "--json"], lambda out: json.loads(out)["total"] +
             json.loads(out)["deleted"]),
        ]
        for path, records, note in [
                (self.lower, 2, self.note(self.lower, "QUILLANT.DBF", "QUILLANT.DBF")),
                (self.upper, 1, self.note(self.upper, "quillant.DBF", "this one"))]:
            for command, count in reads:
                with self.subTest(path=path, command=command[0]):
                    result = run([TOOL] + command + [path])
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(count(result.stdout), records)
                    self.assertEqual(result.stderr.decode(), note)

    def test_writes_the_spelling_given(self):
        damaged = visitor_file([visit(b"lower", date=b"1990/01/01")], count=4)
        for command, status in [(["repair", "--no-backup"], 0),
                                (["anonymise", "--no-backup", "--before", "2000/01/01"], 0)]:
            with self.subTest(command=command[0]):
                write(self.lower, damaged)
                result = run([TOOL] + command + [self.lower])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertNotEqual(read(self.lower), damaged)
                self.assertEqual(read(self.upper), self.upper_data)
                # Said once, though repair opens the file again to check it.
                self.assertEqual(result.stderr.decode(),
                                 self.note(self.lower, "QUILLANT.DBF", "QUILLANT.DBF"))

    def test_missing_file_stays_an_error_with_the_note(self):
        # As the viewer leaves a folder it opened before the first visit.
        for command in [["check"], ["export"], ["repair"],
                        ["anonymise", "--before", "2000/01/01"], ["report"]]:
            with self.subTest(command=command[0]):
                result = run([TOOL] + command + [self.lower])
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "quillant-admin: %s: no such file or directory\n" % self.lower +
                                 self.note(self.lower, "QUILLANT.DBF", "QUILLANT.DBF"))
                self.assertEqual(result.stdout, b"")
                self.assertEqual(sorted(os.listdir(self.folder)), ["QUILLANT.DBF"])

    def test_one_spelling_alone_says_nothing(self):
        result = run([TOOL, "check", self.upper])
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class CheckReport(Folder):
    def test_sound_file_prints_nothing(self):
        write(self.path(), visitor_file([visit(b"one"), visit(b"two", b"*")]))
        result = run([TOOL, "check", self.path()])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        report = json.loads(run([TOOL, "check", "--json", self.path()]).stdout)
        self.assertEqual(report, {"file": self.path(), "records": 2, "deleted": 1,
                                  "problems": []})

    def test_json_names_kind_place_and_mend(self):
        data = bytearray(visitor_file([visit(b"one"), visit(b"two", b"*"), visit(b"three")],
                                      count=4))
        data[DATA_START + RECORD_LENGTH + 1:DATA_START + RECORD_LENGTH + 11] = b"03-03-1997"
        write(self.path(), bytes(data))
        result = run([TOOL, "check", "--json", self.path()])
        self.assertEqual(result.returncode, 1)
        report = json.loads(result.stdout)
        self.assertEqual((report["records"], report["deleted"]), (4, 1))
        found = [(p["kind"], p["offset"], p["record"], p["repairable"], p["severity"])
                 for p in report["problems"]]
        self.assertEqual(found, [
            ("count_beyond_stored", DATA_START + 3 * RECORD_LENGTH, 4, True, "error"),
            ("date_shape", DATA_START + RECORD_LENGTH + 1, 2, False, "warning")])
        lines = run([TOOL, "check", self.path()]).stdout.decode().splitlines()
        self.assertEqual(len(lines), 2)
        self.assertIn("record 4", lines[0])
        self.assertIn("repairable", lines[0])

    def test_warnings_alone_exit_zero(self):
        write(self.path(), visitor_file([visit(b"caf\xe9")]))
        result = run([TOOL, "check", self.path()])
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"field_bytes", result.stdout)

    def test_header_problem_has_null_record(self):
        data = bytearray(visitor_file([visit(b"one")]))
        data[8:10] = (300).to_bytes(2, "little")
        write(self.path(), bytes(data))
        problem = json.loads(run([TOOL, "check", "--json", self.path()]).stdout)["problems"][0]
        self.assertEqual((problem["kind"], problem["offset"], problem["record"]),
                         ("header_length", 8, None))


class Repair(Folder):
    def test_backup_then_mend_then_sound(self):
        data = visitor_file([visit(b"one"), visit(b"two")])[:-2] + b"\x20partial"
        write(self.path(), data)
        result = run([TOOL, "repair", self.path()])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.path() + ".bak"), data)
        self.assertEqual(stat.S_IMODE(os.stat(self.path() + ".bak").st_mode), 0o600)
        self.assertEqual(read(self.path()), visitor_file([visit(b"one"), visit(b"two")]))
        self.assertEqual(run([TOOL, "check", self.path()]).returncode, 0)

    def test_existing_backup_is_never_overwritten(self):
        data = visitor_file([visit(b"one")], count=3)
        write(self.path(), data)
        write(self.path() + ".bak", b"an older backup")
        result = run([TOOL, "repair", self.path()])
        self.assertEqual(result.returncode, 1)
        one_failure_line(self, result, self.path() + ".bak")
        self.assertEqual(read(self.path()), data)
        self.assertEqual(read(self.path() + ".bak"), b"an older backup")
        result = run([TOOL, "repair", "--no-backup", self.path()])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(self.path()), visitor_file([visit(b"one")]))

    def test_layout_difference_is_refused_untouched(self):
        data = bytearray(visitor_file([visit(b"one")], count=9))
        data[32 + 2 * 32] = ord("X")  # HOST becomes XOST
        write(self.path(), bytes(data))
        result = run([TOOL, "repair", self.path()])
        self.assertEqual(result.returncode, 1)
        one_failure_line(self, result, self.path())
        self.assertEqual(read(self.path()), bytes(data))
        self.assertFalse(os.path.exists(self.path() + ".bak"))


class RepairWhileVisitsArrive(Folder):
    WRITERS = 4
    PER_WRITER = 1500

    def test_every_visit_kept_once_and_the_file_sound(self):
        data = bytearray(visitor_file([visit(b"old")]) + b"x" * 1000)
        data[8:10] = (300).to_bytes(2, "little")  # stays wrong until repair mends it
        write(self.path(), bytes(data))
        writers = [subprocess.Popen([STORAGE_TOOL, "append-many", self.path(), "w%d" % i,
                                     str(self.PER_WRITER)], stderr=subprocess.PIPE)
                   for i in range(self.WRITERS)]
        repaired = run([TOOL, "repair", "--no-backup", self.path()])
        for writer in writers:
            _, errors = writer.communicate()
            self.assertEqual(writer.returncode, 0, errors)
        self.assertEqual(repaired.returncode, 0, repaired.stdout + repaired.stderr)
        self.assertEqual(run([TOOL, "check", self.path()]).returncode, 0)
        exported = run([TOOL, "export", "--format", "jsonl", self.path()])
        hosts = sorted(json.loads(line)["HOST"] for line in exported.stdout.splitlines())
        self.assertEqual(hosts, sorted(["old"] + ["w%d-%d" % (w, i) for w in range(self.WRITERS)
                                                  for i in range(self.PER_WRITER)]))


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv[1])
    STORAGE_TOOL = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]], verbosity=2)
