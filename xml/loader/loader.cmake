list(APPEND CORVANTA_XML_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ManagerDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceResponseXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceResponseXmlDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceResponseXmlParties.cpp)
