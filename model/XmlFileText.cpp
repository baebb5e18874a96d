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
#include "comrt/format.hpp"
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

// The encodings a stored document may declare and be read in.
enum class Encoding {
  kUtf8,         // also: no declaration, or none named in it
  kUtf16,        // named on a file of 8-bit bytes: its bytes are read as UTF-8
  kWindows1252,  // and ISO-8859-1, whose letters and signs 1252 holds too
  kLatin9,       // ISO-8859-15
  kAscii,
  kUnknown,
};

struct DeclaredEncoding {
  Encoding encoding = Encoding::kUtf8;
  std::string name;  // as the declaration writes it
};

// The names of the encodings, as iconv and libxml2 know them, with the
// separators "-", "_", ".", ":" and blanks left out and in capitals:
// "ISO-8859-1", "ISO_8859-1", "iso8859-1" and "latin-1" are one name.
struct EncodingName {
  std::string_view name;
  Encoding encoding;
};
constexpr EncodingName kEncodingNames[] = {
    {"UTF8", Encoding::kUtf8},
    {"ISO10646UTF8", Encoding::kUtf8},
    {"UTF16", Encoding::kUtf16},
    {"UTF16LE", Encoding::kUtf16},
    {"UTF16BE", Encoding::kUtf16},
    {"UCS2", Encoding::kUtf16},
    {"ISO10646UCS2", Encoding::kUtf16},
    {"CSUNICODE", Encoding::kUtf16},
    {"WINDOWS1252", Encoding::kWindows1252},
    {"CP1252", Encoding::kWindows1252},
    {"MSANSI", Encoding::kWindows1252},
    {"XCP1252", Encoding::kWindows1252},
    {"ISO88591", Encoding::kWindows1252},
    {"ISO885911987", Encoding::kWindows1252},
    {"88591", Encoding::kWindows1252},
    {"ISOIR100", Encoding::kWindows1252},
    {"ISOLATIN1", Encoding::kWindows1252},
    {"LATIN1", Encoding::kWindows1252},
    {"L1", Encoding::kWindows1252},
    {"IBM819", Encoding::kWindows1252},
    {"CP819", Encoding::kWindows1252},
    {"CSISOLATIN1", Encoding::kWindows1252},
    {"ISO885915", Encoding::kLatin9},
    {"ISO8859151998", Encoding::kLatin9},
    {"ISOIR203", Encoding::kLatin9},
    {"LATIN9", Encoding::kLatin9},
    {"L9", Encoding::kLatin9},
    {"CSISOLATIN9", Encoding::kLatin9},
    {"USASCII", Encoding::kAscii},
    {"ASCII", Encoding::kAscii},
    {"US", Encoding::kAscii},
    {"ANSIX341968", Encoding::kAscii},
    {"ANSIX341986", Encoding::kAscii},
    {"ISO646US", Encoding::kAscii},
    {"ISO646IRV1991", Encoding::kAscii},
    {"ISOIR6", Encoding::kAscii},
    {"IBM367", Encoding::kAscii},
    {"CP367", Encoding::kAscii},
    {"CSASCII", Encoding::kAscii},
};

// The encoding the XML declaration names. Names are compared with ASCII
// case rules: a host locale (Turkish lowers "I" to a dotless i) must not
// change which file is read.
DeclaredEncoding DeclaredEncodingOf(std::string_view bytes) {
  DeclaredEncoding declared;
  const size_t start = bytes.find("<?xml");
  if (start == std::string_view::npos) return declared;
  const size_t end = bytes.find("?>", start);
  if (end == std::string_view::npos) return declared;
  const std::string_view declaration = bytes.substr(start, end - start);
  const size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return declared;
  const size_t quote = declaration.find_first_of("'\"", at);
  if (quote == std::string_view::npos) return declared;
  const size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string_view::npos) return declared;
  declared.name = std::string(declaration.substr(quote + 1, close - quote - 1));
  std::string key;
  for (const char c : declared.name)
    if (c != '-' && c != '_' && c != '.' && c != ':' && c != ' ')
      key += static_cast<char>(ascii::ToUpper(static_cast<unsigned char>(c)));
  declared.encoding = Encoding::kUnknown;
  for (const EncodingName& known : kEncodingNames)
    if (known.name == key) declared.encoding = known.encoding;
  return declared;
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

