corvanta_add_validator(Umbrin FOLDER umbrin SOURCES ${CMAKE_CURRENT_LIST_DIR}/Umbrin.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/UmbrinCatalog.cpp)
