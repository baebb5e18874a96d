# Whole documents of the request writer: invoices built through the
# component's interfaces, written by GetXmlContent and checked against the
# published schema and against values worked out by hand.
corvanta_add_gtest(xml_writer_documents_tests PREFIX xml.writer.documents
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_documents_test.cpp
  LIBS corvanta400_objects)
