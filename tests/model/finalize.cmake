# Finalisation of the request: totals, VAT table, rounding, the coding line
# and the validators' final checks, against local fake sessions.
corvanta_add_gtest(model_finalize_tests PREFIX model.finalize
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/finalize_test.cpp
  LIBS corvanta_model)
target_include_directories(model_finalize_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
