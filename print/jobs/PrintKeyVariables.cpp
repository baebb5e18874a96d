/*
 * Fills a print job's variable list with the titles, addresses and slip texts that turn a form
 * into the copy its print key asks for. The key is matched by substring, then the request's
 * payment mode picks title and receiver, and a summary or detail helper adds the values. Blank
 * amounts for two slip types come from a separate call. The manager must already hold a request,
 * as both public steps read it.
 */
#include "print/jobs/PrintKeyVariables.h"

#include <string_view>

#include "common/MessageTable.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "print/jobs/EsrLineParts.h"

namespace {

// The print keys in the order they are tested: a key names the first it
// holds, so "pat2patsummary" comes before "patsummary".
enum class Key {
  kPat2PatSummary,
  kPatSummary,
  kHcSummary,
  kPat2PatDetail,
  kPatDetail,
  kHcDetail,
  kNone
};

// The search is case-sensitive, so the key must come in lower case. The order matters for
// "pat2patdetail" too, as it contains "patdetail"; an empty key gives kNone.
Key KeyOf(const CBstrEx& printKey) {
  static constexpr std::pair<std::u16string_view, Key> kOrder[] = {
      {u"pat2patsummary", Key::kPat2PatSummary}, {u"patsummary", Key::kPatSummary},
      {u"hcsummary", Key::kHcSummary},           {u"pat2patdetail", Key::kPat2PatDetail},
      {u"patdetail", Key::kPatDetail},           {u"hcdetail", Key::kHcDetail}};
  for (const auto& [text, key] : kOrder)
    if (printKey.View().find(text) != std::u16string_view::npos) return key;
  return Key::kNone;
}

void Add(PrintVariableList& list, std::u16string_view name, const CBstrEx& value) {
  AddPrintVariable(list, CBstrEx(name), value);
}

// A copy never carries the coding line, whole or in the patch's pieces: a
// paying office reads that line alone.
void AddCodingLineBlanks(PrintVariableList& list) {
  for (const std::u16string_view object : EsrLineParts::kLineObjects)
    Add(list, object, CBstrEx(u""));
}

}  // namespace

CBstrEx PrintKeyVariables::Title(UINT message) const {
  return LoadLanguageString(m_manager.Request()->Language(), message);
}

// Reference and accounts are emptied and the amounts crossed out with X, on both halves of the
// slip. The callers set sentTo just for the invoice copies of payment mode 0.
void PrintKeyVariables::AddSummaryCopy(PrintVariableList& list, UINT title, const OLECHAR* address,
                                       bool sentTo) {
  const CBstrEx blank(u"");
  Add(list, u"DOCUMENT_TITLE_SUMMARY", Title(title));
  AddCodingLineBlanks(list);
  Add(list, u"ESR_REFFERENCE_NUMBER", blank);
  Add(list, u"ESR_ACCOUNT_LEFT", blank);
  Add(list, u"ESR_ACCOUNT_RIGHT", blank);
  Add(list, u"ESR_AMOUNT_FRANCS_LEFT", CBstrEx(u"XXXXXX"));
  Add(list, u"ESR_AMOUNT_FRANCS_RIGHT", CBstrEx(u"XXXXXX"));
  Add(list, u"ESR_AMOUNT_RAPPEN_LEFT", CBstrEx(u"XX"));
  Add(list, u"ESR_AMOUNT_RAPPEN_RIGHT", CBstrEx(u"XX"));
  Add(list, u"RECEIVER_ADDRESS", CBstrEx(address));
  Add(list, u"ESR_RECEIVER_ADDRESS_LEFT", blank);
  Add(list, u"ESR_RECEIVER_ADDRESS_RIGHT", CBstrEx(address));
  if (sentTo) Add(list, u"DOCUMENT_SENTTO", blank);
}

// A null address adds no RECEIVER_ADDRESS. MarkPrinted runs while the variables are being built,
// so a call has an effect beyond the list.
void PrintKeyVariables::AddDetailCopy(PrintVariableList& list, UINT title, const OLECHAR* address) {
  Add(list, u"DOCUMENT_TITLE", Title(title));
  AddCodingLineBlanks(list);
  if (address) Add(list, u"RECEIVER_ADDRESS", CBstrEx(address));
  m_manager.MarkPrinted();
}

void PrintKeyVariables::AddPrintKeyVariables(PrintVariableList& list, const CBstrEx& printKey) {
  const bool tiersGarant = m_manager.Request()->Header().m_ePaymentMode == 0;
  switch (KeyOf(printKey)) {
    case Key::kPatSummary:
      // In payment mode 0 this key adds nothing, so coding line and amounts are not overridden.
      if (!tiersGarant) AddSummaryCopy(list, kTitlePatientSummary, kGuarantorAddress, false);
      break;
    case Key::kPat2PatSummary:
      if (tiersGarant)
        AddSummaryCopy(list, kTitleInvoiceCopy, kPatientAddress, true);
      else
        AddSummaryCopy(list, kTitlePatientSummary, kPatientAddress, false);
      break;
    case Key::kHcSummary:
      // Outside payment mode 0 just the title changes; the slip's fields are left alone.
      if (tiersGarant)
        AddSummaryCopy(list, kTitleInvoiceCopy, kInsuranceAddress, true);
      else
        Add(list, u"DOCUMENT_TITLE_SUMMARY", Title(kTitleInsuranceSummary));
      break;
    case Key::kPatDetail:
      if (tiersGarant)
        AddDetailCopy(list, kTitleReimbursementCopy, nullptr);
      else
        AddDetailCopy(list, kTitlePatientDetail, kGuarantorAddress);
      break;
    case Key::kPat2PatDetail:
      AddDetailCopy(list, tiersGarant ? kTitleReimbursementCopy : kTitlePatientDetail,
                    kPatientAddress);
      break;
    case Key::kHcDetail:
      // This key bypasses AddDetailCopy: it sets no title and does not call MarkPrinted. In
      // payment mode 0 it supplies the coding line whole, where the other detail keys blank it.
      if (tiersGarant) Add(list, EsrLineParts::kLineObject, m_manager.GetEsrCodingLine());
      break;
    case Key::kNone:
      break;
  }
}

void PrintKeyVariables::AddEsrAmountVariables(PrintVariableList& list, const CBstrEx&) {
  const EsrType type = m_manager.Request()->Esr().m_esr.eEsrType;
  // Other slip types keep their amounts. The four names below are those AddSummaryCopy fills with
  // X, so one list can be given both values.
  if (type != en9to16or27plus && type != en5to15plus) return;
  const CBstrEx blank(u"");
  Add(list, u"ESR_AMOUNT_FRANCS_LEFT", blank);
  Add(list, u"ESR_AMOUNT_FRANCS_RIGHT", blank);
  Add(list, u"ESR_AMOUNT_RAPPEN_LEFT", blank);
  Add(list, u"ESR_AMOUNT_RAPPEN_RIGHT", blank);
}
