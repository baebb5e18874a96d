#!/usr/bin/env bash
# The build's programs and libraries look no library up in the working
# folder: no ELF file of the build has an empty or relative RUNPATH entry
# (check_runpath.sh), and the programs start from a folder where a broken
# copy of every library they need lies planted. Nor do they take a library
# of the system from their own folder: a program copied with the project's
# libraries into a folder where a library of the system's name lies planted
# (one whose constructor would leave a mark) runs without it.
# Usage: runpath_test.sh BUILD_DIR [C_COMPILER]
set -euo pipefail
build=$1
cc=${2:-cc}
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

# A program and the project's libraries beside a planted libsqlite3.so.0
# and libstdc++.so.6.
beside="$work/beside"
mkdir -p "$beside"
cp "$build/bin/regsvr" "$build/bin/libcomrt.so" "$beside/"
mark="$work/planted-code-ran"
printf '#include <stdio.h>\n__attribute__((constructor)) static void planted(void) {\n  FILE* f = fopen("%s", "w");\n  if (f) fclose(f);\n}\n' "$mark" >"$work/planted.c"
for name in libsqlite3.so.0 libstdc++.so.6; do
  (cd / && "$cc" -shared -fPIC -o "$beside/$name" "$work/planted.c" "-Wl,-soname,$name")
done
out=$(CORVANTA_REGISTRY="$work/registry.db" timeout 60 "$beside/regsvr" --help 2>&1 || true)
if [[ -e "$mark" ]]; then
  echo "runpath: $beside/regsvr ran a planted library of the system's name: $out" >&2
  exit 1
fi
echo "runpath: a program beside planted libraries of the system's names ran without them"
