// The service rows of the invoice form: the iteration in section or date
// order, the row builders, the section headers and footers with their
// switches, the result line, and the charge and VAT fields.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/CatchSet.h"
#include "common/Money.h"
#include "model/CMDInvoiceRequest.h"
#include "model/SumLayout.h"
#include "print/invoice/FamilyNames.h"
#include "print/invoice/LLInvoice.h"

namespace {

// What distinguishes the sections: their labels, the request sum of the
// footer and the report engine's switches.
struct SectionSpec {
  // Number of the caption that NextSectionRow looks up with Label and shows above the section's
  // first row.
  UINT headerLabel;
  UINT footerLabel;
  // Position in the request's Sums() of the amount printed in the section footer; for the sections
  // other than Tarmed it is the kFamilyAmount base plus the family's offset.
  std::size_t footerSum;
  const char16_t* headerSwitch;
  const char16_t* dataSwitch;
};

// Indexed directly by Section, so the entries must stand in the order of the enum's values, which
// is also the order NextRow prints the sections in. The label numbers don't follow that order:
// unclassified (4316, 4326) stands before physio (4315, 4325).
constexpr SectionSpec kSections[LLInvoice::kSectionCount] = {
    {4310, 4320, sums::kTarmedAmount, u"SHOW_TARMED_HEADER", u"SHOW_TARMED_DATA"},
    {4311, 4321, sums::kFamilyAmount + sums::kCantonal, u"SHOW_CANTONAL_HEADER",
     u"SHOW_CANTONAL_DATA"},
    {4312, 4322, sums::kFamilyAmount + sums::kLab, u"SHOW_LAB_HEADER", u"SHOW_LAB_DATA"},
    {4313, 4323, sums::kFamilyAmount + sums::kDrug, u"SHOW_DRUG_HEADER", u"SHOW_DRUG_DATA"},
    {4314, 4324, sums::kFamilyAmount + sums::kMigel, u"SHOW_MIGEL_HEADER", u"SHOW_MIGEL_DATA"},
    {4316, 4326, sums::kFamilyAmount + sums::kUnclassified, u"SHOW_UNCLASSIFIED_HEADER",
     u"SHOW_UNCLASSIFIED_DATA"},
    {4315, 4325, sums::kFamilyAmount + sums::kPhysio, u"SHOW_PHYSIO_HEADER", u"SHOW_PHYSIO_DATA"},
};

// The result line has no entry in kSections; the header loops reach this switch with the index
// kSectionCount, one past the last section.
constexpr const char16_t* kResultHeaderSwitch = u"SHOW_RESULT_HEADER";

// The merged list's family codes, in the order the list is built, with the
// section each reads.
constexpr LLInvoice::Section kFamilySections[] = {
    LLInvoice::kSectionTarmed,       LLInvoice::kSectionCantonal, LLInvoice::kSectionLab,
    LLInvoice::kSectionDrug,         LLInvoice::kSectionMigel,    LLInvoice::kSectionPhysio,
    LLInvoice::kSectionUnclassified,
};

CBstrEx Amount(double value) { return FormatDoubleText(value, "%.2f"); }

// Other families' quantities keep their small fractions.
CBstrEx QuantityText(double quantity) {
  // The size picks the decimals, the sign doesn't matter: 0.0005 becomes "0.00050", 0.05 becomes
  // "0.0500" and 0.25 becomes "0.25". Exactly 0.001 falls into the four-decimal case, and anything
  // up to 1e-7 counts as zero and prints "0.00".
  const double q = std::fabs(quantity);
  if (q > 1e-7 && q < 0.001) return FormatDoubleText(quantity, "%.5f");
  if (q > 1e-7 && q < 0.1) return FormatDoubleText(quantity, "%.4f");
  return FormatDoubleText(quantity, "%.2f");
}

CBstrEx SessionText(LONG session) {
  // Session numbers of zero or below mean none and give an empty text.
  return session > 0 ? FormatLongText(session, "%d") : CBstrEx(u"");
}

CBstrEx ServiceDateText(DATE date) {
  // A date within 1e-7 of day zero counts as not set and prints nothing.
  return std::fabs(date) > 1e-7 ? FormatDateText(date) : CBstrEx(u"");
}

// The 1-based number of an EAN list position; empty for none.
CBstrEx EanNumberText(LONG index) {
  // Positions are zero-based in the record, so index 0 prints as "1"; a negative index stands for
  // no entry.
  return index >= 0 ? FormatLongText(index + 1, "%d") : CBstrEx(u"");
}

// Finalisation keeps a rate above 1 as a percentage of the record.
double RateFraction(double rate) { return rate > 1.0 ? rate * 0.01 : rate; }

}  // namespace

