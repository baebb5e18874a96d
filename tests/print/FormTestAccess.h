// The tests' own access to the state of a form printer, to check or to put
// it into states no run reaches (a row iteration stopped halfway). The
// fields are named as the form names them.
#ifndef CORVANTA_TESTS_PRINT_FORMTESTACCESS_H
#define CORVANTA_TESTS_PRINT_FORMTESTACCESS_H

#include <array>
#include <vector>

#include "print/invoice/LLInvoice.h"

struct FormTestAccess {
  using F = LLInvoice;
  struct InvoiceFields {
    PrintContext*& m_pOwner;
    int& m_lTotalRows;
    int& m_bResultLine;
    std::array<int, F::kSectionCount + 1>& m_headerShown;
    int& m_eLayout;
    std::array<int, F::kSectionCount>& m_sectionIndex;
    std::array<int, F::kSectionCount>& m_sectionCount;
    double& m_dPrintedSum;
    ServiceRow& m_row;
    int& m_lSortedCursor;
    std::vector<SortedRowEntry>& m_sortedRows;
  };
  static InvoiceFields Fields(LLInvoice& f) {
    return {f.m_pOwner,       f.m_lTotalRows,   f.m_bResultLine, f.m_headerShown,
            f.m_eLayout,      f.m_sectionIndex, f.m_sectionCount, f.m_dPrintedSum,
            f.m_row,          f.m_lSortedCursor, f.m_sortedRows};
  }
};

inline FormTestAccess::InvoiceFields FormFields(LLInvoice& form) {
  return FormTestAccess::Fields(form);
}

#endif
