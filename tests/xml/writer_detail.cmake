# The writer's detail element: dates, canton, place, diagnoses, surgeries,
# the law element and the service records, written into a bare document
# from a manager's request.
corvanta_add_gtest(xml_writer_detail_tests PREFIX xml.writer.detail
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_detail_test.cpp
  LIBS corvanta400_objects)
target_include_directories(xml_writer_detail_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/model)
