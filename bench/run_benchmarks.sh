#!/usr/bin/env bash
# Builds big exchange files from a real AP214 part and a real IFC2X3
# building of the shared corpus (their DATA sections replicated with
# renumbered instances), runs bench_suite on them and prints one table:
# lexer alone, header-only read, full read, write in both REAL modes at the
# first size, full read (and its bytes per instance) at every size, and the
# EXPRESS loads. The full reads have a row per thread count of THREADS.
# Every figure is the median of RUNS runs, each run in a fresh process; the
# thread counts of a read take turns run by run.
#
#   bench/run_benchmarks.sh [BUILD_DIR]
#
# Environment: RUNS (default 5), SIZES in MB (default "100 500"), THREADS
# (thread counts of the full reads, default "1 2 8"; 0 is one per core), TMPDIR
# (where the files go; about 2.5 GB with the default sizes), DXSDMSTEP_CORPUS
# (default: the corpus beside the source tree), AP214_FILE and IFC_FILE to
# replicate other files. BUILD_DIR defaults to build/ of the source tree and
# must hold the benchmarks (DXSDMSTEP_BUILD_BENCH=ON, a Release build).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bench=$build/bench
corpus=${DXSDMSTEP_CORPUS:-$here/../../shared/corpus}
runs=${RUNS:-5}
sizes=${SIZES:-"100 500"}
threads=${THREADS:-"1 2 8"}
thread_list=$(tr -s ' ' ',' <<<"$threads" | sed 's/^,//; s/,$//')

ap214=${AP214_FILE:-$corpus/cad/ap214_motor_assembly.step}
ap214_schema=$corpus/schemas/ap214e3_automotive_design.exp
ifc=${IFC_FILE:-$corpus/ifc/ifc2x3_duplex_apartment.ifc}
ifc_schema=$corpus/schemas/ifc2x3_tc1.exp

for tool in make_big_file bench_suite; do
  [[ -x $bench/$tool ]] || { echo "run_benchmarks: $bench/$tool not built" >&2; exit 2; }
done
for f in "$ap214" "$ap214_schema" "$ifc" "$ifc_schema"; do
  [[ -r $f ]] || { echo "run_benchmarks: cannot read $f" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dxsdmstep_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $runs runs per figure"
echo "# AP214: $(basename "$ap214"), IFC2X3: $(basename "$ifc"); full reads on $thread_list thread(s)"
title=1
first=1
for size in $sizes; do
  for kind in ap214 ifc; do
    if [[ $kind == ap214 ]]; then source=$ap214 schema=$ap214_schema ext=stp; else source=$ifc schema=$ifc_schema ext=ifc; fi
    file=$work/${kind}_${size}.$ext
    "$bench/make_big_file" "$source" "$file" "$size" > /dev/null
    if (( first )); then modes=lexer,header,read,write,lossless; else modes=read; fi
    args=(--runs "$runs" --modes "$modes" --threads "$thread_list" --out "$work" --label "${kind} ${size} MB")
    (( title )) || args+=(--no-title)
    title=0
    "$bench/bench_suite" "${args[@]}" "$file" "$schema"
    rm -f "$file"
  done
  first=0
done
"$bench/bench_suite" --no-title --runs "$runs" --modes express --label "AP214 schema" "$ap214" "$ap214_schema"
"$bench/bench_suite" --no-title --runs "$runs" --modes express --label "IFC2X3 schema" "$ifc" "$ifc_schema"
