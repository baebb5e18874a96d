#!/usr/bin/env bash
# A private CUPS server for the printing test: its own configuration,
# spool and state under BUILD_DIR/cups, reached only through the Unix socket
# BUILD_DIR/cups/cups.sock (the test finds it through CUPS_SERVER), with one
# queue "CorvantaTest" that writes each job to BUILD_DIR/cups/out/job.pdf,
# and a queue "CorvantaHeld" that takes jobs but prints none, so that a test
# can read each job's document in BUILD_DIR/cups/spool (d<job>-001).
# The system's CUPS configuration and queues are never touched.
# Usage: scripts/cups-test-server.sh start|stop [BUILD_DIR]   (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:-}
build=$(mkdir -p "${2:-$root/build}" && cd "${2:-$root/build}" && pwd)
dir=$build/cups
socket=$dir/cups.sock
pidfile=$dir/run/cupsd.pid
queue=CorvantaTest
ppd=/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd

stop() {
  [[ -f $pidfile ]] || return 0
  local pid
  pid=$(cat "$pidfile")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$pidfile" "$socket"
}

start() {
  command -v cupsd >/dev/null || [[ -x /usr/sbin/cupsd ]] || {
    echo "cups-test-server: cupsd is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
  [[ -f $ppd ]] || { echo "cups-test-server: $ppd is missing (cups-filters)" >&2; exit 1; }
  stop
  rm -rf "$dir"
  mkdir -p "$dir"/{conf/ppd,conf/ssl,spool/tmp,cache,run,logs,out}
  chmod 1777 "$dir/out" "$dir/spool/tmp"
  chmod 0710 "$dir/spool"
  cat >"$dir/conf/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
CONF
  cat >"$dir/conf/cups-files.conf" <<CONF
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/run
ErrorLog $dir/logs/error_log
AccessLog $dir/logs/access_log
PageLog $dir/logs/page_log
FileDevice Yes
CONF
  /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
    >"$dir/logs/cupsd.out" 2>&1 &
  echo $! >"$pidfile"
  running() { LC_ALL=C lpstat -h "$socket" -r 2>/dev/null | grep -q "is running"; }
  for _ in $(seq 100); do
    running && break
    sleep 0.1
  done
  if ! running; then
    echo "cups-test-server: cupsd did not start; see $dir/logs" >&2
    cat "$dir/logs/cupsd.out" "$dir/logs/error_log" 2>/dev/null | tail -n 20 >&2
    stop
    exit 1
  fi
  lpadmin -h "$socket" -p "$queue" -E -v "file://$dir/out/job.pdf" -P "$ppd" \
    -D "Corvanta test queue" 2>"$dir/logs/lpadmin.out"  # drivers are "deprecated"
  lpadmin -h "$socket" -d "$queue"
  # Ready and accepting, but every job is held: its document stays in the
  # spool for the test to read, and nothing is printed.
  lpadmin -h "$socket" -p CorvantaHeld -E -v "file:///dev/null" -P "$ppd" \
    -o job-hold-until-default=indefinite \
    -D "Corvanta queue that keeps its jobs" 2>>"$dir/logs/lpadmin.out"
  echo "cups-test-server: running on $socket, queues $queue and CorvantaHeld"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop [BUILD_DIR]" >&2; exit 2 ;;
esac
