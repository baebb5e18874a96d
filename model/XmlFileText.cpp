#include "model/XmlFileText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "comrt/codepage.h"
#include "comrt/oleauto.h"
#include "comrt/ui.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file; false on any read error. The bytes go into a string of
// the size the file has, read at once; a file that grows while it is read
// is read on to its end.
bool ReadAll(const std::string& path, std::string& bytes, std::size_t expected) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  bytes.resize(expected);
  const size_t first = expected > 0 ? std::fread(bytes.data(), 1, expected, file.get()) : 0;
  bytes.resize(first);
  if (first < expected) return std::ferror(file.get()) == 0;
  char buffer[16384];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) return std::ferror(file.get()) == 0;
  }
}

// The UTF-8 bytes as text, decoded straight into the text's BSTR; the null
// string when they are not UTF-8.
CBstrEx Utf8Text(std::string_view bytes) {
  if (bytes.empty()) return CBstrEx(u"");
  BSTR text = comrt_SysResizeStringLen(nullptr, static_cast<UINT>(bytes.size()));
  if (text == nullptr) return CBstrEx();
  bool valid = false;
  const size_t length = comrt::from_utf8(bytes, text, &valid);
  BSTR cut = valid ? comrt_SysResizeStringLen(text, static_cast<UINT>(length)) : nullptr;
  if (cut == nullptr) {
    SysFreeString(text);
    return CBstrEx();
  }
  return CBstrEx(cut, false);
}

bool StartsWith(const std::string& bytes, std::string_view lead) {
  return bytes.size() >= lead.size() && std::string_view(bytes).substr(0, lead.size()) == lead;
}

std::u16string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    text.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return text;
}

// Whether the XML declaration names a single-byte code page that
// Windows-1252 reads.
bool DeclaresWindows1252(std::string_view bytes) {
  const size_t start = bytes.find("<?xml");
  if (start == std::string_view::npos) return false;
  const size_t end = bytes.find("?>", start);
  if (end == std::string_view::npos) return false;
  std::string declaration(bytes.substr(start, end - start));
  for (char& c : declaration) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) return false;
  const size_t quote = declaration.find_first_of("'\"", at);
  if (quote == std::string::npos) return false;
  const size_t close = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, close - quote - 1);
  return name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1" ||
         name == "iso_8859-1" || name == "iso-8859-15";
}

// The length of the valid UTF-8 sequence at i, 0 when there is none.
size_t Utf8SequenceAt(std::string_view bytes, size_t i) {
  const auto c = static_cast<unsigned char>(bytes[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > bytes.size()) return 0;
  return comrt::is_valid_utf8(bytes.substr(i, n)) ? n : 0;
}

// The report items of the first byte that breaks UTF-8.
std::string InvalidUtf8Report(std::string_view bytes) {
  size_t i = 0;
  long line = 1;
  size_t lineStart = 0;
  while (i < bytes.size()) {
    const size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) break;
    if (bytes[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
    i += n;
  }
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "reason: 'the file is not UTF-8: byte 0x%02X at byte position %zu'\tline: "
                "'%ld'\tlinepos: '%zu'\tfilepos: '%zu'\t",
                static_cast<unsigned>(static_cast<unsigned char>(bytes[i])), i, line,
                i - lineStart + 1, i);
  return reason;
}

// Either separator may stand in a path the caller gives.
std::string FilePath(const CBstrEx& path) {
  std::string utf8Path = path.ToUtf8();
  std::replace(utf8Path.begin(), utf8Path.end(), '\\', '/');
  return utf8Path;
}

}  // namespace

bool IsXmlDocumentFile(const CBstrEx& path) {
  const std::string utf8Path = FilePath(path);
  if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos) return false;
  struct stat status {};
  if (::stat(utf8Path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(utf8Path.c_str(), "rb"));
  if (!file) return false;
  char head[512];
  const std::string_view bytes(head, std::fread(head, 1, sizeof head, file.get()));
  // A UTF-16 text starts with its byte-order mark; in UTF-16 without one
  // the '<' stands beside a zero byte, which is skipped like a blank.
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return true;
  size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' ||
                              bytes[i] == '\n' || bytes[i] == '\0'))
    ++i;
  return i < bytes.size() && bytes[i] == '<';
}

CBstrEx LoadXmlFileText(const CBstrEx& path, std::string* error) {
  if (error != nullptr) error->clear();
  const std::string utf8Path = FilePath(path);
  struct stat status {};
  if (::stat(utf8Path.c_str(), &status) != 0) {
    MessageBeep(0);
    return CBstrEx(u"");
  }
  // A folder passes the existence test of the caller but holds no document.
  if (!S_ISREG(status.st_mode)) return CBstrEx(u"");
  std::string bytes;
  if (!ReadAll(utf8Path, bytes, static_cast<std::size_t>(status.st_size))) return CBstrEx(u"");

  std::u16string text;
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, std::string_view("<\0?\0", 4))) {
    text = FromUtf16(std::string_view(bytes).substr(StartsWith(bytes, "\xFF\xFE") ? 2 : 0), false);
  } else if (StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, std::string_view("\0<\0?", 4))) {
    text = FromUtf16(std::string_view(bytes).substr(StartsWith(bytes, "\xFE\xFF") ? 2 : 0), true);
  } else {
    std::string_view utf8(bytes);
    if (StartsWith(bytes, "\xEF\xBB\xBF")) utf8.remove_prefix(3);
    // A stored document is UTF-8 as a rule, and begins with its
    // declaration: its text is made in one pass, without a copy.
    if (utf8.substr(0, 5) == "<?xml") {
      CBstrEx decoded = Utf8Text(utf8);
      if (!decoded.IsNull()) return decoded;
    }
    bytes.erase(0, static_cast<std::size_t>(utf8.data() - bytes.data()));
    if (comrt::is_valid_utf8(bytes)) {
      text = comrt::from_utf8(bytes);
    } else if (DeclaresWindows1252(bytes)) {
      text = comrt::from_ansi(bytes);
    } else {
      // Guessing another code page would turn a broken UTF-8 file into a
      // wrong text ("Zürich" as "ZÃ¼rich") without a word.
      if (error != nullptr) *error = InvalidUtf8Report(bytes);
      return CBstrEx(u"");
    }
  }
  const size_t declaration = text.find(u"<?xml");
  if (declaration != std::u16string::npos && declaration > 0) text.erase(0, declaration);
  return CBstrEx(std::u16string_view(text));
}
