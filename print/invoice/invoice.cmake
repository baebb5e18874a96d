# The invoice form printer: its two bases as far as it uses them, the
# define wrappers, the service rows and the print-variable catalogue.
list(APPEND CORVANTA_PRINT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CInvoicePrintDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLLJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoiceJobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoiceParties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoicePrintLoops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoiceRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LLInvoiceVariables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReportEngineLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServiceRow.cpp)
