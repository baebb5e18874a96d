// Built-in test invoice 06.
#pragma once

#include "Invoice400.h"

// Data() builds a new record by value on each call.
class Invoice400_06 : public Invoice400 {
 public:
  Invoice400_06(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
