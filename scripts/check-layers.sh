#!/usr/bin/env bash
# Fails on an include against the layer order: each folder of the system may
# include only the layers below it (as "layer/X.h") and never a file of the
# resources by its path. No file of the tree includes a relative path ("./X.h",
# "../model/X.h") or one that climbs ("common/../model/X.h"): every include
# starts at an include root.
# Usage: scripts/check-layers.sh [ROOT]   (default: the checkout)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

layers="common model xml print widgets module"
# The layers each folder may include; the platform's own headers ("comrt/")
# and the interface descriptions are open to every folder.
declare -A allowed=(
  [platform]=""
  [common]="common"
  [model]="common model"
  [xml]="common model xml"
  [print]="common model print"
  [widgets]="common model widgets"
  [module]="common model xml print widgets module"
  [harness]="common"
  [components]=""
  [tools]="common"
)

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
