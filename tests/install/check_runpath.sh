#!/usr/bin/env bash
# Refuses an empty or relative RUNPATH or RPATH entry in any ELF program or
# shared library under the folders given: the dynamic loader looks up an
# empty entry, or one that neither is absolute nor starts with $ORIGIN, in
# the working folder, where another user may have left a library. A file
# that is not (or not yet wholly) an ELF file is passed over.
# Usage: check_runpath.sh FOLDER...
set -euo pipefail
bad=0
checked=0
while IFS= read -r -d '' file; do
  [[ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ')" == '177ELF' ]] || continue
  dynamic=$(readelf -d "$file" 2>/dev/null) || continue
  checked=$((checked + 1))
  while IFS= read -r paths; do
    # An empty list, or one with an empty entry anywhere.
    if [[ -z "$paths" || "$paths" == :* || "$paths" == *: || "$paths" == *::* ]]; then
      echo "runpath: $file has an empty entry in [$paths]" >&2
      bad=1
      continue
    fi
    IFS=: read -r -a entries <<<"$paths"
    for entry in "${entries[@]}"; do
      case "$entry" in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *)
          echo "runpath: $file has the relative entry '$entry' in [$paths]" >&2
          bad=1
          ;;
      esac
    done
  done < <(sed -n 's/.*(R\(UN\)\{0,1\}PATH).*path: \[\(.*\)\]$/\2/p' <<<"$dynamic")
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) ! -name '*.o' -print0)
if ((checked == 0)); then
  echo "runpath: no ELF file under $*" >&2
  exit 1
fi
((bad == 0)) || exit 1
echo "runpath: $checked ELF files under $* have no empty or relative entry"
