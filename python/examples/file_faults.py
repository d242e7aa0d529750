"""The faults of a broken file: what the read reports, then what validation finds.

usage: python3 file_faults.py FILE.stp
"""
import sys

import dxsdmstep

f = dxsdmstep.open(sys.argv[1], salvage=True)
for r in f.reports:
    print(f"line {r.line}: {r.severity} {r.kind}: {r.text}")
for finding in f.validate(max_findings=100):
    print(f"#{finding.instance} {finding.kind}: {finding.text}")
print(f"read code {f.code}, {len(f.reports)} reports")
