// The layout-script document of one invoice form: the variable map whose
// entries replace the {NAME} placeholders of the layout script, and the
// page layout of the document on the engine control.
//
// The map is an ordered list of (name, value) pairs with unique names,
// compared exactly; setting a name again removes its pair and appends the
// new one, so the map's order is the order of the last settings.
//
// The page layout: the page header (pass 1) and the continuation header
// (pass 4) are composed once and kept in the control as the sections
// "PageHeader" and "PageContinue". Page 1 opens with the objects of pass 2,
// every later page with a new page and the continuation header; each page
// then gets the page header, its page numbers and as many rows of the
// service table as fit, the row that does not fit opening the next page.
// The page on which the table ends closes with pass 5 (the totals) when the
// table ends at or above the object LIMIT_AMOUNT_TOP; any other page closes
// with pass 3 (the carry line), and a table that ends below the limit line
// gets one more page for pass 5.
//
// The class knows nothing of invoices: its data come through six hooks.
// With the default hooks the map stays empty and the table has no rows.
#ifndef CORVANTA_PRINT_CINVOICEPRINTDLG_H
#define CORVANTA_PRINT_CINVOICEPRINTDLG_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/text_index.hpp"
#include "comrt/types.h"
#include "print/jobs/PrintVariable.h"
#include "print/mirvale/MirvaleBase.h"

class CInvoicePrintDlg : public MirvaleBase {
 public:
  CInvoicePrintDlg(HWND hParent, BOOL bShowProgress);
  ~CInvoicePrintDlg() override;

  // Resets the document base (its error state among it) and stores the
  // parent window and the show-progress switch there; the map stays as it
  // is.
  void Init(HWND hParent, BOOL bShowProgress);

  // 1, or 0 when the map cannot grow (the pair being replaced is then gone).
  // A value the caller holds as a string is kept as that string (shared,
  // not copied).
  virtual int SetVariable(std::u16string_view name, std::u16string_view value);
  virtual int SetVariable(std::u16string_view name, const CBstrEx& value);
  int SetVariable(std::u16string_view name, const char16_t* value) {
    return SetVariable(name, std::u16string_view(value));
  }
  // The value of a name; none when the map has none.
  std::optional<std::u16string> FindVariable(std::u16string_view name) const;
  // The pairs in the map's order.
  const PrintVariableList& Variables() const;
  // In the own map, whose names are unique, from the end: a table row's
  // names, set last, gather there.
  const PrintVariable* FindPlaceholder(const PrintVariableList& variables,
                                       std::u16string_view name) const override;
  void ClearVariables();

  // Lays out the whole document on the control; 1 on success, 0 when a
  // hook refused (nothing is output when the first two refuse).
  BOOL OnPrepareDocument(CMirvale* control, LONG option) override;
  // The next table row through the hooks: OnTableStart on the first fetch
  // of a page, OnRowPrinted before every fetch, then FetchRow. 0 when no
  // row is left.
  BOOL OnTableRow(BOOL firstFetchOnPage, LONG rowNumber, void* variables) override;

  // ---- Hooks; nonzero lets the caller go on -------------------------------------------
  // The job's own object changes, before anything is filled (default 1).
  virtual int ApplyDocumentOptions(CMirvale* control);
  // Every variable of the document (default 1).
  virtual int PrepareVariables();
  // Before every fetch: the running sum of the rows drawn so far (default 1).
  virtual int OnRowPrinted();
  // Before each page's closing pass (default 1).
  virtual int FillPageVariables();
  // The first fetch of a page (default 0: the table has no rows).
  virtual int OnTableStart();
  // The fields of row rowNumber (0: the first) into the map; 0 when no row
  // is left (default 0).
  virtual int FetchRow(LONG rowNumber);

 private:
  // Both SetVariable: the value's text, and the string that holds it when
  // the caller has one.
  int StoreVariable(std::u16string_view name, std::u16string_view value, const CBstrEx* shared);

  // The pairs in the order their names were first set; a name set again
  // keeps its place and takes a new stamp, and the stamps give the map's
  // order. A row's names are set again for every row: this costs no
  // shifting of the pairs after them.
  PrintVariableList m_variables;
  std::vector<uint64_t> m_stamps;
  uint64_t m_nNextStamp = 0;
  std::size_t m_nLastSet = 0;  // the pair set last, a guess to check
  // Each name's place, by the names' own texts.
  comrt::TextIndex m_index;
  auto NameAt() const {
    return [this](std::size_t i) { return m_variables[i].bstrName.View(); };
  }
  // The pairs in stamp order, made when asked for.
  mutable PrintVariableList m_ordered;
  mutable bool m_bOrderedValid = true;
};

#endif
