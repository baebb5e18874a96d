// Builds quillet's test invoice 1 to 6 on a manager, through its
// interfaces; false when the build failed or there is no such test.
#ifndef CORVANTA_TESTS_PRINT_TEST_INVOICES_H
#define CORVANTA_TESTS_PRINT_TEST_INVOICES_H

#include "CQuilletDlg.h"

bool BuildTestInvoice(CQuilletDlg& dialog, ICorvanta* manager, int number);

#endif
