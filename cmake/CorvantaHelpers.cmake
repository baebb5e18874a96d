# corvanta_add_gtest(<name> PREFIX <ctest-prefix> SOURCES <files...> LIBS <targets...>)
#
# One GoogleTest program under build/tests. Each test case becomes a CTest
# test named <prefix>.<Suite>.<Case>. Every test program gets a registry
# store of its own, so tests never touch the user's store, and runs Qt on the
# offscreen platform.
function(corvanta_add_gtest name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    CORVANTA_BIN_DIR="${CORVANTA_BIN_DIR}"
    CORVANTA_TEST_DIR="${CMAKE_BINARY_DIR}/tests"
    CORVANTA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set(store ${CMAKE_BINARY_DIR}/tests/registry/${name}.db)
  gtest_discover_tests(${name}
    TEST_PREFIX "${ARG_PREFIX}."
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT
      "CORVANTA_REGISTRY=${store};QT_QPA_PLATFORM=offscreen;QT_QPA_OFFSCREEN_NO_GLX=1;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg"
    DISCOVERY_EXTRA_ARGS "")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/registry)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tests/xdg)
  file(CHMOD ${CMAKE_BINARY_DIR}/tests/xdg DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()
