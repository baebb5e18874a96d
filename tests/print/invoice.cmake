# The invoice form printer: class, rows and charges, the variable catalogue
# and its dumps.
corvanta_add_gtest(print_invoice_tests PREFIX print.invoice
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoice_form_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/invoice_rows_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/invoice_parties_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/invoice_variables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/invoice_catalogue_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/invoice_jobs_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
  LIBS corvanta_print)
target_include_directories(print_invoice_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(print_invoice_tests PRIVATE
  CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
