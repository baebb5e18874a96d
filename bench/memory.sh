#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time -v) of the document road
# and of printing, against programs doing the same work with the libraries
# alone, at 1,000, 10,000 and 40,000 services:
#   build + GetXmlContent (xml_memory)   against libxml2 parsing and validating
#                                        the same document (libxml_memory);
#                                        goal: at most 1.3 at 40,000
#   TG detail form: layout, page files,  against QPdfWriter drawing the same
#   PDF (forms_memory)                   texts page by page (bare_pdf_memory);
#                                        goal: at most 2 at 40,000
# Usage: bench/memory.sh [BUILD_DIR]   (default: build-release/)
# With CORVANTA_BENCH_SMOKE set (the test run's smoke form), 10 services
# alone; each program must end normally.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
bin=$build/bench
schema=$build/bin/MDInvoiceRequest_400.xsd
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work

peak() {  # the program's peak resident set in KB; fails with the program
  local out
  out=$(/usr/bin/time -v "$@" 2>&1 >/dev/null) || { echo "memory: $* failed" >&2; return 1; }
  awk '/Maximum resident set size/ {print $6}' <<<"$out"
}
report() {  # what, n, component KB, baseline KB, goal (or "")
  awk -v what="$1" -v n="$2" -v c="$3" -v b="$4" -v goal="$5" 'BEGIN {
    r = c / b
    g = goal == "" ? "no goal" : sprintf("goal: at most %.2f, %s", goal, r <= goal ? "met" : "MISSED")
    printf "  %-8s %6d services: %8.1f MB against %8.1f MB, ratio %.2f  %s\n", what, n, c / 1024, b / 1024, r, g
  }'
}

sizes=(1000 10000 40000)
[[ -n ${CORVANTA_BENCH_SMOKE:-} && ${CORVANTA_BENCH_SMOKE} != 0 ]] && sizes=(10)

echo "Peak memory against the libraries alone"
for n in "${sizes[@]}"; do
  "$bin/xml_memory" "$n" "$work/doc.xml" >/dev/null
  goal=""; [[ $n == 40000 ]] && goal=1.3
  report document "$n" "$(peak "$bin/xml_memory" "$n")" \
    "$(peak "$bin/libxml_memory" "$schema" "$work/doc.xml")" "$goal"
done
if [[ -x $bin/forms_memory ]]; then
  for n in "${sizes[@]}"; do
    "$bin/forms_memory" "$n" "$work/texts.txt" >/dev/null
    goal=""; [[ $n == 40000 ]] && goal=2
    report print "$n" "$(peak "$bin/forms_memory" "$n")" \
      "$(peak "$bin/bare_pdf_memory" "$work/texts.txt" "$work/bare.pdf")" "$goal"
  done
fi
