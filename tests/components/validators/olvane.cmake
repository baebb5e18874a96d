# The Tarmed validator through its vtable slots.
corvanta_add_validator_test(Olvane ${CMAKE_CURRENT_LIST_DIR}/olvane_test.cpp)
