// Built-in test invoice 03.
#pragma once

#include "Invoice400.h"

// Callers can get the record from Data() without a dialog.
class Invoice400_03 : public Invoice400 {
 public:
  Invoice400_03(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
