list(APPEND COMRT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/guid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/creation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/errorinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/com_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registrar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unregistered.cpp
)
