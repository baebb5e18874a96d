corvanta_add_validator(Quimbel FOLDER quimbel SOURCES ${CMAKE_CURRENT_LIST_DIR}/Quimbel.cpp)
