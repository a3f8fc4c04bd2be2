#!/usr/bin/env python3
"""Writes a visitor file of N live visit records, byte for byte as the programs keep it.

    make_visitor_file.py OUTPUT RECORDS [--shape time|random|distinct] [--wide]

Shapes: time (the default), visits in time order; random, dates in random order over
3,000 days from 50,000 addresses; distinct, every text of every record its own.

--wide: the wide record, the seven then PAGE(120) REFERRER(160) AGENT(254) (header 353,
record 753). PAGE is one of 400 paths, REFERRER a page of one of 40 hosts (the site's own
www.example.com among them) or blank (direct), AGENT one of 3,000 distinct texts of
uap-core's tests (all of test_ua.yaml and test_os.yaml, the rest from test_device.yaml),
BROWSER its first 40 characters. Time and random order draw pages, referrers and browsers
with a long tail (a few very common); distinct gives every record its own PAGE and
REFERRER (a query of its number) and draws AGENT evenly.

dBase III: version 3, header length 257, record length 219, seven type C fields
DATE(10) TIME(8) HOST ADDRESS USER IDENT BROWSER (40 each), end marker 0D 1A.
The values look like real visits and repeat nothing a benchmark searches for
(no record holds the letters "qzx" in any case). The same N gives the same bytes.
"""
import random
import struct
import sys

import yaml

FIELDS = [("DATE", 10), ("TIME", 8), ("HOST", 40), ("ADDRESS", 40), ("USER", 40),
          ("IDENT", 40), ("BROWSER", 40)]
WIDE_FIELDS = FIELDS + [("PAGE", 120), ("REFERRER", 160), ("AGENT", 254)]
UPDATE_DATE = (2024, 6, 30)

BROWSERS = [
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101 Firefox/127.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)",
    "curl/8.5.0",
    "Wget/1.21.4",
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)",
    "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1",
]
DOMAINS = ["example.net", "example.org", "dialup.example.com", "cable.example.edu"]
USERS = ["", "", "", "guest", "webmaster", "alice", "bob", "carol"]
IDENTS = ["", "", "", "", "", "", "nobody", "www-data"]


def fitted(text, width):
    data = text.encode("ascii")[:width]
    return data + b" " * (width - len(data))


def record_length(fields):
    return 1 + sum(width for _, width in fields)


def header(count, fields):
    year, month, day = UPDATE_DATE
    head = struct.pack("<BBBBIHH20x", 3, year - 2000, month, day, count,
                       32 + 32 * len(fields) + 1, record_length(fields))
    descriptors = b"".join(
        name.encode("ascii").ljust(11, b"\0") + b"C" + b"\0" * 4 + struct.pack("<H", width) +
        b"\0" * 14 for name, width in fields)
    return head + descriptors + b"\r"


