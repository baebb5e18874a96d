# logdemo: writes a session log the way the component does (two invoice-base
# objects, traced calls, a multi-line abort text) into a given folder.
add_executable(logdemo ${CMAKE_CURRENT_LIST_DIR}/logdemo/logdemo.cpp)
target_link_libraries(logdemo PRIVATE corvanta_common)
