#!/usr/bin/env bash
# What another local user puts into a folder they may write is neither
# obeyed nor waited on. Copies of quillet and of the forms lie in a folder
# of their own, once open to all with the sticky bit (1777) and once
# writable by the other user's group (0775). A copy of the component there
# is neither registered nor loaded: code runs only from a folder nobody
# else may write, so the component is the build's. The other user (uid
# 4321) plants a lower-case copy of the summary layout with another account
# on its slip and a Quillet.ini with other parties, then FIFOs at those
# names and at the layout's settings file: test invoice 01 keeps its own
# parties, its slip the biller's account, and every run ends within
# seconds. Where only the planted layout is left, nothing is printed and
# the text names it and says why. The user's own settings there are still
# read. Needs root, to be the other user.
# Usage: planted_settings_test.sh BUILD_DIR
set -euo pipefail
build=$1
bin=$build/bin
fail() { echo "planted_settings_test: $*" >&2; exit 1; }
if [[ $(id -u) -ne 0 ]]; then
  echo "planted_settings_test: skipped: another user's files can be planted only as root"
  exit 77
fi
server=$build/cups/cups.sock
[[ -S $server ]] || fail "no print server at $server; start it: scripts/cups-test-server.sh start $build"
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-planted.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The other user passes through to the component folders, no further.
chmod 711 "$work"
export CORVANTA_REGISTRY=$work/registry.db XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state
export CUPS_SERVER=$server QT_QPA_PLATFORM=offscreen
for v in Corvanta400 Olvane Quimbel Rostiva Selvane Tivorn Umbrin LayoutEngine Pagewright; do
  "$bin/regsvr" "$bin/lib$v.so" >/dev/null
done
other=(setpriv --reuid=4321 --regid=4321 --clear-groups)
biller=01-12345-3 planted=01-99999-9 sender=7601009999999
layout=invoicerequest400_summary_dt.mvs settings=invoicerequest400_summary_dt.mvd

# quillet in the component folder, for the component there: its output, its
# exit status, and how long it ran, bounded.
quillet() {
  local component=$1 name=$2
  shift 2
  local started=$SECONDS status=0
  (cd "$work" && timeout 60 "$component/quillet" --test 01 "$@") >"$work/$name.out" \
    2>"$work/$name.err" || status=$?
  ((SECONDS - started < 30)) || fail "$name: ran $((SECONDS - started)) s"
  ((status != 124)) || fail "$name: hung: $(cat "$work/$name.err")"
  return $status
}
# The summary with the layout of that name (the shipped one's by default)
# in the folder.
summary() {
  local component=$1 name=$2 form=${3:-InvoiceRequest400_Summary_dt.mvs}
  rm -f "$work/$name.pdf"
  quillet "$component" "$name" --forms "$component" \
    --print "hcSummary=$form(PDF_NOPRINT=$work/$name.pdf)"
}
slip_is_the_billers() {
  local name=$1 text
  [[ -f $work/$name.pdf ]] || fail "$name: no PDF: $(cat "$work/$name.err")"
  text=$(pdftotext "$work/$name.pdf" -)
  grep -qF "$biller" <<<"$text" || fail "$name: the slip shows no $biller"
  if grep -qF "$planted" <<<"$text"; then fail "$name: the slip shows the planted $planted"; fi
}

