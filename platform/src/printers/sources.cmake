list(APPEND COMRT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/printer_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cups_printers.cpp
)
