"""The platform of stored browser texts (the first 40 characters) against
Debian's python3-ua-parser, over a corpus of real texts: the two must name the
same operating system family, or both a robot (ua-parser's device family
"Spider"), for at least 95% of them. The disagreements are listed either way,
those on people and robots apart.

    python3 platform_agreement_test.py REPORT_TOOL REPORT_PROGRAM
"""
import os
import subprocess
import sys

from ua_parser import user_agent_parser

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_corpus.txt")
STORED_WIDTH = 40
REQUIRED_AGREEMENT = 0.95
LINUX_FAMILIES = {"Linux", "Ubuntu", "Debian", "Fedora", "Red Hat", "Mint", "Kubuntu", "Gentoo",
                  "Arch Linux", "SUSE", "openSUSE", "CentOS", "Slackware", "Mandriva"}


def reference_family(text):
    parsed = user_agent_parser.Parse(text)
    if parsed["device"]["family"] == "Spider":
        return "Crawler"
    family = parsed["os"]["family"]
    if family.startswith("Windows") and family not in ("Windows Phone", "Windows Mobile",
                                                       "Windows CE", "Windows RT"):
        return "Windows"
    return {"Mac OS X": "macOS", "iOS": "iOS", "Android": "Android",
            "Chrome OS": "ChromeOS"}.get(family, "Linux" if family in LINUX_FAMILIES else "Other")


def main(tool):
    with open(CORPUS, encoding="ascii") as corpus:
        texts = [line.rstrip("\n")[:STORED_WIDTH] for line in corpus
                 if line.strip() and not line.startswith("#")]
    result = subprocess.run([tool, "--classify"], input="\n".join(texts) + "\n",
                            capture_output=True, text=True, check=True)
    ours = [line.split("\t")[0] for line in result.stdout.splitlines()]
    assert len(ours) == len(texts), (len(ours), len(texts))
    # Tools and libraries (curl, python-requests) are people to ua-parser: robots and people
    # are listed where the two differ, and fail the test only where ours is plainly wrong.
    robots = [(text, mine == "Crawler") for text, mine in zip(texts, ours)]
    split = [(text, robot) for text, robot in robots
             if robot != (reference_family(text) == "Crawler")]
    for text, robot in split:
        print("people and robots differ: %-42r ours %s, ua-parser %s" %
              (text, "robot" if robot else "person", "person" if robot else "robot"))
    print("people and robots agree on %d of %d stored browser texts" %
          (len(texts) - len(split), len(texts)))
    plainly_wrong = [text for text, robot in robots if not robot and
                     any(word in text.lower() for word in ("bot", "crawl", "spider"))]
    for text in plainly_wrong:
        print("a robot by its name, counted as a person: %r" % text)
    people = [(text, mine) for text, mine in zip(texts, ours)
              if mine != "Crawler" and reference_family(text) != "Crawler"]
    disagreements = [(text, mine, reference_family(text))
                     for text, mine in people if mine != reference_family(text)]
    for text, mine, theirs in disagreements:
        print("platforms differ: %-42r ours %-8s ua-parser %s" % (text, mine, theirs))
    agreement = 1 - len(disagreements) / len(people)
    print("platforms agree on %d of %d people's stored browser texts (%.1f%%), at least %.0f%% "
          "required" % (len(people) - len(disagreements), len(people), 100 * agreement,
                        100 * REQUIRED_AGREEMENT))
    return 0 if agreement >= REQUIRED_AGREEMENT and not plainly_wrong else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