for mode in 1777 0775; do
  component=$work/component-$mode
  mkdir "$component"
  cp "$bin/libCorvanta400.so" "$bin/quillet" "$bin"/*.mvs "$bin"/*.mvd "$component/"
  ln -s "$bin/libcomrt.so" "$bin/libcomrt_ui.so" "$component/"
  chgrp 4321 "$component"
  chmod "$mode" "$component"
  # The component's copy there is neither registered nor loaded.
  if "$bin/regsvr" --store "$work/copy.db" "$component/libCorvanta400.so" 2>"$work/reg-$mode.err"; then
    fail "regsvr registered the component in a $mode folder"
  fi
  grep -qF "the folder $component may be written by other users" "$work/reg-$mode.err" ||
    fail "reg-$mode: $(cat "$work/reg-$mode.err")"

  # Planted files: none is used.
  sed "s/{ESR_BANK_ACCOUNT}/$planted/g" "$component/InvoiceRequest400_Summary_dt.mvs" |
    "${other[@]}" tee "$component/$layout" >/dev/null
  printf '[MAILBOX]\r\nSENDER=%s\r\nRECIPIENT=%s\r\n' $sender $sender |
    "${other[@]}" tee "$component/Quillet.ini" >/dev/null
  quillet "$component" xml-$mode --xml --out "$work/xml-$mode.xml" ||
    fail "xml-$mode: $(cat "$work/xml-$mode.err")"
  if grep -q "$sender" "$work/xml-$mode.xml"; then fail "xml-$mode: the planted parties are used"; fi
  grep -q "Quillet.ini belongs to another user" "$work/xml-$mode.err" ||
    fail "xml-$mode: no word of the planted Quillet.ini: $(cat "$work/xml-$mode.err")"
  summary "$component" planted-$mode || fail "planted-$mode: $(cat "$work/planted-$mode.err")"
  slip_is_the_billers planted-$mode

  # FIFOs at every name, the settings file one too: every run ends.
  rm -f "$component/$layout" "$component/Quillet.ini" "$component/$settings"
  for name in "$layout" Quillet.ini "$settings"; do
    "${other[@]}" mkfifo -m 666 "$component/$name"
  done
  quillet "$component" fifo-xml-$mode --xml --out "$work/fifo-xml-$mode.xml" ||
    fail "fifo-xml-$mode: $(cat "$work/fifo-xml-$mode.err")"
  summary "$component" fifo-$mode || fail "fifo-$mode: $(cat "$work/fifo-$mode.err")"
  slip_is_the_billers fifo-$mode

  # Only the planted layout left: refused, named, with why.
  mv "$component/InvoiceRequest400_Summary_dt.mvs" "$work/shipped.mvs"
  # (quillet itself takes no FIFO for a layout.)
  if summary "$component" only-fifo-$mode "$layout"; then fail "only-fifo-$mode: printed"; fi
  grep -qF "the layout $component/$layout was not found" \
    "$work/only-fifo-$mode.err" || fail "only-fifo-$mode: $(cat "$work/only-fifo-$mode.err")"
  rm "$component/$layout"
  sed "s/{ESR_BANK_ACCOUNT}/$planted/g" "$work/shipped.mvs" |
    "${other[@]}" tee "$component/$layout" >/dev/null
  if summary "$component" only-planted-$mode "$layout"; then fail "only-planted-$mode: printed"; fi
  grep -qF "Die Formularvorlage '$component/$layout' wird nicht verwendet: sie gehört einem anderen Benutzer" \
    "$work/only-planted-$mode.err" || fail "only-planted-$mode: $(cat "$work/only-planted-$mode.err")"
  # The refusal says its reason alone, not a lack of permission after it.
  if grep -q "Schreibberechtigung" "$work/only-planted-$mode.err"; then
    fail "only-planted-$mode: $(cat "$work/only-planted-$mode.err")"
  fi
  [[ ! -f $work/only-planted-$mode.pdf ]] || fail "only-planted-$mode: a PDF was written"

  # The user's own files there are read.
  rm -f "$component/$layout" "$component/Quillet.ini" "$component/$settings"
  mv "$work/shipped.mvs" "$component/InvoiceRequest400_Summary_dt.mvs"
  printf '[MAILBOX]\r\nSENDER=%s\r\n' 7601001111111 >"$component/Quillet.ini"
  quillet "$component" own-$mode --xml --out "$work/own-$mode.xml" ||
    fail "own-$mode: $(cat "$work/own-$mode.err")"
  grep -q 7601001111111 "$work/own-$mode.xml" || fail "own-$mode: the user's own Quillet.ini is not read"
done
echo "planted_settings_test: nothing planted was used or waited on, in a 1777 and a 0775 folder"
