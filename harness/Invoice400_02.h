// Built-in test invoice 02.
#pragma once

#include "Invoice400.h"

// The constructor passes the Data() record straight to the base.
class Invoice400_02 : public Invoice400 {
 public:
  Invoice400_02(CQuilletDlg* dialog, ICorvanta* manager);
  static Invoice400Data Data();
};
