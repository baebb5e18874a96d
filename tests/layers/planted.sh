#!/usr/bin/env bash
# The build's two holds on the layer order, tried on a small tree of three
# layers (common, model, xml) built with the project's own CMake functions
# and scripts: model breaks the order in each way the include checks of the
# sources cannot see, and each time the check of the dependency records
# (scripts/check-layers.sh --build) and the layers' own links
# (corvanta_layer_link, -z defs) must fail, each for the planted break: the
# records name model's object reading xml's header, the links the undefined
# call; the tree as it is passes both.
# A call into xml without any include reads no header of xml, so only the
# links can refuse it. xml holds two of its pieces too (base, writer, as
# scripts/layers.txt orders them), each a library of its own
# (corvanta_room_piece): base including writer's header must not compile,
# and base calling writer without an include must fail the links, which the
# tree as it is passes.
#
# Usage: tests/layers/planted.sh SOURCE WORK CXX NINJA
#   SOURCE  the checkout (its cmake/ and scripts/ serve the small tree)
#   WORK    a folder of the build for the tree and its build
set -uo pipefail
source=$1 work=$2 cxx=$3 ninja=$4
template=$work/template tree=$work/tree build=$work/build
rm -rf "$work"
mkdir -p "$template"/{common,model,xml/base,xml/writer}
ln -s "$source/cmake" "$template/cmake"
ln -s "$source/scripts" "$template/scripts"
cat >"$template/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(LayerOrder CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/cmake)
include(CorvantaHelpers)
corvanta_layer_face(common PUBLIC Common.h)
corvanta_layer_face(model PUBLIC Model.h)
corvanta_layer_face(xml PUBLIC Xml.h)
corvanta_layer_face(xml/base PUBLIC Base.h)
corvanta_layer_face(xml/writer PUBLIC Writer.h)
add_library(corvanta_common STATIC common/Common.cpp)
corvanta_layer_headers(corvanta_common common)
add_library(corvanta_model STATIC model/Model.cpp)
corvanta_layer_headers(corvanta_model model)
target_link_libraries(corvanta_model PUBLIC corvanta_common)
add_library(corvanta_xml STATIC xml/Xml.cpp)
corvanta_layer_headers(corvanta_xml xml)
target_link_libraries(corvanta_xml PUBLIC corvanta_model corvanta_xml_writer)
corvanta_room_piece(corvanta_xml_base xml base SOURCES xml/base/Base.cpp)
target_link_libraries(corvanta_xml_base PUBLIC corvanta_model)
corvanta_room_piece(corvanta_xml_writer xml writer SOURCES xml/writer/Writer.cpp)
target_link_libraries(corvanta_xml_writer PUBLIC corvanta_model)
CMAKE
for layer in common:Common model:Model xml:Xml; do
  echo "int ${layer%%:*}_value();" >"$template/${layer%%:*}/${layer#*:}.h"
done
printf '#include "common/Common.h"\nint common_value() { return 1; }\n' >"$template/common/Common.cpp"
printf '#include "model/Model.h"\n#include "common/Common.h"\nint model_value() { return common_value() + 1; }\n' \
  >"$template/model/Model.cpp"
printf '#include "xml/Xml.h"\n#include "model/Model.h"\nint xml_value() { return model_value() + 1; }\n' \
  >"$template/xml/Xml.cpp"
echo 'int base_value();' >"$template/xml/base/Base.h"
echo 'int writer_value();' >"$template/xml/writer/Writer.h"
printf '#include "xml/base/Base.h"\n#include "model/Model.h"\nint base_value() { return model_value(); }\n' \
  >"$template/xml/base/Base.cpp"
printf '#include "xml/writer/Writer.h"\n#include "xml/base/Base.h"\nint writer_value() { return base_value(); }\n' \
  >"$template/xml/writer/Writer.cpp"

