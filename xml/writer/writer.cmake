list(APPEND CORVANTA_XML_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceRequestXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceRequestXmlParties.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MDInvoiceRequestXmlDetail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SchemaRefusal.cpp)
