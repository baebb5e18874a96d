# regsvr: registers server libraries and reads and writes registry values.
add_executable(regsvr ${CMAKE_CURRENT_LIST_DIR}/regsvr/main.cpp)
target_link_libraries(regsvr PRIVATE comrt ${CMAKE_DL_LIBS})
