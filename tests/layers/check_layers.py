#!/usr/bin/env python3
"""Holds every #include of the programs, engine, profiles and platform to the
layering, top to bottom:

    programs > request > commands > pages > storage > form, state, clock > profiles, platform

A folder may include its own files and those of the folders ALLOWED lists for
it, nothing else: no include points up or sideways. System headers (<...>) are
free, except operating-system headers outside platform/.

    check_layers.py [REPO]        exits 1 and lists each offending include
    check_layers.py --self-test   shows the check refusing planted includes
"""
import os
import re
import sys
import tempfile

# Each folder and the folders below it that it may include, as in a DEPS file.
ALLOWED = {
    "programs": ["engine/request", "profiles"],
    # The operator's tool works on the file alone: no request, commands or pages.
    "programs/quillant-admin": ["engine/report", "engine/storage", "engine/state",
                                "engine/clock", "engine/form", "profiles", "platform"],
    "engine/request": ["engine/commands", "engine/pages", "engine/report", "engine/storage",
                       "engine/form",
                       "engine/state", "engine/clock", "profiles", "platform"],
    "engine/commands": ["engine/pages", "engine/storage", "engine/form", "engine/state",
                        "engine/clock", "profiles", "platform"],
    "engine/pages": ["engine/storage", "engine/form", "engine/state", "engine/clock",
                     "profiles", "platform"],
    "engine/report": ["engine/storage", "engine/form", "engine/state", "engine/clock",
                      "profiles", "platform"],
    "engine/storage": ["engine/state", "engine/clock", "profiles", "platform"],
    "engine/form": ["platform"],
    "engine/state": ["profiles"],
    "engine/clock": ["platform"],
    "profiles": [],
    "platform": [],
}
OS_HEADERS = re.compile(r"^(unistd|fcntl|dirent|windows|pwd|grp|sys/.*|aclapi|sddl)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".cc", ".cpp")


def folder_of(path):
    """The ALLOWED key a repository path belongs to (the longest that fits)."""
    best = None
    for folder in ALLOWED:
        if (path == folder or path.startswith(folder + "/")) and (
                best is None or len(folder) > len(best)):
            best = folder
    return best


def offences(repo):
    found = []
    for folder in ALLOWED:
        root = os.path.join(repo, folder)
        for directory, _, names in os.walk(root):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), repo)
                if folder_of(path) != folder:
                    continue  # a deeper folder of its own checks it
                found.extend(check_file(repo, path, folder))
    return found


def check_file(repo, path, folder):
    found = []
    with open(os.path.join(repo, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, target = match.groups()
            where = f"{path}:{number}: {kind}{target}{'>' if kind == '<' else kind}"
            if kind == "<":
                if OS_HEADERS.match(target) and folder != "platform":
                    found.append(f"{where}: operating-system header outside platform/")
                continue
            target_folder = folder_of(target)
            if target_folder is None:
                found.append(f"{where}: not a header of the layered folders")
            elif target_folder != folder and target_folder not in ALLOWED[folder]:
                found.append(f"{where}: {folder} may not include {target_folder}")
    return found


def self_test():
    """Plants includes that must be refused in a copy of the folder shape."""
    planted = {
        "engine/storage/a.cc": '#include "engine/pages/output.h"\n',      # points up
        "engine/form/b.cc": '#include "engine/state/request_state.h"\n',  # sideways
        "profiles/c.cc": '#include "engine/storage/database.h"\n',        # data includes engine
        "engine/pages/d.cc": "#include <unistd.h>\n",                     # system call outside
    }
    allowed = {"engine/commands/e.cc": '#include "engine/pages/pages.h"\n#include <cstring>\n'}
    with tempfile.TemporaryDirectory() as repo:
        for path, text in {**planted, **allowed}.items():
            os.makedirs(os.path.join(repo, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(repo, path), "w", encoding="utf-8") as out:
                out.write(text)
        found = offences(repo)
    refused = {line.split(":")[0] for line in found}
    if refused != set(planted):
        print("self-test: refused", sorted(refused), "expected", sorted(planted))
        return 1
    print(f"self-test: all {len(planted)} planted includes refused, the allowed one kept")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    repo = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = offences(os.path.abspath(repo))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layering")
        return 1
    print("every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
