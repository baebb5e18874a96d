corvanta_add_validator(Selvane FOLDER selvane SOURCES ${CMAKE_CURRENT_LIST_DIR}/Selvane.cpp)
