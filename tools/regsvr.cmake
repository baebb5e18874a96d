# regsvr: registers server libraries and reads and writes registry values.
add_executable(regsvr ${CMAKE_CURRENT_LIST_DIR}/regsvr/main.cpp)
target_link_libraries(regsvr PRIVATE comrt ${CMAKE_DL_LIBS})
set_target_properties(regsvr PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
