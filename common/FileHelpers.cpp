#include "common/FileHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <string>

bool FileExists(const CBstrEx& path) {
  std::string utf8 = path.ToUtf8();
  // A name with an embedded zero would be tested as the shorter name before it.
  if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
  std::replace(utf8.begin(), utf8.end(), '\\', '/');
  return access(utf8.c_str(), F_OK) == 0;
}
