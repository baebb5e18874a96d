# The main roads with allocations failing on purpose: the program's operator
# new goes through the failing allocator.
corvanta_add_gtest(xml_failing_allocation_tests PREFIX xml.failing_allocation
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/failing_allocation_test.cpp
          ${CMAKE_SOURCE_DIR}/tests/FailingAllocator.cpp
  LIBS corvanta400_objects)
if(TARGET corvanta_schema)
  add_dependencies(xml_failing_allocation_tests corvanta_schema)
endif()
