# The services of the other tariff families and their routing, against the
# scripted fake validators registered in a registry store of each test's own.
corvanta_add_gtest(model_family_tests PREFIX model.families
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/family_services_test.cpp
  LIBS corvanta_model ${CMAKE_DL_LIBS})
target_include_directories(model_family_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(model_family_tests fake_validator)
target_compile_definitions(model_family_tests PRIVATE
  FAKE_VALIDATOR="$<TARGET_FILE:fake_validator>")
