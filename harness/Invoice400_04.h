// Built-in test invoice 04.
#pragma once

#include "Invoice400.h"

// It adds no state; the base receives the whole record.
class Invoice400_04 : public Invoice400 {
 public:
  Invoice400_04(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
