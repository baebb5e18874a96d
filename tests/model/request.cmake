# Tests of the request model, its COM interface and the address object,
# in-process against the component's objects.
corvanta_add_gtest(model_request_tests PREFIX model.request
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/request_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_address_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/request_setters_test.cpp
  LIBS corvanta_model)
target_include_directories(model_request_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
