"""The bounding box of every CARTESIAN_POINT of a STEP file, through NumPy.

usage: python3 point_bounds.py FILE.stp
"""
import sys

import numpy

import dxsdmstep

f = dxsdmstep.open(sys.argv[1])
points = f.points("CARTESIAN_POINT")  # N x 3; the z of a 2-D point is NaN
low, high = numpy.nanmin(points, axis=0), numpy.nanmax(points, axis=0)
print(f"{len(points)} points from {tuple(low)} to {tuple(high)}")
