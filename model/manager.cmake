# The manager object and its helpers.
list(APPEND CORVANTA_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CCorvanta.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CCorvantaEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DocumentText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ManagerContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestSchemaVersion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlFileText.cpp)
