"""Every instance and attribute that refers to one instance (a wall) of an IFC file.

usage: python3 wall_referrers.py FILE.ifc NUMBER
"""
import sys

import dxsdmstep

f = dxsdmstep.open(sys.argv[1])
wall = f[int(sys.argv[2])]
for referrer, attribute in f.used_in(wall):
    print(f"#{referrer.id} {referrer.entity}.{attribute}")
print(f"contained in {[rel.RelatingStructure.Name for rel in wall.ContainedInStructure]}")
