#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The printing test
# prints on a private CUPS server of the build folder, started here and
# stopped again whatever happens.
# Usage: scripts/test.sh [--sanitize] [--build-dir DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir=$("$root/scripts/build.sh" "$@" | tail -n 1)

# Sanitizer builds stop at the first finding; leaks inside the system's own
# libraries (fontconfig, Qt plugin caches) are listed in lsan.supp.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"

trap '"$root/scripts/cups-test-server.sh" stop "$dir"' EXIT
"$root/scripts/cups-test-server.sh" start "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300
