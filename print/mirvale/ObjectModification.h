// The arguments of one object change handed to the control, in the order
// in which they are passed. Kind 4 sets the object's text; it is the only
// kind this system produces.
#ifndef CORVANTA_PRINT_OBJECTMODIFICATION_H
#define CORVANTA_PRINT_OBJECTMODIFICATION_H

#include "common/CBstrEx.h"
#include "comrt/types.h"

struct ObjectModification {
  static constexpr LONG kText = 4;

  CBstrEx bstrName;
  LONG lValue1 = 0;
  LONG lValue2 = 0;
  LONG lValue3 = 0;
  LONG lValue4 = 0;
  CBstrEx bstrText;
  CBstrEx bstrText2;
  CBstrEx bstrText3;
  CBstrEx bstrText4;
  LONG lKind = 0;
  LONG lOption = 0;
};

#endif