// The position of the first byte that breaks UTF-8; npos when there is none.
size_t FirstNonUtf8Byte(std::string_view bytes) {
  if (comrt::is_valid_utf8(bytes)) return std::string_view::npos;
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t n = Utf8SequenceAt(bytes, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

// The position of the first byte the single-byte encoding does not define:
// 0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character of Windows-1252 (nor of
// the Latin-1 and Latin-9 read as it), every byte from 0x80 none of ASCII.
size_t FirstUndefinedByte(std::string_view bytes, Encoding encoding) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) continue;
    if (encoding == Encoding::kAscii) return i;
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return i;
  }
  return std::string_view::npos;
}

// The report items of the byte at i, which the file's encoding does not
// take.
std::string ByteReport(std::string_view bytes, size_t i, std::string_view encoding) {
  long line = 1;
  size_t lineStart = 0;
  for (size_t j = 0; j < i; ++j)
    if (bytes[j] == '\n') {
      ++line;
      lineStart = j + 1;
    }
  return comrt::format(
      "reason: 'the file is not %s: byte 0x%02X at byte position %zu'\tline: '%ld'\tlinepos: "
      "'%zu'\tfilepos: '%zu'\t",
      std::string(encoding), static_cast<unsigned>(static_cast<unsigned char>(bytes[i])), i, line,
      i - lineStart + 1, i);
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
    // A UTF-8 byte-order mark says what the bytes are, whatever the
    // declaration names.
    const bool marked = StartsWith(bytes, "\xEF\xBB\xBF");
    if (marked) bytes.erase(0, 3);
    const DeclaredEncoding declared = marked ? DeclaredEncoding{} : DeclaredEncodingOf(bytes);
    if (declared.encoding == Encoding::kUnknown) {
      // An encoding that is not read here is named, never guessed.
      outcome.refusal = XmlFileRefusal::kEncoding;
      outcome.report =
          comrt::format("reason: 'the file declares the encoding \"%s\", which is not read here'\t",
                        declared.name);
      return std::string();
    }
    const bool singleByte = declared.encoding == Encoding::kWindows1252 ||
                            declared.encoding == Encoding::kLatin9 ||
                            declared.encoding == Encoding::kAscii;
    // The declaration holds even where the bytes would also be UTF-8; bytes
    // the encoding does not define are refused, as XML asks. Guessing
    // another code page would turn a broken file into a wrong text
    // ("Zürich" as "ZÃ¼rich") without a word.
    const size_t bad =
        singleByte ? FirstUndefinedByte(bytes, declared.encoding) : FirstNonUtf8Byte(bytes);
    if (bad != std::string::npos) {
      outcome.refusal = XmlFileRefusal::kEncoding;
      outcome.report = ByteReport(bytes, bad, singleByte ? declared.name : "UTF-8");
      return std::string();
    }
    if (!singleByte || declared.encoding == Encoding::kAscii) {
      // A stored document is UTF-8 as a rule: its bytes go to the parser
      // as they were read.
      const size_t declaration = bytes.find("<?xml");
      if (declaration != std::string::npos && declaration > 0) bytes.erase(0, declaration);
      return bytes;
    }
    text = declared.encoding == Encoding::kLatin9 ? FromLatin9(bytes) : comrt::from_ansi(bytes);
  }
  const size_t declaration = text.find(u"<?xml");
  if (declaration != std::u16string::npos && declaration > 0) text.erase(0, declaration);
  return comrt::to_utf8(text);
}
