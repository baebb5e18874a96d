// The tests' own access to the state of a form printer and of its layout
// script document, to check or to put
// it into states no run reaches (a row iteration stopped halfway). The
// fields are named as the form names them.
#ifndef CORVANTA_TESTS_PRINT_FORMTESTACCESS_H
#define CORVANTA_TESTS_PRINT_FORMTESTACCESS_H

#include <array>
#include <string>
#include <vector>

#include "print/invoice/LLInvoice.h"
#include "print/mirvale/MirvaleBase.h"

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
    return {f.m_pOwner,  f.m_lTotalRows,    f.m_bResultLine,  f.m_headerShown,
            f.m_eLayout, f.m_sectionIndex,  f.m_sectionCount, f.m_dPrintedSum,
            f.m_row,     f.m_lSortedCursor, f.m_sortedRows};
  }
  // A document of the layout script, as the document base keeps it.
  struct DocumentFields {
    CMirvale& m_mirvale;
    BOOL& m_bInModal;
    SHORT& m_nPage;
    SHORT& m_nPageCount;
    SHORT& m_nZoom;
    SHORT& m_nPrintFrom;
    SHORT& m_nPrintTo;
    CMirvale*& m_spMirvale;
    BOOL& m_bControlError;
    SHORT& m_nControlError;
    CBstrEx& m_bstrControlError;
    int& m_nPreviewResult;
    int& m_nPreviewButtons;
    int& m_eLanguage;
    uint8_t& m_bNot43Screen;
    CBstrEx& m_bstrJobName;
    CBstrEx& m_bstrScriptPath;
    CBstrEx& m_bstrIniPath;
    LONG& m_lDocumentOption;
    int (&m_sizeMin)[2];
    WebStamp& m_webStamp;
    std::vector<CBstrEx>& m_emfFiles;
    CBstrEx& m_bstrEmfPrefix;
    int& m_nPaperJobs;
    int& m_nUnansweredJobs;
    std::string& m_strKeptDefaultPrinter;
    HRESULT& m_hrControlCreate;
  };
  static DocumentFields Fields(MirvaleBase& d) {
    return {d.m_mirvale,
            d.m_bInModal,
            d.m_nPage,
            d.m_nPageCount,
            d.m_nZoom,
            d.m_nPrintFrom,
            d.m_nPrintTo,
            d.m_spMirvale,
            d.m_bControlError,
            d.m_nControlError,
            d.m_bstrControlError,
            d.m_nPreviewResult,
            d.m_nPreviewButtons,
            d.m_eLanguage,
            d.m_bNot43Screen,
            d.m_bstrJobName,
            d.m_bstrScriptPath,
            d.m_bstrIniPath,
            d.m_lDocumentOption,
            d.m_sizeMin,
            d.m_webStamp,
            d.m_emfFiles,
            d.m_bstrEmfPrefix,
            d.m_nPaperJobs,
            d.m_nUnansweredJobs,
            d.m_strKeptDefaultPrinter,
            d.m_hrControlCreate};
  }
};

inline FormTestAccess::InvoiceFields FormFields(LLInvoice& form) {
  return FormTestAccess::Fields(form);
}

// The fields of a document, also of one a test holds as const.
inline FormTestAccess::DocumentFields DocFields(const MirvaleBase& document) {
  return FormTestAccess::Fields(const_cast<MirvaleBase&>(document));
}

#endif
