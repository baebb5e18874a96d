corvanta_add_gtest(platform_ui_tests PREFIX platform.ui
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_test.cpp
  LIBS comrt_ui Qt6::Widgets x_server_support)

# A plain C client that loads the runtime, the validators and the mailbox
# (registered and created as the registration tool and a caller do) must find
# no Qt in its process, nor may regsvr start with it.
add_executable(no_qt_client ${CMAKE_CURRENT_LIST_DIR}/no_qt_client.c)
target_link_libraries(no_qt_client PRIVATE comrt ${CMAKE_DL_LIBS})
set_target_properties(no_qt_client PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
set(no_qt_servers)
foreach(server Olvane Quimbel Rostiva Selvane Tivorn Umbrin Mailbox)
  set(progid ${server}.${server})
  if(server STREQUAL "Mailbox")
    set(progid Velqor.Mailbox)
  endif()
  list(APPEND no_qt_servers $<TARGET_FILE:${server}> ${progid})
endforeach()
add_test(NAME platform.ui.NoQtInPlainClients
         COMMAND no_qt_client $<TARGET_FILE:regsvr> ${no_qt_servers})
set_tests_properties(platform.ui.NoQtInPlainClients PROPERTIES ENVIRONMENT
  "CORVANTA_REGISTRY=${CMAKE_BINARY_DIR}/tests/registry/no_qt_client.db")
