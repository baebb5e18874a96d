corvanta_add_validator(Tivorn FOLDER tivorn SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tivorn.cpp)
