// Test 04: a tiers payant invoice under UVG with the insurer's address,
// dignities, sections and a change of physician between Tarmed services.
#include "Invoice400_04.h"

Invoice400_04::Invoice400_04(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_04::Data() {
  return {"Invoice400_04.cpp",
          enMedicalRoleSelfEmployed,
          enBillingRoleMT,
          enUVG,
          /*sortServices*/ false,
          /*responsibleIsProvider*/ true,
          enPaymentPayant,
          enPurposeInvoice,
          0,
          /*printReceiver*/ false,
          u"12345678",
          0.0,
          /*esrWithTcToken*/ false,
          u"123456200001001",
          u"Krankenkasse",
          u"",
          /*serviceLocation*/ false,
          {0, 0, 0, 0, 0, 0},
          0,
          TarmedVariant::C,
          0,
          {{ServiceFamily::Drug, enDrug400, u"2734976", 1.0, 0,
            u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 9.0, 1.0, 0.0, 0.024, enNo, u""},
           {ServiceFamily::Migel, enMigel452, u"01.01.01.00.1", 1.0, 0, u"", 0.0, 0.0, 0.0, 0.0,
            enNo, u""},
           {ServiceFamily::Unclassified, 0, u"01.11", 1.0, 0, u"Unclassified Record", 10.0, 0.95,
            9.5, 0.0, enNo, u"Remark"}}};
}
