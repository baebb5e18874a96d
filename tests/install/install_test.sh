#!/usr/bin/env bash
# Installs the build into a fresh prefix, compiles tests/install/c_client.c
# against only the installed headers and libraries, registers the installed
# component into a store of its own and has the C program write test
# invoice 01's document, which the installed quillet wrote first, and the
# same document with a patient named outside ASCII: its file must hold the
# document's bytes, as the component gives them to quillet.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER [C_FLAGS] [CXX_COMPILER]
set -euo pipefail
trap 'echo "install: failed: $BASH_COMMAND (line $LINENO)" >&2' ERR
build=$1 source=$2 cc=$3
read -r -a cflags <<<"${4:-}"
cxx=${5:-c++}
work=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
lib="$prefix/lib/corvanta"
"$source/tests/install/check_runpath.sh" "$prefix" >/dev/null
# Installed, every program and library finds the project's libraries by the
# module folder's own name, never by "$ORIGIN": a copy of a program beside
# another user's libcomrt.so runs the installed runtime.
while IFS= read -r -d '' file; do
  runpath=$(readelf -d "$file" | sed -n 's/.*(RUNPATH).*path: \[\(.*\)\]$/\1/p')
  if [[ "$runpath" == *'ORIGIN'* || "$runpath" != *":$lib" ]]; then
    echo "install: $file has the RUNPATH [$runpath], not one ending in $lib" >&2
    exit 1
  fi
done < <(find "$lib" -maxdepth 1 -type f \( -name '*.so' -o -perm -u+x \) -print0)
copy="$work/copy"
mkdir "$copy"
cp "$lib/regsvr" "$copy/"
printf 'not the runtime' >"$copy/libcomrt.so"
"$copy/regsvr" --help >/dev/null
# Without the schema beside it the component refuses to write any document.
if [[ ! -f "$lib/MDInvoiceRequest_400.xsd" ]]; then
  echo "install: the installed tree has no MDInvoiceRequest_400.xsd beside the component" >&2
  exit 1
fi
# What an integrator includes is installed, and nothing of the runtime's own:
# every installed header compiles from the installed tree alone, the C ones
# in C too, and the runtime's helpers that no installed header includes
# are not there.
for own in private_files.hpp printers.hpp dynamic_library.hpp format.hpp widgets.hpp; do
  if [[ -e "$prefix/include/comrt/$own" ]]; then
    echo "install: the runtime's own helper comrt/$own is installed" >&2
    exit 1
  fi
done
{
  for h in "$prefix"/include/comrt/*.h "$prefix"/include/corvanta/*.h; do
    echo "#include \"${h#"$prefix"/include/}\""
  done
} >"$work/all_c.c"
{
  cat "$work/all_c.c"
  for h in "$prefix"/include/comrt/*.hpp "$prefix"/include/corvanta/*.hpp; do
    echo "#include \"${h#"$prefix"/include/}\""
  done
} >"$work/all_cxx.cpp"
sed -i 's|#include "corvanta/|#include "|' "$work/all_c.c" "$work/all_cxx.cpp"
"$cc" -std=c11 -fsyntax-only -Wall -Werror -I"$prefix/include" -I"$prefix/include/corvanta" \
  "$work/all_c.c"
"$cxx" -std=c++20 -fsyntax-only -Wall -Werror -I"$prefix/include" -I"$prefix/include/corvanta" \
  "$work/all_cxx.cpp"

"$cc" "${cflags[@]}" -std=c11 -Wall -Werror -I"$prefix/include" -I"$prefix/include/corvanta" \
  "$source/tests/install/c_client.c" -L"$lib" -lcomrt -Wl,-rpath,"$lib" -o "$work/c_client"

export CORVANTA_REGISTRY="$work/registry.db"
"$lib/regsvr" "$lib/libCorvanta400.so" >/dev/null
for v in Olvane Quimbel Rostiva Selvane Tivorn Umbrin LayoutEngine Pagewright; do
  "$lib/regsvr" "$lib/lib$v.so" >/dev/null
done
export QT_QPA_PLATFORM=offscreen
"$lib/quillet" --test 01 --xml --out "$work/01.xml"
"$work/c_client" "$work/01.xml" "$work/01-again.xml"
grep -q '<invoice:request' "$work/01-again.xml"
xmllint --noout --nonet --schema "$lib/MDInvoiceRequest_400.xsd" "$work/01-again.xml"
# The patient with a German, a Polish and a Greek name: the C program's file
# equals, byte for byte, what quillet writes of the same stored document,
# and holds the names in UTF-8 (a second encoding of the text's bytes would
# still pass the schema).
sed -e 's|<invoice:familyname>Keller</invoice:familyname>|<invoice:familyname>Müller Παπαδόπουλος</invoice:familyname>|' \
  -e 's|<invoice:givenname>Peter</invoice:givenname>|<invoice:givenname>Łukasz</invoice:givenname>|' \
  "$work/01.xml" >"$work/names.xml"
grep -q 'Müller Παπαδόπουλος' "$work/names.xml"
"$work/c_client" "$work/names.xml" "$work/names-c.xml"
"$lib/quillet" --file "$work/names.xml" --xml --out "$work/names-quillet.xml"
cmp "$work/names-c.xml" "$work/names-quillet.xml"
grep -q '<invoice:familyname>Müller Παπαδόπουλος</invoice:familyname><invoice:givenname>Łukasz</invoice:givenname>' \
  "$work/names-c.xml"
xmllint --noout --nonet --schema "$lib/MDInvoiceRequest_400.xsd" "$work/names-c.xml"
echo "install: the C program wrote test invoice 01 and its patient named outside ASCII from the installed tree"
