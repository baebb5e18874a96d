# The Tarmed validator.
corvanta_add_validator(Olvane FOLDER olvane
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Olvane.cpp ${CMAKE_CURRENT_LIST_DIR}/OlvaneTariff.cpp)
