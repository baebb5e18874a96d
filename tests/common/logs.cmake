# Tests of the abort info, the message tables, the exception logging, the
# log files, the invoice base object and the version block.
find_package(LibXml2 REQUIRED)

# A library with a version block, read back by the version tests.
add_library(logs_version_fixture SHARED ${CMAKE_CURRENT_LIST_DIR}/logs_version_fixture.cpp)
set_target_properties(logs_version_fixture PROPERTIES LIBRARY_OUTPUT_DIRECTORY
                                                      ${CMAKE_BINARY_DIR}/tests/fixtures)
corvanta_add_version_block(logs_version_fixture
  FILE_VERSION 4.0.0.12
  PRODUCT_VERSION 4.1.2.3
  STRINGS
    ProductName "Corvanta 4.00"
    FileVersion "4.00.012"
    FileDescription "Corvanta ATL Module"
    Comments "quotes \" and \\ backslash, Grüße")

corvanta_add_gtest(common_logs_tests PREFIX common.logs
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/logs_abort_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_messages_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_except_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_logfile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_foreign_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_xmllog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_processes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_invoicebase_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_version_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logs_demo_test.cpp
  LIBS corvanta_common LibXml2::LibXml2)
target_compile_definitions(common_logs_tests PRIVATE
  LOGS_VERSION_FIXTURE="$<TARGET_FILE:logs_version_fixture>")
add_dependencies(common_logs_tests logs_version_fixture logdemo)
# The test program's own block, found by its file name among the loaded
# objects.
corvanta_add_version_block(common_logs_tests FILE_VERSION 1.2.3.4)
if(CORVANTA_SANITIZE)
  # GCC 12 reports std::regex's std::function members as maybe uninitialised
  # once the sanitizers change the inlining; the tests' own code is checked
  # by the plain build.
  target_compile_options(common_logs_tests PRIVATE -Wno-maybe-uninitialized)
endif()
