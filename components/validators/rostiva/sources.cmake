corvanta_add_validator(Rostiva FOLDER rostiva SOURCES ${CMAKE_CURRENT_LIST_DIR}/Rostiva.cpp)
