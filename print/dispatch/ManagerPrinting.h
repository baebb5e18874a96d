// The manager's printing: one per manager, made for it by the server module
// (module/ManagerWiring.cpp) on the manager's context and reached by the
// manager only as its PrintingPort. The work of Print, PrintAdjust and
// PrintSetup runs here (print/dispatch/ManagerPrinting.cpp): the dispatcher parses
// the template into jobs, runs each job on a form printer and hands the
// page files to the PDF export (print/dispatch/PdfExport.cpp). The form printers it
// makes belong to it and read the running job's state, and the request, the
// log and the output settings of the manager, through its PrintContext.
//
// The manager frames each print call: while one runs, its busy flag is
// set, and a second print call made meanwhile (the preview and the dialogs
// pump events, so a caller's code may run) is refused, since it would free
// the job list and the form printer under the running loop.
#ifndef CORVANTA_PRINT_MANAGERPRINTING_H
#define CORVANTA_PRINT_MANAGERPRINTING_H

#include <memory>
#include <string_view>
#include <vector>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/ManagerContext.h"
#include "model/PrintingPort.h"
#include "print/invoice/PrintContext.h"

class LLInvoice;
struct EmfGroup;
struct PrintJob;

class ManagerPrinting : public PrintingPort, public PrintContext {
 public:
  explicit ManagerPrinting(ManagerContext& manager);
  // Deletes the cached form printer.
  ~ManagerPrinting() override;

  // ---- The manager's print calls ---------------------------------------------
  // Print: a code of timestamp that selects nothing becomes 0; a request
  // without services prints nothing (abort 635) unless only the designer
  // opens; the receiver is kept for the forms (an incomplete one leaves its
  // abort info and printing goes on).
  HRESULT Print(std::u16string_view printTemplate, YesNoType ePrintSetup, YesNoType eSortServices,
                std::u16string_view senderId, IAddress* pIReceiverAddress, HWND window,
                LONG& timestamp) override;
  // The template from the request type or the project path; the request's
  // payment mode and language are the call's only.
  HRESULT PrintAdjust(RequestType eRequestType, LanguageType eLanguage,
                      std::u16string_view iniPath) override;
  HRESULT PrintSetup(RequestType eRequestType, LanguageType eLanguage,
                     std::u16string_view iniPath) override;

  // ---- The print road ------------------------------------------------------------
  // Finalises the request, runs every job of the template and joins the
  // page files of each PDF target: the finalisation's stopping code, 814
  // for a template that cannot be decoded, else the last non-zero result
  // of a job or of the PDF export, else 0.
  LONG PrintInvoice(const CBstrEx& printTemplate, int printSetup, int sortServices, HWND window,
                    LONG* plTimestamp);
  // One job on its form printer; its page files are appended to emfFiles.
  // 0 or the form printer's error code.
  LONG ExecutePrintJob(PrintJob& job, int printSetup, int sortServices, HWND window,
                       LONG* plTimestamp, std::vector<CBstrEx>& emfFiles);
  // Joins each group's page files into its PDF document and deletes every
  // page file: 0, or the code of the abort info it set.
  LONG WritePdf(std::vector<EmfGroup>& groups);
  // Whether the PDF component's two classes can be made, asked before
  // anything is printed; when not, the log says why (as WritePdf's does)
  // and why is the failed look-up's or creation's result.
  bool PdfComponentReady(HRESULT& why);
  // A job's printer that is not there, stopped or refusing jobs (or a print
  // server that does not answer) refuses the call before anything is
  // printed: the code of the abort info that says so, else 0.
  LONG RefuseUnreadyPrinter(const PrintJob& job);
  // Tells a failure of this call as abort info: the first puts message n
  // with its inserts in place of what was there, each later one of the
  // same call is added to it, so that every failure is named. The code of
  // the abort info.
  LONG TellFailure(LONG n, std::string_view insert1 = {}, std::string_view insert2 = {});
  // The form printer of one job; null lets printing make its own. Tests
  // hand in a form of their own here.
  virtual LLInvoice* CreatePrintForm(HWND window, int resultLine, int layout);

  // ---- Members -------------------------------------------------------------------
  // The manager printed for, the running job's variables, the receiver and
  // the ESR patch flag are the PrintContext's.
  // The form printer that direct jobs share, from a direct job's start to
  // its normal end.
  std::unique_ptr<LLInvoice> m_pPrintForm;
  // The running call's failure is in the abort info (TellFailure).
  bool m_bFailureTold = false;
};

#endif
