// The record of one layout object as read from the control: kind (0: no
// such object), the four coordinate words in twips, the two texts and the
// two parsed attribute strings (the first applied before the object's
// output, the second after it).
#ifndef CORVANTA_PRINT_OBJECTINFO_H
#define CORVANTA_PRINT_OBJECTINFO_H

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "print/mirvale/ObjectAttributes.h"

struct ObjectInfo {
  SHORT nKind = 0;
  LONG lLeft = 0;
  LONG lTop = 0;
  LONG lX2 = 0;
  LONG lY2 = 0;
  CBstrEx bstrText;
  CBstrEx bstrTableText;
  ObjectAttributes attr1;
  ObjectAttributes attr2;
};

#endif
