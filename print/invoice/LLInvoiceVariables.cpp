// The print-variable catalogue beyond the parties: law, treatment location,
// treatment with its diagnoses, the invoice header, the totals and the
// payment slip, and the two operations that define and fill it whole.
#include <initializer_list>
#include <string>

#include "common/CodeTables.h"
#include "common/EsrRules.h"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/SumLayout.h"
#include "print/invoice/FamilyNames.h"
#include "print/invoice/LLInvoice.h"
#include "print/invoice/PrintContext.h"
#include "print/jobs/EsrLineParts.h"
#include "print/jobs/PrintVariable.h"

namespace {

// " · ": the separator of the employer's parts and of codes from texts.
constexpr const char16_t* kDot = u" \u00b7 ";

// Two decimals are part of the contract: the francs and rappen split in FillTotalsAndSlipVariables
// cuts this text by position. 1234.5 becomes "1234.50".
CBstrEx Amount(double value) { return FormatDoubleText(value, "%.2f"); }

// Gives each variable its own name as its value, so a layout opened before any fill shows which
// variable stands where. The fill methods later call DefineVariable with the same names and the
// real values.
void DefineOwnNames(LLInvoice& form, LONG job, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) form.DefineVariable(job, name, name);
}

// The employer's registration number, then its name and address.
CBstrEx RegistrationText(const PartyRecord& employer) {
  // An ID "77" with company "Muster", street "Weg 1", zip "8000" and city "Bern" gives "77/Muster
  // · Weg 1 · 8000 Bern". The company name wins over the family name, and with neither of them the
  // result is the ID alone, without an address.
  std::u16string text(employer.bstrID.View());
  // Appends to the text built so far, so it must run after the name. The zip is printed only
  // together with a city; a zip without one is dropped.
  auto address = [&] {
    if (!employer.bstrStreet.IsEmpty()) (text += kDot) += employer.bstrStreet.View();
    if (!employer.bstrCity.IsEmpty()) {
      text += kDot;
      if (!employer.bstrZip.IsEmpty()) (text += employer.bstrZip.View()) += u' ';
      text += employer.bstrCity.View();
    }
  };
  if (!employer.bstrCompanyname.IsEmpty()) {
    // The slash separates the ID from the name, so it is left out when there is no ID and the text
    // starts with the name.
    if (!text.empty()) text += u'/';
    text += employer.bstrCompanyname.View();
    if (!employer.bstrDepartment.IsEmpty()) (text += kDot) += employer.bstrDepartment.View();
    address();
  } else if (!employer.bstrFamilyname.IsEmpty()) {
    if (!text.empty()) text += u'/';
    text += employer.bstrFamilyname.View();
    if (!employer.bstrGivenname.IsEmpty()) (text += u' ') += employer.bstrGivenname.View();
    address();
  }
  return CBstrEx(text);
}

// Returns null for a type outside 0 to 5. The caller then leaves the type out but still prints
// that diagnosis's code and text.
const char16_t* DiagnosisSystemName(LONG type) {
  switch (type) {
    case 0:
      return u"ICD10";
    case 1:
      return u"Cantonal";
    case 2:
      return u"Contract";
    case 3:
      return u"Text";
    case 4:
      return u"Birthdefect";
    case 5:
      return u"ICPC";
    default:
      return nullptr;
  }
}

}  // namespace

// Decides whether the coding line goes out as several variables or as one. Defining and filling
// both ask it, so its answer has to stay the same within a job; otherwise the fill would supply
// names that were not defined. Without a request the answer is false, which means the whole line.
bool LLInvoice::SplitsCodingLine() const {
  const CMDInvoiceRequest* request = Request();
  return request && m_pOwner->m_bEsrPatchActive &&
         EsrLineParts::PrintsInPieces(request->Esr().m_esr.eEsrType);
}

// ---- Law ---------------------------------------------------------------------------