// ---- Iteration -----------------------------------------------------------------------

int LLInvoice::SectionSize(Section section) const {
  const CMDInvoiceRequest* request = Request();
  // Without a request every section has size 0, so StartRows marks them all done and no service
  // row is built.
  if (!request) return 0;
  switch (section) {
    case kSectionTarmed:
      return static_cast<int>(request->TarmedServices().size());
    case kSectionCantonal:
      return static_cast<int>(request->CantonalServices().size());
    case kSectionLab:
      return static_cast<int>(request->LabServices().size());
    case kSectionDrug:
      return static_cast<int>(request->DrugServices().size());
    case kSectionMigel:
      return static_cast<int>(request->MigelServices().size());
    case kSectionUnclassified:
      return static_cast<int>(request->UnclassifiedServices().size());
    case kSectionPhysio:
      return static_cast<int>(request->PhysioServices().size());
    default:
      return 0;
  }
}

// The pointer leads into the request's own list, so it must not be kept across a change of that
// list. A missing request or an index outside the list gives null.
const TarmedRecord* LLInvoice::TarmedAt(int index) const {
  const CMDInvoiceRequest* request = Request();
  if (!request || index < 0 || index >= static_cast<int>(request->TarmedServices().size()))
    return nullptr;
  return &request->TarmedServices()[index];
}

const ServiceRecord* LLInvoice::ServiceAt(Section section, int index) const {
  const CMDInvoiceRequest* request = Request();
  if (!request) return nullptr;
  const std::vector<ServiceRecord>* list = nullptr;
  switch (section) {
    case kSectionCantonal:
      list = &request->CantonalServices();
      break;
    case kSectionLab:
      list = &request->LabServices();
      break;
    case kSectionDrug:
      list = &request->DrugServices();
      break;
    case kSectionMigel:
      list = &request->MigelServices();
      break;
    case kSectionUnclassified:
      list = &request->UnclassifiedServices();
      break;
    case kSectionPhysio:
      list = &request->PhysioServices();
      break;
    default:
      // Tarmed ends here as well: its records have their own type and are reached through
      // TarmedAt.
      return nullptr;
  }
  if (index < 0 || index >= int(list->size())) return nullptr;
  return &(*list)[index];
}

// Loads one record into m_row and tells whether there was one; without a record m_row stays as it
// was. Each successful call also adds the record's amount to m_dPrintedSum, so a row must be built
// only once per run.
bool LLInvoice::BuildRow(Section section, int index) {
  if (section == kSectionTarmed) {
    const TarmedRecord* record = TarmedAt(index);
    if (record) SetTarmedRow(*record);
    return record != nullptr;
  }
  const ServiceRecord* record = ServiceAt(section, index);
  if (record) SetServiceRow(*record);
  return record != nullptr;
}

// Resets the whole iteration and loads the first row, so the caller can print at once when the
// answer is 0 and calls NextRow only after a row has been taken. A second run starts again from
// the first record with fresh counts.
int LLInvoice::StartRows() {
  m_lSortedCursor = 0;
  m_sectionIndex.fill(0);
  m_lTotalRows = 0;
  for (int s = 0; s < kSectionCount; ++s) {
    m_sectionCount[s] = SectionSize(static_cast<Section>(s));
    // An empty section is done from the start, so it shows neither header nor footer.
    m_sectionState[s].bDone = m_sectionCount[s] == 0;
    m_lTotalRows += m_sectionCount[s];
  }
  // Without a result line it counts as already done, which keeps NextRow from adding one.
  m_bResultDone = m_bResultLine ? 0 : 1;
  // Must come before NextRow below, since building the first row already adds its amount.
  m_dPrintedSum = 0.0;
  if (m_bSortServices) BuildSortedRows();
  // The result line counts as a row: 3 Tarmed and 2 lab records with a result line give 6.
  // PrintRows starts its counter at 1, so it reaches 6 after the fifth row and turns PRINTIT on
  // just before the result line.
  if (m_bResultLine) ++m_lTotalRows;
  for (SectionState& state : m_sectionState) state.bHeaderPending = 1;
  ClearShownHeaders();
  return NextRow();
}

