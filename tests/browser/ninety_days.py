"""Writes a visitor file of 90 days of generated visits with a weekly rhythm (fewer at the
weekend, most in the working hours, about a fifth of them robots).

    python3 ninety_days.py OUT.DBF
"""
import datetime, random, struct, sys

FIELDS = [("DATE", 10), ("TIME", 8), ("HOST", 40), ("ADDRESS", 40), ("USER", 40),
          ("IDENT", 40), ("BROWSER", 40)]
PEOPLE = ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36",
          "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit",
          "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X)",
          "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36",
          "Mozilla/5.0 (X11; Linux x86_64; rv:127.0) Gecko/20100101"]
ROBOTS = ["Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
          "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
          "curl/8.5.0", "python-requests/2.31.0", "Go-http-client/1.1"]
rng = random.Random(90)
people = ["198.51.100.%d" % n for n in range(1, 200)] + ["2001:db8:%x::1" % n for n in range(40)]
robots = ["203.0.113.%d" % n for n in range(1, 30)]
hosts = ["", "", "", "dsl-%d.example.net", "cable-%d.example.org",
         "host-%d.a-long-provider-name.example.com"]
end = datetime.date(2024, 6, 30)
records = []
for back in range(89, -1, -1):
    day = end - datetime.timedelta(days=back)
    weekend = day.weekday() >= 5
    for _ in range(int(rng.gauss(45 if weekend else 120, 12))):
        robot = rng.random() < 0.22
        hour = rng.randrange(24) if robot else min(23, max(0, int(rng.gauss(14, 4))))
        address = rng.choice(robots if robot else people)
        browser = rng.choice(ROBOTS if robot else PEOPLE)
        host = rng.choice(hosts)
        host = host % rng.randrange(1, 90) if "%" in host else host
        user = "owner" if rng.random() < 0.03 else ""
        stamp = "%02d:%02d:%02d" % (hour, rng.randrange(60), rng.randrange(60))
        records.append([day.strftime("%Y/%m/%d"), stamp, host, address, user, "", browser])
head = struct.pack("<BBBBIHH20x", 3, 124, 6, 30, len(records), 32 + 32 * len(FIELDS) + 1,
                   1 + sum(w for _, w in FIELDS))
head += b"".join(n.encode().ljust(11, b"\0") + b"C\0\0\0\0" + struct.pack("<H", w) + b"\0" * 14
                 for n, w in FIELDS) + b"\r"
body = b"".join(b" " + b"".join(v.encode()[:w].ljust(w) for v, (_, w) in zip(r, FIELDS))
                for r in records)
with open(sys.argv[1], "wb") as out:
    out.write(head + body + b"\x1a")
print("#", len(records), "visits")
