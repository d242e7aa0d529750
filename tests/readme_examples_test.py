#!/usr/bin/env python3
"""The README shows each example program of "Using the library" as it is.

Every heading '#### ... (`examples/NAME.cpp`)' of README.md is followed by a
C++ block that must be the file NAME.cpp without its leading comment lines,
and at most 25 lines long.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
readme = (root / "README.md").read_text()
headings = list(re.finditer(r"^#### .*\(`examples/(\w+\.cpp)`\)$", readme, re.M))
failures = []
if len(headings) < 5:
    failures.append("README.md shows %d example programs, not the five jobs" % len(headings))
for h in headings:
    name = h.group(1)
    block = re.search(r"```cpp\n(.*?)```", readme[h.end():], re.S)
    lines = (root / "examples" / name).read_text().split("\n")
    while lines and lines[0].startswith("//"):
        lines.pop(0)
    program = "\n".join(lines).rstrip("\n") + "\n"
    if not block or block.group(1) != program:
        failures.append("README.md's block for %s differs from the file" % name)
    elif program.count("\n") > 25:
        failures.append("%s is %d lines, more than 25" % (name, program.count("\n")))
for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
