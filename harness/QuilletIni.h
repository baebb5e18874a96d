// Reading Quillet.ini, the program's settings file next to the program.
// Values are read whole, whatever their length.
#pragma once

#include <string>

namespace quillet {

// The value of [section] key in the INI file at path (UTF-8), or defaultValue
// when the file, the section or the key is missing. 8-bit text as it stands
// in the file.
std::string ReadIniText(const std::string& path, const char* section, const char* key,
                        const char* defaultValue);

}  // namespace quillet
