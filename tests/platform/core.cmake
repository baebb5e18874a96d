corvanta_add_gtest(platform_core_tests PREFIX platform.core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bstr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/c_client_check.c
    ${CMAKE_CURRENT_LIST_DIR}/datetime_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dynamic_library_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/private_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/variant_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win32_test.cpp
  LIBS comrt ${CMAKE_DL_LIBS})
