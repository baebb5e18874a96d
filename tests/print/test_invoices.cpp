// The built-in test invoices of quillet, built on a manager of the test's
// own. A file of its own: the harness's service row table and the form
// printer's row share a name.
#include "test_invoices.h"

#include <memory>

#include "Invoice400_01.h"
#include "Invoice400_02.h"
#include "Invoice400_03.h"
#include "Invoice400_04.h"
#include "Invoice400_05.h"
#include "Invoice400_06.h"

bool BuildTestInvoice(CQuilletDlg& dialog, ICorvanta* manager, int number) {
  std::unique_ptr<Invoice400> invoice;
  switch (number) {
    case 1:
      invoice = std::make_unique<Invoice400_01>(&dialog, manager);
      break;
    case 2:
      invoice = std::make_unique<Invoice400_02>(&dialog, manager);
      break;
    case 3:
      invoice = std::make_unique<Invoice400_03>(&dialog, manager);
      break;
    case 4:
      invoice = std::make_unique<Invoice400_04>(&dialog, manager);
      break;
    case 5:
      invoice = std::make_unique<Invoice400_05>(&dialog, manager);
      break;
    case 6:
      invoice = std::make_unique<Invoice400_06>(&dialog, manager);
      break;
    default:
      return false;
  }
  return invoice->BuildInvoice();
}
