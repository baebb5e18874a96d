# Tests of the manager object and its helpers, in-process against the
# component's objects.
corvanta_add_gtest(model_manager_tests PREFIX model.manager
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/manager_document_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manager_object_test.cpp
  LIBS corvanta400_objects)

# The component as a caller reaches it: registered with the registration
# tool, created through the COM runtime; nothing of the component is linked.
corvanta_add_gtest(model_manager_client_tests PREFIX model.manager
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manager_client_test.cpp
  LIBS comrt ${CMAKE_DL_LIBS})
target_include_directories(model_manager_client_tests PRIVATE ${CMAKE_SOURCE_DIR}
                                                              ${CMAKE_SOURCE_DIR}/resources/interfaces)
add_dependencies(model_manager_client_tests Corvanta400 regsvr)

# The model library alone, with neither the XML layer nor the server module
# linked: it must link, and answers the operations of the layers above; and
# the trace lines of its methods called through IDispatch.
corvanta_add_gtest(model_alone_tests PREFIX model.alone
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_alone_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/method_trace_test.cpp
  LIBS corvanta_model)
target_include_directories(model_alone_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# A trace line takes one value of the described kind per field: a value of
# another kind or a missing one does not compile. Each probe is built by its
# test, one at a time.
set(trace_probes
  # name|compiles|the values after the result
  "described|YES|30000.25, enFemale"
  "text_for_date|NO|std::u16string_view(), enFemale"
  "value_missing|NO|30000.25")
foreach(row IN LISTS trace_probes)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 compiles)
  list(GET fields 2 values)
  set(values "0, ${values}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/trace_probes/${name}.cpp)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/trace_probe.cpp.in ${source} @ONLY)
  add_library(trace_probe_${name} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(trace_probe_${name} PRIVATE corvanta_model)
  # The trace is the model's own: the probe sees the model as its sources do.
  corvanta_layer_inside(trace_probe_${name} model)
  add_test(NAME model.trace.probe.${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target trace_probe_${name})
  set(fails TRUE)
  if(compiles)
    set(fails FALSE)
  endif()
  set_tests_properties(model.trace.probe.${name} PROPERTIES WILL_FAIL ${fails}
                                                            RESOURCE_LOCK build_tree)
endforeach()

# Several apartments on threads of one process driving the component through
# the COM runtime at once; the sanitizer build runs it too.
corvanta_add_gtest(model_apartments_tests PREFIX model.apartments
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apartments_test.cpp
  LIBS comrt)
target_include_directories(model_apartments_tests PRIVATE ${CMAKE_SOURCE_DIR}
                                                          ${CMAKE_SOURCE_DIR}/resources/interfaces)
add_dependencies(model_apartments_tests Corvanta400 regsvr)
