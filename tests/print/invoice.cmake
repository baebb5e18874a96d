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

# The scripted report engine the job wrapper and the row loops are tested
# against, and the same library without one of its functions. Test builds
# only; never installed or registered.
foreach(variant scripted_report_engine incomplete_report_engine)
  add_library(${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/scripted_engine/ScriptedEngine.cpp)
  target_include_directories(${variant} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/scripted_engine
                                                ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/include)
  set_target_properties(${variant} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/report_engine)
  add_dependencies(print_invoice_tests ${variant})
endforeach()
target_compile_definitions(incomplete_report_engine PRIVATE CORVANTA_ENGINE_WITHOUT_FIELDS_END)
target_sources(print_invoice_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/report_engine_test.cpp)
target_link_libraries(print_invoice_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(print_invoice_tests PRIVATE
  CORVANTA_SCRIPTED_ENGINE="$<TARGET_FILE:scripted_report_engine>"
  CORVANTA_INCOMPLETE_ENGINE="$<TARGET_FILE:incomplete_report_engine>")

# The forms of the module folder printed for the test invoices, on the real
# layout engine and component, the validators registered.
corvanta_add_print_test(invoice_forms SCREEN screen-1024x768 NOT43 0
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/invoice_forms_test.cpp ${CMAKE_CURRENT_LIST_DIR}/test_invoices.cpp)
target_link_libraries(invoice_forms PRIVATE quillet_core corvanta400_objects layout_engine_core)
target_include_directories(invoice_forms PRIVATE ${CMAKE_SOURCE_DIR}/components/layout-engine)
foreach(server Corvanta400 Olvane Quimbel Rostiva Selvane Tivorn Umbrin Pagewright corvanta_forms)
  if(TARGET ${server})
    add_dependencies(invoice_forms ${server})
  endif()
endforeach()
