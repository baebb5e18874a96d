corvanta_add_validator_test(Selvane ${CMAKE_CURRENT_LIST_DIR}/selvane_test.cpp)
