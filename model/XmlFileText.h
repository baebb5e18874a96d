// Reads a stored XML document from a file.
#ifndef CORVANTA_MODEL_XMLFILETEXT_H
#define CORVANTA_MODEL_XMLFILETEXT_H

#include "common/CBstrEx.h"

// The text of the file at path (a path is UTF-8 on this system): its bytes
// as UTF-8 when they are valid UTF-8, else as Windows-1252 text; when
// "<?xml" occurs after the first character, whatever stands before it is
// dropped. A path whose status cannot be read beeps; that, a folder, a file
// that cannot be opened and a read error all give the empty text.
CBstrEx LoadXmlFileText(const CBstrEx& path);

#endif
