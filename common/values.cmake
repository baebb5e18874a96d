# corvanta_common_core: the value rules (amounts, payment slip, identifiers,
# code tables), the wide string type and the file and date helpers. No Qt and
# no COM-server code, so every library and program of the system can link it.
add_library(corvanta_common_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CBstrEx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodeTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DateHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EsrRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileHelpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Identifiers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Money.cpp
)
corvanta_layer_headers(corvanta_common_core common)
target_link_libraries(corvanta_common_core PUBLIC corvanta_interfaces comrt)
set_target_properties(corvanta_common_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
