# The print road through the manager's interface: the dispatcher with a
# scripted form printer, and the PDF export through the PDF component
# registered into the test's store.
if(TARGET Pagewright)
  corvanta_add_gtest(print_dispatch_tests PREFIX print.dispatch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_dispatch_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
    LIBS corvanta400_objects layout_engine_core ${CMAKE_DL_LIBS})
  add_dependencies(print_dispatch_tests Pagewright LayoutEngine)
  target_include_directories(print_dispatch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                          ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  target_compile_definitions(print_dispatch_tests PRIVATE
    PAGEWRIGHT_LIBRARY="$<TARGET_FILE:Pagewright>"
    LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
    PRINTERS_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/printers.ini"
    CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endif()
