// Built-in test invoice 05.
#pragma once

#include "Invoice400.h"

// Only the data differ here; behaviour comes from the base.
class Invoice400_05 : public Invoice400 {
 public:
  Invoice400_05(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
