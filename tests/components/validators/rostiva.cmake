corvanta_add_validator_test(Rostiva ${CMAKE_CURRENT_LIST_DIR}/rostiva_test.cpp)
