# The layout-script document: the control wrapper, the document base
# (dialog 111) and the progress window (dialog 112).
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CDialogLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMirvale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CPrintProgressDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirvaleBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MirvaleEventSink.cpp)
