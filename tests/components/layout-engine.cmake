# The layout engine: its script language, and the server through its
# dispatch interface, registered into a registry store of the test's own.
corvanta_add_gtest(components_layout_engine_tests PREFIX components.layout_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout-engine/layout_script_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout-engine/layout_engine_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout-engine/shape_cache_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
  LIBS layout_engine_core ${CMAKE_DL_LIBS})
add_dependencies(components_layout_engine_tests LayoutEngine)
target_include_directories(components_layout_engine_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(components_layout_engine_tests PRIVATE
  LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
  PRINTERS_FIXTURE="${CMAKE_SOURCE_DIR}/tests/print/fixtures/printers.ini")
