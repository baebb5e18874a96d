// The report engine's row loops of the invoice form: every row on one
// table, the rows alternating between two tables, or the first table filled
// before the second on each page. A row the page cannot take stays current
// and goes to the next page; the totals and payment-slip variables are
// filled before each page closes, PRINTIT turns "TRUE" before the last row.
#include <string>

#include "comrt/format.hpp"
#include "print/invoice/LLInvoice.h"
#include "print/invoice/ReportEngine.h"

namespace {

constexpr char kFirstTable[] = ":Tabelle1";
constexpr char kSecondTable[] = ":Tabelle2";
constexpr LONG kPrinterInfoSize = 80;
constexpr LONG kPortInfoSize = 20;

}  // namespace

int LLInvoice::PrintRecords(LONG job, LONG lastPage, int copies) {
  if (m_eLayout == 1) {
    m_bSortServices = 1;
    return PrintAlternatingTables(job, lastPage, copies);
  }
  if (m_eLayout == 2) {
    m_bSortServices = 1;
    return PrintFirstTableThenSecond(job, lastPage, copies);
  }
  m_bSortServices = 0;
  return PrintSingleTable(job, lastPage, copies);
}

int LLInvoice::PrintSingleTable(LONG job, LONG lastPage, int) {
  return PrintRows(job, lastPage, 0);
}

int LLInvoice::PrintAlternatingTables(LONG job, LONG lastPage, int) {
  return PrintRows(job, lastPage, 1);
}

int LLInvoice::PrintFirstTableThenSecond(LONG job, LONG lastPage, int) {
  return PrintRows(job, lastPage, 2);
}

int LLInvoice::PrintRows(LONG job, LONG lastPage, int layout) {
  if (!m_pEngine) return ReportEngine::kErrorBadJob;
  ReportEngine& engine = *m_pEngine;
  const bool twoTables = layout == 1 || layout == 2;
  auto enable = [&](const char* table, bool on) {
    engine.PrintEnableObject(job, table, on ? 1 : 0);
  };
  // The next row goes to the first table alone, or to the second alone.
  auto useTable = [&](bool first) {
    enable(first ? kFirstTable : kSecondTable, true);
    enable(first ? kSecondTable : kFirstTable, false);
  };
  auto beyondLastPage = [&] { return engine.PrintGetCurrentPage(job) > lastPage; };

  FillChargeFields(job);
  char printer[kPrinterInfoSize] = {};
  char port[kPortInfoSize] = {};
  engine.PrintGetPrinterInfo(job, printer, kPrinterInfoSize, port, kPortInfoSize);
  printer[kPrinterInfoSize - 1] = port[kPortInfoSize - 1] = '\0';
  const std::string progress = comrt::format("printing on %s %s", printer, port);

  // The rows are counted when the iteration starts, so the box shows 0
  // before the first row of every run.
  bool ready = StartRows() == 0;
  if (m_lTotalRows != 0)
    if (const LONG answer = engine.PrintSetBoxText(job, progress.c_str(), 0)) return answer;

  LONG last = 0;
  int k = 1;
  // LAYOUT 2: rows go to the first table until it is full.
  bool firstTable = true;
  while (ready) {
    if (beyondLastPage() || (last != 0 && last != ReportEngine::kPageFull)) break;
    if (twoTables) {
      ClearHeaderSwitches(job);
      enable(kSecondTable, true);
      enable(kFirstTable, true);
    }
    last = engine.Print(job);
    if (last != 0) return last;
    if (twoTables) {
      enable(kSecondTable, false);
      enable(kFirstTable, false);
    }
    int tried = 0;
    int printed = 0;
    while (ready && last == 0 && !beyondLastPage()) {
      if (twoTables) RestoreHeaderSwitches(job);
      FillFields(job);
      if (m_lTotalRows != 0)
        if (const LONG answer =
                engine.PrintSetBoxText(job, progress.c_str(), k * 100 / m_lTotalRows))
          return answer;
      if (layout == 1) useTable(tried % 2 == 0);
      if (layout == 2) {
        if (firstTable) {
          enable(kFirstTable, true);
          if (engine.PrintGetRemainingItemsPerTable(job, kFirstTable) == 0) firstTable = false;
        }
        useTable(firstTable);
      }
      ++tried;
      last = engine.PrintFields(job);
      if (last == ReportEngine::kPageFull) {
        FillTotalsAndSlipVariables(job);
        if (layout == 2) {
          if (firstTable) {
            // The first table is full: the second takes the row on this page.
            firstTable = false;
            enable(kFirstTable, false);
            enable(kSecondTable, true);
            last = engine.PrintFields(job);
          }
          // The next page starts with the first table again.
          if (last == ReportEngine::kPageFull) firstTable = true;
        }
      }
      if (last == ReportEngine::kPageFull) {
        // A row refused on a page that holds no row yet would be refused on
        // every page: end the print instead of running out the pages.
        if (printed == 0) return last;
        break;
      }
      ++printed;
      DefineVariable(job, u"INVOICE_CHARGE_PRINTED", FormatDoubleText(m_dPrintedSum, "%.2f"));
      ClearShownHeaders();
      ready = NextRow() == 0;
      ++k;
      if (k == m_lTotalRows) DefineVariable(job, u"PRINTIT", u"TRUE");
    }
  }
  if (last == 0) {
    if (twoTables) useTable(true);
    DefineVariable(job, u"PRINTIT", u"TRUE");
    FillTotalsAndSlipVariables(job);
  }
  return int(last);
}
