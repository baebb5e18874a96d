// One service in the merged, date-ordered list of the invoice form: the
// record's index in its family's list, the family code (1 Tarmed,
// 2 cantonal, 3 laboratory, 4 drug, 5 MiGeL, 6 physiotherapy,
// 7 unclassified) and the record's stored date (the day plus the session
// number times 1e-9).
#ifndef CORVANTA_PRINT_SORTEDROWENTRY_H
#define CORVANTA_PRINT_SORTEDROWENTRY_H

#include "comrt/types.h"

struct SortedRowEntry {
  int nIndex = 0;
  int nFamily = 0;
  DATE dDate = 0.0;
};

#endif
