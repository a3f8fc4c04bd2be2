"""Prints a visitor file as two third-party dBase readers see it.

Usage: /usr/bin/python3 read_visitor_file.py FILE
One line "dbfread COUNT", then one line per record in file order from
python-dbf and dbfread alike: "dbf FLAG|DATE|TIME|HOST|ADDRESS|USER|IDENT|BROWSER"
and "dbfread FLAG|...", FLAG being "*" for a deleted record and " " for a live
one, values without their trailing blanks.
"""

import sys

import dbf
import dbfread

FIELDS = ["DATE", "TIME", "HOST", "ADDRESS", "USER", "IDENT", "BROWSER"]


def line(reader, deleted, values):
    return "%s %s|%s" % (reader, "*" if deleted else " ", "|".join(values))


def main(path):
    table = dbfread.DBF(path, raw=True)
    print("dbfread %d" % table.header.numrecords)
    # dbfread keeps live and deleted records apart; the flag byte of each
    # record in file order tells which list the next one comes from.
    live = iter(table)
    deleted = iter(table.deleted)
    with open(path, "rb") as data:
        data.seek(table.header.headerlen)
        flags = [data.read(table.header.recordlen)[:1] for _ in range(table.header.numrecords)]
    for flag in flags:
        record = next(deleted) if flag == b"*" else next(live)
        print(line("dbfread", flag == b"*",
                   [record[name].rstrip(b" ").decode("ascii") for name in FIELDS]))

    other = dbf.Table(path)
    other.open(dbf.READ_ONLY)
    try:
        for record in other:
            print(line("dbf", dbf.is_deleted(record),
                       [record[name.lower()].rstrip(" ") for name in FIELDS]))
    finally:
        other.close()


if __name__ == "__main__":
    main(sys.argv[1])
