# Tests of the server module: the type library's slots and DISPIDs, and the
# real library registered into a store of its own.
corvanta_add_gtest(model_module_interface_tests PREFIX model.module
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_interface_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/module_c_check.c
  LIBS comrt)
target_include_directories(model_module_interface_tests PRIVATE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces)

# Loads libCorvanta400.so itself, so it links none of the component's objects.
corvanta_add_gtest(model_module_server_tests PREFIX model.module
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_registration_test.cpp
  LIBS corvanta_common comrt ${CMAKE_DL_LIBS})
target_include_directories(model_module_server_tests PRIVATE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces ${CMAKE_SOURCE_DIR}/tests/platform)
add_dependencies(model_module_server_tests Corvanta400 regsvr)
