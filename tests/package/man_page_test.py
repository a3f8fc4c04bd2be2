"""The man page follows the tool: every command, option and argument that
quillant-admin --help and each command's --help list is in it, and its header
names the tool's version.

    python3 man_page_test.py QUILLANT_ADMIN MAN_PAGE
"""
import re
import subprocess
import sys


def help_text(tool, *command):
    return subprocess.run([tool, *command, "--help"], check=True, capture_output=True,
                          text=True).stdout


def section(text, title):
    """The first words of the lines of one section of CLI11's help."""
    match = re.search(r"^%s:\n((?:  .*\n?)*)" % title, text, re.M)
    # An entry starts two blanks in; its wrapped description lines start further in.
    lines = match.group(1).splitlines() if match else []
    return [line.split()[0] for line in lines if re.match(r"  \S", line)]


def main(tool, page_path):
    with open(page_path, encoding="utf-8") as page_file:
        page = page_file.read().replace("\\-", "-")
    commands = section(help_text(tool), "Subcommands")
    wanted = {"command " + name: re.compile(r"\b%s\b" % name) for name in commands}
    for command in commands:
        text = help_text(tool, command)
        for word in section(text, "Positionals"):
            wanted["%s argument %s" % (command, word)] = re.compile(r"\b%s\b" % word)
        for word in section(text, "Options"):
            for flag in word.split(","):
                wanted["%s option %s" % (command, flag)] = re.compile(
                    r"(?<![\w-])%s(?![\w-])" % re.escape(flag))
    missing = [name for name, pattern in wanted.items() if not pattern.search(page)]
    version = subprocess.run([tool, "--version"], check=True, capture_output=True,
                             text=True).stdout.split()[-1]
    header = re.search(r'^\.TH .*"quillant ([^"]+)"', page, re.M)
    if not header or header.group(1) != version:
        missing.append("the version %s in the .TH line" % version)
    for name in missing:
        print("missing from %s: %s" % (page_path, name))
    print("%d commands, %d names checked" % (len(commands), len(wanted)))
    return 1 if missing or not commands else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
