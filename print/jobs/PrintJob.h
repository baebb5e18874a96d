// One form to print: the layout, its settings file, the PDF target and the
// variables that the print key and the template's arguments give it.
//
// A template gives a chain of one or two jobs, held in order by whoever
// parsed it (the print dispatch); the job index of a job is its place in the
// default chain and picks the element of a PDF or WEBSTAMP argument it takes.
#ifndef CORVANTA_PRINT_PRINTJOB_H
#define CORVANTA_PRINT_PRINTJOB_H

#include <vector>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "print/jobs/PrintVariable.h"

struct PrintJob {
  // Full path of the layout: a layout script (.mvs) or a report project
  // (.lst, .lbl).
  CBstrEx bstrLayoutFile{u""};
  // The job's INI-format settings file (.mvd), in lower case. Open it
  // through PrintPath::Resolve: the lower-cased text is its name for
  // comparisons, not necessarily the spelling on disk.
  CBstrEx bstrSettingsFile{u""};
  // The PDF document to write; empty when none.
  CBstrEx bstrPdfFile{u""};
  // The folder of bstrPdfFile with its trailing separator; the job's page
  // files go there.
  CBstrEx bstrPdfFolder{u""};
  // A PDF target the job cannot write (it exists already for PDF_NOPRINT,
  // it is no absolute path, its folder does not exist or cannot be written
  // into): the message of the string table that says so and its insert,
  // with the errno of the folder that cannot be written into; 0 when there
  // is none. The dispatch refuses the whole call before anything is
  // printed.
  UINT nPdfRefusal = 0;
  CBstrEx bstrPdfRefusal{u""};
  int nPdfRefusalErrno = 0;
  // A PDF target was given and accepted.
  BYTE bPdfWanted = 0;
  // The PDF argument was PDF_NOPRINT: the pages go to the PDF only.
  BYTE bNoPrint = 0;
  // Set by the dispatch once a copy ran with the job's page-file prefix:
  // the job's PDF needs pages from then on.
  BYTE bPageFilesAsked = 0;
  // Set by the dispatch once the job sent pages to paper: a later failure
  // of the call names it as printed.
  BYTE bOnPaper = 0;
  // Set by the dispatch when the print server took a job of it and gave no
  // answer: the form may be on paper.
  BYTE bMaybeOnPaper = 0;
  // Lower case; empty for a report-project template.
  CBstrEx bstrPrintKey{u""};
  // Head first (see PrintVariable.h).
  PrintVariableList variables;
};

using PrintJobChain = std::vector<PrintJob>;

#endif