// Answers 0 with the next row loaded and its switches defined, or -1 when no row is left or the
// guarded block was cut short. In date order the sections' headers, footers and data switches stay
// off, because only NextSectionRow sets them.
int LLInvoice::NextRow() {
  int answer = -1;
  const bool ran = RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    // The engine keeps field values from row to row; without this reset a header or footer would
    // show again on the rows after it.
    ResetRowSwitches(m_hJob);
    if (m_bSortServices) {
      while (m_lSortedCursor < int(m_sortedRows.size())) {
        // The cursor moves on before the row is built, so an entry whose record is gone is skipped
        // and not tried again.
        const SortedRowEntry entry = m_sortedRows[m_lSortedCursor++];
        // Family codes run from 1 to kSectionCount, one above their index in kFamilySections.
        if (entry.nFamily < 1 || entry.nFamily > kSectionCount) continue;
        if (BuildRow(kFamilySections[entry.nFamily - 1], entry.nIndex)) {
          answer = 0;
          return;
        }
      }
    } else {
      for (int s = 0; s < kSectionCount; ++s) {
        if (m_sectionState[s].bDone) continue;
        // A section that turns out to have no row left marks itself done, and the same call goes
        // on to the next section.
        if (NextSectionRow(static_cast<Section>(s)) == 0) {
          answer = 0;
          return;
        }
      }
    }
    // Reached only when no service row is left, so the result line comes last in both orders.
    if (!m_bResultDone) answer = NextResultRow();
  });
  return ran ? answer : -1;
}

// Merges all sections into one list by date. The families are walked in the order of
// kFamilySections, and since the insertion is stable, rows of the same date keep that family order
// and, within a family, their list order.
int LLInvoice::BuildSortedRows() {
  m_sortedRows.clear();
  m_lSortedCursor = 0;
  RunUnderShortCatchSet([&] {
    for (int family = 1; family <= kSectionCount; ++family) {
      const Section section = kFamilySections[family - 1];
      const int count = SectionSize(section);
      for (int i = 0; i < count; ++i) {
        // The index stays below the size just taken from the same list, so both lookups find a
        // record here.
        const DATE date =
            section == kSectionTarmed ? TarmedAt(i)->dDate : ServiceAt(section, i)->dDate;
        InsertSortedRow(SortedRowEntry{i, family, date});
      }
    }
  });
  return 0;
}

void LLInvoice::InsertSortedRow(const SortedRowEntry& entry) {
  // A stable insertion: behind every entry of the same or an earlier date.
  auto position = m_sortedRows.end();
  while (position != m_sortedRows.begin() && (position - 1)->dDate > entry.dDate) --position;
  // With dates 10, 12, 12 in the list, a new 12 goes to the end and a new 11 goes between the 10
  // and the first 12. The search runs from the back, so records that arrive in date order need no
  // steps.
  m_sortedRows.insert(position, entry);
}

