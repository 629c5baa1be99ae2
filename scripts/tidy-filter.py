#!/usr/bin/env python3
"""Passes clang-tidy's output through without the "N warnings generated." lines (compiler
warnings that the checks do not report, counted per file) and the command line echoed for each
file, and records for the summary of `make test` how many files were checked and how many had
findings.

Usage: run-clang-tidy ... 2>&1 | scripts/tidy-filter.py BUILD REGEX RECORD
BUILD holds compile_commands.json; REGEX is the file pattern given to run-clang-tidy; RECORD
receives "files findings".
"""
import json
import os
import re
import sys

# The count of compiler warnings the checks do not report, and the command line run-clang-tidy
# echoes for every file: neither says anything about the sources.
NOISE = re.compile(r"^(\d+ warnings?( and \d+ errors?)? generated\.|clang-tidy(-\d+)? .*)$")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")
FINDING = re.compile(r"^(/[^:]+):\d+:\d+: (?:warning|error):")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, pattern, record = sys.argv[1], re.compile(sys.argv[2]), sys.argv[3]
    with open(os.path.join(build, "compile_commands.json")) as file:
        checked = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(file)}
    checked = {f for f in checked if pattern.search(f)}
    findings = set()
    for line in sys.stdin:
        plain = COLOUR.sub("", line.rstrip("\n"))
        if NOISE.match(plain):
            continue
        m = FINDING.match(plain)
        if m:
            findings.add(os.path.realpath(m.group(1)))
        sys.stdout.write(line)
        sys.stdout.flush()
    os.makedirs(os.path.dirname(os.path.abspath(record)), exist_ok=True)
    with open(record, "w") as file:
        file.write(f"{len(checked)} {len(findings)}\n")


if __name__ == "__main__":
    main()