# plant CASE: breaks the order in the tree as CASE names; each spelling
# includes xml's header and model calls xml.
call='int model_upward() { return xml_value(); }'
plant() {
  local cpp=$tree/model/Model.cpp
  case $1 in
    clean) ;;
    macro) printf '#define UPWARD "../xml/Xml.h"\n#include UPWARD\n%s\n' "$call" >>"$cpp" ;;
    comment) printf '#include /* xml */ "../xml/Xml.h"\n%s\n' "$call" >>"$cpp" ;;
    continuation) printf '#include \\\n  "../xml/Xml.h"\n%s\n' "$call" >>"$cpp" ;;
    absolute) printf '#include "%s/xml/Xml.h"\n%s\n' "$tree" "$call" >>"$cpp" ;;
    ipp)
      printf '#include "../xml/Xml.h"\n%s\n' "$call" >"$tree/model/Upward.ipp"
      printf '#include "Upward.ipp"\n' >>"$cpp" ;;
    digraph) printf '%%:include "../xml/Xml.h"\n%s\n' "$call" >>"$cpp" ;;
    symlink)
      ln -s ../xml/Xml.h "$tree/model/Upward.h"
      printf '#include "model/Upward.h"\n%s\n' "$call" >>"$cpp" ;;
    folder)
      echo 'target_include_directories(corvanta_model PRIVATE ${CMAKE_SOURCE_DIR}/xml)' >>"$tree/CMakeLists.txt"
      printf '#include "Xml.h"\n%s\n' "$call" >>"$cpp" ;;
    forced)
      echo 'target_compile_options(corvanta_model PRIVATE -include ${CMAKE_SOURCE_DIR}/xml/Xml.h)' \
        >>"$tree/CMakeLists.txt"
      printf '%s\n' "$call" >>"$cpp" ;;
    call) printf 'int xml_value();\n%s\n' "$call" >>"$cpp" ;;
    piece)
      printf '#include "xml/writer/Writer.h"\nint base_upward() { return writer_value(); }\n' \
        >>"$tree/xml/base/Base.cpp" ;;
    piece_call)
      printf 'int writer_value();\nint base_upward() { return writer_value(); }\n' \
        >>"$tree/xml/base/Base.cpp" ;;
  esac
}

# One build serves every case: the tree is put back whole (newer than the
# objects, so that they are made again) and planted anew.
failures=0
fail() { echo "planted: $*" >&2; failures=$((failures + 1)); }
# refused_link SYMBOL: the links of the planted case failed, for the call
# of SYMBOL that nothing below defines (in the words of either linker).
refused_link() {
  if [[ $links == 0 ]]; then
    fail "$case: the links pass"
  elif ! grep -qE "(undefined reference to .|undefined symbol: )$1\(\)" "$work/$case.links.log"; then
    fail "$case: the links fail, but not for the undefined $1()"
    cat "$work/$case.links.log" >&2
  fi
}
for case in clean macro comment continuation absolute ipp digraph symlink folder forced call piece \
  piece_call; do
  rm -rf "$tree"
  cp -R "$template" "$tree"
  plant "$case"
  if [[ ! -d $build ]]; then
    cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_MAKE_PROGRAM="$ninja" \
      >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 2; }
  fi
  # Every spelling compiles and passes the check of the include paths, but
  # for the include of a piece above, which finds no header.
  if ! cmake --build "$build" --target corvanta_common corvanta_model corvanta_xml corvanta_xml_base \
    corvanta_xml_writer >"$work/$case.log" 2>&1; then
    if [[ $case == piece ]] && grep -qE "fatal error: '?xml/writer/Writer\.h'?:? (No such file or directory|file not found)" "$work/$case.log"; then
      echo "planted: piece: the include of the piece above does not compile"
      continue
    fi
    fail "$case: the planted tree does not build"
    cat "$work/$case.log" >&2
    continue
  fi
  NINJA=$ninja "$source/scripts/check-layers.sh" --build "$build" "$tree" >"$work/$case.records.log" 2>&1
  records=$?
  cmake --build "$build" --target layer_links >"$work/$case.links.log" 2>&1
  links=$?
  "$source/scripts/check-layers.sh" "$tree" >>"$work/$case.log" 2>&1
  includes=$?
  case $case in
    clean)
      [[ $records == 0 && $links == 0 && $includes == 0 ]] ||
        fail "clean: refused (records $records, links $links, includes $includes)" ;;
    call) refused_link xml_value ;;
    piece_call) refused_link writer_value ;;
    piece) fail "piece: the include of the piece above compiles" ;;
    *)
      # The records name the object of model that read xml's header (by
      # the name of the planted link to it, for the link).
      header='xml/Xml\.h'
      [[ $case == symlink ]] && header='model/Upward\.h'
      if [[ $records != 1 ]]; then
        fail "$case: the dependency records pass (status $records)"
      elif ! grep -qE "Model\.cpp\.o \(model\) read [^ ]*/$header \(xml\)" "$work/$case.records.log"; then
        fail "$case: the dependency records refuse the tree, but not for model reading ${header//\\/}"
        cat "$work/$case.records.log" >&2
      fi
      refused_link xml_value ;;
  esac
  echo "planted: $case: dependency records $records, links $links, includes $includes"
done
if ((failures)); then
  echo "planted: $failures of the checks above did not hold; logs in $work" >&2
  exit 1
fi
echo "planted: the clean tree passes, every planted break fails"