// Loads the section's next row together with its switches. The header goes with the first row and
// the footer with the last, so with two records the first call shows the header and the second the
// footer, while a single record shows both in one row.
int LLInvoice::NextSectionRow(Section section) {
  const SectionSpec& spec = kSections[section];
  SectionState& state = m_sectionState[section];
  int& index = m_sectionIndex[section];
  const int count = m_sectionCount[section];
  if (state.bHeaderPending) {
    index = 0;
    if (index < count) {
      DefineField(m_hJob, u"SHOW_GENERIC_HEADER", Label(spec.headerLabel));
      DefineFieldExt(m_hJob, spec.headerSwitch, u"TRUE");
      // Remembered until PrintRows has the row on paper: with two tables it blanks the header
      // switches before it starts a page, and RestoreHeaderSwitches needs this mark to turn the
      // header on again.
      m_headerShown[section] = 1;
    }
    state.bHeaderPending = 0;
  }
  // The list may have shrunk since the count was taken; a missing record
  // ends the section.
  if (index < count && BuildRow(section, index)) {
    ++index;
    // The index has already moved past the row just built, so equality means that this was the
    // section's last row.
    if (index == count) {
      state.bDone = 1;
      DefineField(m_hJob, u"SHOW_GENERIC_FOOTER", Label(spec.footerLabel));
      // Request() can't be null here, because BuildRow has just found a record in it.
      DefineField(m_hJob, u"INVOICE_CHARGE_FOOTER", Amount(Request()->Sums()[spec.footerSum]));
    }
    DefineFieldExt(m_hJob, spec.dataSwitch, u"TRUE");
    return 0;
  }
  // Marking the section done lets NextRow pass it by from now on.
  state.bDone = 1;
  return -1;
}

// Builds the line after the last service row by switches and labels alone. It adds nothing to
// m_dPrintedSum, so the printed sum stays that of the service rows. The answer becomes 0 only once
// every step has run; otherwise it stays -1 and the iteration ends.
int LLInvoice::NextResultRow() {
  int answer = -1;
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    const CMDInvoiceRequest* request = Request();
    DefineField(m_hJob, u"SHOW_GENERIC_HEADER", Label(4300));
    DefineField(m_hJob, u"SHOW_GENERIC_FOOTER", Label(4301));
    DefineField(m_hJob, u"INVOICE_CHARGE_FOOTER",
                Amount(request ? request->Totals().m_dAmount : 0.0));
    DefineFieldExt(m_hJob, kResultHeaderSwitch, u"TRUE");
    DefineFieldExt(m_hJob, u"SHOW_RESULT_FOOTER", u"TRUE");
    DefineFieldExt(m_hJob, u"SHOW_RESULT_DATA", u"TRUE");
    // Lets RestoreHeaderSwitches turn the result header on again when this line has to move to
    // another page.
    m_headerShown[kResultEntry] = 1;
    m_bResultDone = 1;
    answer = 0;
  });
  return answer;
}

// ---- Rows ----------------------------------------------------------------------------

void LLInvoice::ClearServiceRow() {
  for (CBstrEx& text : m_row.texts) {
    // Null texts become empty strings, and texts that are already empty are left alone, so no text
    // is null afterwards.
    if (text.IsNull() || !text.IsEmpty()) text = CBstrEx(u"");
  }
  m_bRowObligationNo = 0;
}

// Finds the position of the rate in the request's VAT table. A rate of 7.7 is first taken as
// 0.077, while 0.077 is used as it is, so both find the same entry; the first match wins. Position
// 0 is also the answer when there is no request or no match.
int LLInvoice::GetVatIndex(double rate) const {
  const CMDInvoiceRequest* request = Request();
  if (!request) return 0;
  const double fraction = RateFraction(rate);
  const auto& entries = request->Vat().entries;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (std::fabs(entries[i].dRate - fraction) <= 0.0001001) return int(i);
  return 0;
}

namespace {

// The texts a Tarmed row and the rows of the other families take alike.
template <class Record>
void SetSharedTexts(ServiceRow& row, const Record& r, int vatIndex) {
  row[ServiceRow::kTariffType] = r.bstrTariffType;
  row[ServiceRow::kCode] = r.bstrCode;
  row[ServiceRow::kSessionNumber] = SessionText(r.lSessionNumber);
  row[ServiceRow::kDate] = ServiceDateText(r.dDate);
  row[ServiceRow::kText] = r.bstrText;
  row[ServiceRow::kExternalUnitFactor] = CBstrEx(u"1.00");
  row[ServiceRow::kCharge] = Amount(r.dAmount);
  // The same zero-based position that FillChargeFields prints as INVOICE_VAT_INDEX, so a row can
  // be matched to its line in the VAT summary.
  row[ServiceRow::kVatIndex] = FormatLongText(vatIndex, "%d");
  row[ServiceRow::kProviderEan] = r.bstrProviderEanParty;
  row[ServiceRow::kResponsibleEan] = r.bstrResponsibleEanParty;
  row[ServiceRow::kProviderNumber] = EanNumberText(r.lProviderEanIndex);
  row[ServiceRow::kResponsibleNumber] = EanNumberText(r.lResponsibleEanIndex);
  row[ServiceRow::kRemark] = r.bstrRemark;
}

}  // namespace

