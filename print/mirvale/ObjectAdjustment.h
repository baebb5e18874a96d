// One entry of the object adjustment of a printer driver: an object name,
// or the document's pseudo name, and its shift in twips.
#ifndef CORVANTA_PRINT_OBJECTADJUSTMENT_H
#define CORVANTA_PRINT_OBJECTADJUSTMENT_H

#include <string>

#include "comrt/types.h"

struct ObjectAdjustment {
  // The entry that shifts the whole document.
  static constexpr const char* kDocumentShift = "$DOCUMENT_GLOBAL_SHIFT";

  std::string bstrName;  // as the script names the object (8-bit)
  LONG lDx = 0;          // added to the object's left position
  LONG lDy = 0;          // added to its top position

  bool operator==(const ObjectAdjustment&) const = default;
};

#endif
