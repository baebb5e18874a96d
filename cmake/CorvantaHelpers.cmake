# corvanta_add_gtest(<name> PREFIX <ctest-prefix> SOURCES <files...> LIBS <targets...>)
#
# One GoogleTest program under build/tests. Each test case becomes a CTest
# test named <prefix>.<Suite>.<Case>. Every test program gets a registry
# store of its own, so tests never touch the user's store, a state folder of
# its own (where a log goes that cannot lie beside the component), and runs
# Qt on the offscreen platform.
function(corvanta_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Tests stand outside the layer order: they reach their helpers and the
  # resources from the checkout's root.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CORVANTA_BIN_DIR="${CORVANTA_BIN_DIR}"
    CORVANTA_TEST_DIR="${CMAKE_BINARY_DIR}/tests"
    CORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(store ${CMAKE_BINARY_DIR}/tests/registry/${name}.db)
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_PREFIX}."
    DISCOVERY_TIMEOUT 60)
  # The environment is set on the discovered tests by a script ctest reads
  # after the discovery's own: a list handed to gtest_discover_tests as a
  # property keeps only its first entry.
  set(environment
      "CORVANTA_REGISTRY=${store}"
      "QT_QPA_PLATFORM=offscreen"
      "QT_QPA_OFFSCREEN_NO_GLX=1"
      "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg"
      "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/tests/state")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT \"${environment}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/registry)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/xdg)
  file(CHMOD ${CMAKE_BINARY_DIR}/tests/xdg DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# corvanta_gtest_under_locale(<name> <prefix> <locale> [LOCK <lock>])
#
# Runs the whole GoogleTest program <name> once more as the one CTest test
# <prefix>.locale.<locale without codeset>, under the host's locale <locale>
# (de_DE.UTF-8, tr_TR.UTF-8): the program sets it for itself before any test
# (tests/TestLocale.cpp), and the programs it starts find it in LC_ALL. The
# run has a registry store of its own and may hold a lock as the program's
# tests do.
function(corvanta_gtest_under_locale name prefix locale)
  cmake_parse_arguments(ARG "" "LOCK" "" ${ARGN})
  # A program run under several locales links the setter once.
  get_target_property(sources ${name} SOURCES)
  if(NOT "${CMAKE_SOURCE_DIR}/tests/TestLocale.cpp" IN_LIST sources)
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/TestLocale.cpp)
  endif()
  string(REGEX REPLACE "\\..*" "" short ${locale})
  set(test ${prefix}.locale.${short})
  add_test(NAME ${test} COMMAND ${name})
  set_tests_properties(${test} PROPERTIES TIMEOUT 600 ENVIRONMENT
    "CORVANTA_REGISTRY=${CMAKE_BINARY_DIR}/tests/registry/${name}.${short}.db;QT_QPA_PLATFORM=offscreen;QT_QPA_OFFSCREEN_NO_GLX=1;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg;CORVANTA_TEST_LOCALE=${locale};LC_ALL=${locale};LANG=${locale}")
  if(ARG_LOCK)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
  endif()
endfunction()

# corvanta_layer_face(<layer> [PUBLIC <headers...>] [MODULE <headers...>])
#
# Names the headers of the layer in the folder <layer> (paths below that
# folder) that the layers above may include: PUBLIC for every layer that may
# use it, MODULE for the server module (module/) alone. Every other header of
# the layer is its own, included only by its own sources. Given once per
# layer, before its first corvanta_layer_headers; a header a face names
# includes only headers of that face or of a wider one (the build of the
# headers alone, layers.headers, finds one that does not).
function(corvanta_layer_face layer)
  cmake_parse_arguments(ARG "" "" "PUBLIC;MODULE" ${ARGN})
  set(source ${CMAKE_SOURCE_DIR}/${layer})
  foreach(header IN LISTS ARG_PUBLIC ARG_MODULE)
    if(NOT EXISTS ${source}/${header})
      message(FATAL_ERROR "The face of ${layer} names ${header}, which ${layer}/ does not hold")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY corvanta_layer_face_${layer} TRUE)
  set_property(GLOBAL PROPERTY corvanta_layer_public_${layer} ${ARG_PUBLIC})
  set_property(GLOBAL PROPERTY corvanta_layer_module_${layer} ${ARG_MODULE})
