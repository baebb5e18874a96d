# The TarmedInput object and the Tarmed services of the request, against the
# scripted fake validator registered in a registry store of each test's own.
corvanta_add_gtest(model_tarmed_tests PREFIX model.tarmed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tarmed_input_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tarmed_services_test.cpp
  LIBS corvanta_model ${CMAKE_DL_LIBS})
target_include_directories(model_tarmed_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(model_tarmed_tests fake_validator)
target_compile_definitions(model_tarmed_tests PRIVATE
  FAKE_VALIDATOR="$<TARGET_FILE:fake_validator>")
