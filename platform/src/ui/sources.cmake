# The runtime's message boxes and hook; the widget side is a library of its
# own (COMRT_UI_SOURCES, see platform/CMakeLists.txt).
list(APPEND COMRT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ui.cpp
)
list(APPEND COMRT_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/widgets.cpp
)
