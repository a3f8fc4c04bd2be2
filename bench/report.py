"""The report: rows of figures against their targets, the targets missed, and the Markdown
file (docs/PERFORMANCE.md) they are written to."""
import dataclasses
import datetime
import platform
import re
import subprocess

from harness import milliseconds, tool_version


@dataclasses.dataclass(frozen=True)
class Miss:
    """A target missed: what the summary lists, and how far off it was."""
    text: str
    shortfall: str = ""


class Report:
    def __init__(self):
        self.sections = []
        self.misses = []

    def table(self, title, intro, header, rows):
        self.sections.append((title, intro, list(header), rows))

    def miss(self, text, shortfall=""):
        self.misses.append(Miss(text, shortfall))

    def ratio_row(self, workload, ours, floor, target, note="", shown=milliseconds):
        """A row of ours over floor against target (None: no target, the row informs)."""
        ratio = ours / floor
        if target is None:
            verdict, target_text = "info", "none set"
        else:
            target_text = str(target)
            verdict = "pass" if target.met(ratio) else "FAIL"
            if verdict == "FAIL":
                self.miss("%s: ratio %.2f, target %s" % (workload, ratio, target_text),
                          "over by %.3f, %.1f%% above the target" %
                          (ratio - target.limit, (ratio / target.limit - 1) * 100))
        return [workload, shown(ours), shown(floor), "%.2f" % ratio, target_text,
                verdict + (" " + note if note else "")]


PREAMBLE = [
    "# Performance", "",
    "The sections down to the marker below are written by `scripts/bench`; the sections "
    "after it are measured by hand with the scripts they name, each with its date and "
    "method, and `scripts/bench` keeps them as they are. Each workload runs beside its "
    "floor, a minimal C program that does only the unavoidable work, in the same run; "
    "the ratio is ours over the floor (below 1: ours is cheaper). Times are medians of "
    "all runs, whole processes started as the web server starts them (argument 0 the "
    "program's full path in its site folder, that folder the current directory, only "
    "CGI variables in the environment). hyperfine 1.15 cannot feed standard input to "
    "a command without a shell, so timed command requests are GETs carrying the same "
    "form fields the pages post; the peak-memory runs use POST.", "",
    "The floors, in `bench/floors/`, are C built -O3 and linked statically like the "
    "programs (QUILLANT_STATIC ON); `print_menu.c` also dynamically, for the link-mode "
    "figures:", "",
    "- `print_menu.c`: prints the viewer's main menu page (its bytes are captured from "
    "the built viewer by `bench/capture_page.py`; the clock is read and formatted);",
    "- `visit_append.c`: the durable append of one visit record, then the front "
    "program's page;",
    "- `visit_sqlite.c`: the same visit stored in SQLite (WAL, synchronous FULL);",
    "- `read_fold.c`: reads a file once in 1 MiB blocks and ORs its bytes (built -O3 -march=native, "
    "so the fold is vectorised).", "",
    "Visitor files of 10 and 1,000,000 records are written by "
    "`bench/make_visitor_file.py` into the scratch folder (never the repository).", "",
]


def machine():
    lscpu = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout
    fields = dict(re.findall(r"^([^:\n]+):\s*(.*)$", lscpu, re.M))
    with open("/proc/meminfo") as meminfo:
        memory_kib = int(re.search(r"MemTotal:\s+(\d+)", meminfo.read()).group(1))
    cpu = fields.get("Model name", "unknown")
    if "Hypervisor vendor" in fields:
        cpu += " (virtual machine, %s)" % fields["Hypervisor vendor"]
    sqlite = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "libsqlite3-dev"],
                            stdout=subprocess.PIPE, text=True).stdout or "?"
    return [
        ("CPU", cpu),
        ("cores", "%s CPUs, %s thread(s) per core" % (fields.get("CPU(s)", "?"),
                                                    fields.get("Thread(s) per core", "?"))),
        ("memory", "%.1f GiB" % (memory_kib / 1024 / 1024)),
        ("kernel", "%s %s" % (platform.system(), platform.release())),
        ("date", datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")),
        ("tools", "; ".join([tool_version(["g++", "--version"]),
                             tool_version(["hyperfine", "--version"]),
                             tool_version(["wrk", "-v"]).split(" [")[0],
                             "libsqlite3-dev " + sqlite])),
    ]


def write_report(path, report, elapsed):
    lines = PREAMBLE + ["## Machine", ""]
    lines += ["- %s: %s" % item for item in machine()]
    lines += ["- whole run of scripts/bench: %.0f s" % elapsed, ""]
    lines += ["## Summary", ""]
    if report.misses:
        lines += ["Targets missed:", ""] + ["- " + miss.text for miss in report.misses]
    else:
        lines += ["Every target is met."]
    lines.append("")
    for title, intro, header, rows in report.sections:
        lines += ["## " + title, "", intro, "",
                  "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        lines += ["| " + " | ".join(row) + " |" for row in rows]
        lines.append("")
    with open(path, "w") as out:
        out.write("\n".join(lines))
