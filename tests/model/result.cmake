# Tests of the result object and the request-call argument export, in-process
# against the component's objects.
corvanta_add_gtest(model_result_tests PREFIX model.result
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/result_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/argument_export_test.cpp
  LIBS corvanta_model)
target_include_directories(model_result_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The result read back by a plain C client through IDispatch.
corvanta_add_gtest(model_result_c_client_tests PREFIX model.result
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/result_c_client_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/result_c_client.c
  LIBS corvanta_model)
target_include_directories(model_result_c_client_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
