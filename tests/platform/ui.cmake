corvanta_add_gtest(platform_ui_tests PREFIX platform.ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_test.cpp
  LIBS comrt Qt6::Widgets)