int LLInvoice::DefineLawVariables(LONG job) {
  DefineOwnNames(*this, job,
                 {u"LAW_CASE_DATE", u"LAW_CASE_ID", u"LAW_CONTRACT_NUMBER", u"LAW_INSURED_ID",
                  u"LAW_REG_NUMBER", u"LAW_TYPE", u"LAW_TREATMENT_REASON"});
  return 0;
}

// Answers -1 and defines nothing when there is no request; the other fill methods here do the
// same, and FillVariables stops at the first such answer.
int LLInvoice::FillLawVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const auto& law = request->Law();
  const LONG type = law.m_eLaw, reason = law.m_eTreatmentReason;
  // The label numbers follow the enum value: type 2 takes label 4012. The range check keeps an
  // unknown type from picking an unrelated label and yields an empty text instead.
  DefineVariable(job, u"LAW_TYPE", (type >= 0 && type <= 4 ? Label(4010 + type) : CBstrEx(u"")));
  // Same scheme from 4090 on, so reason 4 takes label 4094. New reasons need both a consecutive
  // label and a wider range check.
  DefineVariable(job, u"LAW_TREATMENT_REASON",
                 (reason >= 0 && reason <= 4 ? Label(4090 + reason) : CBstrEx(u"")));
  DefineVariable(job, u"LAW_CASE_ID", law.m_bstrLawCaseID);
  DefineVariable(job, u"LAW_CONTRACT_NUMBER", law.m_bstrContractNumber);
  DefineVariable(job, u"LAW_INSURED_ID", law.m_bstrInsuredID);
  DefineVariable(job, u"LAW_CASE_DATE", FormatDateText(law.m_dateCase));
  // This value comes from the employer's record and not from the law record like its neighbours.
  DefineVariable(job, u"LAW_REG_NUMBER", RegistrationText(request->Employer()));
  return 0;
}

// ---- Treatment ----------------------------------------------------------------------

int LLInvoice::DefineTreatmentLocationVariables(LONG job) {
  DefineOwnNames(*this, job, {u"TREAT_LOCATION"});
  return 0;
}

int LLInvoice::FillTreatmentLocationVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const LONG place = request->Place();
  // A place that is neither practice nor hospital sets an empty text, which replaces the
  // variable's own name left by the define step.
  DefineVariable(job, u"TREAT_LOCATION",
                 (place == enPlacePractice   ? Label(4332)
                  : place == enPlaceHospital ? Label(4333)
                                             : CBstrEx(u"")));
  return 0;
}

int LLInvoice::DefineTreatmentVariables(LONG job) {
  DefineOwnNames(*this, job,
                 {u"TREAT_CANTON", u"TREAT_DATE_BEGIN", u"TREAT_DATE_END", u"TREAT_DIAGNOSIS_TYPE",
                  u"TREAT_DIAGNOSIS_CODE", u"TREAT_DIAGNOSIS_TEXT"});
  return 0;
}

int LLInvoice::FillTreatmentVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const auto& treatment = request->Treatment();
  DefineVariable(job, u"TREAT_DATE_BEGIN", FormatDateText(treatment.m_dateBegin));
  DefineVariable(job, u"TREAT_DATE_END", FormatDateText(treatment.m_dateEnd));
  DefineVariable(job, u"TREAT_CANTON", CantonToAbbreviation(treatment.m_eCanton));

  // Types, codes and texts are collected independently of each other. A diagnosis lacking a code
  // or a text adds nothing to that list, so the nth code need not belong to the nth text.
  std::u16string types, codes, texts;
  for (const DiagnosisRecord& diagnosis : request->Diagnoses()) {
    const char16_t* system = DiagnosisSystemName(diagnosis.eType);
    // Each system is listed once: types 0, 0 and 3 give "ICD10;Text". The search is for a
    // substring, which works because none of the system names is contained in another; a new name
    // must keep to that.
    if (system && types.find(system) == std::u16string::npos) {
      if (!types.empty()) types += u';';
      types += system;
    }
    if (!diagnosis.bstrCode.IsEmpty()) {
      if (!codes.empty()) codes += u"; ";
      codes += diagnosis.bstrCode.View();
    }
    if (!diagnosis.bstrText.IsEmpty()) {
      if (!texts.empty()) texts += u"; ";
      texts += diagnosis.bstrText.View();
    }
  }
  // The dot is attached to the end of the codes, and only when texts follow, so code and text
  // printed side by side read "A1; B2 · text" while codes alone end without a separator. It must
  // come after the loop, when both lists are complete.
  if (!codes.empty() && !texts.empty()) codes += kDot;
  DefineVariable(job, u"TREAT_DIAGNOSIS_TYPE", types);
  DefineVariable(job, u"TREAT_DIAGNOSIS_CODE", codes);
  DefineVariable(job, u"TREAT_DIAGNOSIS_TEXT", texts);
  return 0;
}

