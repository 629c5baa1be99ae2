#!/usr/bin/env python3
"""The closing summary of `make test`: for each stage its tests passed, failed and skipped and
its time, the reason of every skipped test, and last one line 'N passed, N failed, N skipped'
totalled over all stages. Exits 1 when a stage failed or a test failed.

Usage: scripts/test-summary.py RECORDS STAGE...

RECORDS holds what the stages left: STAGE.stage (exit status and times, scripts/test-stage.sh),
the JUnit files of the stage's CTest runs (STAGE-*.xml) and, for clang-tidy, STAGE.tidy (files
checked, files with findings; scripts/tidy-filter.py). A CTest test that runs a whole GoogleTest
binary (the Windows suites under wine) is counted by the cases of that binary.
"""
import glob
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

RAN = re.compile(r"^\[==========\] (\d+) tests? from .* ran\.", re.M)
PASSED = re.compile(r"^\[  PASSED  \] (\d+) tests?\.", re.M)
FAILED = re.compile(r"^\[  FAILED  \] (\d+) tests?, listed below", re.M)
SKIPPED = re.compile(r"^\[  SKIPPED \] (\d+) tests?, listed below", re.M)
REASON = re.compile(r"^\S*: Skipped\n(.*)$", re.M)
SKIPPED_CASE = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$", re.M)


def count(pattern, text):
    m = pattern.search(text)
    return int(m.group(1)) if m else 0


def junit(path, stage, skips):
    """(passed, failed, skipped) of one CTest JUnit file; skipped tests go into skips."""
    passed = failed = skipped = 0
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name", "?")
        out_node = case.find("system-out")
        out = (out_node.text or "") if out_node is not None else ""
        status = case.get("status", "")
        cases = count(RAN, out)
        if cases > 1:
            # A whole binary: its cases count one by one.
            f, s = count(FAILED, out), count(SKIPPED, out)
            passed += count(PASSED, out)
            failed += f if f or status != "fail" else 1
            skipped += s
            reasons = REASON.findall(out)
            for i, skipped_case in enumerate(SKIPPED_CASE.findall(out)):
                reason = reasons[i] if i < len(reasons) else "no reason given"
                skips.append((stage, f"{name}: {skipped_case}", reason))
        elif case.find("skipped") is not None or status == "notrun":
            skipped += 1
            reasons = REASON.findall(out)
            skips.append((stage, name, reasons[0] if reasons else "no reason given"))
        elif status == "fail" or case.find("failure") is not None:
            failed += 1
        else:
            passed += 1
    return passed, failed, skipped


def duration(seconds):
    minutes, seconds = divmod(int(round(seconds)), 60)
    return f"{minutes}m{seconds:02d}s"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    records, stages = sys.argv[1], sys.argv[2:]
    rows, skips = [], []
    totals = [0, 0, 0]
    bad = False
    for stage in stages:
        passed = failed = skipped = 0
        note = ""
        for path in sorted(glob.glob(os.path.join(records, f"{stage}-*.xml"))):
            p, f, s = junit(path, stage, skips)
            passed, failed, skipped = passed + p, failed + f, skipped + s
        tidy = os.path.join(records, f"{stage}.tidy")
        if os.path.exists(tidy):
            with open(tidy) as file:
                files, findings = (int(x) for x in file.read().split())
            passed, failed = passed + max(files - findings, 0), failed + findings
            note = "files checked"
        record = os.path.join(records, f"{stage}.stage")
        if os.path.exists(record):
            with open(record) as file:
                status, start, end = file.read().split()
            status, time = int(status), duration(float(end) - float(start))
        else:
            status, time = None, "-"
        if status is None:
            note = "did not run"
            failed += 1
        elif status != 0 and failed == 0:
            # A stage can fail before any test runs (a build error): it counts as one failure.
            note = f"exit status {status}"
            failed = 1
        if failed:
            bad = True
        rows.append((stage, passed, failed, skipped, time, note))
        totals = [totals[0] + passed, totals[1] + failed, totals[2] + skipped]

    print()
    print("make test: summary")
    print(f"  {'stage':<10} {'passed':>7} {'failed':>7} {'skipped':>8} {'time':>8}")
    for stage, passed, failed, skipped, time, note in rows:
        line = f"  {stage:<10} {passed:>7} {failed:>7} {skipped:>8} {time:>8}"
        print(f"{line}  {note}" if note else line)
    if skips:
        print("Skipped:")
        for stage, name, reason in skips:
            print(f"  {stage}: {name}: {reason}")
    line = f"{totals[0]} passed, {totals[1]} failed"
    print(f"{line}, {totals[2]} skipped" if totals[2] else line)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
