#!/usr/bin/env python3
"""Follows docs/new-gauge.md's worked example on a scratch copy of the tree.

    follow_guide.py SOURCE_DIR SCRATCH_DIR

The copy holds the work tree's files as git lists them (tracked, and
untracked but not ignored: the tree as it would be committed), in a fresh
git repository with all of them added, and shares the source's npm packages
of the browser tests. Then, in the copy, the guide's code blocks in order:
one marked `sh` is run by bash from the copy's root (stopping at the first
failing command), one marked `LANGUAGE PATH` is written to PATH. Fails,
naming the guide's line, at the first block that fails.

SCRATCH_DIR is emptied first, and removed when every step has passed; keep
it at one place from run to run, so that ccache serves the copy's compiles
again.
"""
import os
import re
import shutil
import subprocess
import sys

FENCE = re.compile(r"^```(.*)$")


def blocks(guide):
    """(line, mark, text) of each fenced code block of the guide, in order."""
    found, mark, start, text = [], None, 0, []
    with open(guide, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            match = FENCE.match(line.rstrip("\n"))
            if mark is None and match:
                mark, start, text = match.group(1).strip(), number, []
            elif mark is not None and line.rstrip("\n") == "```":
                found.append((start, mark, "".join(text)))
                mark = None
            elif mark is not None:
                text.append(line)
    if mark is not None:
        sys.exit(f"{guide}:{start}: code block never closed")
    return found


def copy_tree(source, scratch):
    """The work tree's files as git lists them, into a fresh repository."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=source, check=True, capture_output=True).stdout.decode().split("\0")
    for path in filter(None, listed):
        origin = os.path.join(source, path)
        if not os.path.lexists(origin):  # deleted but not yet committed
            continue
        target = os.path.join(scratch, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(origin, target, follow_symlinks=False)
    packages = os.path.join(source, "tests", "web", "node_modules")
    if os.path.isdir(packages):
        os.symlink(packages, os.path.join(scratch, "tests", "web", "node_modules"))
    for command in (["git", "init", "-q"], ["git", "add", "-A"]):
        subprocess.run(command, cwd=scratch, check=True)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: follow_guide.py SOURCE_DIR SCRATCH_DIR")
    source, scratch = (os.path.abspath(p) for p in sys.argv[1:])
    copy_tree(source, scratch)
    guide = os.path.join(scratch, "docs", "new-gauge.md")
    steps = 0
    for line, mark, text in blocks(guide):
        words = mark.split()
        where = f"docs/new-gauge.md:{line}"
        if words == ["sh"]:
            print(f"==> {where}: running\n{text}", flush=True)
            result = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=scratch)
            if result.returncode:
                sys.exit(f"{where}: the block failed (status {result.returncode}) in {scratch}")
            steps += 1
        elif len(words) == 2:
            path = os.path.normpath(os.path.join(scratch, words[1]))
            if not path.startswith(scratch + os.sep):
                sys.exit(f"{where}: {words[1]} is outside the tree")
            print(f"==> {where}: writing {words[1]}", flush=True)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
            steps += 1
    if steps == 0:
        sys.exit("docs/new-gauge.md: no marked block to follow")
    # Done: the copy and its builds go (a failed run leaves them to look at).
    shutil.rmtree(scratch)
    print(f"follow_guide: the guide's {steps} steps done in a copy of the tree")


if __name__ == "__main__":
    main()
