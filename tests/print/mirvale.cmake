# The layout-script document, on the real layout engine registered into each
# test program's registry store, with the offscreen screen pinned.
function(corvanta_add_print_test name)
  cmake_parse_arguments(ARG "" "SCREEN;NOT43" "SOURCES" ${ARGN})
  corvanta_add_gtest(${name} PREFIX print.${name}
    SOURCES ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
    LIBS corvanta_print ${CMAKE_DL_LIBS})
  add_dependencies(${name} LayoutEngine)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
    MIRVALE_SCREEN_CONFIG="${CMAKE_CURRENT_LIST_DIR}/qpa/${ARG_SCREEN}.json"
    MIRVALE_EXPECT_NOT_43=${ARG_NOT43}
    PRINTERS_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/printers.ini")
endfunction()

corvanta_add_print_test(mirvale_base SCREEN screen-1024x768 NOT43 0
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mirvale_base_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mirvale_screen_test.cpp)
corvanta_add_print_test(mirvale_wide_screen SCREEN screen-1280x1024 NOT43 1
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mirvale_screen_test.cpp)
