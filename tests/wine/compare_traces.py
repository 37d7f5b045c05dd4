#!/usr/bin/env python3
"""compare_traces.py NATIVE_DIR WIN64_DIR WIN32_DIR SCRIPT...

One trace from three builds: for each scenario SCRIPT, the traces that the
native host, the win64 driver and the win32 driver wrote (DIR/NAME.jsonl,
NAME the script's name) hold the same records in the same order, with the
same fields. A build given as "-" is left out (the drivers' own scenarios,
which need the system's registry); the first build given is the one the
others are compared with.

Texts, events and their arguments, icons, hidden bits, registry, sounds and
message boxes must be exactly the same; needle values and angles the same to
the trace's FLOAT_DIGITS significant digits: within 10^-FLOAT_DIGITS of their
size or, near zero, of 1. (The trace writes every double so that it reads
back as the same double, but builds that compute in other registers, x87 or
SSE, with other maths libraries, part in the last bits.)

A build whose folder is not there wrote no trace in this run (each tier's
folder is removed before it runs): its tier was skipped (the win32 tier on a
machine that runs no 32-bit programs). It is left out, saying so, and the
others are compared: a difference still fails, but a comparison without all
the builds given is no pass: exit status 77 (a skip), with its reason on a
line "SKIP: ...".

The first difference of each scenario is shown with its line in each trace.
Exit status 1 when any scenario differs, 2 for a wrong command line.
"""
import json
import math
import os
import sys

BUILDS = ("native", "win64", "win32")
FLOAT_FIELDS = {"value", "angle"}
FLOAT_DIGITS = 12


def same_float(a, b):
    """Equal to FLOAT_DIGITS digits (null, the trace's NaN, only to null)."""
    if a is None or b is None:
        return a is b
    return math.isclose(a, b, rel_tol=10.0**-FLOAT_DIGITS, abs_tol=10.0**-FLOAT_DIGITS)


def difference(a, b):
    """The first field in which record b differs from record a, or None."""
    for key in sorted(set(a) | set(b)):
        if key not in a or key not in b:
            return key
        x, y = a[key], b[key]
        numbers = all(v is None or (isinstance(v, (int, float)) and not isinstance(v, bool))
                      for v in (x, y))
        if key in FLOAT_FIELDS and numbers:
            if not same_float(x, y):
                return key
        elif x != y or type(x) is not type(y):
            return key
    return None


def read_trace(path):
    """The trace's lines, each with its record; None when the file is missing."""
    if not os.path.isfile(path):
        return None
    with open(path, encoding="utf-8") as f:
        return [(line.rstrip("\n"), json.loads(line)) for line in f]


def compare(name, builds, traces):
    """Prints the first difference of each build's trace from the first
    build's; True when all agree."""
    first = builds[0]
    base = traces[first]
    agree = True
    for build in builds[1:]:
        other = traces[build]
        for i in range(max(len(base), len(other))):
            if i >= len(base) or i >= len(other):
                longer, shorter = (first, build) if i < len(base) else (build, first)
                line = (base if i < len(base) else other)[i][0]
                print(f"{name}: the {shorter} trace ends after line {i}; "
                      f"{longer} line {i + 1}: {line}")
                agree = False
                break
            field = difference(base[i][1], other[i][1])
            if field is not None:
                print(f"{name}: first difference, field '{field}':\n"
                      f"  {first} line {i + 1}: {base[i][0]}\n"
                      f"  {build} line {i + 1}: {other[i][0]}")
                agree = False
                break
    return agree


def main(argv):
    if len(argv) < 5:
        print(__doc__.split("\n\n")[0], file=sys.stderr)
        return 2
    dirs = {build: d for build, d in zip(BUILDS, argv[1:4]) if d != "-"}
    if len(dirs) < 2:
        print("compare_traces.py: give at least two builds' trace folders", file=sys.stderr)
        return 2
    left_out = [build for build, d in dirs.items() if not os.path.isdir(d)]
    for build in left_out:
        print(f"{build} left out: no folder {dirs.pop(build)} (its tier did not run)")
    builds = [build for build in BUILDS if build in dirs]
    missing_tiers = f"no traces from {', '.join(left_out)} (its tier did not run here)"
    if len(builds) < 2:
        print(f"SKIP: nothing to compare: {missing_tiers}")
        return 77
    failed = 0
    for script in argv[4:]:
        name = os.path.splitext(os.path.basename(script))[0]
        traces = {build: read_trace(os.path.join(dirs[build], name + ".jsonl"))
                  for build in builds}
        missing = [build for build in builds if traces[build] is None]
        if missing:
            print(f"{name}: no trace from {', '.join(missing)} "
                  f"(in {', '.join(dirs[b] for b in missing)})")
            ok = False
        else:
            ok = compare(name, builds, traces)
        if ok:
            print(f"same {name}: {len(traces[builds[0]])} records")
        failed += not ok
    print(f"{len(argv) - 4 - failed} scenarios the same in {', '.join(builds)}, {failed} differ")
    if failed:
        return 1
    if left_out:
        print(f"SKIP: only {' and '.join(builds)} compared: {missing_tiers}")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
