/*
 * Grows a job's variable list at its head, so an older entry of the same name stays behind the
 * newer one.
 */
#include "print/jobs/PrintVariable.h"

void AddPrintVariable(PrintVariableList& list, const CBstrEx& name, const CBstrEx& value) {
  if (name.IsEmpty()) return;
  list.insert(list.begin(), PrintVariable{name, value});
}
