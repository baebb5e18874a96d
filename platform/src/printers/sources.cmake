# The printers need Qt for their paper names: they are part of the widget
# side (comrt_ui), which is what prints.
list(APPEND COMRT_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/printer_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cups_printers.cpp
)
