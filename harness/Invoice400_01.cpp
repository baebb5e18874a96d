// Test 01: a tiers payant invoice under KVG with a service location. Its only
// service is a drug record that is not to be validated and whose EAN code
// carries a wrong check digit; it is to count as obligatory.
#include "Invoice400_01.h"

Invoice400_01::Invoice400_01(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_01::Data() {
  return {"Invoice400_01.cpp",
          enMedicalRoleEmployee,
          enBillingRoleBoth,
          enKVG,
          /*sortServices*/ true,
          /*responsibleIsProvider*/ false,
          enPaymentPayant,
          enPurposeInvoice,
          0,
          /*printReceiver*/ false,
          u"12345678",
          0.0,
          /*esrWithTcToken*/ true,
          u"12345620000188888888888888",
          nullptr,
          u"PAT-4711",
          /*serviceLocation*/ true,
          {-1, -1, -1, 0, -1, -1},
          -1,
          TarmedVariant::None,
          0,
          {{ServiceFamily::Drug, enDrug402, u"7634567890123", 0.0417, -3,
            u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 38.45, 1.0, 1.6, 0.024, enYes,
            u"Inkorrekter EAN code aber NoValidate -> Obligation true!"}}};
}
