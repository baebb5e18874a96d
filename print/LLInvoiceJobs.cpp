// The form printer's job operations: opening the form on its engine, the
// designer, and the print run of one copy.
#include "print/LLInvoice.h"
#include "print/ReportEngine.h"

int LLInvoice::Open(const char* templatePath, const char* iniPath, LONG timestamp) {
  (void)templatePath;
  (void)iniPath;
  (void)timestamp;
  return ReportEngine::kErrorBadJob;
}

int LLInvoice::Design() { return ReportEngine::kErrorBadJob; }

int LLInvoice::doPrint(int bPrintDialog, int bPreview, int copies) {
  (void)bPrintDialog;
  (void)bPreview;
  (void)copies;
  return ReportEngine::kErrorBadJob;
}
