# The preview dialog and its anchoring, and the object adjustment per
# printer with its dialog (113).
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CSetupObjectsDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MillimetreField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirvaleBaseAdjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirvaleBasePreview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectAdjustmentProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreviewRules.cpp)
