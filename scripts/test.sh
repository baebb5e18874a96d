#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. The printing test
# prints on a private CUPS server of the build folder, started here and
# stopped again whatever happens.
# Usage: scripts/test.sh [--release] [--sanitize] [--build-dir DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
# The build's output goes to a log; when the build fails, its errors are
# shown (the log without the progress lines).
log=$(mktemp)
if ! "$root/scripts/build.sh" "$@" >"$log" 2>&1; then
  echo "test: the build failed:" >&2
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || cat "$log" >&2
  rm -f "$log"
  exit 1
fi
dir=$(tail -n 1 "$log")
rm -f "$log"

# Sanitizer builds stop at the first finding; leaks inside the system's own
# libraries (fontconfig, Qt plugin caches) are listed in lsan.supp.
# LeakSanitizer's record of the dynamic TLS blocks of loaded libraries goes
# stale in processes that load and unload the servers, and its tracer then
# fails reading it; the leak check runs without that record.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"

trap '"$root/scripts/cups-test-server.sh" stop "$dir"' EXIT
"$root/scripts/cups-test-server.sh" start "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 300
