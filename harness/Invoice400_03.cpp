// Test 03: a tiers payant credit advice under UVG, with the insurer's address
// and a physiotherapy service.
#include "Invoice400_03.h"

// Data() is static, so it can be called here before the base is constructed; the temporary it
// returns lives until the base constructor has finished.
Invoice400_03::Invoice400_03(CQuilletDlg* dialog, ICorvanta* manager)
    : Invoice400(dialog, manager, Data()) {}

Invoice400Data Invoice400_03::Data() {
  // The braces fill Invoice400Data by position, so a value added or moved here must match the
  // order its fields expect. The names in comments only label the bools; the compiler does not
  // check them.
  return {"Invoice400_03.cpp",
          enMedicalRoleEmployee,
          enBillingRoleBoth,
          enUVG,
          /*sortServices*/ false,
          /*responsibleIsProvider*/ false,
          enPaymentPayant,
          enPurposeCreditAdvice,
          0,
          /*printReceiver*/ false,
          u"12345678",
          0.0,
          /*esrWithTcToken*/ false,
          u"123456200001001",
          u"UVG Kasse",
          u"PAT-4711",
          /*serviceLocation*/ false,
          {0, 0, 0, 0, 0, 0},
          0,
          TarmedVariant::B,
          0,
          {{ServiceFamily::Drug, enDrug402, u"-1234567890123", 1.0, 0,
            u"Asp\u00E9gic Forte 20 Sach. 1000 mg", 9.0, 1.0, 9.0, 0.024, enYes, u""},
           {ServiceFamily::Migel, enMigel452, u"01.01.01.00.1", 1.0, 0, u"", 0.0, 0.0, 0.0, 0.0,
            enNo, u""},
           {ServiceFamily::Physio, 0, u"7320", 1.0, 0, u"", 0.0, 0.0, 0.0, 0.024, enNo, u""}}};
}
