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
# linked: it must link, and answers the operations of the layers above.
corvanta_add_gtest(model_alone_tests PREFIX model.alone
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_alone_test.cpp
  LIBS corvanta_model)
target_include_directories(model_alone_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# Several apartments on threads of one process driving the component through
# the COM runtime at once; the sanitizer build runs it too.
corvanta_add_gtest(model_apartments_tests PREFIX model.apartments
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/apartments_test.cpp
  LIBS comrt)
target_include_directories(model_apartments_tests PRIVATE ${CMAKE_SOURCE_DIR}
                                                          ${CMAKE_SOURCE_DIR}/resources/interfaces)
add_dependencies(model_apartments_tests Corvanta400 regsvr)