// ---- Invoice header -------------------------------------------------------------------

int LLInvoice::DefineInvoiceVariables(LONG job) {
  // Defining the header also defines the totals and the slip, and a failure there ends the call
  // before the header names are defined. FillInvoiceVariables has no such counterpart: the totals
  // need their own call to FillTotalsAndSlipVariables.
  if (const int result = DefineTotalsAndSlipVariables(job)) return result;
  DefineOwnNames(*this, job,
                 {u"INVOICE_DATE", u"INVOICE_NUMBER", u"INVOICE_PAYMENTMODE", u"INVOICE_REMARK",
                  u"INVOICE_REPRINT", u"INVOICE_VATNUMBER", u"INVOICE_EAN_LIST", u"INVOICE_DOC_ID",
                  u"INVOICE_DOC_TYPE", u"INVOICE_DOC_DATE", u"INVOICE_DOC_TIME"});
  return 0;
}

int LLInvoice::FillInvoiceVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const auto& invoice = request->Invoice();
  DefineVariable(job, u"INVOICE_NUMBER", invoice.m_bstrInvoiceID);
  DefineVariable(job, u"INVOICE_DATE", FormatDateText(invoice.m_dateInvoice));
  DefineVariable(job, u"INVOICE_VATNUMBER", invoice.m_bstrVatNumber);
  DefineVariable(job, u"INVOICE_REMARK", invoice.m_bstrRemark);
  DefineVariable(job, u"INVOICE_DOC_ID", FormatLongText(request->Timestamp(), "%d"));
  DefineVariable(job, u"INVOICE_DOC_TYPE", u"101");
  // The clock is read once for both date and time, so a print around midnight cannot combine the
  // date of one day with the time of the next.
  const SYSTEMTIME now = LocalNow();
  DefineVariable(job, u"INVOICE_DOC_DATE",
                 comrt::format16(u"%02d.%02d.%04d", now.wDay, now.wMonth, now.wYear));
  DefineVariable(job, u"INVOICE_DOC_TIME",
                 comrt::format16(u"%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond));
  // Numbers the parties from 1 in list order, giving "1/A 2/B" for two entries A and B. The number
  // comes from the position, so an empty entry still uses up its number.
  std::u16string eans;
  for (std::size_t i = 0; i < request->EanParties().size(); ++i) {
    if (i) eans += u' ';
    eans += comrt::format16(u"%d/", int(i + 1));
    eans += request->EanParties()[i].View();
  }
  DefineVariable(job, u"INVOICE_EAN_LIST", eans);
  const LONG mode = request->Header().m_ePaymentMode;
  // Modes 1 and 3 share a label; any mode other than 0, 1 and 3 prints as an empty text.
  DefineVariable(job, u"INVOICE_PAYMENTMODE",
                 (mode == 0                ? Label(4112)
                  : mode == 1 || mode == 3 ? Label(4113)
                                           : CBstrEx(u"")));
  // Either sign is enough: a resend ID other than 0 or the reprint flag. The variable gets a label
  // in both cases, 4200 for a reprint and 4201 otherwise.
  const bool reprint = invoice.m_lResendID != 0 || invoice.m_bReprint;
  DefineVariable(job, u"INVOICE_REPRINT", Label(reprint ? 4200 : 4201));
  return 0;
}

// ---- Totals and payment slip --------------------------------------------------------------

int LLInvoice::DefineTotalsAndSlipVariables(LONG job) {
  DefineOwnNames(
      *this, job,
      {u"ESR_REFERENCE_NUMBER", u"ESR_BLOCK_REFERENCE", u"ESR_BLOCK_REF_B1", u"ESR_BLOCK_REF_B2"});
  // Defines either the pieces or the whole line, never both. FillTotalsAndSlipVariables branches
  // on the same test and has to be kept in step with this one.
  if (SplitsCodingLine())
    for (const std::u16string_view piece : EsrLineParts::kPieceVariables)
      DefineVariable(job, piece, piece);
  else
    DefineVariable(job, EsrLineParts::kLineVariable, EsrLineParts::kLineVariable);
  DefineOwnNames(*this, job,
                 {u"INVOICE_CHARGE_PRINTED",
                  u"INVOICE_CHARGE_TARMED",
                  u"INVOICE_CHARGE_CANTONAL",
                  u"INVOICE_CHARGE_LAB",
                  u"INVOICE_CHARGE_DRUG",
                  u"INVOICE_CHARGE_MIGEL",
                  u"INVOICE_CHARGE_PHYSIO",
                  u"INVOICE_CHARGE_UNCLASSIFIED",
                  u"INVOICE_CHARGE_TOTAL",
                  u"INVOICE_CHARGE_TOTAL_OBLIGATION",
                  u"INVOICE_AMOUNT_DUE",
                  u"INVOICE_AMOUNT_DUE_FRANCS",
                  u"INVOICE_AMOUNT_DUE_RAPPEN",
                  u"INVOICE_AMOUNT_PAYED",
                  u"INVOICE_TP_MT_TARMED",
                  u"INVOICE_TP_TT_TARMED",
                  u"INVOICE_TP_CANTONAL",
                  u"INVOICE_TP_LAB",
                  u"INVOICE_TP_DRUG",
                  u"INVOICE_TP_MIGEL",
                  u"INVOICE_TP_PHYSIO",
                  u"INVOICE_TP_UNCLASSIFIED",
                  u"INVOICE_TP_VALUE_MT_TARMED",
                  u"INVOICE_TP_VALUE_TT_TARMED",
                  u"INVOICE_TP_VALUE_CANTONAL",
                  u"INVOICE_TP_VALUE_LAB",
                  u"INVOICE_TP_VALUE_DRUG",
                  u"INVOICE_TP_VALUE_MIGEL",
                  u"INVOICE_TP_VALUE_PHYSIO",
                  u"INVOICE_TP_VALUE_UNCLASSIFIED"});
  return 0;
}

// Turns the request's sums, totals and slip record into variables. The sums are a flat array
// addressed through the offsets in sums, while the grand totals and the amount due come from the
// separate totals record.
int LLInvoice::FillTotalsAndSlipVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const auto& s = request->Sums();
  const auto& totals = request->Totals();
  auto variable = [&](std::u16string_view name, const CBstrEx& value) {
    DefineVariable(job, name, value);
  };
  // Fills one variable per family from a run of kFamilyCount consecutive sums starting at base.
  // The index f selects both the name and the slot, so the order in FamilyName and the order of
  // the sums must agree, or amounts would appear under another family's name.
  auto families = [&](std::u16string_view stem, std::size_t base, std::u16string_view tail) {
    for (std::size_t f = 0; f < sums::kFamilyCount; ++f)
      variable(FamilyName(stem, f, tail), Amount(s[base + f]));
  };

  // Tarmed is filled by hand because it lies outside the family runs; its points and factors are
  // also kept as separate MT and TT values.
  variable(u"INVOICE_CHARGE_TARMED", Amount(s[sums::kTarmedAmount]));
  families(u"INVOICE_CHARGE_", sums::kFamilyAmount, u"");
  variable(u"INVOICE_CHARGE_TOTAL", Amount(totals.m_dAmount));
  variable(u"INVOICE_CHARGE_TARMED_OBLIGATION", Amount(s[sums::kTarmedObligatory]));
  families(u"INVOICE_CHARGE_", sums::kFamilyObligatory, u"_OBLIGATION");
  variable(u"INVOICE_CHARGE_TOTAL_OBLIGATION", Amount(totals.m_dAmountObligatory));
  variable(u"INVOICE_AMOUNT_PAYED", Amount(totals.m_dAmountPrepaid));
  // Formatted once and reused, so the full amount and its two parts on the slip come from the same
  // rounding.
  const CBstrEx due = Amount(totals.m_dAmountDue);
  variable(u"INVOICE_AMOUNT_DUE", due);
  const bool negative = totals.m_dAmountDue < 0.0;
  // Removes the last three characters, the decimal point and two digits: "1234.50" has length 7
  // and leaves "1234", while the rappen below take "50". A negative amount cannot be paid in by
  // slip, so both boxes are filled with X.
  variable(u"INVOICE_AMOUNT_DUE_FRANCS",
           negative ? CBstrEx(u"XXXXX") : CBstrEx(due.View().substr(0, due.Length() - 3)));
  variable(u"INVOICE_AMOUNT_DUE_RAPPEN", negative ? CBstrEx(u"XX") : due.Right(2));
  variable(u"INVOICE_TP_MT_TARMED", Amount(s[sums::kTarmedPointsMT]));
  variable(u"INVOICE_TP_TT_TARMED", Amount(s[sums::kTarmedPointsTT]));
  families(u"INVOICE_TP_", sums::kFamilyPoints, u"");
  variable(u"INVOICE_TP_MT_TARMED_OBLIGATION", Amount(s[sums::kTarmedObligatoryPointsMT]));
  variable(u"INVOICE_TP_TT_TARMED_OBLIGATION", Amount(s[sums::kTarmedObligatoryPointsTT]));
  variable(u"INVOICE_TP_VALUE_MT_TARMED", Amount(s[sums::kTarmedFactorMT]));
  variable(u"INVOICE_TP_VALUE_TT_TARMED", Amount(s[sums::kTarmedFactorTT]));
  families(u"INVOICE_TP_VALUE_", sums::kFamilyFactor, u"");

  const EsrRecord& esr = request->Esr().m_esr;
  if (SplitsCodingLine()) {
    // Splits the line once and pairs piece i with name i, so the order of kPieceVariables must
    // match the order of the pieces.
    const EsrLineParts parts = EsrLineParts::Split(esr.bstrCodingLine);
    for (std::size_t i = 0; i < EsrLineParts::kPieceCount; ++i)
      variable(EsrLineParts::kPieceVariables[i], parts.Piece(i));
  } else {
    variable(EsrLineParts::kLineVariable, esr.bstrCodingLine);
  }
  variable(u"ESR_REFERENCE_NUMBER", esr.bstrReferenceNumber);
  // The blocks are formatted first because the two halves are cut from the formatted text and not
  // from the raw reference number.
  const CBstrEx blocks = FormatEsrReference(esr.bstrReferenceNumber);
  variable(u"ESR_BLOCK_REFERENCE", blocks);
  CBstrEx first, second;
  SplitEsrReference(blocks, first, second);
  variable(u"ESR_BLOCK_REF_B1", first);
  variable(u"ESR_BLOCK_REF_B2", second);
  return 0;
}

