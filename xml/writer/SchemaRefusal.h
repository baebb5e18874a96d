// The schema's refusal of a written document in the caller's words: which
// field of which party or record is refused, with its value as written,
// and why, in the language of the manager's log object. The parser's own
// report (English, with positions) stays the line after it.
#ifndef CORVANTA_XML_WRITER_SCHEMAREFUSAL_H
#define CORVANTA_XML_WRITER_SCHEMAREFUSAL_H

#include <cstddef>
#include <string>
#include <string_view>

class InvoiceBase;

namespace schema_refusal {

// What the parser's first error names and where it stands in the text.
struct ParserError {
  // libxml2's message, UTF-8.
  std::string_view message;
  // The byte offset the parse reached at the error (0 when unknown) and
  // its line (1-based; 0 when unknown).
  std::size_t offset = 0;
  long line = 0;
};

// The line for a document (its UTF-8 bytes) and its first error; empty
// when the message names no element this can place.
std::string CallerText(const InvoiceBase& log, std::string_view document, const ParserError& error);

}  // namespace schema_refusal

#endif
