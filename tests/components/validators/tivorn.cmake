corvanta_add_validator_test(Tivorn ${CMAKE_CURRENT_LIST_DIR}/tivorn_test.cpp)