void LLInvoice::SetTarmedRow(const TarmedRecord& r) {
  // Must come first: the texts set only under a condition, such as the side, would otherwise keep
  // the previous row's value.
  ClearServiceRow();
  ServiceRow& row = m_row;
  SetSharedTexts(row, r, GetVatIndex(r.dVatRate));
  row[ServiceRow::kReferenceCode] = r.bstrReferenceCode;
  row[ServiceRow::kQuantity] = Amount(r.dQuantity);
  // Sides other than 1 and 2 leave the column empty.
  if (r.eSide == 1 || r.eSide == 2) row[ServiceRow::kSide] = Label(r.eSide == 1 ? 4061 : 4062);
  row[ServiceRow::kTaxPoints] = Amount(r.dUnitMT);
  row[ServiceRow::kInternalUnitFactor] = Amount(r.dUnitInternalScalingFactorMT);
  // The factors are multiplied before rounding, so 0.86 times 0.93, or 0.7998, prints as "0.80".
  row[ServiceRow::kTaxPointValue] = Amount(r.dExternalFactorMT * r.dUnitFactorMT);
  row[ServiceRow::kAmountMT] = Amount(r.dAmountMT);
  row[ServiceRow::kUnitTT] = Amount(r.dUnitTT);
  row[ServiceRow::kInternalUnitFactorTT] = Amount(r.dUnitInternalScalingFactorTT);
  row[ServiceRow::kExternalUnitFactorTT] = CBstrEx(u"1.00");
  row[ServiceRow::kUnitFactorTT] = Amount(r.dExternalFactorTT * r.dUnitFactorTT);
  row[ServiceRow::kAmountTT] = Amount(r.dAmountTT);
  m_bRowObligationNo = r.eIsObligatory == enObligationNo;
  // Added when the row is built, not when it is printed. PrintRows defines INVOICE_CHARGE_PRINTED
  // from it after the engine has taken the row and before NextRow builds the following one, so the
  // value then covers exactly the rows taken so far.
  m_dPrintedSum += r.dAmount;
}

// The columns for the reference code, the side, the internal factor and the TT part are not set
// here and stay empty after ClearServiceRow.
void LLInvoice::SetServiceRow(const ServiceRecord& r) {
  ClearServiceRow();
  ServiceRow& row = m_row;
  SetSharedTexts(row, r, GetVatIndex(r.dVatRate));
  row[ServiceRow::kQuantity] = QuantityText(r.dQuantity);
  row[ServiceRow::kTaxPoints] = Amount(r.dUnit);
  row[ServiceRow::kTaxPointValue] = Amount(r.dExternalFactor * r.dUnitFactor);
  row[ServiceRow::kAmountMT] = row[ServiceRow::kCharge];  // the same amount's text
  m_bRowObligationNo = r.eIsObligatory == enObligationNo;
  m_dPrintedSum += r.dAmount;
}

// Each field gets its own name as its content. The first failure ends the loop and is returned,
// whereas DefineChargeFields carries on with the remaining names.
int LLInvoice::DefineServiceFields(LONG job) {
  for (const char16_t* name : ServiceRow::kFieldNames)
    if (const int result = DefineField(job, name, name)) return result;
  return 0;
}

int LLInvoice::FillServiceFields(LONG job) {
  // Texts and names are paired by position, so kFieldNames must keep the order of the ServiceRow
  // text indices.
  for (std::size_t i = 0; i < ServiceRow::kTextCount; ++i)
    DefineField(job, ServiceRow::kFieldNames[i], m_row.texts[i]);
  // The name behind the last text belongs to the obligation flag, which is kept outside the texts
  // and goes out as a number: 1 for a record marked as not obligatory, else 0.
  DefineField(job, ServiceRow::kFieldNames[ServiceRow::kTextCount],
              FormatLongText(m_bRowObligationNo, "%d"));
  return 0;
}

