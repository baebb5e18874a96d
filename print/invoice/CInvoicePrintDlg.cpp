#include "print/invoice/CInvoicePrintDlg.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <vector>

#include "comrt/widgets.hpp"

namespace {

// The passes of an invoice form's layout script.
constexpr SHORT kPassPageHeader = 1;
constexpr SHORT kPassFirstPage = 2;
constexpr SHORT kPassIntermediate = 3;
constexpr SHORT kPassContinue = 4;
constexpr SHORT kPassLastPage = 5;

// The room between the first page's texts and a table pushed below them.
constexpr LONG kTableGap = 120;

}  // namespace

CInvoicePrintDlg::CInvoicePrintDlg(HWND hParent, BOOL bShowProgress)
    : MirvaleBase(comrt::WidgetFromHandle(hParent)) {
  Init(hParent, bShowProgress);
}

CInvoicePrintDlg::~CInvoicePrintDlg() { ClearVariables(); }

void CInvoicePrintDlg::Init(HWND hParent, BOOL bShowProgress) {
  Reset();
  m_hParent = comrt::WidgetFromHandle(hParent);
  m_bShowProgress = bShowProgress;
}

int CInvoicePrintDlg::SetVariable(std::u16string_view name, std::u16string_view value) {
  return StoreVariable(name, value, nullptr);
}

int CInvoicePrintDlg::SetVariable(std::u16string_view name, const CBstrEx& value) {
  // A null string is kept as the empty text a view would give.
  return value.IsNull() ? StoreVariable(name, std::u16string_view(), nullptr)
                        : StoreVariable(name, value.View(), &value);
}

int CInvoicePrintDlg::StoreVariable(std::u16string_view name, std::u16string_view value,
                                    const CBstrEx* shared) {
  const auto text = [&] { return shared ? *shared : CBstrEx(value); };
  m_bOrderedValid = false;
  // A row sets its fields in the order they were first set: the pair after
  // the one set last is tried before the index.
  constexpr std::size_t kNone = comrt::TextIndex::npos;
  std::size_t at = m_nLastSet + 1;
  if (at >= m_variables.size() || !comrt::same16(m_variables[at].bstrName.View(), name)) {
    at = m_index.find(name, NameAt());
  }
  try {
    if (at != kNone) {
      // A row's values repeat (a tariff, a quantity): the text kept serves.
      CBstrEx& kept = m_variables[at].bstrValue;
      if (kept.IsNull() || !comrt::same16(kept.View(), value)) kept = text();
      m_stamps[at] = m_nNextStamp++;
      m_nLastSet = at;
      return 1;
    }
    // Room for the new pair in both lists first, so that neither add below
    // can fail half way; the room grows by half again (a reserve of one
    // more each time would move every pair at every add).
    if (m_variables.size() == m_variables.capacity() || m_stamps.size() == m_stamps.capacity()) {
      const std::size_t room =
          std::max<std::size_t>(64, m_variables.size() + m_variables.size() / 2);
      m_variables.reserve(room);
      m_stamps.reserve(room);
    }
    PrintVariable& added = m_variables.emplace_back(PrintVariable{CBstrEx(name), text()});
    m_stamps.push_back(m_nNextStamp++);
    try {
      m_index.put(added.bstrName.View(), m_variables.size() - 1, NameAt());
      m_nLastSet = m_variables.size() - 1;
    } catch (const std::bad_alloc&) {
      m_variables.pop_back();
      m_stamps.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    // The pair being replaced goes, as the new one cannot take its place.
    if (at != kNone) {
      m_variables.erase(m_variables.begin() + std::ptrdiff_t(at));
      m_stamps.erase(m_stamps.begin() + std::ptrdiff_t(at));
      m_index.clear();
      for (std::size_t i = 0; i < m_variables.size(); ++i)
        m_index.put(m_variables[i].bstrName.View(), i, NameAt());
    }
    return 0;
  }
  return 1;
}

void CInvoicePrintDlg::ClearVariables() {
  m_index.clear();
  m_variables.clear();
  m_stamps.clear();
  m_ordered.clear();
  m_bOrderedValid = true;
}

const PrintVariableList& CInvoicePrintDlg::Variables() const {
  if (!m_bOrderedValid) {
    std::vector<std::size_t> order(m_variables.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](std::size_t a, std::size_t b) { return m_stamps[a] < m_stamps[b]; });
    m_ordered.clear();
    m_ordered.reserve(order.size());
    for (const std::size_t i : order) m_ordered.push_back(m_variables[i]);
    m_bOrderedValid = true;
  }
  return m_ordered;
}

const PrintVariable* CInvoicePrintDlg::FindPlaceholder(const PrintVariableList& variables,
                                                       std::u16string_view name) const {
  if (&variables != &m_variables) return MirvaleBase::FindPlaceholder(variables, name);
  const std::size_t at = m_index.find(name, NameAt());
  return at != comrt::TextIndex::npos ? &m_variables[at] : nullptr;
}

