#!/bin/bash
# Builds the scale fuzz targets with clang's libFuzzer and runs each for a bounded time (seconds, default 30).
# Skips, with a note, on a machine without clang or its libFuzzer runtime.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-30}"

if ! command -v clang++ >/dev/null || ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  echo "fuzz-scales: clang++ or libFuzzer not installed (Debian: clang libclang-rt-dev); skipped"
  exit 0
fi

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
for target in build-fuzz/fuzz_scales_*; do
  echo "== $(basename "$target") (${secs}s)"
  if ! ASAN_OPTIONS=detect_leaks=0 "$target" -max_total_time="$secs" -max_len=256 -dict=fuzz/scales.dict \
      -artifact_prefix=build-fuzz/ -print_final_stats=1 >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units)' "$log" || tail -n 2 "$log"
done
