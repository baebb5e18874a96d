# The printers over libcups, which the runtime loads only when a print
# server is talked to. The program must not link libcups itself: it looks
# for the library among its own mappings.
corvanta_add_gtest(platform_printers_tests PREFIX platform.printers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cups_library_test.cpp
  LIBS comrt_ui)
target_include_directories(platform_printers_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
