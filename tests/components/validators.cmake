# The tariff validators: the shared core, then each validator through its
# vtable slots, registered into a registry store of the test's own.
corvanta_add_gtest(components_validators_core_tests PREFIX components.validators
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/validators/core_test.cpp
  LIBS tariff_core)
target_include_directories(components_validators_core_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# corvanta_add_validator_test(<validator target> <source>)
function(corvanta_add_validator_test validator source)
  set(name components_validators_${validator}_tests)
  corvanta_add_gtest(${name} PREFIX components.validators.${validator}
    SOURCES ${source} LIBS tariff_core ${CMAKE_DL_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  add_dependencies(${name} ${validator})
  target_compile_definitions(${name} PRIVATE
    VALIDATOR_LIBRARY="$<TARGET_FILE:${validator}>")
endfunction()

foreach(validator olvane quimbel rostiva selvane tivorn umbrin)
  include(${CMAKE_CURRENT_LIST_DIR}/validators/${validator}.cmake OPTIONAL)
endforeach()

# The request with the real validators, registered by the registration tool.
if(TARGET Olvane AND TARGET corvanta400_objects)
  corvanta_add_gtest(components_validators_end_to_end_tests PREFIX components.validators.EndToEnd
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/validators/end_to_end_test.cpp
    LIBS corvanta400_objects tariff_core)
  target_include_directories(components_validators_end_to_end_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/validators)
  foreach(validator Olvane Quimbel Rostiva Selvane Tivorn Umbrin)
    if(TARGET ${validator})
      add_dependencies(components_validators_end_to_end_tests ${validator})
    endif()
  endforeach()
  add_dependencies(components_validators_end_to_end_tests regsvr)
endif()
