#!/usr/bin/env bash
# Without a screen (the offscreen platform, or no display at all) a plain C
# client's Print ends within seconds and waits on no window: a preview that
# only Corvanta.ini asks for prints at once (here its PDF); the
# PrintPreview property and PRINTDLG are refused with abort info in the
# caller's language, nothing printed. The component is a copy in a folder
# of its own, beside the forms and the Corvanta.ini of each case. As root
# the client then runs again as a practice user who is not (uid 4321): the
# same outcomes, and a print folder of root's in that user's data folder is
# refused, named, as not safe, with nothing sent to the printer.
# Usage: no_screen_test.sh BUILD_DIR
set -euo pipefail
build=$1
bin=$build/bin
client=$build/tests/c_print_client
work=${TMPDIR:-/tmp}/corvanta-no-screen-$$
mkdir -m 700 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "no_screen_test: $*" >&2; exit 1; }
server=$build/cups/cups.sock
[[ -S $server ]] || fail "no print server at $server; start it: scripts/cups-test-server.sh start $build"
export CORVANTA_REGISTRY=$work/registry.db XDG_DATA_HOME=$work/data CUPS_SERVER=$server
component=$work/component
mkdir "$component"
cp "$bin/libCorvanta400.so" "$bin"/*.mvs "$bin"/*.mvd "$bin/MDInvoiceRequest_400.xsd" "$component/"
ln -s "$bin/libcomrt.so" "$bin/libcomrt_ui.so" "$component/"
"$bin/regsvr" "$component/libCorvanta400.so" >/dev/null
for v in Olvane Quimbel Rostiva Selvane Tivorn Umbrin LayoutEngine Pagewright; do
  "$bin/regsvr" "$bin/lib$v.so" >/dev/null
done
QT_QPA_PLATFORM=offscreen "$bin/quillet" --test 01 --xml --out "$work/t01.xml" 2>/dev/null ||
  fail "test invoice 01 was not built"

# mode [PRINT] lines, the platform (none: no display at all; NAME=value
# words: that screen's environment, no platform chosen), the PDF's name, and
# the refusal's text ("" for a print); $as runs the client as another user,
# $printTemplate prints that in place of the PDF.
as=() printTemplate=
run() {
  local mode=$1 ini=$2 platform=$3 pdf=$work/$4.pdf refusal=$5 err=$work/$4.err
  printf '[PRINT]\n%b\n' "$ini" >"$component/Corvanta.ini"
  local -a environment=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE)
  if [[ $platform == *=* ]]; then
    read -ra words <<<"$platform"
    environment+=("${words[@]}")
  elif [[ -n $platform ]]; then
    environment+=(QT_QPA_PLATFORM="$platform")
  fi
  timeout 30 "${as[@]}" env "${environment[@]}" "$client" "$mode" "$work/t01.xml" \
    "${printTemplate:-patSummary(PDF_NOPRINT=$pdf)}" 2>"$err" || fail "$4: exit $? $(cat "$err")"
  if [[ -z $refusal ]]; then
    [[ -f $pdf ]] || fail "$4: no PDF: $(cat "$err")"
    grep -q "refused" "$err" && fail "$4: $(cat "$err")"
    pdftotext "$pdf" - | grep -q Keller || fail "$4: the PDF holds no patient"
  else
    [[ -f $pdf ]] && fail "$4: a PDF was written"
    grep -qF "Print refused: $refusal" "$err" || fail "$4: $(cat "$err")"
  fi
  return 0
}
preview="Die Vorschau kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm - es wurde nichts gedruckt."
dialog="Der Druckerdialog kann nicht angezeigt werden: dieser Prozess hat keinen Bildschirm - es wurde nichts gedruckt."
run plain 'PREVIEW=1' offscreen ini-preview ""
run plain 'PREVIEW=1' "" ini-preview-no-display ""
run preview '' offscreen property "$preview"
run preview '' "" property-no-display "$preview"
run plain 'PRINTDLG=1' offscreen printdlg "$dialog"
run plain 'PREVIEW=1\nPRINTDLG=1' "" printdlg-preview "$dialog"
# Screens that do not open end no call: a display with no X server behind
# it, a Wayland compositor that is gone, an X server that refuses the
# process (Qt would end the client over each).
run plain 'PREVIEW=1' "DISPLAY=:77" ini-preview-dead-display ""
run preview '' "DISPLAY=:77" property-dead-display "$preview"
run plain 'PRINTDLG=1' "WAYLAND_DISPLAY=$work/wayland-gone XDG_SESSION_TYPE=wayland" \
  printdlg-gone-wayland "$dialog"
if command -v Xvfb >/dev/null; then
  # The test's own X server, handed out once it has turned a client away.
  mkfifo "$work/x.display"
  "$build/tests/x_server" refuses "$work" >"$work/x.display" 2>"$work/x_server.err" &
  xserver=$!
  trap 'kill $xserver 2>/dev/null || true; rm -rf "$work"' EXIT
  read -r -t 90 display <"$work/x.display" || fail "no X server that refuses: $(cat "$work/x_server.err")"
  run preview '' "DISPLAY=$display XAUTHORITY=$work/none.auth" property-refusing-x "$preview"
  run plain 'PREVIEW=1' "DISPLAY=$display XAUTHORITY=$work/none.auth" ini-preview-refusing-x ""
  kill $xserver
  wait $xserver 2>/dev/null || true
  trap 'rm -rf "$work"' EXIT
else
  echo "no_screen_test: Xvfb is not installed (scripts/setup.sh installs it): no X server that refuses is tried"
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "no_screen_test: every call ended at once with its outcome (as a practice user only when run as root)"
  exit 0
fi
# The same as a practice user, with a store, a home and a data folder of
# that user's; the print folder of that data folder is root's.
chown -R 4321:4321 "$work"
as=(setpriv --regid=4321 --reuid=4321 --clear-groups env HOME=$work/home
  XDG_RUNTIME_DIR=$work/runtime CORVANTA_REGISTRY=$work/user.db XDG_DATA_HOME=$work/user-data)
install -d -o 4321 -g 4321 -m 700 "$work/home" "$work/runtime" "$work/user-data" \
  "$work/user-data/corvanta"
install -d -o 0 -g 0 -m 700 "$work/user-data/corvanta/spool"
"${as[@]}" "$bin/regsvr" "$component/libCorvanta400.so" >/dev/null
for v in Olvane Quimbel Rostiva Selvane Tivorn Umbrin LayoutEngine Pagewright; do
  "${as[@]}" "$bin/regsvr" "$bin/lib$v.so" >/dev/null
done
run plain 'PREVIEW=1' offscreen user-ini-preview ""
run preview '' "" user-property "$preview"
# The jobs of the default queue, where the refused print would go (the
# test holds that queue's lock; other queues' jobs are other tests').
queue=$(LC_ALL=C lpstat -h "$server" -d | sed -n 's/^system default destination: //p')
[[ -n $queue ]] || fail "the print server has no default queue"
jobs() { lpstat -h "$server" -W all -o "$queue" 2>/dev/null | wc -l; }
before=$(jobs)
printTemplate=patSummary run plain '' offscreen user-spool \
  "Der persönliche Druckordner '$work/user-data/corvanta/spool' ist nicht sicher: er gehört einem anderen Benutzer."
[[ $(jobs) -eq $before ]] || fail "the refused print reached the printer"
echo "no_screen_test: every call ended at once with its outcome, as root and as a practice user"
