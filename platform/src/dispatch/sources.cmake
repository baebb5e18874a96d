list(APPEND COMRT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/invoke.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typelib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typelib_registry.cpp
)
