# The mailbox server through its interfaces, registered into a registry
# store of the test's own, and its administration tool.
corvanta_add_gtest(components_mailbox_tests PREFIX components.mailbox
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mailbox/mailbox_test.cpp
  LIBS mailbox_store ${CMAKE_DL_LIBS})
add_dependencies(components_mailbox_tests Mailbox mailbox-admin)
target_compile_definitions(components_mailbox_tests PRIVATE
  MAILBOX_LIBRARY="$<TARGET_FILE:Mailbox>")
