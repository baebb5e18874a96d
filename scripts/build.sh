#!/usr/bin/env bash
# Configures and builds, warnings as errors.
# Usage: scripts/build.sh [--sanitize] [--release] [--no-tests] [--build-dir DIR]
#   plain build:      build/ (RelWithDebInfo)
#   with --sanitize:  build-asan/ (AddressSanitizer and UndefinedBehaviorSanitizer)
#   with --release:   build-release/ (Release, -O3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=OFF
dir=""
extra=()
while (($#)); do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --build-dir) dir="$2"; shift ;;
    --release) extra+=(-DCMAKE_BUILD_TYPE=Release) ;;
    --no-tests) extra+=(-DCORVANTA_BUILD_TESTS=OFF) ;;
    *) echo "usage: $0 [--sanitize] [--release] [--no-tests] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$dir" ]]; then
  if [[ $sanitize == ON ]]; then dir="$root/build-asan"
  elif [[ " ${extra[*]} " == *" -DCMAKE_BUILD_TYPE=Release "* ]]; then dir="$root/build-release"
  else dir="$root/build"; fi
fi
cmake -S "$root" -B "$dir" -G Ninja -DCORVANTA_SANITIZE=$sanitize -DCORVANTA_WERROR=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
