#include "QuilletIni.h"

#include <vector>

#include "comrt/profile.h"

namespace quillet {

std::string ReadIniText(const std::string& path, const char* section, const char* key,
                        const char* defaultValue) {
  // The profile functions cut a value that does not fit and answer size - 1;
  // grow the buffer until the whole value fits.
  std::vector<char> buffer(256);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n =
        GetPrivateProfileStringA(section, key, defaultValue, buffer.data(), size, path.c_str());
    if (n + 1 < size) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace quillet
