"""The walls of an IFC file (IfcWall and its subtypes) with their placements.

usage: python3 ifc_walls.py FILE.ifc   (the schema found through DXSDMSTEP_SCHEMA_PATH)
"""
import sys

import dxsdmstep

f = dxsdmstep.open(sys.argv[1])
walls = f.by_type("IfcWall")
for wall in walls:
    at = wall.ObjectPlacement.RelativePlacement.Location.Coordinates
    print(f"#{wall.id} {wall.Name or '(no name)'} at {at}")
print(f"{len(walls)} walls")
