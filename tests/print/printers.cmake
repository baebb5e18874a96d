# Printers and printer settings, on the fake printer system of the fixture.
corvanta_add_gtest(print_printers_tests PREFIX print.printers
  SOURCES ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
          ${CMAKE_CURRENT_LIST_DIR}/printer_settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/printer_profile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/set_prt_attr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/print_setup_dialog_test.cpp
  LIBS corvanta_print)
target_include_directories(print_printers_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(print_printers_tests PRIVATE
  CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

# Printing through the private CUPS server of scripts/cups-test-server.sh,
# which .ci/run starts for each build folder. One plain test, so that its
# environment is set whole (a discovered test's PROPERTIES keep only the
# first item of a list).
add_executable(print_cups_tests ${CMAKE_CURRENT_LIST_DIR}/cups_print_test.cpp)
target_link_libraries(print_cups_tests PRIVATE layout_engine_core comrt Cups::Cups GTest::gtest
                                               GTest::gtest_main Threads::Threads)
set_target_properties(print_cups_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME print.cups.CupsPrintTest.ATwoPageDocumentIsOneJobWithTwoPages
         COMMAND print_cups_tests)
set_tests_properties(print.cups.CupsPrintTest.ATwoPageDocumentIsOneJobWithTwoPages PROPERTIES
  TIMEOUT 60
  ENVIRONMENT "CUPS_SERVER=${CMAKE_BINARY_DIR}/cups/cups.sock;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")
