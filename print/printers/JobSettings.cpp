/*
 * Carries a print job between the settings record, which holds twips, and Qt's page types in
 * points. FromRecord fills a job and ToRecord puts it back. Paper and Layout give the Qt view,
 * while Ticket and ToRecord take the lengths straight from paperSize, since a QPageSize would
 * round them to whole points.
 */
#include "print/printers/JobSettings.h"

#include <QSizeF>
#include <cmath>
#include <cstring>

namespace {

double Points(LONG twips) { return twips / 20.0; }
// Rounding absorbs floating-point error: 11906 twips become 595.3 points and must return as 11906,
// not 11905.
LONG Twips(double points) { return LONG(std::lround(points * 20.0)); }
// Codes other than 2 and 3 become 1, both on reading and on writing a record.
LONG KnownDuplex(LONG duplex) { return duplex == 2 || duplex == 3 ? duplex : 1; }

}  // namespace

LONG JobSettings::PaperCodeFor(const QSizeF& points) {
  const QPageSize::PageSizeId id = QPageSize::id(points, QPageSize::Point, QPageSize::FuzzyMatch);
  if (id == QPageSize::Custom) return kCustomPaper;
  const LONG code = MapPaperSize(QPageSize::windowsId(id), FALSE);
  // A paper Qt recognises may still have no engine code; the 0 then becomes the custom code.
  return code == 0 ? kCustomPaper : code;
}

QPageSize JobSettings::Paper() const {
  const QPageSize::PageSizeId id = QPageSize::id(int(MapPaperSize(paperCode, TRUE)));
  // The code decides only while its standard size agrees with paperSize; otherwise the size wins
  // and is matched loosely to a standard paper.
  if (id != QPageSize::Custom &&
      QPageSize(id).isEquivalentTo(QPageSize(paperSize, QPageSize::Point)))
    return QPageSize(id);
  return QPageSize(paperSize, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
}

QPageLayout JobSettings::Layout() const {
  return QPageLayout(Paper(), orientation, margins, QPageLayout::Point);
}

comrt::PrintTicket JobSettings::Ticket() const {
  comrt::PrintTicket t;
  t.copies = copies;
  t.collate = collate;
  t.duplex = duplex;
  t.paperWidth = Twips(paperSize.width());
  t.paperHeight = Twips(paperSize.height());
  t.landscape = orientation == QPageLayout::Landscape;
  t.source = source;
  t.quality = quality;
  t.scale = scale;
  return t;
}

JobSettings JobSettings::FromRecord(const PrinterSettings& r) {
  JobSettings j;
  // The length is bounded because a name filling the whole array has no closing zero.
  j.printer.assign(r.DeviceName, ::strnlen(r.DeviceName, sizeof r.DeviceName));
  j.paperCode = r.PageSize;
  j.paperSize = QSizeF(Points(r.PageWidth), Points(r.PageHeight));
  j.orientation = r.Orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait;
  j.margins = QMarginsF(Points(r.MarginLeft), Points(r.MarginTop), Points(r.MarginRight),
                        Points(r.MarginBottom));
  j.copies = r.Copies;
  j.collate = r.Collate == 1;
  j.duplex = KnownDuplex(r.Duplex);
  j.source = SHORT(r.DefaultSource);
  j.quality = r.PrintQuality;
  j.scale = r.PrintScale;
  return j;
}

bool JobSettings::ToRecord(PrinterSettings& r, bool withMargins) const {
  // One byte is kept back for the closing zero, even when the name is cut.
  const std::size_t max = sizeof r.DeviceName - 1;
  const bool fits = printer.size() <= max;
  const std::size_t length = fits ? printer.size() : max;
  std::memcpy(r.DeviceName, printer.data(), length);
  r.DeviceName[length] = '\0';
  r.Copies = copies;
  r.Collate = collate ? 1 : 2;
  r.DefaultSource = source;
  r.Duplex = KnownDuplex(duplex);
  r.PrintQuality = quality;
  r.PrintScale = scale;
  r.Orientation = orientation == QPageLayout::Landscape ? 1 : 0;
  r.PageSize = paperCode;
  r.PageWidth = Twips(paperSize.width());
  r.PageHeight = Twips(paperSize.height());
  // Without this the record keeps the margins it already had.
  if (withMargins) {
    r.MarginLeft = Twips(margins.left());
    r.MarginTop = Twips(margins.top());
    r.MarginRight = Twips(margins.right());
    r.MarginBottom = Twips(margins.bottom());
  }
  return fits;
}
