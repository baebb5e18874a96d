# Tests of the validator interfaces: their ids and vtable slots, in the C++
# and the C form.
corvanta_add_gtest(model_validators_interface_tests PREFIX model.validators
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/validators_interface_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/validators_c_check.c
  LIBS comrt)
target_include_directories(model_validators_interface_tests PRIVATE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces)

# The validator link against a scripted fake server that each test registers
# into a registry store of its own.
add_library(fake_validator MODULE ${CMAKE_CURRENT_LIST_DIR}/fake_validator/fake_validator.cpp)
target_include_directories(fake_validator PRIVATE
  ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/resources/interfaces)
target_link_libraries(fake_validator PRIVATE comrt)
set_target_properties(fake_validator PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fake_validator)

corvanta_add_gtest(model_validators_link_tests PREFIX model.validators
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/validators_link_test.cpp
  LIBS corvanta_model SQLite::SQLite3 ${CMAKE_DL_LIBS})
target_include_directories(model_validators_link_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(model_validators_link_tests fake_validator)
target_compile_definitions(model_validators_link_tests PRIVATE
  FAKE_VALIDATOR="$<TARGET_FILE:fake_validator>")
