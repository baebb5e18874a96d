// Reads a stored XML document from a file.
#ifndef CORVANTA_MODEL_XMLFILETEXT_H
#define CORVANTA_MODEL_XMLFILETEXT_H

#include <string>

#include "common/CBstrEx.h"
#include "comrt/types.h"

// The code a refused file's bytes carry in the abort info, in the form of
// the parser's codes (0xC00C0000 | libxml2's XML_ERR_INVALID_ENCODING).
inline constexpr LONG kXmlFileEncodingCode = static_cast<LONG>(0xC00C0000u | 81u);

// The text of the file at path (a path is UTF-8 on this system). The bytes
// are read as UTF-16 after a byte-order mark (or when the file starts with
// "<?" in UTF-16), as Windows-1252 when the declaration names that code
// page or ISO-8859-1, else as UTF-8 (a UTF-8 byte-order mark is dropped).
// Bytes that are not valid UTF-8 there are refused: the empty text, and
// *error (when given) says which byte and where, as items of the parse-error
// report ("reason: '...'\tline: '..'\t..."). When "<?xml" occurs after the
// first character, whatever stands before it is dropped. A path whose
// status cannot be read beeps; that, a folder, a file that cannot be opened
// and a read error all give the empty text with no error.
CBstrEx LoadXmlFileText(const CBstrEx& path, std::string* error = nullptr);

// True when path names a regular file whose first character (after a
// byte-order mark and blanks) is '<': only such a file is taken for a
// stored document, so that a folder or a program that happens to carry a
// package's name is not read as one.
bool IsXmlDocumentFile(const CBstrEx& path);

#endif
