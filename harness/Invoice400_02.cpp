// Test 02: a tiers garant annulment of an earlier invoice under MVG; it also
// hands a receiver address and a sender text to the dialog for printing.
#include "Invoice400_02.h"

Invoice400_02::Invoice400_02(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_02::Data() {
  return {"Invoice400_02.cpp",
          enMedicalRoleEmployee,
          enBillingRoleBoth,
          enMVG,
          /*sortServices*/ false,
          /*responsibleIsProvider*/ false,
          enPaymentGarant,
          enPurposeAnnulment,
          1071493252,
          /*printReceiver*/ true,
          u"",
          0.0,
          /*esrWithTcToken*/ false,
          u"123456200001001",
          nullptr,
          u"",
          /*serviceLocation*/ false,
          {0, 0, 0, 0, 0, 0},
          0,
          TarmedVariant::B,
          0,
          {{ServiceFamily::Drug, enDrug402, u"-7634567890123", 1.0, 0,
            u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 9.0, 1.0, 9.0, 0.024, enYes, u""},
           {ServiceFamily::Migel, enMigel452, u"01.01.01.00.1", 1.0, 0, u"", 0.0, 0.0, 0.0, 0.0,
            enNo, u""},
           {ServiceFamily::Unclassified, 0, u"01.11", 1.0, 0, u"Unclassified Record", 10.0, 0.95,
            9.5, 0.0, enNo, u"Remark"}}};
}
