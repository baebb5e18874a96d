#!/usr/bin/env bash
# A plain C client (no Qt of its own) prints through the component and ends
# normally: after the printer dialog of PrintSetup and of a Print with the
# setup flag (on the queues of the private CUPS server, the dialog accepted
# by dialog_closer as a person would), after a print on a worker thread,
# after first prints in two apartments at once (each prints its own patient
# or is refused with abort info) and after prints in two apartments one
# after the other.
# Usage: c_client_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
bin=$build/bin
client=$build/tests/c_print_client
closer=$build/tests/libdialog_closer.so
# In a sanitizer build the sanitizer's runtime must come first (gcc's is a
# library of its own; clang's is in the program). The closer is preloaded
# into the client alone, never into timeout, which has no sanitizer.
asan=$(ldd "$client" | awk '/libasan/ { print $3 }')
[[ -n $asan ]] && closer=$asan:$closer
# A folder name in lower case: the print road keeps a settings path in lower
# case (see print/jobs/PrintJob.h).
work=${TMPDIR:-/tmp}/corvanta-c-client-$$
mkdir -m 700 "$work"
trap 'rm -rf "$work"' EXIT
export CORVANTA_REGISTRY=$work/registry.db QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data
for v in Corvanta400 Olvane Quimbel Rostiva Selvane Tivorn Umbrin LayoutEngine Pagewright; do
  "$bin/regsvr" "$bin/lib$v.so" >/dev/null
done
"$bin/quillet" --test 01 --xml --out "$work/base.xml" 2>/dev/null
for patient in Annamaria Bertalina; do sed "s/Keller/$patient/g" "$work/base.xml" >"$work/$patient.xml"; done
mkdir "$work/settings"
settings=$work/settings/invoicerequest400_summary_dt.mvd
cp "$source/resources/forms/invoicerequest400_summary_dt.mvd" "$settings"
fail() { echo "c_client_test: $*" >&2; exit 1; }
# The patient a PDF holds: exactly one of the two, else the text says what.
holds() {
  local text
  text=$(pdftotext "$1" - 2>/dev/null) || fail "$1 cannot be read"
  grep -q "$2" <<<"$text" || fail "$1 does not hold $2"
  grep -q "$3" <<<"$text" && fail "$1 holds $3 too"
  return 0
}

server=$build/cups/cups.sock
[[ -S $server ]] || fail "no print server at $server; start it: scripts/cups-test-server.sh start $build"
# The setup prints nothing; the accepted dialog writes this computer's
# printer section into the settings file.
sections() { grep -c '^\[' "$settings"; }
before=$(sections)
CUPS_SERVER=$server timeout 60 env LD_PRELOAD="$closer" "$client" setup "$work/Annamaria.xml" \
  "$work/settings" || fail "PrintSetup: exit $?"
[[ $(sections) -gt $before ]] || fail "PrintSetup wrote no printer section"
CUPS_SERVER=$server timeout 60 env LD_PRELOAD="$closer" "$client" print "$work/Annamaria.xml" \
  "hcSummary(PDF_NOPRINT=$work/setup.pdf)#INIPATH=$work/settings" || fail "Print with setup: exit $?"

# LeakSanitizer's tracer itself fails at the exit of a process in which a
# print ran on a thread that has ended; these runs check that the process
# ends normally, so the leak check is off for them.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
timeout 60 "$client" thread "$work/Annamaria.xml" "hcSummary(PDF_NOPRINT=$work/thread.pdf)" ||
  fail "worker thread: exit $?"
holds "$work/thread.pdf" Annamaria Bertalina

timeout 60 "$client" two "$work/Annamaria.xml" "hcSummary(PDF_NOPRINT=$work/two-a.pdf)" \
  "$work/Bertalina.xml" "hcSummary(PDF_NOPRINT=$work/two-b.pdf)" 2>"$work/two.err" ||
  fail "two apartments: exit $?"
printed=0
for pair in "two-a Annamaria Bertalina" "two-b Bertalina Annamaria"; do
  read -r name own other <<<"$pair"
  if [[ -f $work/$name.pdf ]]; then
    holds "$work/$name.pdf" "$own" "$other"
    printed=$((printed + 1))
  fi
done
refused=$(grep -c "Print refused: Gedruckt werden kann nur im Apartment" "$work/two.err" || true)
[[ $printed -ge 1 && $((printed + refused)) -eq 2 ]] ||
  fail "two apartments: $printed printed, $refused refused: $(cat "$work/two.err")"

timeout 60 "$client" after "$work/Annamaria.xml" "hcSummary(PDF_NOPRINT=$work/after-a.pdf)" \
  "$work/Bertalina.xml" "hcSummary(PDF_NOPRINT=$work/after-b.pdf)" || fail "one after the other: exit $?"
holds "$work/after-a.pdf" Annamaria Bertalina
holds "$work/after-b.pdf" Bertalina Annamaria
echo "c_client_test: every call returned and the program ended normally"
