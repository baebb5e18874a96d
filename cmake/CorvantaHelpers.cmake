# corvanta_add_gtest(<name> PREFIX <ctest-prefix> SOURCES <files...> LIBS <targets...>)
#
# One GoogleTest program under build/tests. Each test case becomes a CTest
# test named <prefix>.<Suite>.<Case>. Every test program gets a registry
# store of its own, so tests never touch the user's store, and runs Qt on the
# offscreen platform.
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
      "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")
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

# corvanta_layer_headers(<target> <layer>)
#
# Gives <target> the headers of the layer in the folder <layer> as
# "<layer>/X.h", through an include root of that layer alone
# (build/include/<layer>, holding a link to the folder). The root is public,
# so whatever links the target sees the layer, and a target sees only the
# layers it links: an include of a layer above does not compile.
function(corvanta_layer_headers target layer)
  set(root ${CMAKE_BINARY_DIR}/include/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
