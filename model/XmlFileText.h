// Reads a stored XML document from a file.
#ifndef CORVANTA_MODEL_XMLFILETEXT_H
#define CORVANTA_MODEL_XMLFILETEXT_H

#include <cstddef>
#include <string>

#include "common/CBstrEx.h"
#include "comrt/types.h"

// The code a refused file's bytes carry in the abort info, in the form of
// the parser's codes (0xC00C0000 | libxml2's XML_ERR_INVALID_ENCODING).
inline constexpr LONG kXmlFileEncodingCode = static_cast<LONG>(0xC00C0000u | 81u);

// Largest stored document that is read and parsed (its UTF-8 bytes, from a
// file or from a caller's text): the one limit of the file's read and the
// parser, checked on a file's size before a byte is read. The writer's
// largest documents stay far below it (100,000 services take 35 MB).
inline constexpr std::size_t kMaxXmlFileBytes = 64u * 1024u * 1024u;

// Why a stored document file gave no text.
enum class XmlFileRefusal {
  kNone,
  kNotRegular,  // a folder, a FIFO, a device, a socket: never read
  kEmpty,       // no byte
  kTooLarge,    // more than kMaxXmlFileBytes
  kUnreadable,  // could not be opened or read; report holds the system's reason
  // bytes the file's encoding does not define, or an encoding that is not
  // read; report holds the parse-error items
  kEncoding,
};

struct XmlFileRead {
  XmlFileRefusal refusal = XmlFileRefusal::kNone;
  std::string report;
  // The file's size as its status gave it.
  unsigned long long size = 0;
};

// The document of the file at path (a path is UTF-8 on this system), as
// UTF-8 bytes for the parser. Only a regular file is read: the path's status
// is looked at first, the file is opened without waiting (a FIFO never
// blocks the call) and the opened file's own status decides again, so a
// file swapped in between is not read either. The size is checked before a
// byte is read. The bytes are read as UTF-16 after a byte-order mark (or
// when the file starts with "<?" in UTF-16), as UTF-8 after a UTF-8 one
// (dropped), else in the encoding the XML declaration names, by any of the
// names iconv and libxml2 give it: Windows-1252, ISO-8859-1 (read as 1252,
// which holds its letters and signs), ISO-8859-15, US-ASCII or UTF-8 (also
// without a declaration, and for a UTF-16 name on 8-bit bytes). Bytes the
// encoding does not define are refused (0x81, 0x8D, 0x8F, 0x90 and 0x9D in
// 1252, 8-bit bytes in ASCII, broken UTF-8), and so is an encoding of any
// other name, by that name. When "<?xml" occurs after the first character, whatever stands
// before it is dropped. A UTF-8 file, the rule, is handed on as read, once
// checked; the others are converted to UTF-8 (a lone UTF-16 surrogate
// becomes U+FFFD). Every refusal gives no byte, and *read (when given) says
// why.
std::string LoadXmlFileBytes(const CBstrEx& path, XmlFileRead* read = nullptr);

#endif
