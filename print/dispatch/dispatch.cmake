# The print calls of the manager, the dispatcher of a template's jobs and
# the PDF export of their page files.
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/PdfExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerPrinting.cpp)
