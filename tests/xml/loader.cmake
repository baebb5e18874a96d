# The request loader: stored documents read back into the manager's
# request, against the published schema and the peers' documents.
corvanta_add_gtest(xml_loader_tests PREFIX xml.loader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
  LIBS corvanta400_objects)
# The loader validates against the staged schema.
if(TARGET corvanta_schema)
  add_dependencies(xml_loader_tests corvanta_schema)
endif()
target_compile_definitions(xml_loader_tests PRIVATE CORVANTA_PEERS_DIR="${CORVANTA_PEERS_FOLDER}")
