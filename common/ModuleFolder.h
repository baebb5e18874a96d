// The folder of the library that holds this code (the component's library
// in the product, a test program in the tests): the session log, debug.txt
// and the component's data files lie there.
#ifndef CORVANTA_COMMON_MODULEFOLDER_H
#define CORVANTA_COMMON_MODULEFOLDER_H

#include <string>
#include <string_view>

#include "common/CBstrEx.h"

// The folder with its trailing "/", or the folder set by SetModuleFolder.
CBstrEx GetModuleFolder();

// Puts another folder (UTF-8) in place of the library's folder, for tests
// and the demo program; a missing trailing "/" is added. The empty text
// goes back to the library's folder.
void SetModuleFolder(std::string_view folder);

// The file name of the library that holds this code, without its folder.
CBstrEx GetModuleFileNameOnly();

#endif
