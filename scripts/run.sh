#!/usr/bin/env bash
# Runs the system's main job on a fresh machine, without a screen: installs
# what is missing, builds, registers the component and the tariff validators
# into a registry store of this run's own, and writes the validated XML
# document of built-in test invoice 01 and prints its summary and detail
# forms as PDF documents beside it (OUTPUT_summary.pdf, OUTPUT_detail.pdf).
# Usage: scripts/run.sh [--build-dir DIR] [OUTPUT.xml]
#   default: build/, and build/run/MDInvoiceRequest_400.xml
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_args=()
if [[ "${1:-}" == "--build-dir" ]]; then
  build_args=(--build-dir "$2")
  shift 2
fi

# What the run needs beyond the packages: the published schema, shipped in
# resources/schema/ (or another copy named by CORVANTA_SCHEMA_DIR), and a
# build folder it may write.
schema_dir="${CORVANTA_SCHEMA_DIR:-$root/resources/schema}"
if [[ ! -f "$schema_dir/MDInvoiceRequest_400.xsd" ]]; then
  echo "run: $schema_dir/MDInvoiceRequest_400.xsd is missing: the component cannot write or check a document without it." >&2
  if [[ -n "${CORVANTA_SCHEMA_DIR:-}" ]]; then
    echo "run: CORVANTA_SCHEMA_DIR names a folder without it; unset it for the shipped copy: unset CORVANTA_SCHEMA_DIR" >&2
  else
    echo "run: restore the shipped copy: git checkout -- resources/schema/MDInvoiceRequest_400.xsd" >&2
  fi
  exit 1
fi
build_parent=$(dirname "${build_args[1]:-$root/build}")
if [[ ! -w "$build_parent" ]]; then
  echo "run: cannot write the build folder in $build_parent; pass another with: scripts/run.sh --build-dir DIR" >&2
  exit 1
fi

# scripts/setup.sh installs only what is missing (with sudo when not root).
"$root/scripts/setup.sh"
# The build's output goes to a log and its progress to the terminal, a line
# every tenth of the build; when the build fails, its errors are shown (the
# log without the progress lines), not just its last line.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "run: building (the first build takes a while; the log is $log)"
set +e
"$root/scripts/build.sh" "${build_args[@]}" 2>&1 | tee "$log" | awk '
  match($0, /^\[([0-9]+)\/([0-9]+)\] /) {
    split(substr($0, 2, RLENGTH - 3), n, "/")
    step = int(10 * n[1] / n[2])
    if (step > shown) { shown = step; printf "run: build %d %% (%d of %d steps)\n", 10 * step, n[1], n[2]; fflush() }
  }'
built=${PIPESTATUS[0]}
set -e
if ((built != 0)); then
  echo "run: the build failed:" >&2
  grep -Ev '^\[[0-9]+/[0-9]+\] ' "$log" >&2 || cat "$log" >&2
  exit 1
fi
dir=$(tail -n 1 "$log")
bin="$dir/bin"

run="$dir/run"
mkdir -p "$run"
out="${1:-$run/MDInvoiceRequest_400.xml}"
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [[ ! -f "$bin/MDInvoiceRequest_400.xsd" ]]; then
  echo "run: the build did not stage $bin/MDInvoiceRequest_400.xsd; configure again with the shipped copy: cmake -S $root -B $dir -DCORVANTA_SCHEMA_DIR=" >&2
  exit 1
fi

# A store of this run's own, made afresh, so that only what is registered
# here gets loaded.
export CORVANTA_REGISTRY="$run/registry.db"
rm -f "$CORVANTA_REGISTRY" "$CORVANTA_REGISTRY-wal" "$CORVANTA_REGISTRY-shm"
"$bin/regsvr" "$bin/libCorvanta400.so"
for v in Olvane Quimbel Rostiva Selvane Tivorn Umbrin; do
  "$bin/regsvr" "$bin/lib$v.so"
done
"$bin/regsvr" "$bin/libLayoutEngine.so"
"$bin/regsvr" "$bin/libPagewright.so"

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$run/xdg}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
rm -f "$out"
"$bin/quillet" --test 01 --xml --out "$out"

# The component validated the document before it was written; check the
# file as written once more against the published schema.
if command -v xmllint >/dev/null; then
  xmllint --noout --nonet --schema "$bin/MDInvoiceRequest_400.xsd" "$out" 2>/dev/null
fi
echo "validated document written to: $out"

# The forms of test invoice 01 as PDF documents and no paper. In a print
# template "(", ")", "=" and ";" are written with a backslash; a comma
# would part the target in two.
base="${out%.xml}"
summary="${base}_summary.pdf"
detail="${base}_detail.pdf"
if [[ "$base" == *,* ]]; then
  echo "run: a PDF target cannot hold a comma: $base" >&2
  exit 1
fi
template_path() {
  local p=$1
  p=${p//(/\\(}
  p=${p//)/\\)}
  p=${p//=/\\=}
  p=${p//;/\\;}
  printf '%s' "$p"
}
rm -f "$summary" "$detail"
"$bin/quillet" --test 01 --print "hcSummary(PDF_NOPRINT=$(template_path "$summary"))"
"$bin/quillet" --test 01 --print "hcDetail(PDF_NOPRINT=$(template_path "$detail"))"
echo "summary form printed to: $summary"
echo "detail form printed to: $detail"
