# The print road through the manager's interface: the dispatcher with a
# scripted form printer, and the PDF export through the PDF component
# registered into the test's store.
if(TARGET Pagewright)
  corvanta_add_gtest(print_dispatch_tests PREFIX print.dispatch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_dispatch_test.cpp
    LIBS corvanta400_objects layout_engine_core ${CMAKE_DL_LIBS})
  add_dependencies(print_dispatch_tests Pagewright)
  target_include_directories(print_dispatch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                          ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(print_dispatch_tests PRIVATE
    PAGEWRIGHT_LIBRARY="$<TARGET_FILE:Pagewright>")
endif()
