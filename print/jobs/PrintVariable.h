// One name and value pair of a print job, and the list the jobs carry.
//
// A job's list is kept head first: the entry at index 0 is the one added
// last, as every addition puts the new entry in front. The engines apply the
// entries in that order; a layout object text may name a print variable as
// {NAME}.
#ifndef CORVANTA_PRINT_PRINTVARIABLE_H
#define CORVANTA_PRINT_PRINTVARIABLE_H

#include <vector>

#include "common/CBstrEx.h"

struct PrintVariable {
  CBstrEx bstrName;
  CBstrEx bstrValue;
};

using PrintVariableList = std::vector<PrintVariable>;

// Puts a new entry in front of the list; an empty name adds nothing.
void AddPrintVariable(PrintVariableList& list, const CBstrEx& name, const CBstrEx& value);

#endif
