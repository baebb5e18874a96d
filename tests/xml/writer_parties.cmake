# The request writer's parties, address blocks, employer, service locality
# and text helpers, on a request of an in-process manager.
corvanta_add_gtest(xml_writer_parties_tests PREFIX xml.writer.parties
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_parties_test.cpp
  LIBS corvanta400_objects)
