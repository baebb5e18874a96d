# The COM shells of the Tarmed-input and result objects.
list(APPEND CORVANTA_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CMDInvoiceResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTarmedInput.cpp)
