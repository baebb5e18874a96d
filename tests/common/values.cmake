corvanta_add_gtest(common_values_tests PREFIX common.values
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/values_bstr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/values_date_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/values_esr_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/values_ident_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/values_money_test.cpp
  LIBS corvanta_common_core)
