#!/usr/bin/env bash
# Configures and builds, warnings as errors.
# Usage: scripts/build.sh [--sanitize] [--release] [--no-tests] [--build-dir DIR] [--target NAME]
#   plain build:      build/ (RelWithDebInfo, gcc)
#   with --release:   build-release/ (Release, -O3, gcc)
#   with --sanitize:  build-asan/ (clang, -O1, AddressSanitizer and
#                     UndefinedBehaviorSanitizer, the tests and the fuzz
#                     targets with libFuzzer's coverage; no benchmarks)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=OFF
dir=""
extra=()
targets=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --build-dir) dir="$2"; shift ;;
    --release) extra+=(-DCMAKE_BUILD_TYPE=Release) ;;
    --no-tests) extra+=(-DCORVANTA_BUILD_TESTS=OFF) ;;
    --target) targets+=(--target "$2"); shift ;;
    *) echo "usage: $0 [--sanitize] [--release] [--no-tests] [--build-dir DIR] [--target NAME]" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$dir" ]]; then
  if [[ $sanitize == ON ]]; then dir="$root/build-asan"
  elif [[ " ${extra[*]} " == *" -DCMAKE_BUILD_TYPE=Release "* ]]; then dir="$root/build-release"
  else dir="$root/build"; fi
fi
if [[ $sanitize == ON ]]; then
  # One clang build serves the sanitizer tests and the fuzz targets. Line
  # tables are enough for the sanitizers' stack traces and cost far less to
  # build than full debug information. Warnings clang gives on code that gcc
  # accepts are silenced for this build only.
  clang_quiet="-Wno-for-loop-analysis -Wno-unused-private-field -Wno-unused-lambda-capture -Wno-string-concatenation -Wno-self-assign-overloaded -Wno-unknown-warning-option"
  extra+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
          "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
          -DCORVANTA_FUZZ=ON "-DCORVANTA_FUZZ_NO_WARN=$clang_quiet" -DCORVANTA_BUILD_BENCH=OFF)
fi
cmake -S "$root" -B "$dir" -G Ninja -DCORVANTA_SANITIZE=$sanitize -DCORVANTA_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
echo "$dir"
