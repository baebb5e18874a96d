#!/usr/bin/env bash
# Formats the C and C++ sources of the checkout with clang-format and the
# .clang-format file at the root. The .inc tables (interface descriptions,
# message tables) keep their hand-made one-entry-a-line layout.
# Usage: scripts/format.sh [--check]
#   --check   change nothing; list the files that differ and fail if any do
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp')
if ((check == 0)); then
  clang-format -i "${files[@]}"
  exit 0
fi
# One clang-format process over every file; it names each place that differs.
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "format: these files differ from clang-format's layout (run scripts/format.sh):" >&2
  grep -oE '^[^:]+:[0-9]+:[0-9]+: (error|warning)' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "format: every source follows .clang-format"
