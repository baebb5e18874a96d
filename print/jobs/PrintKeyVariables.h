// The variables a print key adds to its job: what makes a copy of the
// summary or the detail form differ from the invoice itself (a title, the
// payment parts of the slip blanked, crosses in the amount boxes, the
// addressee's block), and the amount blanks of the slip types that carry no
// amount.
#ifndef CORVANTA_PRINT_PRINTKEYVARIABLES_H
#define CORVANTA_PRINT_PRINTKEYVARIABLES_H

#include "common/CBstrEx.h"
#include "print/jobs/PrintVariable.h"

class ManagerContext;

class PrintKeyVariables {
 public:
  // Titles of the copies, messages of the component's tables.
  static constexpr UINT kTitleReimbursementCopy = 4327;
  static constexpr UINT kTitleInvoiceCopy = 4328;
  static constexpr UINT kTitlePatientSummary = 4329;
  static constexpr UINT kTitlePatientDetail = 4330;
  static constexpr UINT kTitleInsuranceSummary = 4331;

  // The addressee blocks, {NAME} placeholders of the party variables.
  static constexpr const OLECHAR* kPatientAddress =
      u"{PAT_SALUTATION} {PAT_TITLE}\n{PAT_FIRSTNAME} {PAT_LASTNAME}\n{PAT_STREET}\n{PAT_POBOX}\n"
      u"{PAT_ZIP} {PAT_CITY}";
  static constexpr const OLECHAR* kGuarantorAddress =
      u"{GUARANTOR_SALUTATION} {GUARANTOR_TITLE}\n{GUARANTOR_FIRSTNAME} {GUARANTOR_LASTNAME}\n"
      u"{GUARANTOR_COMPANY}\n{GUARANTOR_DEPARTMENT}\n{GUARANTOR_STREET}\n{GUARANTOR_POBOX}\n"
      u"{GUARANTOR_ZIP} {GUARANTOR_CITY}";
  static constexpr const OLECHAR* kInsuranceAddress =
      u"{INSURANCE_SALUTATION} {INSURANCE_TITLE}\n{INSURANCE_FIRSTNAME} {INSURANCE_LASTNAME}\n"
      u"{INSURANCE_COMPANY}\n{INSURANCE_DEPARTMENT}\n{INSURANCE_STREET}\n{INSURANCE_POBOX}\n"
      u"{INSURANCE_ZIP} {INSURANCE_CITY}";

  explicit PrintKeyVariables(ManagerContext& manager) : m_manager(manager) {}

  // The key's set for the request's payment mode (0 tiers garant, any other
  // tiers payant), in front of the list. A detail copy sets the request's
  // reprint mark, which stays until the request is reset.
  void AddPrintKeyVariables(PrintVariableList& list, const CBstrEx& printKey);
  // For ESR types 1 and 3 the four amount boxes blank, in front of the list.
  void AddEsrAmountVariables(PrintVariableList& list, const CBstrEx& printKey);

 private:
  // address may be null: no addressee.
  void AddSummaryCopy(PrintVariableList& list, UINT title, const OLECHAR* address, bool sentTo);
  void AddDetailCopy(PrintVariableList& list, UINT title, const OLECHAR* address);
  CBstrEx Title(UINT message) const;

  ManagerContext& m_manager;
};

#endif
