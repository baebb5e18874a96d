# The writer's document frame and invoice head, the write-and-validate
# sequence and the manager's MakeXml and GetXmlContent, against the schema
# the build staged next to the component.
corvanta_add_gtest(xml_writer_frame_tests PREFIX xml.writer.frame
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_frame_test.cpp
  LIBS corvanta400_objects)
target_include_directories(xml_writer_frame_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/model)
if(TARGET corvanta_schema)
  add_dependencies(xml_writer_frame_tests corvanta_schema)
endif()
