#!/usr/bin/env bash
# Fails on an include against the layer order: each folder of the system may
# include only the layers below it (as "layer/X.h"), never a path that climbs
# out of its folder ("../") or a file of the resources by its path.
# Usage: scripts/check-layers.sh [ROOT]   (default: the checkout)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

layers="common model xml print module"
# The layers each folder may include; the platform's own headers ("comrt/")
# and the interface descriptions are open to every folder.
declare -A allowed=(
  [platform]=""
  [common]="common"
  [model]="common model"
  [xml]="common model xml"
  [print]="common model print"
  [module]="common model xml print module"
  [harness]="common"
  [components]=""
  [tools]="common"
)

status=0
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  forbidden=()
  for layer in $layers; do
    [[ " ${allowed[$folder]} " == *" $layer "* ]] || forbidden+=("$layer")
  done
  pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](\.\./|resources/'
  for layer in "${forbidden[@]}"; do pattern+="|$layer/"; done
  pattern+=')'
  hits=$(grep -rnE --include='*.c' --include='*.cpp' --include='*.h' --include='*.hpp' \
    --include='*.inc' "$pattern" "$folder")
  if [[ -n $hits ]]; then
    echo "check-layers: $folder may include only: ${allowed[$folder]:-the platform}" >&2
    echo "$hits" >&2
    status=1
  fi
done
[[ $status == 0 ]] && echo "check-layers: every include follows the layer order"
exit $status
