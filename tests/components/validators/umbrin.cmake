corvanta_add_validator_test(Umbrin ${CMAKE_CURRENT_LIST_DIR}/umbrin_test.cpp)
