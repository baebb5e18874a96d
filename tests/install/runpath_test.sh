#!/usr/bin/env bash
# The build's programs and libraries look no library up in the working
# folder: no ELF file of the build has an empty or relative RUNPATH entry
# (check_runpath.sh), and the programs start from a folder where a broken
# copy of every library they need lies planted.
# Usage: runpath_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
"$here/check_runpath.sh" "$build"

work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-runpath.XXXXXX")
trap 'rm -rf "$work"' EXIT
programs=()
for name in regsvr mailbox-admin quillet; do
  [[ -x "$build/bin/$name" ]] && programs+=("$build/bin/$name")
done
for file in "${programs[@]}" "$build"/bin/*.so; do
  while read -r needed; do
    printf 'planted' >"$work/$needed"
  done < <(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
done
cd "$work"
for program in "${programs[@]}"; do
  # Any answer will do (a usage text); what counts is that it started.
  out=$(CORVANTA_REGISTRY="$work/registry.db" QT_QPA_PLATFORM=offscreen \
        timeout 60 "$program" --no-such-option 2>&1 || true)
  if grep -q 'error while loading shared libraries' <<<"$out"; then
    echo "runpath: $program loaded a library from the working folder: $out" >&2
    exit 1
  fi
done
echo "runpath: ${#programs[@]} programs started beside $(ls | wc -l) planted libraries"
