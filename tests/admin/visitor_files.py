"""Visitor files built byte by byte for the tool's tests, apart from the engine."""

import os
import struct
import subprocess

FIELDS = ["DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER"]
WIDTHS = [10, 8, 40, 40, 40, 40, 40]
DATA_START = 257
RECORD_LENGTH = 219
END_MARKER = b"\x0d\x1a"
# A wide file: the seven, then PAGE, REFERRER and AGENT; records from its own header length.
WIDE_FIELDS = FIELDS + ["PAGE", "REFERRER", "AGENT"]
WIDE_WIDTHS = WIDTHS + [120, 160, 254]
WIDE_DATA_START = 353
WIDE_RECORD_LENGTH = 753


def record_bytes(flag, values):
    """A stored record: the flag, then each value cut or padded with blanks (ten values: wide)."""
    image = flag
    for value, width in zip(values, WIDE_WIDTHS if len(values) > len(WIDTHS) else WIDTHS):
        image += value[:width].ljust(width, b" ")
    return image


def visitor_file(records, count=None, wide=False):
    """records: (flag, [seven byte strings]) each, ten for a wide file; count: the header's,
    default len(records)."""
    header = bytearray(32)
    header[0] = 3
    header[1:4] = bytes([97, 3, 3])
    struct.pack_into("<IHH", header, 4, len(records) if count is None else count,
                     WIDE_DATA_START if wide else DATA_START,
                     WIDE_RECORD_LENGTH if wide else RECORD_LENGTH)
    descriptors = b""
    for name, width in zip(WIDE_FIELDS if wide else FIELDS, WIDE_WIDTHS if wide else WIDTHS):
        descriptor = bytearray(32)
        descriptor[0:len(name)] = name.encode()
        descriptor[11] = ord("C")
        descriptor[16] = width
        descriptors += descriptor
    body = b"".join(record_bytes(flag, values) for flag, values in records)
    return bytes(header) + descriptors + b"\x0d" + body + END_MARKER


def visit(host, flag=b" ", date=b"1997/03/03", time=b"08:05:03", address=b"10.0.0.1",
          browser=b"Mozilla/4.0"):
    return (flag, [date, time, host, address, b"", b"", browser])


def wide_visit(host, page=b"/index.html", referrer=b"https://ref.example/from",
               agent=b"Mozilla/5.0 (X11; Linux x86_64) Firefox/127.0", **seven):
    flag, values = visit(host, **seven)
    return (flag, values + [page, referrer, agent])


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def run(arguments, **options):
    return subprocess.run([str(a) for a in arguments], capture_output=True, timeout=120,
                          **options)


def one_failure_line(test, result, path):
    """The tool's failure form: one line, "quillant-admin: PATH: reason"."""
    lines = result.stderr.decode().splitlines()
    test.assertEqual(len(lines), 1, result.stderr)
    test.assertTrue(lines[0].startswith("quillant-admin: %s: " % path), lines[0])
    test.assertGreater(len(lines[0]), len("quillant-admin: %s: " % path))


def unprivileged_prefix():
    """Runs as nobody when the tests run as root (root ignores permission bits)."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