// ---- The whole catalogue ----------------------------------------------------------------------

int LLInvoice::DefineVariables(LONG job) {
  // These six have no define method of their own; FillVariables supplies their values itself
  // before it calls the group methods.
  DefineOwnNames(*this, job,
                 {u"ESR_PAYMENT_PERIOD", u"ESR_BANK_ACCOUNT", u"ESR_BANK_NAME", u"ESR_BANK_ADDRESS",
                  u"ESR_IN_FAVOR", u"DOCUMENT_MODE"});
  using Define = int (LLInvoice::*)(LONG);
  // Runs the groups in turn and passes on the first answer other than 0; the names defined up to
  // then stay defined and PRINTIT is not reached.
  for (Define define :
       {&LLInvoice::DefinePatientVariables, &LLInvoice::DefineBillerVariables,
        &LLInvoice::DefineGuarantorVariables, &LLInvoice::DefineInsuranceVariables,
        &LLInvoice::DefineReceiverVariables, &LLInvoice::DefineLawVariables,
        &LLInvoice::DefineProviderVariables, &LLInvoice::DefineReferrerVariables,
        &LLInvoice::DefineTreatmentLocationVariables, &LLInvoice::DefineTreatmentVariables,
        &LLInvoice::DefineInvoiceVariables, &LLInvoice::DefineTotalsAndSlipVariables})
    if (const int result = (this->*define)(job)) return result;
  // Unlike the others, this variable starts with a real value instead of its own name, and
  // FillVariables leaves it as it is.
  DefineVariable(job, u"PRINTIT", u"FALSE");
  return 0;
}

