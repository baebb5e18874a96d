// The ESR coding line in the four pieces that the ESR-patched summary
// layout prints as ESR_LINE1 to ESR_LINE4, for printers that need the line
// in parts: the amount part with its ">", the reference without its last 13
// digits, the last 13 digits (fewer for a shorter reference) with the "+",
// and what follows the "+" (the blank, the participant number and ">").
#ifndef CORVANTA_PRINT_ESRLINEPARTS_H
#define CORVANTA_PRINT_ESRLINEPARTS_H

#include "common/CBstrEx.h"

struct EsrLineParts {
  CBstrEx line1;
  CBstrEx line2;
  CBstrEx line3;
  CBstrEx line4;

  // A line without a ">" followed later by a "+" goes whole into line1.
  static EsrLineParts Split(const CBstrEx& codingLine);
};

#endif
