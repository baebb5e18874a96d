corvanta_add_validator_test(Quimbel ${CMAKE_CURRENT_LIST_DIR}/quimbel_test.cpp)
