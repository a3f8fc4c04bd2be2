"""The platform of stored browser texts (the first 40 characters) against
Debian's python3-ua-parser, over a corpus of real texts: the two must name the
same operating system family, or both a crawler, for at least 95% of them. The
disagreements are listed either way.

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
    ours = result.stdout.splitlines()
    assert len(ours) == len(texts), (len(ours), len(texts))
    disagreements = [(text, mine, reference_family(text))
                     for text, mine in zip(texts, ours) if mine != reference_family(text)]
    for text, mine, theirs in disagreements:
        print("disagree: %-42r ours %-8s ua-parser %s" % (text, mine, theirs))
    agreement = 1 - len(disagreements) / len(texts)
    print("agreement on %d of %d stored browser texts (%.1f%%), at least %.0f%% required" %
          (len(texts) - len(disagreements), len(texts), 100 * agreement,
           100 * REQUIRED_AGREEMENT))
    return 0 if agreement >= REQUIRED_AGREEMENT else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
