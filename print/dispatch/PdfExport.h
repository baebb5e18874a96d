// The PDF export's side of the print road: the page files the dispatcher
// (print/dispatch/ManagerPrinting.cpp) gathers for each PDF target, the PDF
// document's information texts and the removal of page files. The export
// itself is ManagerPrinting::WritePdf (print/dispatch/PdfExport.cpp).
#ifndef CORVANTA_PRINT_PDFEXPORT_H
#define CORVANTA_PRINT_PDFEXPORT_H

#include <string>
#include <string_view>
#include <vector>

#include "common/CBstrEx.h"
#include "comrt/types.h"

class InvoiceBase;

// The page files gathered for one PDF target during one print call, in
// print order; the target as the job names it, possibly empty (the group of
// the jobs without a PDF, which never receives page files).
struct EmfGroup {
  CBstrEx bstrPdfFile{u""};
  std::vector<CBstrEx> emfFiles;
  // A job of the group printed onto page files: a group without pages then
  // has no PDF, and that is a failure.
  bool bPagesAsked = false;
  // The pages of a job of the group went to paper too: a PDF that then
  // fails must say that the invoice was printed.
  bool bPaperPrinted = false;
};

// The texts of the PDF document's information, in the order of the
// component's information properties.
namespace pdf_info {
inline constexpr std::u16string_view kAuthor = u"Corvanta 4.00";
inline constexpr std::u16string_view kCreator = u"Corvanta 4.00.012, MDInvoiceRequest 4.00 print";
inline constexpr std::u16string_view kTitle = u"PDF of a MDInvoiceRequest";
inline constexpr std::u16string_view kSubject = kTitle;
inline constexpr std::u16string_view kKeywords = u"MDInvoiceRequest";
}  // namespace pdf_info

// Why a PDF target cannot be written, in the log's language: the cause of
// the errno when error is given, else of the HRESULT of the PDF component
// or of comrt::HresultOfFileError (print/printers/SystemCause.h).
std::string PdfWriteCause(const InvoiceBase& log, HRESULT hr, int error = 0);

// Deletes the page files (their names only, never a link's target) and
// empties the list; it takes no memory, so it never fails.
void RemovePageFiles(std::vector<CBstrEx>& files) noexcept;

#endif
