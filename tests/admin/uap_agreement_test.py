"""uap-core's own test texts through the pixel into a wide file, read back by
`quillant-admin export --classified` record by record and by the report's figures,
against uap-core's expected answers: browser family and major version
(tests/test_ua.yaml), robot or not (tests/test_device.yaml: device family Spider).

Each text is the HTTP_USER_AGENT of one pixel visit, run as CGI in a site folder of its
own with QUILLANT_RECORD=wide, so what is compared is what the site stores and reads:
the AGENT field cut at its width included. At least 99.5% of the texts must agree; the
ones that differ are printed. Exits 77 (CTest's skip), saying why, when uap-core's files
or the build's browser database are absent.

Run with the system python3: python3 uap_agreement_test.py QUILLANT_ADMIN [STORAGE_TOOL]
"""

import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
UAP_TESTS = "/usr/share/uap-core/tests"
AGREEMENT_FLOOR = 0.995
TOP_ROWS = 10

TOOL = PIXEL = None


class Site:
    """A throwaway site folder with the pixel in it, filled one visit per browser text."""

    def __init__(self, name):
        self.folder = tempfile.mkdtemp(prefix="quillant-uap-%s-" % name)
        self.program = os.path.join(self.folder, "quillant-pixel.exe")
        shutil.copy(PIXEL, self.program)

    def visit(self, agent):
        environment = {"QUILLANT_RECORD": "wide", "REQUEST_METHOD": "GET", "QUERY_STRING": "",
                       "REMOTE_ADDR": "192.0.2.80", "HTTP_USER_AGENT": agent,
                       "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
        result = subprocess.run([self.program], cwd=self.folder, env=environment,
                                capture_output=True, timeout=60)
        if result.returncode != 0 or b"image/gif" not in result.stdout[:200].lower():
            sys.exit("the pixel failed for %r: %r" % (agent, result))

    def classified(self):
        result = subprocess.run([TOOL, "export", "--format", "jsonl", "--classified",
                                 os.path.join(self.folder, "quillant.DBF")],
                                capture_output=True, timeout=300, check=True)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def report(self):
        result = subprocess.run([TOOL, "report", "--json", self.folder], capture_output=True,
                                timeout=300, check=True)
        return json.loads(result.stdout)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def load_cases(name):
    import yaml  # Debian's python3-yaml; imported here so its absence is a skip, not a crash
    with open(os.path.join(UAP_TESTS, name), encoding="utf-8") as stream:
        return yaml.load(stream, Loader=getattr(yaml, "CSafeLoader", yaml.SafeLoader))["test_cases"]


def expected_top(tally):
    """The report's ranking of a tally: most visits first, ties in the order of the texts' bytes."""
    ranked = sorted(tally.items(), key=lambda item: (-item[1], item[0].encode("utf-8")))
    return [(text, visits) for text, visits in ranked[:TOP_ROWS]]


def report_top(ranking):
    return [(row["text"], row["visits"]) for row in ranking["rows"]]


class Tally:
    def __init__(self, what):
        self.what, self.compared, self.agree, self.differ = what, 0, 0, []

    def count(self, agrees, line):
        self.compared += 1
        if agrees:
            self.agree += 1
        else:
            self.differ.append(line)

    def share(self):
        return self.agree / self.compared if self.compared else 0.0

    def summary(self):
        return "%s: %d compared, %d agree (%.2f%%)" % (self.what, self.compared, self.agree,
                                                      100 * self.share())


def run_through_pixel(name, agents):
    site = Site(name)
    for agent in agents:
        site.visit(agent)
    records = site.classified()
    figures = site.report()
    site.remove()
    if len(records) != len(agents):
        sys.exit("%s: %d visits gave %d records" % (name, len(agents), len(records)))
    return records, figures


def names_reported(cases):
    """The report's browsers (JSON, and the page's table cells) for these texts alone,
    and uap-core's answers as the report would rank them."""
    site = Site("names")
    for case in cases:
        site.visit(case["user_agent_string"])
    figures = site.report()
    page = subprocess.run([TOOL, "report", site.folder], capture_output=True, timeout=300,
                          check=True).stdout.decode("utf-8")
    site.remove()
    expected = expected_top(collections.Counter(case["family"] for case in cases))
    shown = [(text, visits) for text, visits in report_top(figures["top_browsers"])
             if "<td>%s</td>" % text in page]
    return shown, expected


def browsers_agree(failures):
    cases = [case for case in load_cases("test_ua.yaml") if "\0" not in case["user_agent_string"]]
    records, figures = run_through_pixel("ua", [case["user_agent_string"] for case in cases])
    tally = Tally("test_ua.yaml browser family and major version")
    people_families, people_versions = collections.Counter(), collections.Counter()
    read_families, read_versions = collections.Counter(), collections.Counter()
    for case, record in zip(cases, records):
        family, major = case["family"], str(case["major"] or "")
        tally.count(record["browser"] == family and record["version"] == major,
                    "  %r: uap-core %s %s, stored and read back %s %s (AGENT %d characters)" % (
                        case["user_agent_string"], family, major or "-", record["browser"],
                        record["version"] or "-", len(record["AGENT"])))
        if record["robot"] is None:
            # The report ranks people's browsers only: expect uap-core's answers for them.
            people_families[family] += 1
            people_versions["%s %s" % (family, major) if major else family] += 1
            read_families[record["browser"]] += 1
            read_versions["%s %s" % (record["browser"], record["version"])
                          if record["version"] else record["browser"]] += 1
    robots = sum(1 for record in records if record["robot"] is not None)
    # Against uap-core's own tallies each row may be off by the texts that differ, no more.
    for what, ranking, tally_of_uap in (("top_browsers", figures["top_browsers"], people_families),
                                        ("top_browser_versions", figures["top_browser_versions"],
                                         people_versions)):
        gap = sum(abs(visits - tally_of_uap[text]) for text, visits in report_top(ranking))
        print("# the report's %s against uap-core's tallies: %d visits apart over %d rows"
              % (what, gap, len(ranking["rows"])))
        if gap > len(tally.differ):
            failures.append("the report's %s are %d visits from uap-core's tallies, more than "
                            "the %d texts that differ" % (what, gap, len(tally.differ)))
    # uap-core's names outside ASCII (Seznam prohlížeč) must come back as the UTF-8 they are,
    # in the export and, on a site of their own, in the report's page and JSON.
    outside_ascii = [(case, record) for case, record in zip(cases, records)
                     if not case["family"].isascii()]
    wrong_names = [(case["family"], record["browser"]) for case, record in outside_ascii
                   if record["browser"] != case["family"]]
    site_names = names_reported([case for case, _ in outside_ascii])
    checks = [
        ("names outside ASCII, by the records (%d texts)" % len(outside_ascii), wrong_names, []),
        ("names outside ASCII, on a site of their own", site_names[0], site_names[1]),
        ("top_browsers, by the records", report_top(figures["top_browsers"]),
         expected_top(read_families)),
        ("top_browser_versions, by the records", report_top(figures["top_browser_versions"]),
         expected_top(read_versions)),
        ("people and robots", (figures["people"], figures["robots"]), (len(records) - robots, robots)),
    ]
    return tally, checks


def robots_agree(failures):
    cases = [case for case in load_cases("test_device.yaml")
             if "\0" not in case["user_agent_string"]]
    records, figures = run_through_pixel("device", [case["user_agent_string"] for case in cases])
    tally = Tally("test_device.yaml robot (device family Spider) or person")
    names = collections.Counter()
    for case, record in zip(cases, records):
        spider = case["family"] == "Spider"
        tally.count(spider == (record["robot"] is not None),
                    "  %r: uap-core device %s, stored and read back %s" % (
                        case["user_agent_string"], case["family"],
                        "robot " + record["robot"] if record["robot"] is not None else "person"))
        if record["robot"] is not None:
            names[record["robot"]] += 1
    spiders = sum(1 for case in cases if case["family"] == "Spider")
    robots = sum(names.values())
    checks = [
        ("top_robots", sorted(report_top(figures["top_robots"])), sorted(names.items())),
        ("robots, by the records", figures["robots"], robots),
        ("people", figures["people"], len(records) - robots),
    ]
    # The report's robot total against uap-core's Spiders: within the texts allowed to differ.
    spider_gap = abs(figures["robots"] - spiders)
    print("# report robots %d, uap-core Spiders %d" % (figures["robots"], spiders))
    if spider_gap > (1 - AGREEMENT_FLOOR) * len(cases):
        failures.append("the report's %d robots are %d from uap-core's %d Spiders"
                        % (figures["robots"], spider_gap, spiders))
    return tally, checks


def main():
    global TOOL, PIXEL
    if len(sys.argv) < 2:
        sys.exit("usage: uap_agreement_test.py QUILLANT_ADMIN [STORAGE_TOOL]")
    TOOL = os.path.abspath(sys.argv[1])
    PIXEL = os.path.join(os.path.dirname(TOOL), "quillant-pixel")
    for name in ("test_ua.yaml", "test_device.yaml"):
        if not os.path.isfile(os.path.join(UAP_TESTS, name)):
            print("uap_agreement: no %s/%s (Debian package uap-core); skipped" % (UAP_TESTS, name))
            return SKIP
    try:
        import yaml  # noqa: F401
    except ImportError:
        print("uap_agreement: no python3-yaml to read uap-core's tests; skipped")
        return SKIP
    probe = Site("probe")
    probe.visit("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0")
    browser = probe.classified()[0]["browser"]
    note = probe.report().get("browser_classes", {}).get("note", "")
    probe.remove()
    if browser != "Firefox":
        print("uap_agreement: the build tells no browser family (%s); skipped" % note)
        return SKIP

    failures = []
    for tally, checks in (browsers_agree(failures), robots_agree(failures)):
        print("# " + tally.summary())
        for line in tally.differ:
            print(line)
        if tally.share() < AGREEMENT_FLOOR:
            failures.append("%s, below %.1f%%" % (tally.summary(), 100 * AGREEMENT_FLOOR))
        for what, reported, expected in checks:
            if reported == expected:
                print("ok - the report's %s: %s" % (what, reported))
            else:
                failures.append("the report's %s: %s, expected %s" % (what, reported, expected))
    for failure in failures:
        print("not ok - " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
