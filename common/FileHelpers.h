// The file-existence test.
#ifndef CORVANTA_COMMON_FILEHELPERS_H
#define CORVANTA_COMMON_FILEHELPERS_H

#include "common/CBstrEx.h"

// True when the path names an existing file or folder. The path is taken in
// UTF-8, as file names are on this system, and a backslash counts as a
// separator, so a folder path may end with either.
bool FileExists(const CBstrEx& path);

// An 8-bit path would be read as ANSI text and then miss every name with a
// non-ASCII letter; build the CBstrEx from UTF-8 (CBstrEx::FromUtf8) instead.
bool FileExists(const char* path) = delete;

#endif
