# Described interfaces: slots, dispatch tables, Invoke, type information and
# type-library registration; then a sample in-process server used through
# the registration tool, from C++ and from plain C.
corvanta_add_gtest(platform_dispatch_tests PREFIX platform.dispatch
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dispatch/dispatch_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch/stub_bases_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dispatch/typeinfo_test.cpp
  LIBS comrt)
target_include_directories(platform_dispatch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The sample server, loaded by the tests below.
add_library(dispatch_sample_server MODULE ${CMAKE_CURRENT_LIST_DIR}/sample_server/server.cpp)
target_include_directories(dispatch_sample_server PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dispatch_sample_server PRIVATE comrt)
set_target_properties(dispatch_sample_server PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/sample_server)

# The plain C client: the sample is registered into the test's own store by
# the registration tool first, and unregistered afterwards.
add_executable(dispatch_c_client ${CMAKE_CURRENT_LIST_DIR}/sample_server/c_client.c)
target_include_directories(dispatch_c_client PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(dispatch_c_client PRIVATE comrt)
set_target_properties(dispatch_c_client PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
  BUILD_RPATH ${CORVANTA_BIN_DIR})
add_dependencies(dispatch_c_client dispatch_sample_server regsvr)
set(dispatch_c_store ${CMAKE_BINARY_DIR}/tests/registry/dispatch_c_client.db)
add_test(NAME platform.dispatch.c_client.register
  COMMAND regsvr --store ${dispatch_c_store} $<TARGET_FILE:dispatch_sample_server>)
add_test(NAME platform.dispatch.c_client COMMAND dispatch_c_client)
add_test(NAME platform.dispatch.c_client.unregister
  COMMAND regsvr --store ${dispatch_c_store} /u $<TARGET_FILE:dispatch_sample_server>)
set_tests_properties(platform.dispatch.c_client.register PROPERTIES
  FIXTURES_SETUP dispatch_c_registered)
set_tests_properties(platform.dispatch.c_client.unregister PROPERTIES
  FIXTURES_CLEANUP dispatch_c_registered)
set_tests_properties(platform.dispatch.c_client PROPERTIES
  FIXTURES_REQUIRED dispatch_c_registered
  ENVIRONMENT "CORVANTA_REGISTRY=${dispatch_c_store};QT_QPA_PLATFORM=offscreen")

corvanta_add_gtest(platform_dispatch_sample_tests PREFIX platform.dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sample_server/sample_server_test.cpp
  LIBS comrt ${CMAKE_DL_LIBS})
target_include_directories(platform_dispatch_sample_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(platform_dispatch_sample_tests PRIVATE
  SAMPLE_SERVER="$<TARGET_FILE:dispatch_sample_server>")
add_dependencies(platform_dispatch_sample_tests dispatch_sample_server regsvr)
