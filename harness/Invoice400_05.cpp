// Test 05 ("Storno"): a tiers garant invoice under KVG whose records reverse
// earlier services with negative quantities and a negative amount.
#include "Invoice400_05.h"

Invoice400_05::Invoice400_05(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_05::Data() {
  return {"Invoice400_05.cpp",
          enMedicalRoleSelfEmployed,
          enBillingRoleBoth,
          enKVG,
          /*sortServices*/ true,
          /*responsibleIsProvider*/ false,
          enPaymentGarant,
          enPurposeInvoice,
          0,
          /*printReceiver*/ false,
          u"12345678",
          0.0,
          /*esrWithTcToken*/ false,
          u"12345620000188888888888888",
          nullptr,
          u"PAT-4711",
          /*serviceLocation*/ false,
          {0, 0, -1, 0, 0, 0},
          0,
          TarmedVariant::D,
          0,
          {{ServiceFamily::Drug, enDrug402, u"2734976", -1.0, -3,
            u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 9.0, 1.0, 0.0, 0.024, enNo, u""},
           {ServiceFamily::Migel, enMigel452, u"01.01.01.00.1", -1.0, 3, u"", 0.0, 0.0, 0.0, 0.0,
            enNo, u""},
           {ServiceFamily::Unclassified, 0, u"01.11", -1.0, 0, u"Unclassified Record", 10.0, 0.95,
            -9.5, 0.0, enNo, u"Remark"}}};
}
