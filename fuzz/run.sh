#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds over its corpus:
#   fuzz/run.sh [SECONDS] [TARGET...]     (targets: read decode express shortnames roundtrip fastpath cuts threads)
# FUZZ_JOBS=N runs N fuzzing processes per target (libFuzzer's fork mode;
# with FUZZ_KEEP_GOING=1 a finding is kept and the run goes on);
# FUZZ_PARALLEL=N runs up to N targets at the same time;
# FUZZ_BUILD_DIR sets the build folder (build-fuzz). New inputs go to
# BUILD/corpus/TARGET, findings to BUILD/artifacts/TARGET, each target's
# output to BUILD/fuzz_TARGET.log; the script fails when a target left a
# finding.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-1}
parallel=${FUZZ_PARALLEL:-1}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read decode express shortnames roundtrip fastpath cuts threads)

mkdir -p "$build"
CXX=clang++ CC=clang cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDXSDMSTEP_BUILD_FUZZ=ON -DDXSDMSTEP_BUILD_TESTS=OFF -DDXSDMSTEP_BUILD_BENCH=OFF \
  -DDXSDMSTEP_BUILD_TOOLS=OFF -DDXSDMSTEP_BUILD_EXAMPLES=OFF >"$build/fuzz_cmake.log" 2>&1 \
  || { tail -30 "$build/fuzz_cmake.log"; exit 1; }
cores=$(nproc)
ninja -C "$build" -j"${FUZZ_BUILD_JOBS:-$(( cores < 8 ? cores : 8 ))}" $(printf 'fuzz_%s ' "${targets[@]}") \
  >"$build/fuzz_build.log" 2>&1 || { tail -30 "$build/fuzz_build.log"; exit 1; }

export DXSDMSTEP_MSG_PATH=${DXSDMSTEP_MSG_PATH:-$root/data}
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one target; its exit status says whether it left a finding.
run_target() {
  local t=$1
  local seeds="$here/corpus/$t" work="$build/corpus/$t" artifacts="$build/artifacts/$t" log="$build/fuzz_$t.log"
  mkdir -p "$work" "$artifacts"
  local dict=() fork=() more=()
  # The threads target starts from the short way's seeds as well.
  if [[ $t == threads ]]; then more=("$here/corpus/fastpath"); fi
  case $t in
    express) dict=(-dict="$here/dict/express.dict") ;;
    read|roundtrip|fastpath|decode|cuts|threads) dict=(-dict="$here/dict/p21.dict") ;;
    shortnames) dict=(-dict="$here/dict/shortnames.dict") ;;
  esac
  if (( jobs > 1 )); then
    fork=(-fork="$jobs")
    [[ ${FUZZ_KEEP_GOING:-0} == 1 ]] && fork+=(-ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  local before after rc=0
  before=$(find "$artifacts" -type f | wc -l)
  "$build/fuzz/fuzz_$t" "${dict[@]}" "${fork[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$work" "$seeds" "${more[@]}" >"$log" 2>&1 || rc=$?
  after=$(find "$artifacts" -type f | wc -l)
  (( rc == 0 && after == before ))
}

# The summary of one target's run, from its log.
report() {
  local t=$1 status=$2
  local log="$build/fuzz_$t.log"
  echo "== fuzz_$t: ${seconds}s, ${jobs} process(es)"
  grep -a -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*(DONE|cov:)|INFO: exiting' "$log" | tail -3 || true
  if (( status != 0 )); then
    echo "fuzz_$t found a problem; see $log:"
    grep -a -E -A12 '^==[0-9]+==ERROR|runtime error|fuzz check failed|SUMMARY' "$log" | head -40 || true
    ls -t "$build/artifacts/$t" | head -5
  fi
}

status=0
pending=("${targets[@]}")
while (( ${#pending[@]} > 0 )); do
  batch=("${pending[@]:0:parallel}")
  pending=("${pending[@]:parallel}")
  pids=()
  for t in "${batch[@]}"; do
    run_target "$t" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    rc=0
    wait "${pids[i]}" || rc=$?
    report "${batch[i]}" "$rc"
    (( rc == 0 )) || status=1
  done
done
exit $status
