"""Figures of the Python package over one file, each the median of its runs:

  open   dxsdmstep.open(FILE, schema) with the schema loaded beforehand (what bench_suite's
         "read" measures in C++)
  walk   for e in f: e.get_info()  -- every explicit attribute of every instance as Python
         values; the rate counts the attribute values (one per attribute, an aggregate as one)
  bbox   p = f.points(ENTITY); numpy.nanmin(p, 0), numpy.nanmax(p, 0) after the open

With --bench-suite BUILD/bench/bench_suite the C++ read of the same file is measured right after
(bench_suite --modes read) and the ratio of the two open figures printed.

usage: python3 bench/python_bench.py FILE SCHEMA.exp [--runs N] [--points ENTITY] [--bench-suite PATH]
  (PYTHONPATH=BUILD/python; pin it to one core with taskset -c N)
"""

import argparse
import gc
import statistics
import subprocess
import time

import dxsdmstep


def median_time(runs, work):
    times = []
    for _ in range(runs):
        gc.collect()
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("schema")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--points", default=None, help="entity of the points (default by the schema)")
    parser.add_argument("--bench-suite", default=None, help="the C++ bench_suite, to compare the read with")
    args = parser.parse_args()

    schema = dxsdmstep.load_schema(args.schema)
    entity = args.points or ("IfcCartesianPoint" if schema.name.upper().startswith("IFC") else "CARTESIAN_POINT")
    size_mb = None
    with open(args.file, "rb") as stream:
        stream.seek(0, 2)
        size_mb = stream.tell() / 1e6

    opened = median_time(args.runs, lambda: dxsdmstep.open(args.file, schema=schema))

    f = dxsdmstep.open(args.file, schema=schema)
    count = [0]

    def walk():
        n = 0
        for e in f:
            n += len(e.get_info()) - 2
        count[0] = n

    walked = median_time(args.runs, walk)

    import numpy

    def bbox():
        p = f.points(entity)
        return numpy.nanmin(p, axis=0), numpy.nanmax(p, axis=0), len(p)

    boxed = median_time(args.runs, bbox)
    low, high, n_points = bbox()

    print(f"{args.file}: {size_mb:.1f} MB, {len(f)} instances, {count[0]} attribute values, {n_points} points")
    print(f"  open  {opened:8.3f} s  {size_mb / opened:7.1f} MB/s  {len(f) / opened / 1e6:6.2f} M instances/s")
    print(f"  walk  {walked:8.3f} s  {count[0] / walked / 1e6:7.2f} M attribute values/s")
    print(f"  bbox  {boxed:8.3f} s  from {tuple(low)} to {tuple(high)}")
    if args.bench_suite:
        row = subprocess.run([args.bench_suite, "--runs", str(args.runs), "--modes", "read", "--no-title",
                              args.file, args.schema], check=True, capture_output=True, text=True).stdout
        # | file | measure | threads | MB | count | MB/s | ...
        cells = [c.strip() for c in row.strip().splitlines()[-1].split("|")]
        cpp_mbs = float(cells[6])
        print(f"  C++ read {cpp_mbs:.1f} MB/s; open {size_mb / opened / cpp_mbs * 100:.0f} % of it")


if __name__ == "__main__":
    main()
