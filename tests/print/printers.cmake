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
  RESOURCE_LOCK cups_default_queue
  ENVIRONMENT "CUPS_SERVER=${CMAKE_BINARY_DIR}/cups/cups.sock;QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")

# A plain C client that prints (setup dialogs, a worker thread, two
# apartments) and must end normally; dialog_closer accepts its dialogs.
add_executable(c_print_client ${CMAKE_CURRENT_LIST_DIR}/c_client/c_print_client.c)
target_include_directories(c_print_client PRIVATE ${CMAKE_SOURCE_DIR}
                                                  ${CMAKE_SOURCE_DIR}/resources/interfaces)
target_link_libraries(c_print_client PRIVATE comrt Threads::Threads)
add_library(dialog_closer MODULE ${CMAKE_CURRENT_LIST_DIR}/c_client/dialog_closer.cpp)
target_link_libraries(dialog_closer PRIVATE comrt_ui Qt6::Widgets)
set_target_properties(c_print_client dialog_closer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(c_print_client quillet regsvr Corvanta400 LayoutEngine Pagewright)
add_test(NAME print.c_client.PrintsFromAnyApartmentAndEndsNormally
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/c_client/c_client_test.sh ${CMAKE_BINARY_DIR}
                 ${CMAKE_SOURCE_DIR})
set_tests_properties(print.c_client.PrintsFromAnyApartmentAndEndsNormally PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")

# The same client without a screen: its print calls end at once, printed or
# refused, and wait on no window.
add_test(NAME print.c_client.WithoutAScreenEveryPrintEndsAtOnce
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/c_client/no_screen_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(print.c_client.WithoutAScreenEveryPrintEndsAtOnce PROPERTIES
  TIMEOUT 300
  RESOURCE_LOCK cups_default_queue
  ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")

# What another user plants in a component folder they may write is neither
# used nor waited on (as root, who can be that user).
add_test(NAME print.c_client.PlantedSettingsAreNotUsed
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/c_client/planted_settings_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(print.c_client.PlantedSettingsAreNotUsed PROPERTIES
  TIMEOUT 300
  SKIP_RETURN_CODE 77
  ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")
