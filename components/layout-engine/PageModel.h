// The page model: pages as display lists in twips, the text metrics they
// are laid out with, their rendering onto any paint device, page files and
// PDF documents.
//
// Metrics are device independent: a font is sized in twips (a point is 20
// twips) with hinting off, so a text measures the same on screen, paper and
// PDF, and page breaks do not move between them.
#ifndef LAYOUTENGINE_PAGEMODEL_H
#define LAYOUTENGINE_PAGEMODEL_H

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QIODevice;

#include "DrawState.h"

class QPainter;

namespace layout {

inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kMaxPages = 32767;

// The smallest size, in twips, a text is shrunk to so that it fits its box.
inline constexpr int32_t kMinFittedSize = 120;

// The font of a drawing state, sized in twips: its own size, or `size`.
QFont FontFor(const DrawState& state, int32_t size = 0);
// A font as the engine lays text out in it: no hinting, no kerning.
QFont MakeFont(const QString& family, int pixel_size, bool bold, bool italic, bool underline,
               bool strikeout);
QColor ColorFor(int32_t colorref);

// One primitive of a page. Text items are single lines: `box` is the
// line's slot (left, top, available width, line height) and `baseline`
// the distance of the baseline from the slot's top.
struct Primitive {
  enum Type : uint8_t { kText, kLine, kRect, kPicture };
  Type type = kText;
  QRect box;
  QString text;
  QFont font;
  int32_t baseline = 0;
  int32_t align = 0;
  int16_t angle = 0;
  double width_factor = 1.0;  // preview only
  double advance = -1;        // the text's width in its font, when known
  QColor color;
  QColor fill;  // invalid: no fill
  int32_t pen_width = 0;
  int32_t pen_style = 0;
  QImage image;
};

struct Page {
  int32_t width = 0;  // twips
  int32_t height = 0;
  std::vector<Primitive> items;
};

// Text layout in twips with the metrics above.
class TextMetrics {
 public:
  // The metrics of the state's font at its own size, or at `size` twips.
  explicit TextMetrics(const DrawState& state, int32_t size = 0);
  int32_t LineHeight() const { return line_height_; }
  int32_t Ascent() const { return ascent_; }
  // A single line's advance; kept per font and text with its glyphs, as a
  // cell is measured before it is drawn.
  double Width(const QString& line) const;
  // The lines of a text: split at line breaks, and with `wrap` broken at
  // blanks (or inside a word longer than the width) to fit the width.
  QStringList Lines(const QString& text, bool wrap, double width) const;
  const QFont& Font() const { return font_; }

 private:
  QFont font_;
  int32_t line_height_ = 0;
  int32_t ascent_ = 0;
};

// Adds the lines of a text to a page, in the box from (left, top) with the
// given width (<= 0: no box, lines start at left); returns the height used.
// Unwrapped lines wider than the box are set smaller, down to two thirds
// of their size (not below 6 points), and wrapped at that size when they
// still do not fit. Wrapped lines taller than `max_height` (when above 0)
// are set smaller in the same way until they fit it. Text in the OCR face
// keeps its size and lines.
int32_t LayoutText(const DrawState& state, const QString& text, int32_t left, int32_t top,
                   int32_t width, bool wrap, std::vector<Primitive>* out, int32_t max_height = 0);

// Where a text item's baseline starts: its box's left edge, moved by its
// alignment in the box (with the text narrowed by the width factor).
QPointF TextOrigin(const Primitive& item, double width_factor = 1.0);

// Paints a page with one twip as the painter's unit. The width factor is
// honoured only for the preview.
void PaintPage(QPainter& painter, const Page& page, bool preview);

// A PDF of pages in their own sizes; text stays text.
bool WritePdf(const std::string& utf8_path, const std::vector<const Page*>& pages,
              const QString& title);
// The same PDF onto an open device.
bool WritePdf(QIODevice& device, const std::vector<const Page*>& pages, const QString& title);
// The same for count pages handed over one at a time: each is drawn before
// the next is asked for, so the pages need not all exist at once. A null
// page fails the PDF (the form with a path then writes no file).
bool WritePdfPages(const std::string& utf8_path, std::size_t count, const QString& title,
                   const std::function<const Page*(std::size_t)>& pageAt);
bool WritePdfPages(QIODevice& device, std::size_t count, const QString& title,
                   const std::function<const Page*(std::size_t)>& pageAt);
}  // namespace layout

#endif
