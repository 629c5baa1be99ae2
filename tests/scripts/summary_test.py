#!/usr/bin/env python3
"""Checks scripts/test-summary.py, the closing summary of `make test`, on records written here:
the counts of each stage, the whole-binary counting of the Windows suites, the skip reasons, a
stage that failed before its tests or never ran, the closing line and the exit status.

Usage: summary_test.py SUMMARY_SCRIPT
"""
import os
import subprocess
import sys
import tempfile


def case(name, status, out, skipped=False, failure=False):
    inner = '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>' if skipped else ""
    inner += '<failure message="Failed"/>' if failure else ""
    return (f'<testcase name="{name}" classname="{name}" time="0.1" status="{status}">{inner}'
            f"<system-out>{out}</system-out></testcase>")


def junit(path, cases):
    with open(path, "w") as file:
        file.write('<?xml version="1.0"?><testsuite name="x">' + "".join(cases) + "</testsuite>")


def stage(records, name, status, seconds):
    with open(os.path.join(records, f"{name}.stage"), "w") as file:
        file.write(f"{status} 100.0 {100.0 + seconds}\n")


ONE_PASS = "[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 1 test.\n"
ONE_SKIP = ("t.cpp:9: Skipped\nKV9_X is not set\n[  SKIPPED ] A.B (0 ms)\n"
            "[==========] 1 test from 1 test suite ran. (0 ms total)\n[  PASSED  ] 0 tests.\n")
WHOLE = ("[ RUN      ] V.Big\nv.cpp:1: Skipped\nmight grant it\n[  SKIPPED ] V.Big (0 ms)\n"
         "[==========] 40 tests from 6 test suites ran. (9 ms total)\n[  PASSED  ] 37 tests.\n"
         "[  SKIPPED ] 1 test, listed below:\n[  SKIPPED ] V.Big\n"
         "[  FAILED  ] 2 tests, listed below:\n[  FAILED  ] V.One\n[  FAILED  ] V.Two\n")


def run(script, records, stages):
    done = subprocess.run([sys.executable, script, records] + stages, capture_output=True,
                          text=True)
    return done.returncode, done.stdout


def main():
    script = sys.argv[1]
    failures = []

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{what}: got {actual!r}, wanted {wanted!r}")

    with tempfile.TemporaryDirectory() as records:
        junit(os.path.join(records, "release-all.xml"),
              [case("unit.A.ok", "run", ONE_PASS), case("unit.A.ok2", "run", ONE_PASS),
               case("windows.A.B", "notrun", ONE_SKIP, skipped=True)])
        stage(records, "release", 0, 65)
        junit(os.path.join(records, "win32-unit.xml"), [case("voice", "fail", WHOLE, failure=True)])
        stage(records, "win32", 2, 30)
        with open(os.path.join(records, "tidy.tidy"), "w") as file:
            file.write("93 2\n")
        stage(records, "tidy", 1, 90)
        stage(records, "asan", 2, 5)  # a build error: no test ran

        cases = [
            # stages, exit status, closing line, lines the output must hold
            (["release"], 0, "2 passed, 0 failed, 1 skipped",
             ["  release          2       0        1    1m05s",
              "  release: windows.A.B: KV9_X is not set"]),
            (["win32"], 1, "37 passed, 2 failed, 1 skipped",
             ["  win32: voice: V.Big: might grant it"]),
            (["tidy"], 1, "91 passed, 2 failed", ["files checked"]),
            (["asan"], 1, "0 passed, 1 failed", ["exit status 2"]),
            (["fuzz"], 1, "0 passed, 1 failed", ["did not run"]),
            (["release", "win32", "tidy", "asan", "fuzz"], 1, "130 passed, 6 failed, 2 skipped", []),
        ]
        for stages, status, last, holds in cases:
            code, out = run(script, records, stages)
            lines = out.rstrip("\n").split("\n")
            expect(f"{stages} exit status", code, status)
            expect(f"{stages} closing line", lines[-1], last)
            for text in holds:
                if not any(text in line for line in lines):
                    failures.append(f"{stages}: no line holds {text!r} in:\n{out}")

    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