std::optional<std::u16string> CInvoicePrintDlg::FindVariable(std::u16string_view name) const {
  const std::size_t at = m_index.find(name, NameAt());
  if (at == comrt::TextIndex::npos) return std::nullopt;
  return std::u16string(m_variables[at].bstrValue.View());
}

// ---- Hooks ---------------------------------------------------------------------------

int CInvoicePrintDlg::ApplyDocumentOptions(CMirvale*) { return 1; }
int CInvoicePrintDlg::PrepareVariables() { return 1; }
int CInvoicePrintDlg::OnRowPrinted() { return 1; }
int CInvoicePrintDlg::FillPageVariables() { return 1; }
int CInvoicePrintDlg::OnTableStart() { return 0; }
int CInvoicePrintDlg::FetchRow(LONG) { return 0; }

BOOL CInvoicePrintDlg::OnTableRow(BOOL firstFetchOnPage, LONG rowNumber, void*) {
  if (firstFetchOnPage && !OnTableStart()) return 0;
  if (!OnRowPrinted()) return 0;
  return FetchRow(rowNumber) ? 1 : 0;
}

// ---- The page layout -------------------------------------------------------------

BOOL CInvoicePrintDlg::OnPrepareDocument(CMirvale* control, LONG) {
  ClearVariables();
  if (!ApplyDocumentOptions(control)) return 0;
  if (!PrepareVariables()) return 0;

  // The page header: its placeholders, its page-number objects (taken out
  // of the layout, printed per page), the service table and its area, and
  // the limit line above which the closing block must start.
  const CBstrEx tableName(u"TABLE_SERVICE");
  control->SetObjectEditMode(kPassPageHeader);
  std::vector<CBstrEx> pageNames;
  ReplaceVariables(control, pageNames, m_variables);
  std::vector<ObjectInfo> pageObjects;
  GetObjectInfoArray(control, pageNames, pageObjects);
  TableInfo table;
  GetTableInfo(control, tableName, table);
  LONG tableTop = 0, tableBottom = 0;
  GetTableBounds(control, tableName, tableTop, tableBottom);
  LONG limit = INT_MAX, limitBottom = 0;
  GetTableBounds(control, CBstrEx(u"LIMIT_AMOUNT"), limit, limitBottom);

  control->RefreshObjects();
  control->BeginOutput();
  control->SetObjectEditMode(kPassPageHeader);
  control->OutputObjects();
  control->EndOutput();
  control->StoreSection(1, "PageHeader");

  control->SetObjectEditMode(kPassContinue);
  std::vector<CBstrEx> unused;
  ReplaceVariables(control, unused, m_variables);
  control->RefreshObjects();
  control->BeginOutput();
  control->SetObjectEditMode(kPassContinue);
  control->OutputObjects();
  control->EndOutput();
  control->StoreSection(1, "PageContinue");

  // The pages. A first page's row that its area cannot hold moves to the
  // next page when that page's area is higher; a row that the area of the
  // later pages cannot hold even when empty is drawn clipped by DrawTable,
  // so every later page takes at least one row and the loop ends.
  control->BeginOutput();
  LONG page = 0, rowNumber = 0;
  BOOL rowPending = 0;
  bool tableDone = tableBottom <= tableTop;
  for (;;) {
    ++page;
    LONG pageTop = tableTop, pageBottom = tableBottom;
    if (page == 1) {
      control->SetObjectEditMode(kPassFirstPage);
      ReplaceVariables(control, unused, m_variables);
      GetTableBounds(control, tableName, pageTop, pageBottom);
      // The first page's texts above the table (the diagnoses, the EAN
      // list) may need more lines than the form gives them: the table
      // then starts below them.
      if (const LONG above = WrappedTextBottom(control, pageTop); above > 0)
        pageTop = std::max(pageTop, above + kTableGap);
      control->RefreshObjects();
      FlushWebStamp(control);
      control->OutputObjects();
    } else {
      control->NewPage();
      control->PlaceSection("PageContinue");
    }
    control->PlaceSection("PageHeader");
    SetPageObjectInfoArray(control, pageObjects, page);

    bool lastPage = true;
    if (!tableDone) {
      SetTableBounds(pageTop, pageBottom, table);
      const LONG laterArea = tableBottom - tableTop;
      const BOOL ended = DrawTable(control, table, rowNumber, &m_variables, rowPending, laterArea);
      tableDone = ended != 0;
      rowPending = ended ? 0 : 1;
      lastPage = ended && control->GetTableValue102() <= limit;
    }

    if (!FillPageVariables()) {
      control->EndOutput();
      control->EndDocument();
      return 0;
    }
    if (lastPage) {
      control->SetObjectEditMode(kPassLastPage);
      ReplaceVariables(control, unused, m_variables);
      control->OutputObjects();
      break;
    }
    // The pass-3 objects keep their placeholders for the next page, whose
    // values differ (the running sum).
    control->SetObjectEditMode(kPassIntermediate);
    SaveCurrentObjectPage(control);
    ReplaceVariables(control, unused, m_variables);
    control->OutputObjects();
    RestoreCurrentObjectPage(control);
  }
  control->EndOutput();
  control->ResetDocument();
  return 1;
}