int LLInvoice::FillVariables(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const EsrRecord& esr = request->Esr().m_esr;
  DefineVariable(job, u"ESR_PAYMENT_PERIOD", FormatLongText(request->Esr().m_lPaymentPeriod, "%d"));
  DefineVariable(job, u"ESR_BANK_ACCOUNT", esr.bstrBankAccount);
  DefineVariable(job, u"ESR_BANK_NAME", (esr.bstrFamilyname + CBstrEx(u" ") + esr.bstrGivenname));
  DefineVariable(job, u"ESR_BANK_ADDRESS",
                 (FormatZipText(esr.bstrZip, esr.bstrCountryCode) + CBstrEx(u" ") + esr.bstrCity));
  // Three outcomes: the record's own text if it has one, otherwise a phrase in the request's
  // language if a family name is present, otherwise this single blank. A language other than the
  // three listed gives an empty text.
  CBstrEx inFavour(u" ");
  if (!esr.bstrInFavorOf.IsEmpty()) {
    inFavour = esr.bstrInFavorOf;
  } else if (!esr.bstrFamilyname.IsEmpty()) {
    switch (request->Language()) {
      case enGerman:
        inFavour = CBstrEx(u"zu Gunsten von:");
        break;
      case enFrench:
        inFavour = CBstrEx(u"en faveur de:");
        break;
      case enItalian:
        inFavour = CBstrEx(u"a favore di:");
        break;
      default:
        inFavour = CBstrEx(u"");
        break;
    }
  }
  DefineVariable(job, u"ESR_IN_FAVOR", inFavour);

  // A DOCUMENT_MODE of the job's own is the layout's; the fill leaves it.
  bool jobSetsMode = false;
  // The list is null outside a print job, and then the mode is set here. Names are compared
  // without regard to case, so a job's "document_mode" counts as well.
  if (const PrintVariableList* variables = m_pOwner->m_pJobVariables)
    for (const PrintVariable& v : *variables)
      if (!v.bstrName.IsEmpty() && v.bstrName.CompareNoCase(CBstrEx(u"DOCUMENT_MODE")) == 0)
        jobSetsMode = true;
  if (!jobSetsMode)
    DefineVariable(job, u"DOCUMENT_MODE",
                   m_pOwner->m_manager.Modus() == enTest || m_pOwner->m_manager.Modus() == enDebug
                       ? u"Mode=Test"
                       : u"");

  using Fill = int (LLInvoice::*)(LONG);
  // The first answer other than 0 ends the fill and is returned; variables set by earlier groups
  // keep their new values.
  for (Fill fill : {&LLInvoice::FillPatientVariables, &LLInvoice::FillBillerVariables,
                    &LLInvoice::FillGuarantorVariables, &LLInvoice::FillInsuranceVariables,
                    &LLInvoice::FillReceiverVariables, &LLInvoice::FillLawVariables,
                    &LLInvoice::FillProviderVariables, &LLInvoice::FillReferrerVariables,
                    &LLInvoice::FillTreatmentLocationVariables, &LLInvoice::FillTreatmentVariables,
                    &LLInvoice::FillInvoiceVariables})
    if (const int result = (this->*fill)(job)) return result;
  // The answer can be dropped: the only one other than 0 is for a missing request, which was ruled
  // out at the top.
  FillTotalsAndSlipVariables(job);
  return 0;
}