// Answers -1 when the guarded call is cut short before it delivers a result.
int LLInvoice::FillFields(LONG job) {
  int result = -1;
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { result = FillServiceFields(job); });
  return result;
}

// ---- Switches ---------------------------------------------------------------------------

int LLInvoice::ResetRowSwitches(LONG job) {
  // Holds the first result other than 0; later fields are still reset after a failure, so that one
  // refused field doesn't leave the others with the previous row's values.
  int first = 0;
  auto keep = [&first](int result) {
    if (first == 0) first = result;
  };
  keep(DefineField(job, u"SHOW_GENERIC_HEADER", u""));
  keep(DefineField(job, u"SHOW_GENERIC_FOOTER", u""));
  keep(DefineField(job, u"INVOICE_CHARGE_FOOTER", u""));
  for (const SectionSpec& spec : kSections) keep(DefineFieldExt(job, spec.headerSwitch, u"FALSE"));
  keep(DefineFieldExt(job, kResultHeaderSwitch, u"FALSE"));
  keep(DefineFieldExt(job, u"SHOW_RESULT_FOOTER", u"FALSE"));
  for (const SectionSpec& spec : kSections) keep(DefineFieldExt(job, spec.dataSwitch, u"FALSE"));
  keep(DefineFieldExt(job, u"SHOW_RESULT_DATA", u"FALSE"));
  return first;
}

// Sets the header switches to an empty text, not to "FALSE" as ResetRowSwitches does. PrintRows
// calls it before it starts a page with two tables. The marks in m_headerShown stay, so the
// headers can be restored afterwards.
int LLInvoice::ClearHeaderSwitches(LONG job) {
  int first = 0;
  for (int s = 0; s <= kSectionCount; ++s) {
    const char16_t* name = s < kSectionCount ? kSections[s].headerSwitch : kResultHeaderSwitch;
    const int result = DefineFieldExt(job, name, u"");
    if (first == 0) first = result;
  }
  return first;
}

// Turns on again just the headers that belong to the row still waiting to be printed. The loop
// reads the result line's mark at index kSectionCount, while NextResultRow writes it at
// kResultEntry, so the two must stay equal.
int LLInvoice::RestoreHeaderSwitches(LONG job) {
  int first = 0;
  for (int s = 0; s <= kSectionCount; ++s) {
    if (!m_headerShown[s]) continue;
    const char16_t* name = s < kSectionCount ? kSections[s].headerSwitch : kResultHeaderSwitch;
    const int result = DefineFieldExt(job, name, u"TRUE");
    if (first == 0) first = result;
  }
  return first;
}

// PrintRows calls this once the engine has taken a row and before NextRow marks the headers of the
// following one. Clearing earlier would lose the header of a row that moves to the next page.
void LLInvoice::ClearShownHeaders() { m_headerShown.fill(0); }

// ---- Charges and VAT ----------------------------------------------------------------------