endfunction()

# corvanta_layer_headers(<target> <layer>)
#
# Gives <target> the headers of the layer in the folder <layer> as
# "<layer>/X.h", through include roots of that layer alone:
#   build/include/<layer>          the public face (corvanta_layer_face),
#                                  public, so whatever links the target sees
#                                  it;
#   build/include/<layer>.module   the face for the server module alone
#                                  (corvanta_layer_module_face);
#   build/include/<layer>.private  every header of the layer, for the
#                                  target's own sources
#                                  (corvanta_layer_inside).
# A target sees only the faces of the layers it links: an include of a layer
# above, or of a header a layer keeps to itself, does not compile. Each root
# holds a real folder <layer>/ with a link to each header, never a link to
# the source folder, so neither "<layer>/../model/X.h" nor a "../model/X.h"
# in a header reached through a root leads back into the checkout. The
# layer's target also waits for the check of its include paths
# (corvanta_include_paths_check).
function(corvanta_layer_headers target layer)
  set(source ${CMAKE_SOURCE_DIR}/${layer})
  set(root ${CMAKE_BINARY_DIR}/include/${layer})
  get_property(linked GLOBAL PROPERTY corvanta_layer_root_${layer})
  if(NOT linked)
    get_property(face GLOBAL PROPERTY corvanta_layer_face_${layer})
    if(NOT face)
      message(FATAL_ERROR "${layer} has no face: name the headers the layers above may include "
                          "with corvanta_layer_face(${layer} PUBLIC ...) before its libraries")
    endif()
    set_property(GLOBAL PROPERTY corvanta_layer_root_${layer} TRUE)
    # A build tree made before held one link to the whole folder.
    if(IS_SYMLINK ${root}/${layer})
      file(REMOVE ${root}/${layer})
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${source} ${source}/*.h ${source}/*.hpp
         ${source}/*.inc)
    get_property(public GLOBAL PROPERTY corvanta_layer_public_${layer})
    get_property(module GLOBAL PROPERTY corvanta_layer_module_${layer})
    corvanta_link_headers(${root} ${layer} "${public}")
    corvanta_link_headers(${root}.module ${layer} "${module}")
    corvanta_link_headers(${root}.private ${layer} "${headers}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${source}/*.h ${source}/*.hpp ${source}/*.inc
         ${source}/*.c ${source}/*.cpp)
    corvanta_include_paths_check(layer_include_paths_${layer} ALL FILES ${files})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    corvanta_layer_archive(${target} ${layer})
  endif()
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
    corvanta_layer_inside(${target} ${layer})
    add_dependencies(${target} layer_include_paths_${layer})
  endif()
endfunction()

# corvanta_layer_archive(<target> <layer>)
#
# Counts the static library <target> among the libraries of <layer> (a
# layer, or the first piece of a room's library), which are linked alone
# (corvanta_layer_link) once the folder that defines them is read, where what
# they link is known. Under the sanitizers a shared object leaves their
# runtime's symbols to the program that loads it, so the links are not made
# there.
function(corvanta_layer_archive target layer)
  set_property(GLOBAL APPEND PROPERTY corvanta_layer_archives_${layer} ${target})
  set_property(GLOBAL APPEND PROPERTY corvanta_layer_archives ${target})
  get_property(deferred GLOBAL PROPERTY corvanta_layer_link_${layer})
  if(NOT deferred AND NOT CORVANTA_SANITIZE)
    set_property(GLOBAL PROPERTY corvanta_layer_link_${layer} TRUE)
    # A deferred call reads its arguments when it runs: the name goes in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL corvanta_layer_link [[${layer}]])")
  endif()
endfunction()

# corvanta_room_piece(<target> <room> <pieces...> SOURCES <files...>)
#
# Makes the static library <target> of the pieces <pieces> of the room
# <room> (xml, print; more than one piece only where one class spans them),
# from <files>. Its sources include the headers of its pieces as
# "<room>/<piece>/X.h" through roots of their own
# (build/include/<room>.<piece>.private), and the face of each piece below
# them in the room (corvanta_layer_face(<room>/<piece> PUBLIC ...), in
# build/include/<room>.<piece>) whose library it links; the order
# is scripts/layers.txt's row of its first piece. Those links and roots are
# the library's own, not handed on: what stands above the room sees the
# room's face alone (the room's target, corvanta_layer_headers). The library
# is linked alone against the pieces below it (corvanta_layer_link), so that
# a call into a piece above, with or without an include, fails the build.
# The room's target is made first.
function(corvanta_room_piece target room)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(pieces ${ARG_UNPARSED_ARGUMENTS})
  list(GET pieces 0 first)
  add_library(${target} STATIC ${ARG_SOURCES})
  add_dependencies(${target} layer_include_paths_${room})
  foreach(piece IN LISTS pieces)
    set(layer ${room}/${piece})
    get_property(face GLOBAL PROPERTY corvanta_layer_face_${layer})
    if(NOT face)
      message(FATAL_ERROR "${layer} has no face: name the headers the pieces above may include "
                          "with corvanta_layer_face(${layer} PUBLIC ...) before its library")
    endif()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${layer}
         ${CMAKE_SOURCE_DIR}/${layer}/*.h ${CMAKE_SOURCE_DIR}/${layer}/*.hpp
         ${CMAKE_SOURCE_DIR}/${layer}/*.inc)
    get_property(public GLOBAL PROPERTY corvanta_layer_public_${layer})
    set(root ${CMAKE_BINARY_DIR}/include/${room}.${piece})
    corvanta_link_headers(${root} ${layer} "${public}")
    corvanta_link_headers(${root}.private ${layer} "${headers}")
    target_include_directories(${target} PRIVATE ${root}.private)
    set_property(GLOBAL PROPERTY corvanta_piece_library_${layer} ${target})
  endforeach()
  corvanta_layer_row(below ${room}/${first})
  foreach(layer IN LISTS below)
    string(REGEX MATCH "^${room}/(.*)$" matched ${layer})
    if(NOT matched OR CMAKE_MATCH_1 IN_LIST pieces)
      continue()
    endif()
    get_property(library GLOBAL PROPERTY corvanta_piece_library_${layer})
    if(NOT library)
      message(FATAL_ERROR "${room}/${first} stands on ${layer}, whose library is not made before it")
    endif()
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${room}.${CMAKE_MATCH_1})
    if(NOT library STREQUAL target)
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
  corvanta_layer_archive(${target} ${room}/${first})
endfunction()

# corvanta_layer_row(<var> <layer>)
#
# Sets <var> to the layers and pieces that <layer> (a layer, or a piece as
# "room/piece") may use, its own among them: its row of scripts/layers.txt.
# The build is configured again when the order changes.
function(corvanta_layer_row var layer)
  set(order ${CMAKE_SOURCE_DIR}/scripts/layers.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${order})
  file(STRINGS ${order} rows REGEX "^${layer}:")
  string(REGEX REPLACE "^[a-z/]+:" "" uses "${rows}")
  separate_arguments(uses UNIX_COMMAND "${uses}")
  set(${var} ${uses} PARENT_SCOPE)
endfunction()

# corvanta_link_headers(<root> <layer> <headers>)
#
# Makes <root>/<layer>/ hold a link to each of <headers> (paths below the
# layer's folder) and nothing else that a link of before left there.
function(corvanta_link_headers root layer headers)
  set(source ${CMAKE_SOURCE_DIR}/${layer})
  file(MAKE_DIRECTORY ${root}/${layer})
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${root}/${layer} ${root}/${layer}/*)
  foreach(stale IN LISTS present)
    if(NOT stale IN_LIST headers AND IS_SYMLINK ${root}/${layer}/${stale})
      file(REMOVE ${root}/${layer}/${stale})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    get_filename_component(folder ${root}/${layer}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    if(NOT IS_SYMLINK ${root}/${layer}/${header})
      file(CREATE_LINK ${source}/${header} ${root}/${layer}/${header} SYMBOLIC)
    endif()
  endforeach()
endfunction()

# corvanta_layer_inside(<target> <layer>)
#
# Lets the sources of <target> include every header of <layer>, as the
# layer's own sources do (and the build of each header alone).
function(corvanta_layer_inside target layer)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${layer}.private)
endfunction()

# corvanta_layer_module_face(<target> <layer>)
#
# Lets the sources of <target>, the server module's, include the headers
# that <layer> shows the server module alone (corvanta_layer_face MODULE).
function(corvanta_layer_module_face target layer)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/include/${layer}.module)
endfunction()

# corvanta_include_paths_check(<name> [ALL] FILES <files...>)
#
# A target <name> that fails when one of the files includes a relative path
# ("./X.h", "../model/X.h") or a path that climbs ("common/../model/X.h").
# The compiler finds such a file beside the including one or above an include
# root, past the roots that hold the layer order; the build refuses it here.
# With ALL the check is part of every build; it runs again whenever one of the
# files changes.
function(corvanta_include_paths_check name)
  cmake_parse_arguments(ARG "ALL" "" "FILES" ${ARGN})
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${name}.files)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.checked)
  file(CONFIGURE OUTPUT ${list} CONTENT "${ARG_FILES}")
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${CMAKE_COMMAND} -DFILES=${list} -DSTAMP=${stamp} -P
                             ${CMAKE_SOURCE_DIR}/cmake/CheckIncludePaths.cmake
                     DEPENDS ${ARG_FILES} ${list} ${CMAKE_SOURCE_DIR}/cmake/CheckIncludePaths.cmake
                     COMMENT "Checking the include paths of ${name}" VERBATIM)
  if(ARG_ALL)
    add_custom_target(${name} ALL DEPENDS ${stamp})
  else()
    add_custom_target(${name} DEPENDS ${stamp})
  endif()
endfunction()

# Every discovered test of a corvanta_add_gtest program holds the lock
# `lock` while it runs (ctest runs no two tests of one lock at once).
function(corvanta_lock_gtests name lock)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_lock.cmake)
  file(WRITE ${script}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${lock})\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# corvanta_layer_link(<layer>)
#
# Links the static libraries of the layer (those given to
# corvanta_layer_headers, or the library of a room's pieces that
# corvanta_room_piece counts under its first piece) whole into a shared
# object of their own, layer_link_<layer> in build/layer_links (the name
# made an identifier: layer_link_print_jobs), with -z defs: every symbol their
# objects use must be defined in them, in the libraries of the layers and
# pieces the layer may use (scripts/layers.txt) or in what else the layer's
# libraries link that is no layer's (the platform, Qt, libxml2, the system).
# A call into a layer or piece above, with or without an include, and a
# layer's library that links one above, then fail the build. The target layer_links makes them all.
# Called at the end of the folder that defines the layer's libraries, after
# the layers below.
function(corvanta_layer_link layer)
  corvanta_layer_row(below ${layer})
  list(REMOVE_ITEM below ${layer})
  get_property(every GLOBAL PROPERTY corvanta_layer_archives)
  get_property(archives GLOBAL PROPERTY corvanta_layer_archives_${layer})
  set(whole)
  set(declared)
  foreach(archive IN LISTS archives)
    list(APPEND whole $<TARGET_FILE:${archive}>)
    get_target_property(linked ${archive} LINK_LIBRARIES)
    foreach(library IN LISTS linked)
      if(library AND NOT library IN_LIST every)
        list(APPEND declared ${library})
      endif()
    endforeach()
  endforeach()
  set(lower)
  foreach(other IN LISTS below)
    get_property(other_archives GLOBAL PROPERTY corvanta_layer_archives_${other})
    list(APPEND lower ${other_archives})
  endforeach()
  set(stub ${CMAKE_BINARY_DIR}/layer_links/layer_link.cpp)
  if(NOT EXISTS ${stub})
    file(CONFIGURE OUTPUT ${stub} CONTENT "// The objects come whole from the layer's libraries.\n")
  endif()
  string(MAKE_C_IDENTIFIER ${layer} name)
  set(name layer_link_${name})
  add_library(${name} SHARED ${stub})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_links)
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${whole} -Wl,--no-whole-archive ${lower}
                                        ${declared})
  # Only the link is wanted: no debug information is written out.
  target_link_options(${name} PRIVATE -Wl,-z,defs -Wl,--strip-debug)
  add_dependencies(${name} ${archives})
  if(NOT TARGET layer_links)
    add_custom_target(layer_links ALL)
  endif()
  add_dependencies(layer_links ${name})
endfunction()
