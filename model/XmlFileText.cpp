#include "model/XmlFileText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "comrt/codepage.h"
#include "comrt/ui.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file; false on any read error.
bool ReadAll(const std::string& path, std::string& bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  char buffer[16384];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) return std::ferror(file.get()) == 0;
  }
}

}  // namespace

CBstrEx LoadXmlFileText(const CBstrEx& path) {
  // Either separator may stand in a path the caller gives.
  std::string utf8Path = path.ToUtf8();
  std::replace(utf8Path.begin(), utf8Path.end(), '\\', '/');
  struct stat status {};
  if (::stat(utf8Path.c_str(), &status) != 0) {
    MessageBeep(0);
    return CBstrEx(u"");
  }
  // A folder passes the existence test of the caller but holds no document.
  if (!S_ISREG(status.st_mode)) return CBstrEx(u"");
  std::string bytes;
  if (!ReadAll(utf8Path, bytes)) return CBstrEx(u"");

  std::u16string text =
      comrt::is_valid_utf8(bytes) ? comrt::from_utf8(bytes) : comrt::from_ansi(bytes);
  const size_t declaration = text.find(u"<?xml");
  if (declaration != std::u16string::npos && declaration > 0) text.erase(0, declaration);
  return CBstrEx(std::u16string_view(text));
}
