# cmake -DFILES=<list file> -DSTAMP=<file> -P CheckIncludePaths.cmake
#
# Fails when one of the files named in FILES (a CMake list) includes a path
# that starts with "./" or "../" or holds a "." or ".." step: such an include
# is found beside the including file, past the include roots that hold the
# layer order. Touches STAMP when every include starts at a root.
file(READ ${FILES} files)
set(refused "")
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(line MATCHES "[\"<](\\.\\.?/|[^\">]*/\\.\\.?/)")
      string(STRIP "${line}" line)
      string(APPEND refused "  ${file}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(refused)
  message(FATAL_ERROR "Includes must start at an include root, never beside or above the "
                      "including file:\n${refused}")
endif()
file(TOUCH ${STAMP})
