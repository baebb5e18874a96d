#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each target for a bounded time: the
# request loader's on a fresh corpus seeded with the peers' documents, the
# print-template parser's on a fresh copy of its committed seeds.
# Usage: scripts/fuzz.sh [--build-dir DIR] [--seconds N]
# Fails on any crash, leak, timeout or out-of-memory finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
seconds=60
while (($#)); do
  case "$1" in
    --build-dir) dir="$2"; shift ;;
    --seconds) seconds="$2"; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--seconds N]" >&2; exit 2 ;;
  esac
  shift
done

# Warnings clang gives on code that gcc accepts, silenced for this build only.
clang_quiet="-Wno-for-loop-analysis -Wno-unused-private-field -Wno-unused-lambda-capture -Wno-unknown-warning-option"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCORVANTA_FUZZ=ON \
  -DCORVANTA_FUZZ_NO_WARN="$clang_quiet" -DCORVANTA_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target request_loader_fuzz print_template_fuzz

corpus=$(mktemp -d "${TMPDIR:-/tmp}/loader-corpus.XXXXXX")
artifacts="$dir/fuzz/artifacts"
mkdir -p "$artifacts"
templates=$(mktemp -d "${TMPDIR:-/tmp}/template-corpus.XXXXXX")
trap 'rm -rf "$corpus" "$templates"' EXIT
cp "$root"/fuzz/corpus/print_template/* "$templates"/
# The peers' documents lie beside the checkout (or one of its parents).
peers=""
for candidate in "${CORVANTA_PEERS_DIR:-}" "$root/../shared/peers" "$root/../../shared/peers"; do
  if [[ -n "$candidate" && -d "$candidate" ]]; then peers="$candidate"; break; fi
done
if compgen -G "$peers/*.xml" >/dev/null; then cp "$peers"/*.xml "$corpus"/; fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
# libFuzzer exits non-zero on a crash, a leak, a timeout or the memory limit.
"$dir/fuzz/request_loader_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
"$dir/fuzz/print_template_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$templates"
