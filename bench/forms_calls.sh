#!/usr/bin/env bash
# The system calls of one TG detail form (layout, page files, PDF) against
# QPdfWriter alone drawing the same texts, counted as strace -c counts them
# (every thread, every call), from one call of each side after an uncounted
# first one (bench/forms_calls.cpp): a table of the calls by name, the form's
# beside the bare writer's, the totals with the goal (the form at most
# 100 calls above the bare writer), and how often each side opened each
# file.
# Usage: bench/forms_calls.sh [BUILD_DIR] [SERVICES]   (default: build-release/, 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-release}" && pwd)
services=${2:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work
strace -f -qq -o "$work/trace" "$build/bench/forms_calls" "$services" >/dev/null
# A line of strace -f: the thread's id, then the call's name up to its "(";
# a call another thread cut in two is counted at its start ("<unfinished").
awk -v goal=100 '
  / access\("@forms-calls:/ {
    if ($0 ~ /:form"/) side = "form"; else if ($0 ~ /:bare"/) side = "bare"; else side = ""
    next
  }
  side == "" || /resumed>/ || /^[0-9]+ +\+\+\+/ || /^[0-9]+ +---/ { next }
  {
    call = $2
    sub(/\(.*/, "", call)
    count[side, call]++
    # The files each side opens, by the name the call gives (a name in a
    # folder opened before it stands alone).
    if (call == "openat" && match($0, /"[^"]*"/)) {
      file = substr($0, RSTART + 1, RLENGTH - 2)
      if ($0 !~ /O_DIRECTORY/) { opened[side, file]++; files[file] = 1 }
    }
    total[side]++
    names[call] = 1
  }
  END {
    printf "%-20s %8s %8s\n", "call", "form", "bare"
    n = 0
    for (c in names) order[++n] = c
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        if (count["form", order[j]] + 0 > count["form", order[i]] + 0 ||
            (count["form", order[j]] + 0 == count["form", order[i]] + 0 && order[j] < order[i])) {
          t = order[i]; order[i] = order[j]; order[j] = t
        }
    for (i = 1; i <= n; i++)
      printf "%-20s %8d %8d\n", order[i], count["form", order[i]], count["bare", order[i]]
    above = total["form"] - total["bare"]
    printf "%-20s %8d %8d\n", "total", total["form"], total["bare"]
    printf "the form %d calls above the bare writer (goal: at most %d): %s\n", above, goal,
           above <= goal ? "met" : "MISSED"
    printf "\n%-84s %5s %5s\n", "file opened (O_TMPFILE: a file made unnamed in that folder)", "form", "bare"
    for (f in files) printf "%-84s %5d %5d\n", f, opened["form", f], opened["bare", f]
  }' "$work/trace"
