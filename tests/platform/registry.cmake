corvanta_add_gtest(platform_registry_tests PREFIX platform.registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/profile_test.cpp
  LIBS comrt SQLite::SQLite3)

# Kills itself in the middle of registry changes through its own exported
# sqlite3_step, so it is a program of its own.
corvanta_add_gtest(platform_registry_crash_tests PREFIX platform.registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_crash_test.cpp
  LIBS comrt SQLite::SQLite3 ${CMAKE_DL_LIBS})
set_target_properties(platform_registry_crash_tests PROPERTIES ENABLE_EXPORTS ON)

# The registration tool, run as a program against a temporary store.
add_library(regsvr_test_server SHARED ${CMAKE_CURRENT_LIST_DIR}/regsvr_server/server.cpp)
target_link_libraries(regsvr_test_server PRIVATE comrt ${CMAKE_DL_LIBS})
corvanta_add_gtest(platform_regsvr_tests PREFIX platform.registry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regsvr_test.cpp
  LIBS comrt SQLite::SQLite3)
add_dependencies(platform_regsvr_tests regsvr regsvr_test_server)