namespace {

// The charge and VAT names in the designer's order.
std::vector<std::u16string> ChargeFieldNames() {
  std::vector<std::u16string> names = {u"INVOICE_CHARGE_TARMED", u"INVOICE_CHARGE_TARMED_MT",
                                       u"INVOICE_CHARGE_TARMED_TT"};
  for (const char16_t* family : kFamilySuffixes)
    names.push_back(u"INVOICE_CHARGE_" + std::u16string(family));
  names.push_back(u"INVOICE_CHARGE_TOTAL");
  names.push_back(u"INVOICE_CHARGE_TOTAL_OBLIGATION");
  names.push_back(u"INVOICE_TP_MT_TARMED");
  names.push_back(u"INVOICE_TP_TT_TARMED");
  for (const char16_t* family : kFamilySuffixes)
    names.push_back(u"INVOICE_TP_" + std::u16string(family));
  names.push_back(u"INVOICE_TP_MT_TARMED_OBLIGATION");
  names.push_back(u"INVOICE_TP_TT_TARMED_OBLIGATION");
  names.push_back(u"INVOICE_TP_VALUE_MT_TARMED");
  names.push_back(u"INVOICE_TP_VALUE_TT_TARMED");
  for (const char16_t* family : kFamilySuffixes)
    names.push_back(u"INVOICE_TP_VALUE_" + std::u16string(family));
  // Five numbered sets, from INVOICE_VAT_INDEX0 to INVOICE_VAT_AMOUNT4; the digit is the entry's
  // position in the VAT table.
  for (char16_t i = u'0'; i <= u'4'; ++i) {
    for (const char16_t* stem :
         {u"INVOICE_VAT_INDEX", u"INVOICE_VAT", u"INVOICE_VAT_RATE", u"INVOICE_VAT_AMOUNT"})
      names.push_back(std::u16string(stem) + i);
  }
  for (const char16_t* name :
       {u"INVOICE_VAT_SUM", u"INVOICE_VAT_SUM_AMOUNT", u"INVOICE_VAT_BLOCK",
        u"INVOICE_VAT_AMOUNT_BLOCK", u"INVOICE_VAT_RATE_BLOCK", u"INVOICE_VAT_INDEX_BLOCK",
        u"INVOICE_VAT_SUM_BLOCK", u"INVOICE_VAT_SUM_AMOUNT_BLOCK", u"INVOICE_VAT_SPACER_BLOCK"})
    names.push_back(name);
  return names;
}

}  // namespace

// Registers every name with itself as content and goes on after a failure; the first result other
// than 0 is returned.
int LLInvoice::DefineChargeFields(LONG job) {
  int first = 0;
  for (const std::u16string& name : ChargeFieldNames()) {
    const int result = DefineField(job, name, name);
    if (first == 0) first = result;
  }
  return first;
}

