corvanta_add_gtest(platform_core_tests PREFIX platform.core
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bstr_test.cpp
  LIBS comrt)
