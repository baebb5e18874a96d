#!/usr/bin/env bash
# The component as a host program meets it: under the host's own locale, and
# on a registry store that does not register what it needs.
# Usage: host_client_test.sh BUILD_DIR SOURCE_DIR locale LOCALE
#        host_client_test.sh BUILD_DIR SOURCE_DIR registration
#   locale: quillet (whose Qt sets the locale from the environment) writes
#     the six test invoices and the stored fixture under LC_ALL=LOCALE; the
#     C client sets LOCALE itself and writes the same documents before and
#     after a print in one process, which leaves its locale and its number
#     formatting as they were. Every document is schema-valid, and a
#     document is the same after the print as before. Exit 77 (skipped)
#     when LOCALE is not installed.
#   registration: on an empty store, on a store without the component, and
#     on stores without the layout engine or the PDF component, quillet and
#     the C client name the store and the command that registers what is
#     missing; a practice user who is not root is told of the store in
#     their own configuration folder.
set -euo pipefail
build=$1 source=$2 mode=$3
bin=$(cd "$build/bin" && pwd -P)
client=$build/tests/host_client
schema=$source/resources/schema/MDInvoiceRequest_400.xsd
fixture=$source/tests/xml/fixtures/stored_request.xml
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=$work/data
unset LANG LANGUAGE LC_ALL
fail() {
  echo "host_client_test: $*" >&2
  exit 1
}
register() {
  local store=$1 v
  shift
  for v in "$@"; do "$bin/regsvr" --store "$store" "$bin/lib$v.so" >/dev/null; done
}
validators=(Olvane Quimbel Rostiva Selvane Tivorn Umbrin)
valid() { xmllint --noout --nonet --schema "$schema" "$1" 2>/dev/null || fail "$1 is not valid"; }

if [[ $mode == locale ]]; then
  wanted=$4
  if ! locale -a | tr 'A-Z' 'a-z' | grep -qx "$(echo "${wanted%%.*}" | tr 'A-Z' 'a-z').utf-\?8"; then
    echo "host_client_test: the locale $wanted is not installed (scripts/setup.sh generates it)"
    exit 77
  fi
  export CORVANTA_REGISTRY=$work/registry.db
  register "$CORVANTA_REGISTRY" Corvanta400 "${validators[@]}" LayoutEngine Pagewright
  stored=()
  for t in 01 02 03 04 05 06; do
    "$bin/quillet" --test $t --xml --out "$work/c-$t.xml" 2>/dev/null || fail "test $t in the C locale"
    LC_ALL=$wanted LANG=$wanted "$bin/quillet" --test $t --xml --out "$work/l-$t.xml" 2>"$work/err" ||
      fail "quillet under $wanted, test $t: $(cat "$work/err")"
    valid "$work/l-$t.xml"
    stored+=("$work/c-$t.xml")
  done
  LC_ALL=$wanted LANG=$wanted "$bin/quillet" --file "$fixture" --xml --out "$work/l-fixture.xml" \
    2>"$work/err" || fail "quillet under $wanted, the stored fixture: $(cat "$work/err")"
  valid "$work/l-fixture.xml"
  stored+=("$fixture")
  mkdir "$work/out"
  "$client" documents "$wanted" "$work/out" "hcSummary(PDF_NOPRINT=$work/summary.pdf)" \
    "${stored[@]}" >"$work/said" || fail "the C client under $wanted: exit $?"
  grep -q "numbers 1234,50" "$work/said" || fail "the host's own numbers: $(cat "$work/said")"
  [[ -s $work/summary.pdf ]] || fail "the print wrote no PDF"
  for ((i = 1; i <= ${#stored[@]}; ++i)); do
    valid "$work/out/before-$i.xml"
    valid "$work/out/after-$i.xml"
    cmp -s "$work/out/before-$i.xml" "$work/out/after-$i.xml" ||
      fail "${stored[i - 1]} was written otherwise after the print"
  done
  # The C client's file holds the document's bytes, as quillet's does: test
  # 01's drug ("Aspégic") is no second encoding of them.
  cmp -s "$work/out/before-1.xml" "$work/c-01.xml" ||
    fail "the C client wrote test 01 otherwise than quillet"
  grep -q "Aspégic" "$work/out/before-1.xml" || fail "test 01's drug is not written as given"
  echo "host_client_test: every document written and valid under $wanted, before and after a print"
  exit 0
fi

[[ $mode == registration ]] || fail "unknown mode $mode"
# says FILE LIBRARY STORE LANGUAGE: the file holds the text for the library
# and the store, with the command that registers it.
says() {
  local command="$bin/regsvr --store $3 $bin/$2" text
  if [[ $4 == german ]]; then
    text="Die Komponente '$2' ist im Registry-Speicher '$3' nicht registriert. Registrieren mit: $command"
  else
    text="The component '$2' is not registered in the registry store '$3'. Register it with: $command"
  fi
  grep -qF -- "$text" "$1" || fail "expected \"$text\" in: $(cat "$1")"
}
full=$work/full.db
register "$full" Corvanta400 "${validators[@]}"
CORVANTA_REGISTRY=$full "$bin/quillet" --test 01 --xml --out "$work/base.xml" 2>/dev/null ||
  fail "no test document"

empty=$work/empty.db
without=$work/without.db
register "$without" "${validators[@]}" LayoutEngine Pagewright
for store in "$empty" "$without"; do
  CORVANTA_REGISTRY=$store "$client" create 2>"$work/err" && fail "a manager on $store"
  says "$work/err" libCorvanta400.so "$store" english
  CORVANTA_REGISTRY=$store "$bin/quillet" --test 01 --xml --out "$work/x.xml" 2>"$work/err" &&
    fail "quillet wrote on $store"
  says "$work/err" libCorvanta400.so "$store" english
done

noLayout=$work/no-layout.db
register "$noLayout" Corvanta400 "${validators[@]}" Pagewright
CORVANTA_REGISTRY=$noLayout "$client" print "$work/base.xml" \
  "hcSummary(PDF_NOPRINT=$work/a.pdf)" 2>"$work/err" && fail "printed without the layout engine"
says "$work/err" libLayoutEngine.so "$noLayout" german
noPdf=$work/no-pdf.db
register "$noPdf" Corvanta400 "${validators[@]}" LayoutEngine
CORVANTA_REGISTRY=$noPdf "$client" print "$work/base.xml" \
  "hcSummary(PDF_NOPRINT=$work/b.pdf)" 2>"$work/err" && fail "a PDF without the PDF component"
says "$work/err" libPagewright.so "$noPdf" german
[[ ! -e $work/a.pdf && ! -e $work/b.pdf ]] || fail "a PDF was written"

# A practice user who is not root, with no store yet: the store in their
# own configuration folder is named.
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
  home=$work/home
  mkdir -p "$home"
  chown 4321:4321 "$home"
  chmod 755 "$work"
  env -u CORVANTA_REGISTRY -u XDG_CONFIG_HOME HOME="$home" \
    setpriv --reuid 4321 --regid 4321 --clear-groups "$client" create 2>"$work/err" &&
    fail "a manager for the practice user"
  says "$work/err" libCorvanta400.so "$home/.config/corvanta/registry.db" english
else
  echo "host_client_test: not root: the practice user's own store is not tried"
fi
echo "host_client_test: every missing registration is named with its store and command"