// Writes the amounts, points, factors and VAT summary of the whole request; PrintRows calls it
// once, before the first row. Without a request it answers -1 and leaves the fields untouched. The
// results of the single fields are not passed on.
int LLInvoice::FillChargeFields(LONG job) {
  const CMDInvoiceRequest* request = Request();
  if (!request) return -1;
  const auto& s = request->Sums();
  auto field = [&](std::u16string_view name, const CBstrEx& value) {
    DefineField(job, name, value);
  };
  // Each group of family sums lies in one run of kFamilyCount values from its base, in the same
  // family order as the names, so base + f is the value for family f.
  auto familyFields = [&](std::u16string_view stem, std::size_t base, std::u16string_view tail) {
    for (std::size_t f = 0; f < sums::kFamilyCount; ++f)
      field(FamilyName(stem, f, tail), Amount(s[base + f]));
  };

  field(u"INVOICE_CHARGE_TARMED", Amount(s[sums::kTarmedAmount]));
  field(u"INVOICE_CHARGE_TARMED_MT", Amount(s[sums::kTarmedAmountMT]));
  field(u"INVOICE_CHARGE_TARMED_TT", Amount(s[sums::kTarmedAmountTT]));
  familyFields(u"INVOICE_CHARGE_", sums::kFamilyAmount, u"");
  // The obligatory parts are printed to the Rappen, as the totals print
  // them, so that they add up to INVOICE_CHARGE_TOTAL_OBLIGATION.
  const double obligatory = s[sums::kTarmedObligatory];
  const double obligatoryMT = s[sums::kTarmedObligatoryMT];
  field(u"INVOICE_CHARGE_TARMED_OBLIGATION", Amount(obligatory));
  field(u"INVOICE_CHARGE_TARMED_MT_OBLIGATION", Amount(obligatoryMT));
  // The TT part is not read from a sum of its own but is what remains after the MT part: 100.50
  // obligatory with 60.30 MT gives 40.20.
  field(u"INVOICE_CHARGE_TARMED_TT_OBLIGATION", Amount(obligatory - obligatoryMT));
  familyFields(u"INVOICE_CHARGE_", sums::kFamilyObligatory, u"_OBLIGATION");
  field(u"INVOICE_CHARGE_TOTAL", Amount(request->Totals().m_dAmount));
  field(u"INVOICE_TP_MT_TARMED", Amount(s[sums::kTarmedPointsMT]));
  field(u"INVOICE_TP_TT_TARMED", Amount(s[sums::kTarmedPointsTT]));
  familyFields(u"INVOICE_TP_", sums::kFamilyPoints, u"");
  field(u"INVOICE_CHARGE_TOTAL_OBLIGATION", Amount(request->Totals().m_dAmountObligatory));
  field(u"INVOICE_TP_MT_TARMED_OBLIGATION", Amount(s[sums::kTarmedObligatoryPointsMT]));
  field(u"INVOICE_TP_TT_TARMED_OBLIGATION", Amount(s[sums::kTarmedObligatoryPointsTT]));
  field(u"INVOICE_TP_VALUE_MT_TARMED", Amount(s[sums::kTarmedFactorMT]));
  field(u"INVOICE_TP_VALUE_TT_TARMED", Amount(s[sums::kTarmedFactorTT]));
  familyFields(u"INVOICE_TP_VALUE_", sums::kFamilyFactor, u"");

  // The VAT summary: one set of numbered fields per entry, and the same
  // texts as columns of lines for layouts that print the table as blocks.
  std::u16string vatBlock, amountBlock, rateBlock, indexBlock, sumBlock, sumAmountBlock, spacer;
  double vatSum = 0.0, amountSum = 0.0;
  const auto& entries = request->Vat().entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VatEntry& entry = entries[i];
    const CBstrEx index = FormatLongText(LONG(i), "%d");
    const std::u16string digits(index.View());
    double percent = entry.dRate;
    // A rate below 1 is a fraction and is turned into a percentage, so 0.077 prints as "7.70"; a
    // negative one prints as "0.00". A rate of 1 or more is taken as a percentage already.
    if (percent < 1.0) percent = std::max(percent * 100.0, 0.0);
    const CBstrEx vat = Amount(entry.dVat), rate = Amount(percent), amount = Amount(entry.dAmount);
    field(u"INVOICE_VAT_INDEX" + digits, index);
    field(u"INVOICE_VAT" + digits, vat);
    field(u"INVOICE_VAT_RATE" + digits, rate);
    field(u"INVOICE_VAT_AMOUNT" + digits, amount);
    indexBlock += index.View();
    vatBlock += vat.View();
    rateBlock += rate.View();
    amountBlock += amount.View();
    // The unrounded values are added up and rounded only when the sums are printed.
    vatSum += entry.dVat;
    amountSum += entry.dAmount;
    // The line break goes between entries, not behind the last, and into all blocks alike, so that
    // their lines stay level. Three entries leave two breaks in the sum blocks and in the spacer.
    if (i + 1 < entries.size())
      for (std::u16string* block :
           {&vatBlock, &amountBlock, &rateBlock, &indexBlock, &sumBlock, &sumAmountBlock, &spacer})
        *block += u'\n';
  }
  field(u"INVOICE_VAT_SUM", Amount(vatSum));
  field(u"INVOICE_VAT_SUM_AMOUNT", Amount(amountSum));
  // Appended after the loop, so the total lands on the line of the last entry: behind two breaks,
  // on the third line, when there are three entries. With no entries the sum blocks hold just
  // "0.00" and the other blocks are empty.
  sumBlock += Amount(vatSum).View();
  sumAmountBlock += Amount(amountSum).View();
  field(u"INVOICE_VAT_BLOCK", CBstrEx(vatBlock));
  field(u"INVOICE_VAT_AMOUNT_BLOCK", CBstrEx(amountBlock));
  field(u"INVOICE_VAT_RATE_BLOCK", CBstrEx(rateBlock));
  field(u"INVOICE_VAT_INDEX_BLOCK", CBstrEx(indexBlock));
  field(u"INVOICE_VAT_SUM_BLOCK", CBstrEx(sumBlock));
  field(u"INVOICE_VAT_SUM_AMOUNT_BLOCK", CBstrEx(sumAmountBlock));
  field(u"INVOICE_VAT_SPACER_BLOCK", CBstrEx(spacer));
  return 0;
}
