# Layout objects, tables and the print run of the document base, on the
# real layout engine (and the print run also on a recording control).
corvanta_add_print_test(mirvale_objects SCREEN screen-1024x768 NOT43 0
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mirvale_objects_test.cpp)
target_sources(mirvale_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mirvale_table_test.cpp)
target_sources(mirvale_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/mirvale_print_run_test.cpp)
# The invoice page layout on a recording control.
target_sources(mirvale_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR}/invoice_layout_test.cpp)
# The table test reads the engine's page files back.
target_link_libraries(mirvale_objects PRIVATE layout_engine_core)
