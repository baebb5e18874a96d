#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need
# (GNU time for the benchmarks' peak-memory figures; Xvfb for the
# tests of screens that open, refuse or are gone; patchelf for the
# install, which writes the module folder into the installed programs'
# and libraries' RUNPATH).
# Only missing packages are installed; the package lists are refreshed once, and
# only when something is missing. Safe to run again.
set -euo pipefail

# The forms' fonts: "OCR B" for the coding line, and DejaVu, the forms' own
# face, which covers Latin with all its extensions, Greek and Cyrillic (and
# Hebrew, Arabic and more), so that a patient's name in those scripts prints
# with its own letters, and WenQuanYi Micro Hei for the Chinese, Japanese and
# Korean ideographs and syllables; a face a form names that lacks a glyph
# falls back to one that has it.
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev
  libxml2-dev libxml2-utils
  libsqlite3-dev sqlite3
  libsodium-dev
  fonts-ocr-b fonts-dejavu-core fonts-wqy-microhei
  poppler-utils
  patchelf
  cups printer-driver-cups-pdf libcups2-dev
  xvfb
  locales time
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locales the tests run under: de_DE and fr_FR write decimal commas, the
# Swiss de_CH writes points, and tr_TR has case rules of its own (its lower
# "I" is a dotless i, so keywords compared through the locale go wrong).
# Numbers, keywords and documents of the component must come out the same
# under each of them.
wanted=()
for l in de_CH.UTF-8 de_DE.UTF-8 fr_FR.UTF-8 tr_TR.UTF-8; do
  lower=$(echo "${l%%.*}" | tr 'A-Z' 'a-z')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | grep -q "^${lower}\.utf-\?8\$" || wanted+=("$l")
done
if ((${#wanted[@]} > 0)); then
  echo "setup: generating the locales ${wanted[*]}"
  for l in "${wanted[@]}"; do
    $SUDO sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
echo "setup: done"
