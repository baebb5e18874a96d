# Layout objects of the document base: placeholders, object records,
# tables, attribute strings, object changes and the web stamp; and the
# print run.
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MirvaleObjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirvalePrintRun.cpp)
