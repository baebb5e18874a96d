# The manager's mailbox road against a scripted fake mailbox (the progress
# window's own tests are in tests/ui), and the road end to end through the
# real mailbox component.
add_library(fake_mailbox MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_mailbox/fake_mailbox.cpp)
target_include_directories(fake_mailbox PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces)
target_link_libraries(fake_mailbox PRIVATE comrt)
set_target_properties(fake_mailbox PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_mailbox)

corvanta_add_gtest(xml_mailbox_tests PREFIX xml.mailbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox_road_test.cpp
  LIBS corvanta400_objects ${CMAKE_DL_LIBS})
target_include_directories(xml_mailbox_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(xml_mailbox_tests fake_mailbox)
if(TARGET corvanta_schema)
  add_dependencies(xml_mailbox_tests corvanta_schema)
endif()
target_compile_definitions(xml_mailbox_tests PRIVATE
  FAKE_MAILBOX="$<TARGET_FILE:fake_mailbox>")

corvanta_add_gtest(xml_mailbox_e2e_tests PREFIX xml.mailbox.e2e
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox_e2e_test.cpp ${CMAKE_SOURCE_DIR}/tests/FailingAllocator.cpp
  LIBS corvanta400_objects SQLite::SQLite3)
target_include_directories(xml_mailbox_e2e_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(xml_mailbox_e2e_tests regsvr)
if(TARGET corvanta_schema)
  add_dependencies(xml_mailbox_e2e_tests corvanta_schema)
endif()
if(TARGET Mailbox AND TARGET mailbox-admin)
  add_dependencies(xml_mailbox_e2e_tests Mailbox mailbox-admin)
  target_compile_definitions(xml_mailbox_e2e_tests PRIVATE
    MAILBOX_LIBRARY="$<TARGET_FILE:Mailbox>" MAILBOX_ADMIN="$<TARGET_FILE:mailbox-admin>")
endif()
