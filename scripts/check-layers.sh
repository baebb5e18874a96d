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
# A room of pieces (print/, xml/) holds each piece in a folder of its own,
# "room/piece" in the order: a piece may use the pieces below it in its room
# and what its room may use; a file of such a room's own folder is no
# piece's. An edge between two folders that the order refuses and that is on
# its way out ("A -> B" in layers.txt) is named at every run instead of
# refused, and refused itself once nothing has it any more.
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

# The layers each folder may use, the layers (every folder some folder may
# use, and every piece), the rooms of pieces, and the edges on their way
# out ("from to" a line).
declare -A allowed=() rooms=()
layers="" leaving=""
edge='^([a-z]+(/[a-z]+)?)[[:space:]]*->[[:space:]]*([a-z]+(/[a-z]+)?)[[:space:]]*$'
while IFS= read -r line; do
  if [[ $line =~ $edge ]]; then
    leaving+="${BASH_REMATCH[1]} ${BASH_REMATCH[3]}"$'\n'
    continue
  fi
  [[ $line =~ ^([a-z]+(/[a-z]+)?):(.*)$ ]] || continue
  folder=${BASH_REMATCH[1]} uses=${BASH_REMATCH[3]}
  allowed[$folder]=$(echo $uses)
  if [[ $folder == */* ]]; then
    rooms[${folder%/*}]+=" $folder"
    [[ " $layers " == *" $folder "* ]] || layers+=" $folder"
  fi
  for layer in $uses; do
    [[ " $layers " == *" $layer "* ]] || layers+=" $layer"
  done
done <"$scripts/layers.txt"

# may FOLDER LAYER: whether FOLDER may use LAYER (a room, a piece): its own,
# named on its row, or a piece of a room named there.
may() {
  local uses=" $1 ${allowed[$1]} "
  [[ $uses == *" $2 "* ]] || [[ $2 == */* && $uses == *" ${2%/*} "* ]]
}

# open_edges HITS PRESENT: names each edge on its way out that HITS ("from
# <TAB>to<TAB>where" lines of what was found) hold, with where; fails when
# one of them is gone. An edge from a folder that is not among PRESENT (one
# a line: a tree or a build without it) is passed over.
open_edges() {
  local from to gone=0
  while read -r from to; do
    [[ -n $from ]] && grep -qxF "$from" <<<"$2" || continue
    if grep -qF "$from"$'\t'"$to"$'\t' <<<"$1"; then
      echo "check-layers: $from -> $to is on its way out: passed this time, refused once it is gone:"
      grep -F "$from"$'\t'"$to"$'\t' <<<"$1" | cut -f3- | sed 's/^/  /'
    else
      echo "check-layers: $from -> $to is named as on its way out in scripts/layers.txt, but nothing has it: strike the line" >&2
      gone=1
    fi
  done <<<"$leaving"
  return $gone
}

# check_build BUILD: the files each object of BUILD read, against the order.
check_build() {
  local build=$1 table
  work=$(mktemp -d) || exit 2
  export work
  : >"$work/open"
  : >"$work/present"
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
  # In a room of pieces, the file of a piece's folder belongs to the piece.
  (cd "$build" && tr '\n' '\0' <"$work/files" | xargs -0 realpath -m --) |
    awk -v root="$root/" -v build="$build/" -v pieces="${rooms[*]}" '
      BEGIN { n = split(pieces, list, " "); for (i = 1; i <= n; i++) piece[list[i]] = 1 }
      function folder(path,   p, n) { n = split(path, p, "/")
                                       return (n > 2 && (p[1] "/" p[2]) in piece) ? p[1] "/" p[2] : p[1] }
      index($0, build) == 1 { print folder(substr($0, length(build) + 1)); next }
      index($0, root) == 1 { print folder(substr($0, length(root) + 1)); next }
      { print "" }' >"$work/folders"
  paste "$work/files" "$work/folders" >"$work/owners"
  table=$(for folder in "${!allowed[@]}"; do echo "$folder:${allowed[$folder]}"; done)
  awk -F'\t' -v table="$table" -v leaving="$leaving" '
    BEGIN { n = split(table, rows, "\n")
            for (i = 1; i <= n; i++) {
              split(rows[i], kv, ":"); may[kv[1]] = " " kv[1] " " kv[2] " platform resources " }
            n = split(leaving, rows, "\n")
            for (i = 1; i <= n; i++) { split(rows[i], kv, " "); if (kv[1] != "") open[kv[1] "\t" kv[2]] = 1 } }
    function allows(layer, of,   room) {
      room = of; sub(/\/.*/, "", room)
      return index(may[layer], " " of " ") > 0 || (of != room && index(may[layer], " " room " ") > 0) }
    NR == FNR { owner[$1] = $2; next }
    { layer = owner[$2]; of = owner[$3]
      if (!(layer in seen)) { seen[layer] = 1; print layer > (ENVIRON["work"] "/present") }
      if (!(layer in may) || of == "" || allows(layer, of)) next
      if ((layer "\t" of) in open) { print layer "\t" of "\t" $1 " read " $3 > (ENVIRON["work"] "/open"); next }
      print "  " $1 " (" layer ") read " $3 " (" of ")" }' "$work/owners" "$work/reads" >"$work/refused"
  local status=0
  if [[ -s $work/refused ]]; then
    echo "check-layers: objects of the build in $build read files of folders their own may not use:" >&2
    cat "$work/refused" >&2
    status=1
  fi
  open_edges "$(sort -u "$work/open")" "$(cat "$work/present")" || status=1
  ((status == 0)) || return 1
  echo "check-layers: every object of the build in $build read only its own layer, the layers below it and the system"
}

if [[ -n $build ]]; then
  check_build "$build"
  exit
fi

status=0
found=""
# refuse FOLDER PATTERN WHAT: fails with WHAT and the lines of the folder's
# sources whose include matches PATTERN; an include of an edge on its way out
# is only noted (in found, "from<TAB>to").
refuse() {
  local hits from to
  hits=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' \
    --include='*.inc' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)" "$1")
  while read -r from to; do
    [[ $from == "$1" ]] || continue
    line="^[^:]+:[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$to/"
    grep -qE "$line" <<<"$hits" || continue
    found+=$(grep -E "$line" <<<"$hits" | sed "s|^|$from\t$to\t|")$'\n'
    hits=$(grep -vE "$line" <<<"$hits")
  done <<<"$leaving"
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
    may "$folder" "$layer" && continue
    # A room whose pieces the folder may use in part: its other pieces are
    # refused each, and a file of the room's own folder.
    if [[ -n ${rooms[$layer]:-} ]]; then
      part=0
      for piece in ${rooms[$layer]}; do may "$folder" "$piece" && part=1; done
      if ((part)); then
        pattern+="|$layer/[^/\">]+[\">]"
        continue
      fi
    fi
    pattern+="|$layer/"
  done
  refuse "$folder" "$pattern" "may include only: ${allowed[$folder]:-the platform}"
done
present=$(for folder in "${!allowed[@]}"; do [[ -d $folder ]] && echo "$folder"; done)
open_edges "$(sort -u <<<"$found")" "$present" || status=1
[[ $status == 0 ]] && echo "check-layers: every include follows the layer order"
exit $status
