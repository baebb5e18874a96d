# Printers and printer settings: the settings record and its paper codes,
# the job settings of the printer layer, the printer dialogs, the printer
# per computer and the hand-over to the print engine control.
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/JobSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrintSetupDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrinterDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PrinterSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemCause.cpp)
