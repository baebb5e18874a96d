# Printers and printer settings, on the fake printer system of the fixture.
corvanta_add_gtest(print_printers_tests PREFIX print.printers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FakePrinterSystem.cpp
          ${CMAKE_CURRENT_LIST_DIR}/printer_settings_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/printer_profile_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/set_prt_attr_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/print_setup_dialog_test.cpp
  LIBS corvanta_print)
target_include_directories(print_printers_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(print_printers_tests PRIVATE
  CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
