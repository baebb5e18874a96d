# Run by `cmake --install`: writes the module folder's absolute name into
# the RUNPATH of every installed program and library (after the system's
# library folders), in place of "$ORIGIN" (Install.cmake says why). Set
# before it: corvanta_module_dir (relative to the prefix),
# corvanta_system_runpath and corvanta_installed_files (the files' names).
set(module "${CMAKE_INSTALL_PREFIX}/${corvanta_module_dir}")
if(module MATCHES "[:$]")
  message(FATAL_ERROR "install: the module folder ${module} holds ':' or '$', which a RUNPATH cannot name")
endif()
find_program(corvanta_patchelf patchelf)
if(NOT corvanta_patchelf)
  message(FATAL_ERROR "install: patchelf is not installed (scripts/setup.sh installs it); "
                      "it writes the module folder into the installed programs' and libraries' RUNPATH")
endif()
foreach(file ${corvanta_installed_files})
  set(path "$ENV{DESTDIR}${module}/${file}")
  execute_process(COMMAND ${corvanta_patchelf} --set-rpath "${corvanta_system_runpath}:${module}" "${path}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "install: patchelf could not write the RUNPATH of ${path}")
  endif()
endforeach()
