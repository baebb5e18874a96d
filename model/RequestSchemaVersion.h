// Finds the schema version that a stored MDInvoiceRequest document names.
#ifndef CORVANTA_MODEL_REQUESTSCHEMAVERSION_H
#define CORVANTA_MODEL_REQUESTSCHEMAVERSION_H

#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"

// The namespace of the MDInvoiceRequest 4.00 standard.
inline constexpr const char* kRequestNamespace400 = "http://www.xmlData.ch/xmlInvoice/XSD";

// A document whose root element is the standard's "request" in that
// namespace (under any prefix, or as the default namespace) has the
// version 400, whatever its declaration and schema location say.
// For any other document it looks through the tags after the first '>' (normally the XML
// declaration) for the first one naming "mdinvoicerequest" in any case, and reads the version from
// the three characters after the name and one separator, as in "MDInvoiceRequest_400.xsd". When
// those characters do not lie inside the tag, the version is 0.
//
// version is 0 and foundTag empty unless a tag naming the schema was found;
// foundTag is then "MDInvoiceRequest". Returns true on failure: no such tag,
// or a version below 100.
bool FindRequestSchemaVersion(const CBstrEx& text, LONG& version, CBstrEx& foundTag);
// The same for a document given as its UTF-8 bytes (a byte-order mark there
// is three bytes).
bool FindRequestSchemaVersion(std::string_view utf8, LONG& version, CBstrEx& foundTag);
// The same for a UTF-16 text.
bool FindRequestSchemaVersion(std::u16string_view text, LONG& version, CBstrEx& foundTag);

#endif
