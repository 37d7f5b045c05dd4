#!/usr/bin/env python3
"""skipped_tests.py JUNIT

The tests that a CTest run (ctest --output-junit JUNIT) skipped, one line
each: "NAME: REASON". A test that can't run here says why on a line
"SKIP: REASON" of its output (a file of node tests, one such line for each
test it skipped), or, a GoogleTest one, in GTEST_SKIP()'s message (the
lines after "FILE:LINE: Skipped"); a skip that gives none is shown as such.
Tests that did not run for another reason (a fixture that failed) are
failures, which CTest reports itself: they are not listed.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

SKIP_PREFIX = "SKIP: "
# GoogleTest: "FILE:LINE: Skipped", the message, then "[  SKIPPED ] TEST".
GTEST_SKIP = re.compile(r"^\S+:\d+: Skipped\n(.*?)\n*^\[  SKIPPED \]", re.M | re.S)


def reasons(output):
    """The reasons the output gives for its skips."""
    found = [line[len(SKIP_PREFIX):].strip() for line in output.splitlines()
             if line.startswith(SKIP_PREFIX)]
    found += [" ".join(m.group(1).split()) for m in GTEST_SKIP.finditer(output)]
    return [reason for reason in found if reason]


def skips(junit):
    """(test name, reason) for each test the run skipped, in its order."""
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        skipped = case.find("skipped")
        # CTest's message for a skip names its rule: SKIP_RETURN_CODE=77 or
        # SKIP_REGULAR_EXPRESSION_MATCHED.
        if skipped is None or not skipped.get("message", "").startswith("SKIP_"):
            continue
        given = reasons(case.findtext("system-out") or "")
        for reason in given or [f"no reason given ({skipped.get('message')})"]:
            yield case.get("name"), reason


def main(argv):
    if len(argv) != 2:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    for name, reason in skips(argv[1]):
        print(f"{name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