def record(number, state):
    # A small linear congruential generator: the same sequence on every run.
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    a, b, c, d = 10 + state % 200, (state >> 8) % 256, (state >> 16) % 256, 1 + number % 254
    seconds = number * 37
    day = seconds // 86400
    year = 2020 + day // 336
    month = 1 + (day // 28) % 12
    mday = 1 + day % 28
    clock = seconds % 86400
    values = [
        "%04d/%02d/%02d" % (year, month, mday),
        "%02d:%02d:%02d" % (clock // 3600, clock // 60 % 60, clock % 60),
        "host-%d-%d-%d-%d.%s" % (a, b, c, d, DOMAINS[state % len(DOMAINS)]),
        "%d.%d.%d.%d" % (a, b, c, d),
        USERS[(state >> 4) % len(USERS)],
        IDENTS[(state >> 6) % len(IDENTS)],
        BROWSERS[(state >> 10) % len(BROWSERS)],
    ]
    data = b" " + b"".join(fitted(value, width) for value, (_, width) in zip(values, FIELDS))
    return data, state


RANDOM_DAYS = 3000
RANDOM_ADDRESSES = 50000


def random_record(number, state):
    """Dates in no order over RANDOM_DAYS days, from RANDOM_ADDRESSES addresses."""
    data, state = record(number, state)
    day = state % RANDOM_DAYS
    year, rest = 2015 + day // 336, day % 336
    date = "%04d/%02d/%02d" % (year, 1 + rest // 28, 1 + rest % 28)
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    visitor = state % RANDOM_ADDRESSES
    address = "10.%d.%d.%d" % (visitor >> 16, (visitor >> 8) & 255, visitor & 255)
    host = "host-%d.%s" % (visitor, DOMAINS[visitor % len(DOMAINS)])
    data = (data[:1] + fitted(date, 10) + data[11:19] + fitted(host, 40) + fitted(address, 40) +
            data[99:])
    return data, state


def distinct_record(number, state):
    """Every text its own: no value of any field repeats."""
    data, state = record(number, state)
    address = "%d.%d.%d.%d" % (number >> 24, (number >> 16) & 255, (number >> 8) & 255,
                               number & 255)
    texts = ["host-%d.example.net" % number, address, "user-%d" % number, "ident-%d" % number,
             "Mozilla/5.0 (build %d) AppleWebKit/537.36" % number]
    return data[:19] + b"".join(fitted(text, 40) for text in texts), state


SHAPES = {"time": record, "random": random_record, "distinct": distinct_record}

UAP_TESTS = "/usr/share/uap-core/tests/"
AGENT_COUNT = 3000
SITE = "www.example.com"
SECTIONS = ["", "news/", "blog/", "docs/", "shop/", "about/", "help/", "events/"]
PAGES = ["/"] + ["/%s%s-%d.html" % (SECTIONS[n % len(SECTIONS)],
                                   ["index", "article", "guide", "item", "notes"][n % 5], n)
                 for n in range(1, 400)]
REFERRING_HOSTS = [SITE, "www.google.com", "www.bing.com", "duckduckgo.com", "news.ycombinator.com",
                   "www.reddit.com", "t.co", "www.facebook.com", "l.facebook.com",
                   "www.linkedin.com"] + ["blog-%d.example.org" % n for n in range(1, 31)]


def agent_texts():
    """AGENT_COUNT distinct printable ASCII browser texts that fit AGENT, in a fixed order."""
    chosen, seen = [], set()
    for name in ("test_ua.yaml", "test_os.yaml", "test_device.yaml"):
        with open(UAP_TESTS + name) as source:
            cases = yaml.load(source, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader))
        texts = [case["user_agent_string"] for case in cases["test_cases"]]
        texts = [text for text in texts if text and text.isascii() and text.isprintable() and
                 len(text) <= 254 and text not in seen]
        if name == "test_device.yaml":  # evenly spread over the file, not its first vendors
            step = max(1, len(texts) // (AGENT_COUNT - len(chosen)))
            texts = texts[::step]
        for text in texts:
            if text not in seen and len(chosen) < AGENT_COUNT:
                seen.add(text)
                chosen.append(text)
    random.Random(AGENT_COUNT).shuffle(chosen)  # the common ones not all from one vendor
    return chosen


def skewed(state, count):
    """A long-tailed pick in range(count): the low numbers far more often."""
    return (((state >> 3) % 1024) ** 3 * count) >> 30


def widened(make, agents):
    def wide_record(number, state):
        data, state = make(number, state)
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        if make is distinct_record:
            page = "/item.html?n=%d" % number
            referrer = "https://%s/search?q=item-%d" % (
                REFERRING_HOSTS[1 + number % (len(REFERRING_HOSTS) - 1)], number)
            agent = agents[state % len(agents)]
        else:
            page = PAGES[skewed(state, len(PAGES))]
            pick = (state >> 13) % 100
            if pick < 30:
                referrer = ""
            elif pick < 70:
                referrer = "https://%s%s" % (SITE, PAGES[(state >> 4) % len(PAGES)])
            else:
                host = REFERRING_HOSTS[1 + skewed(state >> 7, len(REFERRING_HOSTS) - 1)]
                referrer = "https://%s/%s" % (host, ["", "search?q=example", "r/web/",
                                                     "post/%d" % (state % 500)][state % 4])
            agent = agents[skewed(state >> 11, len(agents))]
        return (data[:179] + fitted(agent, 40) + fitted(page, 120) + fitted(referrer, 160) +
                fitted(agent, 254)), state
    return wide_record


def main():
    arguments = sys.argv[1:]
    wide = "--wide" in arguments
    arguments = [argument for argument in arguments if argument != "--wide"]
    shape = "time"
    if len(arguments) == 4 and arguments[2] == "--shape" and arguments[3] in SHAPES:
        shape = arguments[3]
        arguments = arguments[:2]
    if len(arguments) != 2:
        sys.exit("usage: make_visitor_file.py OUTPUT RECORDS [--shape time|random|distinct] "
                 "[--wide]")
    output, count = arguments[0], int(arguments[1])
    make = SHAPES[shape]
    fields = FIELDS
    if wide:
        make, fields = widened(make, agent_texts()), WIDE_FIELDS
    length = record_length(fields)
    state = 20240630
    with open(output, "wb") as out:
        out.write(header(count, fields))
        batch = []
        for number in range(1, count + 1):
            data, state = make(number, state)
            assert len(data) == length
            batch.append(data)
            if len(batch) == 20000:
                out.write(b"".join(batch))
                batch.clear()
        out.write(b"".join(batch))
        out.write(b"\r\x1a")


if __name__ == "__main__":
    main()
