# What `cmake --install` gives an integrator (layout in the README):
#   lib/corvanta/       the runtime, the component, the validators, the
#                       mailbox, the layout engine, the PDF component and
#                       the programs side by side (the module
#                       folder), with the tariff data in tariffs/, the
#                       invoice forms and Corvanta.ini, and the published
#                       schema when the build found it
#   include/comrt/      the runtime's C interface and the headers the
#                       interface descriptions include; the runtime's own
#                       helpers (printers, private files, the loader, the
#                       formatter, ...) stay in the tree
#   include/corvanta/   the interface descriptions
#   share/doc/corvanta/ the README and the note on the schema
include(GNUInstallDirs)
set(module_dir ${CMAKE_INSTALL_LIBDIR}/corvanta)
set(installed comrt comrt_ui Corvanta400 regsvr)
foreach(target Olvane Quimbel Rostiva Selvane Tivorn Umbrin Mailbox layout_pages LayoutEngine Pagewright mailbox-admin
               quillet)
  if(TARGET ${target})
    list(APPEND installed ${target})
  endif()
endforeach()
# What is installed is built with the RUNPATH it is installed with (the
# system's library folders, then "$ORIGIN": RunPath.cmake): CMake would
# otherwise pad the build tree's RUNPATH with empty entries (":::::::",
# "$ORIGIN:") to make room for rewriting it at install, and the dynamic
# loader reads an empty entry as the working folder. Everything of the
# build lies side by side in bin/, so "$ORIGIN" finds it there as it does
# in the installed tree.
set_target_properties(${installed} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS ${installed}
        LIBRARY DESTINATION ${module_dir}
        RUNTIME DESTINATION ${module_dir})
# Installed, the programs and libraries find the project's own libraries by
# the module folder's absolute name, not by "$ORIGIN": a copy of a program
# in a folder another user may write (or that user's swapped libcomrt.so
# beside it) can then never bring its own runtime into the practice's
# process, and what runs is what was installed. The prefix is known only
# when `cmake --install --prefix` runs, so the RUNPATH is written then; a
# RUNPATH longer than the built one cannot be rewritten in place, so
# patchelf writes it anew (InstalledRunpath.cmake; scripts/setup.sh
# installs it).
set(installed_files)
foreach(target ${installed})
  list(APPEND installed_files "$<TARGET_FILE_NAME:${target}>")
endforeach()
string(REPLACE ";" ":" system_runpath "${corvanta_system_library_dirs}")
install(CODE "set(corvanta_module_dir \"${module_dir}\")
set(corvanta_system_runpath \"${system_runpath}\")
set(corvanta_installed_files \"${installed_files}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/InstalledRunpath.cmake)
set(comrt_include ${CMAKE_SOURCE_DIR}/platform/include/comrt)
# The C interface: COM, Automation, code pages, INI files, the registry,
# type information, message boxes, the Win32 services, the descriptions.
file(GLOB comrt_c_headers ${comrt_include}/*.h)
install(FILES ${comrt_c_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comrt)
install(DIRECTORY ${comrt_include}/detail DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comrt)
# What the interface descriptions' dispatch headers include, for servers.
install(FILES ${comrt_include}/describe_dispatch.hpp ${comrt_include}/dispatch.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/comrt)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/interfaces/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvanta)
# The staged tariff data and the schema, as the build put them beside the
# libraries.
install(DIRECTORY ${CORVANTA_BIN_DIR}/tariffs DESTINATION ${module_dir} OPTIONAL)
install(FILES ${CORVANTA_FORM_FILES} DESTINATION ${module_dir})
if(CORVANTA_HAVE_SCHEMA)
  install(FILES ${CORVANTA_BIN_DIR}/MDInvoiceRequest_400.xsd DESTINATION ${module_dir})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/resources/SCHEMA.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvanta)
