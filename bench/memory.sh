#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time -v) of the document road
# and of printing, against programs doing the same work with the libraries
# alone, at 1,000, 10,000 and 40,000 services:
#   build + GetXmlContent (xml_memory)   against libxml2 validating the same
#                                        document as it parses it, no tree
#                                        (libxml_memory); what the write adds
#                                        above the built invoice (xml_memory
#                                        N --built) at most 2 times libxml2's
#                                        peak, at 1,000 and more; libxml2
#                                        building and validating a tree beside
#   CreateMDInvoiceRequest from the      against libxml2 validating the same
#   document's file, and from its text   bytes as it parses them: what each
#   as a BSTR (xml_memory --load-file,   load adds above the built invoice
#   --load-text)                         (the request's own records) at most
#                                        2 times libxml2's peak, at 1,000
#                                        and more; the text road's peak
#                                        holds the caller's BSTR too
#   TG detail form: layout, page files,  against QPdfWriter drawing the same
#   PDF (forms_memory)                   texts page by page (bare_pdf_memory),
#                                        at one page (10 services) too: goal
#                                        at most the bare writer's peak plus
#                                        15 MB at one page; what the print
#                                        adds above the built invoice
#                                        (forms_memory N --built), in bytes a
#                                        service beyond what it adds at 1,000
#                                        services: goal at most 100 at 40,000
#                                        (below that the built invoice's peak
#                                        is the start-up's, not the invoice's)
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

document() {  # n, write KB, built invoice KB, streaming KB, tree KB, goal (or "")
  awk -v n="$1" -v c="$2" -v built="$3" -v b="$4" -v t="$5" -v goal="$6" 'BEGIN {
    added = (c - built) / b
    g = goal == "" ? "no goal" : sprintf("goal: at most %.2f, %s", goal, added <= goal ? "met" : "MISSED")
    printf "  %-8s %6d services: %8.1f MB against %8.1f MB, ratio %.2f\n", "document", n, c / 1024, b / 1024, c / b
    printf "                    the write above the built invoice (%.1f MB): %.1f MB, %.2f times libxml2  %s\n", built / 1024, (c - built) / 1024, added, g
    printf "                    libxml2 building and validating a tree: %.1f MB (ratio to it %.2f)\n", t / 1024, c / t
  }'
}

loads() {  # n, from-file KB, from-text KB, streaming KB, built invoice KB, goal (or "")
  awk -v n="$1" -v f="$2" -v t="$3" -v b="$4" -v built="$5" -v goal="$6" 'BEGIN {
    for (i = 0; i < 2; ++i) {
      c = i == 0 ? f : t
      added = (c - built) / b
      g = goal == "" ? "no goal" : sprintf("goal: at most %.2f, %s", goal, added <= goal ? "met" : "MISSED")
      printf "  %-8s %6d services: %8.1f MB against %8.1f MB, ratio %.2f\n", i == 0 ? "load file" : "load text", n, c / 1024, b / 1024, c / b
      printf "                    the load above the built invoice: %.1f MB, %.2f times libxml2  %s\n", (c - built) / 1024, added, g
    }
  }'
}

echo "Peak memory against the libraries alone"
for n in "${sizes[@]}"; do
  "$bin/xml_memory" "$n" "$work/doc.xml" >/dev/null
  goal=""; ((n >= 1000)) && goal=2
  built=$(peak "$bin/xml_memory" "$n" --built)
  streaming=$(peak "$bin/libxml_memory" "$schema" "$work/doc.xml")
  document "$n" "$(peak "$bin/xml_memory" "$n")" "$built" "$streaming" \
    "$(peak "$bin/libxml_memory" "$schema" "$work/doc.xml" tree)" "$goal"
  loads "$n" "$(peak "$bin/xml_memory" --load-file "$work/doc.xml")" \
    "$(peak "$bin/xml_memory" --load-text "$work/doc.xml")" "$streaming" "$built" "$goal"
done
print() {  # n, print KB, built invoice KB, bare KB, the print's KB above the built invoice at 1,000
  awk -v n="$1" -v c="$2" -v built="$3" -v b="$4" -v first="$5" 'BEGIN {
    added = c - built
    printf "  %-8s %6d services: %8.1f MB against %8.1f MB, ratio %.2f, %+.1f MB", "print", n, c / 1024, b / 1024, c / b, (c - b) / 1024
    if (n <= 10) printf "  goal: at most %+.1f MB, %s", 15, c - b <= 15 * 1024 ? "met" : "MISSED"
    printf "\n                    the print above the built invoice (%.1f MB): %.1f MB", built / 1024, added / 1024
    if (first != "" && n > 1000) {
      per = (added - first) * 1024 / (n - 1000)
      printf ", %.0f bytes a service beyond 1,000 services", per
      if (n >= 40000) printf "  goal: at most 100, %s", per <= 100 ? "met" : "MISSED"
    }
    printf "\n"
  }'
}

if [[ -x $bin/forms_memory ]]; then
  prints=(10 "${sizes[@]}")
  [[ -n ${CORVANTA_BENCH_SMOKE:-} && ${CORVANTA_BENCH_SMOKE} != 0 ]] && prints=(10)
  first=""
  for n in "${prints[@]}"; do
    "$bin/forms_memory" "$n" "$work/texts.txt" >/dev/null
    c=$(peak "$bin/forms_memory" "$n")
    built=$(peak "$bin/forms_memory" "$n" --built)
    print "$n" "$c" "$built" "$(peak "$bin/bare_pdf_memory" "$work/texts.txt" "$work/bare.pdf")" "$first"
    if [[ $n == 1000 ]]; then first=$((c - built)); fi
  done
fi
