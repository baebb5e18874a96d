# The server module: the application object, the object table with the
# registry script, the four exports and the version block; and the COM
# shells of the Tarmed-input and result objects, which answer E_NOTIMPL for now.
list(APPEND CORVANTA400_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/CCorvanta400App.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvanta400Module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CMDInvoiceResult.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CTarmedInput.cpp)

# The registry script as a string literal for the module.
set(corvanta_rgs ${PROJECT_SOURCE_DIR}/resources/registry/Corvanta.rgs)
file(READ ${corvanta_rgs} corvanta_rgs_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/Corvanta.rgs.inc
     CONTENT "R\"rgs(@corvanta_rgs_text@)rgs\"\n" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${corvanta_rgs})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Corvanta400Module.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR}/generated)

# The library target exists only once every model source list is read.
function(corvanta400_add_version_block)
  corvanta_add_version_block(Corvanta400
    FILE_VERSION 4.0.0.12
    STRINGS
      ProductName "Corvanta 4.00"
      ProductVersion "4.00.012"
      FileVersion "4.00.012"
      FileDescription "Corvanta ATL Module"
      InternalName "Corvanta ATL Module"
      OriginalFilename "Corvanta400.dll"
      OLESelfRegister "No")
endfunction()
cmake_language(DEFER CALL corvanta400_add_version_block)
