# Print templates and jobs, the print-key variables, the layout variants and
# the path resolver.
corvanta_add_gtest(print_jobs_tests PREFIX print.jobs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_template_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/print_key_variables_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/layout_variants_test.cpp
  LIBS corvanta_print)
target_include_directories(print_jobs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(print_jobs_tests PRIVATE
  CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
