// Fuzz target of the INI profile reader: every input is an INI file, read
// through the section list, each section's entries and single values.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzFile.h"
#include "comrt/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteFuzzFile(data, size)) return 0;
  const char* path = FuzzFilePath().c_str();
  std::vector<char> names(4096);
  const DWORD length =
      GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path);
  std::vector<char> buffer(256);
  for (DWORD at = 0; at < length && names[at] != '\0';) {
    const char* section = &names[at];
    GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(buffer.size()), path);
    GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                             path);
    GetPrivateProfileStringA(section, "key", "default", buffer.data(), 8, path);
    GetPrivateProfileIntA(section, "number", -1, path);
    while (at < length && names[at] != '\0') ++at;
    ++at;
  }
  return 0;
}
