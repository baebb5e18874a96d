// Test 06 ("neg. AmountDue"): a tiers garant invoice under KVG with a prepaid
// amount above the invoice total, so that the amount due turns negative.
#include "Invoice400_06.h"

Invoice400_06::Invoice400_06(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_06::Data() {
  return {
      "Invoice400_06.cpp",
      enMedicalRoleEmployee,
      enBillingRoleBoth,
      enKVG,
      /*sortServices*/ true,
      /*responsibleIsProvider*/ false,
      enPaymentGarant,
      enPurposeInvoice,
      0,
      /*printReceiver*/ false,
      u"12345678",
      2000.0,
      /*esrWithTcToken*/ false,
      u"12345620000188888888888888",
      nullptr,
      u"PAT-4711",
      /*serviceLocation*/ false,
      {0, 0, 0, 0, 0, 0},
      0,
      TarmedVariant::A,
      -10,
      {{ServiceFamily::Drug, enDrug402, u"7634567890123", 1.0, -3,
        u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 9.0, 1.0, 9.0, 0.024, enYes,
        u"Inkorrekter EAN code aber NoValidate -> Obligation true!"},
       {ServiceFamily::Drug, enDrug400, u"2734976", 1.0, -3, u"Asp\u00E9gic Forte 20 Sach. 1000 mg",
        9.0, 1.0, 0.0, 0.024, enNo, u"Korrekter Pharmacode!"},
       {ServiceFamily::Migel, enMigel452, u"01.01.01.00.1", 1.0, 3, u"", 0.0, 0.0, 0.0, 0.0, enNo,
        u""},
       {ServiceFamily::Unclassified, 0, u"01.11", 1.0, 0, u"Unclassified Record", 10.0, 0.95, 9.5,
        0.0, enNo, u"Remark"}}};
}
