#!/usr/bin/env bash
# The pictures of page 1 of the summary and of the detail form of test
# invoice 01 (German) in resources/forms/pictures/, made from our own output:
# the forms test prints the test invoices to PDF and keeps them, pdftoppm
# draws the pages.
# Usage: scripts/form-pictures.sh [BUILD_DIR]   (default build/, built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
test_program="$dir/tests/invoice_forms"
if [[ ! -x $test_program ]]; then
  echo "form-pictures: $test_program is missing; build first (scripts/build.sh)" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
CORVANTA_FORMS_OUT="$out" QT_QPA_PLATFORM=offscreen "$test_program" >/dev/null
pictures="$root/resources/forms/pictures"
mkdir -p "$pictures"
for form in summary detail; do
  pdftoppm -r 60 -png -f 1 -l 1 -singlefile "$out/t1_0_$form.pdf" "$pictures/test01_$form"
done
echo "$pictures"
