# The preview and object adjustment rules without windows.
corvanta_add_gtest(print_preview_rules_tests PREFIX print.preview_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_rules_test.cpp
  LIBS corvanta_print)

# The preview and the object adjustment dialogs driven through their exec()
# on the real layout engine.
find_package(Qt6 REQUIRED COMPONENTS Test)
corvanta_add_print_test(preview_dialog SCREEN screen-1024x768 NOT43 0
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_dialog_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp)
target_link_libraries(preview_dialog PRIVATE Qt6::Test)
target_compile_definitions(preview_dialog PRIVATE
  CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")

# The picture of the preview on a small form: `cmake --build build --target
# preview-screenshot` writes build/preview.png; the test only makes sure a
# picture comes out.
add_executable(print_preview_screenshot ${CMAKE_CURRENT_LIST_DIR}/preview_screenshot.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp)
target_include_directories(print_preview_screenshot PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(print_preview_screenshot PRIVATE corvanta_print Qt6::Test GTest::gtest
  ${CMAKE_DL_LIBS})
set_target_properties(print_preview_screenshot PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(print_preview_screenshot LayoutEngine)
target_compile_definitions(print_preview_screenshot PRIVATE
  LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
  MIRVALE_SCREEN_CONFIG="${CMAKE_CURRENT_LIST_DIR}/qpa/screen-1024x768.json"
  PRINTERS_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/printers.ini")
add_custom_target(preview-screenshot
  COMMAND print_preview_screenshot ${CMAKE_CURRENT_LIST_DIR}/fixtures/preview_form.mvs
          ${CMAKE_BINARY_DIR}/preview.png 1 1
  DEPENDS print_preview_screenshot
  COMMENT "Picture of the preview: ${CMAKE_BINARY_DIR}/preview.png")
add_test(NAME print.preview_screenshot
  COMMAND print_preview_screenshot ${CMAKE_CURRENT_LIST_DIR}/fixtures/preview_form.mvs
          ${CMAKE_BINARY_DIR}/tests/preview.png)
set_tests_properties(print.preview_screenshot PROPERTIES
  ENVIRONMENT "XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")
