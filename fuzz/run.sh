#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given number of
# seconds over its corpus: fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(read decode express shortnames roundtrip)

CXX=clang++ CC=clang cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDXSDMSTEP_BUILD_FUZZ=ON -DDXSDMSTEP_BUILD_TESTS=OFF -DDXSDMSTEP_BUILD_BENCH=OFF \
  -DDXSDMSTEP_BUILD_TOOLS=OFF -DDXSDMSTEP_BUILD_EXAMPLES=OFF >/dev/null
ninja -C "$build" $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  seeds="$here/corpus/$t"
  work="$build/corpus/$t"
  mkdir -p "$work"
  dict=()
  case $t in
    express) dict=(-dict="$here/dict/express.dict") ;;
    read|roundtrip|decode) dict=(-dict="$here/dict/p21.dict") ;;
  esac
  echo "== fuzz_$t for ${seconds}s"
  "$build/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 "$work" "$seeds" 2>&1 | grep -E 'stat::|ERROR|SUMMARY|Done' || true
  # A crash leaves crash-*/leak-*/timeout-* files; fail when any appeared.
  if ls crash-* leak-* timeout-* oom-* >/dev/null 2>&1; then
    echo "fuzz_$t found a problem:"; ls crash-* leak-* timeout-* oom-* 2>/dev/null
    exit 1
  fi
done
