// Built-in test invoice 01.
#pragma once

#include "Invoice400.h"

// Data() is static, so the constructor can call it first.
class Invoice400_01 : public Invoice400 {
 public:
  Invoice400_01(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
