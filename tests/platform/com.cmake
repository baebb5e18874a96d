# The COM runtime: identifiers, creation, error info, module paths, the
# object layer and the registrar. The tests load a tiny server of their own.
add_library(com_test_server MODULE ${CMAKE_CURRENT_LIST_DIR}/com_servers/test_server.cpp)
target_include_directories(com_test_server PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(com_test_server PRIVATE comrt)
set_target_properties(com_test_server PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/com_servers)

corvanta_add_gtest(platform_com_tests PREFIX platform.com
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/com_guid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_creation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_error_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_atl_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_module_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_registrar_test.cpp
  LIBS comrt ${CMAKE_DL_LIBS})
target_include_directories(platform_com_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(platform_com_tests com_test_server)
target_compile_definitions(platform_com_tests PRIVATE
  COM_TEST_SERVER="$<TARGET_FILE:com_test_server>")
