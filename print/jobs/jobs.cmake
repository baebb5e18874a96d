# Print templates, print jobs and their variables, the layout variants, and
# the path resolver and private folder of the print road.
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/EsrLineParts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LayoutVariants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintKeyVariables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintPath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintTempFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintTemplate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintVariable.cpp)
