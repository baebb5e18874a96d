#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (the sanitizer build, build-asan/), and runs each for a bounded time on a fresh
# corpus: the request loader for N seconds (seeded from fuzz/corpus/ and
# with the peers' documents), the print-template parser for N/2, the INI reader, the
# registry-script parser, the tariff-file reader, Quillet.ini, the
# layout-script loader and the page-file reader for N/3 seconds each
# (seeded from fuzz/corpus/).
# Usage: scripts/fuzz.sh [--build-dir DIR] [--seconds N]   (N: 60)
# Fails on any crash, leak, timeout or out-of-memory finding: more than 2 GB
# held, or one allocation of 256 MB or more (no input of the fuzzer's
# length needs one).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-asan"
seconds=60
while (($#)); do
  case "$1" in
    --build-dir) dir="$2"; shift ;;
    --seconds) seconds="$2"; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--seconds N]" >&2; exit 2 ;;
  esac
  shift
done

# The sanitizer build (scripts/build.sh --sanitize) holds the fuzz targets;
# only they are brought up to date here.
"$root/scripts/build.sh" --sanitize --build-dir "$dir" --target fuzz_targets >/dev/null
artifacts="$dir/fuzz/artifacts"
mkdir -p "$artifacts"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export TMPDIR="$work"

# run TARGET SECONDS: the target on a fresh corpus made of its committed
# seeds (fuzz/corpus/NAME for NAME_fuzz) and of the files in $seeds.
# libFuzzer exits non-zero on a crash, a leak, a timeout or the memory limit.
status=0
run() {
  local target=$1 time=$2 corpus="$work/corpus-$1"
  mkdir -p "$corpus"
  local seeded="$root/fuzz/corpus/${target%_fuzz}"
  if [[ -d "$seeded" ]]; then cp "$seeded"/* "$corpus"/; fi
  if [[ -n "${seeds:-}" ]]; then cp $seeds "$corpus"/; fi
  echo "fuzz: $target for $time s"
  "$dir/fuzz/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" || status=1
}

# The request loader also gets the peers' documents as seeds, beside the
# checkout (or one of its parents).
peers=""
for candidate in "${CORVANTA_PEERS_DIR:-}" "$root/../shared/peers" "$root/../../shared/peers"; do
  if [[ -n "$candidate" && -d "$candidate" ]]; then peers="$candidate"; break; fi
done
seeds=""
if compgen -G "$peers/*.xml" >/dev/null; then seeds="$peers/*.xml"; fi
run request_loader_fuzz "$seconds"
seeds=""
# The print-template parser gets half the loader's time, the small readers
# a third each.
run print_template_fuzz $(( seconds / 2 > 0 ? seconds / 2 : 1 ))
small=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
for target in layout_script_fuzz page_file_fuzz profile_fuzz registry_script_fuzz tariff_file_fuzz quillet_ini_fuzz; do
  run "$target" "$small"
done
exit $status
