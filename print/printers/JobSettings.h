// A print job's settings in the printer layer's terms: the printer, a Qt
// page size and margins in points, and the job values of a printer
// settings record. The printer dialogs work on it, and a print job's ticket
// is made from it.
//
// Lengths go from twips to points and back exactly (1 pt = 20 twips), so a
// setup confirmed again and again keeps its page to the twip.
#ifndef CORVANTA_PRINT_JOBSETTINGS_H
#define CORVANTA_PRINT_JOBSETTINGS_H

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <string>

#include "comrt/printers.hpp"
#include "print/printers/PrinterSettings.h"

struct JobSettings {
  std::string printer;
  LONG paperCode = 9;  // engine paper code; 14 a size of its own
  QSizeF paperSize;    // portrait, in points, exact (a QPageSize keeps whole points only)
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  QMarginsF margins;  // points
  SHORT copies = 1;
  bool collate = false;
  LONG duplex = 1;  // record codes
  SHORT source = 0;
  LONG quality = 0;
  SHORT scale = 100;

  // The paper as Qt names it, and the page layout of the job.
  QPageSize Paper() const;
  QPageLayout Layout() const;
  comrt::PrintTicket Ticket() const;

  static JobSettings FromRecord(const PrinterSettings& record);
  // Writes the job's values into the record; the margins only when asked.
  // False when the printer name does not fit the record (it is then cut, and
  // every other field is written all the same).
  bool ToRecord(PrinterSettings& record, bool withMargins) const;

  // The engine paper code of a paper size in points: its standard code
  // mapped, else 14.
  static LONG PaperCodeFor(const QSizeF& points);
};

#endif
