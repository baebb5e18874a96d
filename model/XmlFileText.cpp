#include "model/XmlFileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/AsciiText.h"
#include "common/LargePages.h"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"
#include "comrt/ui.h"

namespace {

// Closes a descriptor at the end of the read.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string SystemReason(int error) {
  char buffer[256];
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

// The whole file, when it is a regular file of at most kMaxXmlFileBytes.
// Nothing but a regular file is opened or read: the path's status is read
// first (a device is not even opened), then the file is opened without
// blocking and the descriptor's status decides, so that a FIFO or device
// put in its place meanwhile is not read. The bytes go into a string of the
// size the file has, read at once; a file that grows while it is read is
// read on to its end, within the limit.
XmlFileRefusal ReadRegularFile(const std::string& path, std::string& bytes, XmlFileRead& read) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    read.report = SystemReason(errno);
    MessageBeep(0);
    return XmlFileRefusal::kUnreadable;
  }
  if (!S_ISREG(status.st_mode)) return XmlFileRefusal::kNotRegular;
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    read.report = SystemReason(errno);
    return XmlFileRefusal::kUnreadable;
  }
  if (::fstat(file.fd, &status) != 0) {
    read.report = SystemReason(errno);
    return XmlFileRefusal::kUnreadable;
  }
  if (!S_ISREG(status.st_mode)) return XmlFileRefusal::kNotRegular;
  read.size = static_cast<unsigned long long>(status.st_size);
  if (read.size > kMaxXmlFileBytes) return XmlFileRefusal::kTooLarge;
  bytes.reserve(static_cast<std::size_t>(read.size));
  AskForLargePages(bytes.data(), bytes.capacity());
  bytes.resize(static_cast<std::size_t>(read.size));
  std::size_t have = 0;
  char more[16384];
  for (;;) {
    // The size the status gave first; then whatever the file grew by.
    const bool sized = have < bytes.size();
    char* into = sized ? bytes.data() + have : more;
    const ssize_t n = ::read(file.fd, into, sized ? bytes.size() - have : sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.report = SystemReason(errno);
      bytes.clear();
      return XmlFileRefusal::kUnreadable;
    }
    if (n == 0) break;
    if (!sized) {
      if (have + static_cast<std::size_t>(n) > kMaxXmlFileBytes) {
        read.size = have + static_cast<std::size_t>(n);
        bytes.clear();
        return XmlFileRefusal::kTooLarge;
      }
      bytes.append(more, static_cast<std::size_t>(n));
    }
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return have == 0 ? XmlFileRefusal::kEmpty : XmlFileRefusal::kNone;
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

// The single-byte code page an XML declaration names, when it is one that
// is read here.
enum class SingleByte { kNone, kWindows1252, kLatin9 };

// The encoding name is compared with ASCII case rules: a host locale
// (Turkish lowers "I" to a dotless i) must not change which file is read.
SingleByte DeclaredSingleByte(std::string_view bytes) {
  const size_t start = bytes.find("<?xml");
  if (start == std::string_view::npos) return SingleByte::kNone;
  const size_t end = bytes.find("?>", start);
  if (end == std::string_view::npos) return SingleByte::kNone;
  std::string declaration(bytes.substr(start, end - start));
  for (char& c : declaration) c = static_cast<char>(ascii::ToLower(static_cast<unsigned char>(c)));
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) return SingleByte::kNone;
  const size_t quote = declaration.find_first_of("'\"", at);
  if (quote == std::string::npos) return SingleByte::kNone;
  const size_t close = declaration.find(declaration[quote], quote + 1);
  const std::string name = declaration.substr(quote + 1, close - quote - 1);
  if (name == "windows-1252" || name == "cp1252" || name == "iso-8859-1" || name == "latin1" ||
      name == "iso_8859-1")
    return SingleByte::kWindows1252;
  if (name == "iso-8859-15" || name == "iso_8859-15" || name == "latin-9" || name == "latin9")
    return SingleByte::kLatin9;
  return SingleByte::kNone;
}

// ISO-8859-15 is Latin-1 with eight letters and signs of its own.
struct Latin9Letter {
  unsigned char byte;
  char16_t letter;
};
constexpr Latin9Letter kLatin9Letters[] = {{0xA4, u'\u20AC'}, {0xA6, u'\u0160'}, {0xA8, u'\u0161'},
                                           {0xB4, u'\u017D'}, {0xB8, u'\u017E'}, {0xBC, u'\u0152'},
                                           {0xBD, u'\u0153'}, {0xBE, u'\u0178'}};

std::u16string FromLatin9(std::string_view bytes) {
  std::u16string text = comrt::from_ansi(bytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0xA4 || byte > 0xBE) continue;
    for (const Latin9Letter& own : kLatin9Letters)
      if (own.byte == byte) text[i] = own.letter;
  }
  return text;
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

std::string LoadXmlFileBytes(const CBstrEx& path, XmlFileRead* read) {
  XmlFileRead ignored;
  XmlFileRead& outcome = read != nullptr ? *read : ignored;
  outcome = XmlFileRead{};
  const std::string utf8Path = FilePath(path);
  std::string bytes;
  outcome.refusal = ReadRegularFile(utf8Path, bytes, outcome);
  if (outcome.refusal != XmlFileRefusal::kNone) return std::string();

  std::u16string text;
  if (StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, std::string_view("<\0?\0", 4))) {
    text = FromUtf16(std::string_view(bytes).substr(StartsWith(bytes, "\xFF\xFE") ? 2 : 0), false);
  } else if (StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, std::string_view("\0<\0?", 4))) {
    text = FromUtf16(std::string_view(bytes).substr(StartsWith(bytes, "\xFE\xFF") ? 2 : 0), true);
  } else {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.erase(0, 3);
    if (comrt::is_valid_utf8(bytes)) {
      // A stored document is UTF-8 as a rule: its bytes go to the parser
      // as they were read.
      const size_t declaration = bytes.find("<?xml");
      if (declaration != std::string::npos && declaration > 0) bytes.erase(0, declaration);
      return bytes;
    }
    const SingleByte declared = DeclaredSingleByte(bytes);
    if (declared == SingleByte::kNone) {
      // Guessing another code page would turn a broken UTF-8 file into a
      // wrong text ("Zürich" as "ZÃ¼rich") without a word.
      outcome.refusal = XmlFileRefusal::kNotUtf8;
      outcome.report = InvalidUtf8Report(bytes);
      return std::string();
    }
    text = declared == SingleByte::kLatin9 ? FromLatin9(bytes) : comrt::from_ansi(bytes);
  }
  const size_t declaration = text.find(u"<?xml");
  if (declaration != std::u16string::npos && declaration > 0) text.erase(0, declaration);
  return comrt::to_utf8(text);
}
