# Abort info, message tables, exception logging, the log files and the
# invoice base object.

# corvanta_add_version_block() for the libraries and programs defined later.
include(${PROJECT_SOURCE_DIR}/cmake/VersionBlock.cmake)

# The exception types, the loggers and the catch sets: no server code, so the
# harness links this library as its own copy of the exception logging.
add_library(corvanta_exlog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AbortInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CArchiveException.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CFileException.cpp
  ${CMAKE_CURRENT_LIST_DIR}/COleException.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CWin32Error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExceptionLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SEH_Exception.cpp
)
set_target_properties(corvanta_exlog PROPERTIES POSITION_INDEPENDENT_CODE ON)
corvanta_layer_headers(corvanta_exlog common)
target_link_libraries(corvanta_exlog PUBLIC corvanta_interfaces comrt)

# Everything else of the abort info and the logs.
add_library(corvanta_common STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CFileVersionInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComMethodFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CLogFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CXmlLogFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InvoiceBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleFolder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemInfo.cpp
)
set_target_properties(corvanta_common PROPERTIES POSITION_INDEPENDENT_CODE ON)
corvanta_layer_headers(corvanta_common common)
# The message tables of the three languages.
target_include_directories(corvanta_common PRIVATE ${PROJECT_SOURCE_DIR}/resources/messages)
target_link_libraries(corvanta_common PUBLIC corvanta_exlog comrt)
if(TARGET corvanta_common_core)
  target_link_libraries(corvanta_common PUBLIC corvanta_common_core)
endif()
