#!/usr/bin/env bash
# Fails on an include against the layer order (scripts/layers.txt): each
# folder of the system may include only the layers below it (as "layer/X.h")
# and never a file of the resources by its path. No file of the tree includes
# a relative path ("./X.h", "../model/X.h") or one that climbs
# ("common/../model/X.h"): every include starts at an include root.
#
# With --build, reads instead what the compiler of that build recorded as read
# for each object (the build's dependency records, `ninja -t deps`): every
# file an object of a folder read, its links resolved, lies in that folder, in
# a layer it may use, in the platform or the resources, or outside the tree
# and the build (the system's headers). A file generated in the build folder
# belongs to the folder that generates it (build/model/... to model). This
# holds whatever the spelling of the include (a macro, a comment or a line
# break inside the directive, a digraph, an absolute path, a file the globs
# of the checks pass over, a linked header, a forced -include, an include
# folder added by the build).
#
# Usage: scripts/check-layers.sh [ROOT]          (default: the checkout)
#        scripts/check-layers.sh --build BUILD [ROOT]
#   NINJA names the ninja program (default: ninja on the PATH).
set -uo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
build=""
if [[ ${1:-} == --build ]]; then
  build=$(realpath -e -- "${2:?usage: $0 --build BUILD [ROOT]}") || exit 2
  shift 2
fi
root=$(cd "${1:-$scripts/..}" && pwd -P) || exit 2
cd "$root" || exit 2

# The layers each folder may use, and the layers (every folder some folder
# may use).
declare -A allowed=()
layers=""
while IFS= read -r line; do
  [[ $line =~ ^([a-z]+):(.*)$ ]] || continue
  allowed[${BASH_REMATCH[1]}]=$(echo ${BASH_REMATCH[2]})
  for layer in ${BASH_REMATCH[2]}; do
    [[ " $layers " == *" $layer "* ]] || layers+=" $layer"
  done
done <"$scripts/layers.txt"

# check_build BUILD: the files each object of BUILD read, against the order.
check_build() {
  local build=$1 table
  work=$(mktemp -d) || exit 2
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$build" && "${NINJA:-ninja}" -t deps) >"$work/records"; then
    echo "check-layers: no dependency records in $build" >&2
    exit 2
  fi
  # "object<TAB>source<TAB>file" for every file an object read, its source
  # the first. A record left of an object the build no longer makes (stale,
  # its object gone) is passed over.
  (cd "$build" && awk '
    /^[^ \t]/ { object = $1; sub(/:$/, "", object); source = ""
                keep = !(/ \(STALE\)$/ && system("test -e \"" object "\"") != 0); next }
    /^[ \t]+[^ \t]/ && keep { sub(/^[ \t]+/, ""); if (source == "") source = $0
                              print object "\t" source "\t" $0 }') <"$work/records" >"$work/reads"
  if [[ ! -s $work/reads ]]; then
    echo "check-layers: the build in $build holds no dependency records" >&2
    exit 2
  fi
  # Each file read and the folder it belongs to, its links resolved: in the
  # build (which may lie inside the tree) the folder that generates it, in
  # the tree its folder, elsewhere none (the system's). An object belongs to
  # the folder of its source.
  cut -f3 "$work/reads" | sort -u >"$work/files"
  (cd "$build" && tr '\n' '\0' <"$work/files" | xargs -0 realpath -m --) |
    awk -v root="$root/" -v build="$build/" '
      index($0, build) == 1 { split(substr($0, length(build) + 1), p, "/"); print p[1]; next }
      index($0, root) == 1 { split(substr($0, length(root) + 1), p, "/"); print p[1]; next }
      { print "" }' >"$work/folders"
  paste "$work/files" "$work/folders" >"$work/owners"
  table=$(for folder in "${!allowed[@]}"; do echo "$folder:${allowed[$folder]}"; done)
  awk -F'\t' -v table="$table" '
    BEGIN { n = split(table, rows, "\n")
            for (i = 1; i <= n; i++) {
              split(rows[i], kv, ":"); may[kv[1]] = " " kv[1] " " kv[2] " platform resources " } }
    NR == FNR { owner[$1] = $2; next }
    { layer = owner[$2]; of = owner[$3]
      if ((layer in may) && of != "" && index(may[layer], " " of " ") == 0)
        print "  " $1 " (" layer ") read " $3 " (" of ")" }' "$work/owners" "$work/reads" >"$work/refused"
  if [[ -s $work/refused ]]; then
    echo "check-layers: objects of the build in $build read files of folders their own may not use:" >&2
    cat "$work/refused" >&2
    return 1
  fi
  echo "check-layers: every object of the build in $build read only its own layer, the layers below it and the system"
}

if [[ -n $build ]]; then
  check_build "$build"
  exit
fi

status=0
# refuse FOLDER PATTERN WHAT: fails with WHAT and the lines of the folder's
# sources whose include matches PATTERN.
refuse() {
  local hits
  hits=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' \
    --include='*.inc' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)" "$1")
  if [[ -n $hits ]]; then
    echo "check-layers: $1 $3" >&2
    echo "$hits" >&2
    status=1
  fi
}

for folder in platform common model xml print widgets module harness components tools tests bench fuzz; do
  [[ -d $folder ]] || continue
  refuse "$folder" '\.\.?/|[^">]*/\.\.?/' "includes a path beside or above the including file"
done
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  pattern='resources/'
  for layer in $layers; do
    [[ " ${allowed[$folder]} " == *" $layer "* ]] || pattern+="|$layer/"
  done
  refuse "$folder" "$pattern" "may include only: ${allowed[$folder]:-the platform}"
done
[[ $status == 0 ]] && echo "check-layers: every include follows the layer order"
exit $status
