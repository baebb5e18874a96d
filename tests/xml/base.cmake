# The XML document base: validating parse, error reports and excerpts, the
# xsd date and duration conversions; the peers' documents as fixtures.
corvanta_add_gtest(xml_base_tests PREFIX xml.base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/xml_base_test.cpp
  LIBS corvanta400_objects)
if(TARGET corvanta_schema)
  add_dependencies(xml_base_tests corvanta_schema)
endif()
target_compile_definitions(xml_base_tests PRIVATE CORVANTA_PEERS_DIR="${CORVANTA_PEERS_FOLDER}")
