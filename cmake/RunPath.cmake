# The RUNPATH of every program and library of the project.
#
# The project's own libraries lie beside the programs and libraries that
# need them (bin/ of the build, the module folder of an install), found by
# "$ORIGIN". The dynamic loader looks a name up along the RUNPATH before
# its cache, so with "$ORIGIN" alone a libsqlite3.so.0 or libQt6Core.so.6
# that another user put into a folder they may write (a 1777 component
# folder) would be taken for the system's and run as whoever starts the
# program. The folders the system's libraries were found in at configure
# time therefore come first: a name of the system is taken from there, and
# only the project's own names, which no system folder holds, reach
# "$ORIGIN". (A server library is in addition loaded only from a folder
# nobody else may write, comrt::CheckTrustedLibrary.)
set(corvanta_system_library_dirs)
foreach(target Qt6::Core Qt6::Gui Qt6::Widgets SQLite::SQLite3 LibXml2::LibXml2)
  if(TARGET ${target})
    get_target_property(location ${target} LOCATION)
    if(location)
      get_filename_component(folder "${location}" DIRECTORY)
      get_filename_component(folder "${folder}" REALPATH)
      list(APPEND corvanta_system_library_dirs "${folder}")
    endif()
  endif()
endforeach()
# The C and C++ runtimes and the mailbox's password hashing: the folders
# the compiler and pkg-config find them in.
foreach(runtime libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(IS_ABSOLUTE "${location}" AND EXISTS "${location}")
    get_filename_component(location "${location}" REALPATH)
    get_filename_component(folder "${location}" DIRECTORY)
    list(APPEND corvanta_system_library_dirs "${folder}")
  endif()
endforeach()
pkg_check_modules(corvanta_runpath_sodium QUIET libsodium)
foreach(folder ${corvanta_runpath_sodium_LIBRARY_DIRS})
  get_filename_component(folder "${folder}" REALPATH)
  list(APPEND corvanta_system_library_dirs "${folder}")
endforeach()
list(REMOVE_DUPLICATES corvanta_system_library_dirs)
set(CORVANTA_RUNPATH ${corvanta_system_library_dirs} "$ORIGIN")
set(CMAKE_INSTALL_RPATH ${CORVANTA_RUNPATH})
# Programs and libraries of the build tree (the tests' among them) find the
# system's libraries first too; the link folders CMake adds come after.
set(CMAKE_BUILD_RPATH ${corvanta_system_library_dirs})
