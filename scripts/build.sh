#!/usr/bin/env bash
# Configures and builds. Usage: scripts/build.sh [--sanitize] [--build-dir DIR]
#   plain build:      build/
#   with --sanitize:  build-asan/ (AddressSanitizer and UndefinedBehaviorSanitizer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=OFF
dir=""
while (($#)); do
  case "$1" in
    --sanitize) sanitize=ON ;;
    --build-dir) dir="$2"; shift ;;
    *) echo "usage: $0 [--sanitize] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$dir" ]]; then
  if [[ $sanitize == ON ]]; then dir="$root/build-asan"; else dir="$root/build"; fi
fi
cmake -S "$root" -B "$dir" -G Ninja -DCORVANTA_SANITIZE=$sanitize >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
