# The print road through the manager's interface: the dispatcher with a
# scripted form printer, and the PDF export through the PDF component
# registered into the test's store.
if(TARGET Pagewright)
  corvanta_add_gtest(print_dispatch_tests PREFIX print.dispatch
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/print_dispatch_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/FakePrinterSystem.cpp
    LIBS corvanta400_objects layout_engine_core ${CMAKE_DL_LIBS})
  add_dependencies(print_dispatch_tests Pagewright LayoutEngine)
  target_include_directories(print_dispatch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
                                                          ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
  target_compile_definitions(print_dispatch_tests PRIVATE
    PAGEWRIGHT_LIBRARY="$<TARGET_FILE:Pagewright>"
    LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
    PRINTERS_FIXTURE="${CMAKE_CURRENT_LIST_DIR}/fixtures/printers.ini"
    CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endif()

# The print road's failures on the private CUPS server of
# scripts/cups-test-server.sh (CI starts it): plain tests, so that their
# environment is set whole.
if(TARGET Pagewright AND TARGET LayoutEngine)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(print_road_tests ${CMAKE_CURRENT_LIST_DIR}/print_road_test.cpp)
  target_link_libraries(print_road_tests PRIVATE corvanta400_objects layout_engine_core Cups::Cups
                                                 Qt6::Test GTest::gtest GTest::gtest_main
                                                 Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(print_road_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests
                                                      ${CMAKE_SOURCE_DIR}
                                                      ${CMAKE_SOURCE_DIR}/resources/interfaces
                                                      ${CMAKE_SOURCE_DIR}/platform/src)
  set_target_properties(print_road_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(print_road_tests PRIVATE
    PAGEWRIGHT_LIBRARY="$<TARGET_FILE:Pagewright>"
    LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
    CORVANTA_TEST_DIR="${CMAKE_BINARY_DIR}/tests"
    CORVANTA_BIN_DIR="${CORVANTA_BIN_DIR}"
    CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
  add_dependencies(print_road_tests Pagewright LayoutEngine)
  foreach(test FailuresAreToldInTheCallersLanguageAndLeaveNothing
               SetupAndAdjustAnswerWhatTheyCouldNotDo ThePreviewsPrintHonoursTheJob
               APrintFolderRefusedAndAPreviewWithoutAServerSayWhy
               TwoFormsWhoseDetailPrinterCannotPrintPrintNothing
               ASilentPrintServerCostsACallItsPatienceOnce
               AFormIntoPageFilesAloneNeverConnectsToThePrintServer
               QueuesNamedInAnyScriptPrintOnPaper)
    add_test(NAME print.road.PrintRoad.${test} COMMAND print_road_tests --gtest_filter=PrintRoad.${test})
    # The tests share the test queue of the server: one at a time.
    set_tests_properties(print.road.PrintRoad.${test} PROPERTIES
      TIMEOUT 120
      RESOURCE_LOCK print_road_queue
      ENVIRONMENT "CUPS_SERVER=${CMAKE_BINARY_DIR}/cups/cups.sock;QT_QPA_PLATFORM=offscreen;QT_QPA_OFFSCREEN_NO_GLX=1;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/tests/xdg")
  endforeach()
endif()

# A print to a PDF alone through the manager, the real layout engine and
# PDF component, with the program's operator new failing on purpose.
if(TARGET Pagewright AND TARGET LayoutEngine)
  corvanta_add_gtest(pdf_failing_allocation_tests PREFIX print.pdf_failing_allocation
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pdf_failing_allocation_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/FailingAllocator.cpp
    LIBS corvanta400_objects ${CMAKE_DL_LIBS})
  add_dependencies(pdf_failing_allocation_tests Pagewright LayoutEngine)
  if(TARGET corvanta_schema)
    add_dependencies(pdf_failing_allocation_tests corvanta_schema)
  endif()
  target_include_directories(pdf_failing_allocation_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(pdf_failing_allocation_tests PRIVATE
    PAGEWRIGHT_LIBRARY="$<TARGET_FILE:Pagewright>"
    LAYOUT_ENGINE_LIBRARY="$<TARGET_FILE:LayoutEngine>"
    CORVANTA_PRINT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
endif()
