# The request's link to the outside tariff validators.
list(APPEND CORVANTA_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ValidatorLink.cpp)
