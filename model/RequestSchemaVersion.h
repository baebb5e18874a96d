// Finds the schema version that a stored MDInvoiceRequest document names.
#ifndef CORVANTA_MODEL_REQUESTSCHEMAVERSION_H
#define CORVANTA_MODEL_REQUESTSCHEMAVERSION_H

#include "common/CBstrEx.h"
#include "comrt/types.h"

// Looks through the tags after the first '>' (normally the XML declaration)
// for the first one naming "mdinvoicerequest" in any case, and reads the
// version from the three characters after the name and one separator, as in
// "MDInvoiceRequest_400.xsd". When those characters do not lie inside the
// tag, the version is 0.
//
// version is 0 and foundTag empty unless a tag naming the schema was found;
// foundTag is then "MDInvoiceRequest". Returns true on failure: no such tag,
// or a version below 100.
bool FindRequestSchemaVersion(const CBstrEx& text, LONG& version, CBstrEx& foundTag);

#endif
