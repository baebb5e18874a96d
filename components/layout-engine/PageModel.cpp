#include "PageModel.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

#include "ShapeCache.h"

namespace layout {
namespace {

QString Face(const DrawState& s) {
  if (!s.font_face.empty()) return QString::fromStdU16String(s.font_face);
  return s.font == 15 ? QStringLiteral("OCR B") : QStringLiteral("DejaVu Sans");
}

Qt::PenStyle PenStyleFor(int32_t style) {
  switch (style) {
    case 1:
      return Qt::DashLine;
    case 2:
      return Qt::DotLine;
    case 3:
      return Qt::DashDotLine;
    case 4:
      return Qt::DashDotDotLine;
    case 5:
      return Qt::NoPen;
    default:
      return Qt::SolidLine;
  }
}

void DrawTextAt(QPainter& painter, const QPointF& origin, const Primitive& p) {
  const ShapeCache::Found shaped = Shaped(p.font, p.text);
  const ShapedText& text = shaped.text;
  const ShapedText::Reader read = text.Read();
  QVarLengthArray<QPointF, 128> points;
  QVarLengthArray<quint32, 128> glyphs;
  uint32_t glyph = 0;
  std::size_t at = 0;
  for (uint32_t r = 0; r < text.runs; ++r) {
    const ShapedText::Run& run = read.runs[r];
    points.resize(run.glyphs);
    glyphs.resize(run.glyphs);
    for (uint32_t i = 0; i < run.glyphs; ++i) glyphs[i] = read.Glyph(glyph + i);
    if (run.flags & ShapedText::kOneY) {
      const double y = run.glyphs > 0 ? read.Position(at + run.glyphs) : 0.0;
      for (uint32_t i = 0; i < run.glyphs; ++i) points[i] = QPointF(read.Position(at + i), y);
      at += run.glyphs + (run.glyphs > 0 ? 1 : 0);
    } else {
      for (uint32_t i = 0; i < run.glyphs; ++i)
        points[i] = QPointF(read.Position(at + 2 * i), read.Position(at + 2 * i + 1));
      at += 2 * run.glyphs;
    }
    QGlyphRun& glyphRun = shaped.run;
    glyphRun.setRawFont(shaped.fonts[run.font]);
    glyphRun.setFlags(QGlyphRun::GlyphRunFlags::fromInt(int(run.flags & ~ShapedText::kOneY)));
    glyphRun.setRawData(glyphs.constData(), points.constData(), int(run.glyphs));
    painter.drawGlyphRun(origin, glyphRun);
    glyph += run.glyphs;
  }
}

void PaintText(QPainter& painter, const Primitive& p, bool preview) {
  double factor = 1.0;
  if (preview && std::abs(p.width_factor - 1.0) > 1e-6) factor = p.width_factor;
  // The glyph runs carry their font; the pen (PaintPage's) gives the
  // colour.
  const QPointF origin = TextOrigin(p, factor);
  if (p.angle == 0 && factor == 1.0) {
    DrawTextAt(painter, origin, p);
    return;
  }
  painter.save();
  painter.translate(origin);
  if (p.angle != 0) painter.rotate(-p.angle / 10.0);
  if (factor != 1.0) painter.scale(factor, 1.0);
  DrawTextAt(painter, QPointF(0, 0), p);
  painter.restore();
}

void PaintShape(QPainter& painter, const Primitive& p) {
  QPen pen(p.color);
  pen.setWidth(std::max<int32_t>(p.pen_width, 1));
  pen.setStyle(p.pen_width <= 0 ? Qt::NoPen : PenStyleFor(p.pen_style));
  painter.setPen(pen);
  if (p.type == Primitive::kLine) {
    painter.drawLine(p.box.topLeft(),
                     QPoint(p.box.left() + p.box.width(), p.box.top() + p.box.height()));
    return;
  }
  painter.setBrush(p.fill.isValid() ? QBrush(p.fill) : QBrush(Qt::NoBrush));
  painter.drawRect(p.box);
  painter.setBrush(Qt::NoBrush);
}

// The metrics of a state's font at a size in twips, kept per font: a font
// built anew for each text is looked up in the font database again, and
// loses its widths. The font asked for last is tried first: a table's cells
// come in runs of one font. The generation changes whenever the fonts kept
// are dropped, so what was kept with their metrics can tell.
struct MetricsCache {
  using Key = std::tuple<QString, int32_t, bool, bool, bool, bool, int32_t>;
  std::map<Key, std::unique_ptr<TextMetrics>> fonts;
  uint64_t generation = 0;
  // The last font asked for, by the state's own fields.
  const TextMetrics* last = nullptr;
  std::u16string last_face;
  int32_t last_font = 0, last_size = 0, last_spacing = 0;
  bool last_bold = false, last_italic = false, last_underline = false, last_strikeout = false;
};

MetricsCache& Metrics() {
  thread_local MetricsCache cache;
  return cache;
}

const TextMetrics& MetricsFor(const DrawState& s, int32_t size) {
  constexpr std::size_t kMaxFonts = 64;
  MetricsCache& c = Metrics();
  if (c.last && c.last_size == size && c.last_font == s.font && c.last_bold == s.bold &&
      c.last_italic == s.italic && c.last_underline == s.underline &&
      c.last_strikeout == s.strikeout && c.last_spacing == s.line_spacing &&
      c.last_face == s.font_face) {
    return *c.last;
  }
  MetricsCache::Key key{Face(s), size, s.bold, s.italic, s.underline, s.strikeout, s.line_spacing};
  auto m = c.fonts.find(key);
  if (m == c.fonts.end()) {
    if (c.fonts.size() >= kMaxFonts) {
      c.fonts.clear();
      ++c.generation;
    }
    m = c.fonts.emplace(std::move(key), std::make_unique<TextMetrics>(s, size)).first;
  }
  c.last = m->second.get();
  c.last_face = s.font_face;
  c.last_font = s.font;
  c.last_size = size;
  c.last_spacing = s.line_spacing;
  c.last_bold = s.bold;
  c.last_italic = s.italic;
  c.last_underline = s.underline;
  c.last_strikeout = s.strikeout;
  return *c.last;
}

// Text in the OCR face made of the coding line's characters (digits,
// blanks, '<', '>' and '+': the coding line, the reference, the amount) is
// read by a machine at its pitch: it keeps its size and its lines. Other
// text in that face (an account, an IBAN) is read by people and fits its
// box as any text does.
bool MachineRead(const DrawState& s, const QString& text) {
  if (Face(s) != QLatin1String("OCR B")) return false;
  return std::all_of(text.begin(), text.end(), [](QChar c) {
    return (c >= u'0' && c <= u'9') || c == u' ' || c == u'<' || c == u'>' || c == u'+' ||
           c == u'\r' || c == u'\n';
  });
}

double Widest(const TextMetrics& metrics, const QStringList& lines) {
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.Width(line));
  return widest;
}

// The metrics a text of unwrapped lines is set in within a box: its own
// size when it fits, else the size at which it fits, but no smaller than
// two thirds of its size and 6 points (the smaller of the two when the
// text's own size is below that). `fits` tells whether the lines fit then.
const TextMetrics& FittedMetrics(const DrawState& s, const QStringList& lines, int32_t room,
                                 bool& fits) {
  const int32_t size = std::max(1, int32_t(s.font_size) * 20);
  const TextMetrics* metrics = &MetricsFor(s, size);
  double widest = Widest(*metrics, lines);
  fits = widest <= room;
  if (fits) return *metrics;
  const int32_t floor = std::min(size, std::max<int32_t>(kMinFittedSize, size * 2 / 3));
  // Without hinting a text's width follows its size closely; a step or
  // two more takes up what rounding leaves.
  int32_t fitted = std::max(floor, int32_t(std::floor(size * room / widest)));
  for (;;) {
    metrics = &MetricsFor(s, fitted);
    widest = Widest(*metrics, lines);
    if (widest <= room || fitted <= floor) break;
    fitted = std::max(floor, fitted - std::max(1, fitted / 50));
  }
  fits = widest <= room;
  return *metrics;
}

QPageSize PageSizeOf(int32_t width, int32_t height) {
  return QPageSize(QSizeF(width / 20.0, height / 20.0), QPageSize::Point, QString(),
                   QPageSize::ExactMatch);
}

}  // namespace

QFont MakeFont(const QString& family, int pixel_size, bool bold, bool italic, bool underline,
               bool strikeout) {
  QFont font(family);
  font.setPixelSize(std::max(1, pixel_size));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeout);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  // Latin text is set glyph by glyph, without ligatures: "fi" stays two
  // letters, so a PDF's text is found by its words.
  font.setStyleStrategy(QFont::PreferNoShaping);
  return font;
}

QFont FontFor(const DrawState& s, int32_t size) {
  return MakeFont(Face(s), size > 0 ? size : int(s.font_size) * 20, s.bold, s.italic, s.underline,
                  s.strikeout);
}

QColor ColorFor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TextMetrics::TextMetrics(const DrawState& state, int32_t size) : font_(FontFor(state, size)) {
  const QFontMetricsF metrics(font_);
  ascent_ = int32_t(std::lround(metrics.ascent()));
  line_height_ = std::max<int32_t>(1, int32_t(std::lround(metrics.height())) + state.line_spacing);
}

double TextMetrics::Width(const QString& line) const { return Shaped(font_, line).text.advance; }

QStringList TextMetrics::Lines(const QString& text, bool wrap, double width) const {
  QStringList paragraphs;
  if (!text.contains(u'\n') && !text.contains(u'\r')) {
    paragraphs << text;
  } else {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    paragraphs = normal.split(u'\n');
  }
  if (!wrap || width <= 0) return paragraphs;
  QStringList lines;
  for (const QString& paragraph : paragraphs) {
    // A paragraph that fits is one line, as no prefix of it is wider; the
    // blanks that open a paragraph are dropped below, so it must not begin
    // with one.
    if (!paragraph.startsWith(u' ') && Width(paragraph) <= width) {
      lines << paragraph;
      continue;
    }
    QString line;
    const QStringList words = paragraph.split(u' ');
    for (const QString& word : words) {
      const QString candidate = line.isEmpty() ? word : line + u' ' + word;
      if (Width(candidate) <= width || line.isEmpty()) {
        line = candidate;
      } else {
        lines << line;
        line = word;
      }
      // A word wider than the box is broken between characters.
      while (Width(line) > width && line.size() > 1) {
        int cut = line.size() - 1;
        while (cut > 1 && Width(line.left(cut)) > width) --cut;
        lines << line.left(cut);
        line = line.mid(cut);
      }
    }
    lines << line;
  }
  return lines;
}

namespace {

// A text's lines in a box and the metrics they are set in, with each
// line's advance.
struct FittedText {
  const TextMetrics* metrics = nullptr;
  QStringList lines;
  std::vector<double> advances;
};

FittedText FitText(const DrawState& state, const QString& text, int32_t inner, bool wrap,
                   int32_t max_height) {
  const int32_t size = int32_t(state.font_size) * 20;
  const TextMetrics* metrics = &MetricsFor(state, size);
  QStringList lines = metrics->Lines(text, wrap, inner);
  const bool machineRead = MachineRead(state, text);
  if (!wrap && inner > 0 && !machineRead) {
    // Unwrapped lines in a box shrink to fit it; what is too long even at
    // the smallest size is wrapped at that size, so nothing runs past the
    // box or is lost.
    bool fits = true;
    metrics = &FittedMetrics(state, lines, inner, fits);
    if (!fits) lines = metrics->Lines(text, true, inner);
  } else if (wrap && inner > 0 && max_height > 0 && !machineRead) {
    // Wrapped lines taller than their box are set smaller until they fit
    // it, down to the smallest size; below that they run on.
    const int32_t room = max_height - 2 * state.margin_vert;
    const int32_t floor = std::min(size, std::max<int32_t>(kMinFittedSize, size * 2 / 3));
    for (int32_t fitted = size;
         int32_t(lines.size()) * metrics->LineHeight() > room && fitted > floor;) {
      fitted = std::max(floor, fitted - std::max(1, fitted / 20));
      metrics = &MetricsFor(state, fitted);
      lines = metrics->Lines(text, true, inner);
    }
  }
  FittedText out;
  out.metrics = metrics;
  out.advances.reserve(std::size_t(lines.size()));
  for (const QString& line : lines) out.advances.push_back(metrics->Width(line));
  out.lines = std::move(lines);
  return out;
}

// The texts fitted last, by font, text, box and wrapping: a cell is
// measured before it is drawn, and a form's dates, amounts and labels
// repeat from row to row. Each set holds two texts, so that two texts of
// one form that meet in a set do not put each other out at every form;
// a newer one replaces the one of the set used less recently.
class FitCache {
 public:
  const FittedText& Get(const DrawState& state, const QString& text, int32_t inner, bool wrap,
                        int32_t max_height) {
    const TextMetrics* base = &MetricsFor(state, int32_t(state.font_size) * 20);
    // The box's height counts only where it can shrink wrapped lines.
    const int32_t room =
        wrap && inner > 0 && max_height > 0 ? max_height - 2 * state.margin_vert : INT32_MIN;
    const uint64_t generation = Metrics().generation;
    const std::size_t set = qHashMulti(0, text, quintptr(base), inner, room, wrap) & (kSets - 1);
    Slot* const pair = &slots_[2 * set];
    for (int way = 0; way < 2; ++way) {
      Slot& slot = pair[way];
      if (slot.fitted.metrics && slot.base == base && slot.generation == generation &&
          slot.inner == inner && slot.room == room && slot.wrap == wrap && slot.text == text) {
        newer_[set] = uint8_t(way);
        return slot.fitted;
      }
    }
    const int way = newer_[set] ^ 1;
    Slot& slot = pair[way];
    FittedText fitted = FitText(state, text, inner, wrap, max_height);
    if (Metrics().generation != generation) {
      // The fonts were dropped meanwhile: base is no longer theirs.
      scratch_ = std::move(fitted);
      return scratch_;
    }
    slot.base = base;
    slot.generation = generation;
    slot.inner = inner;
    slot.room = room;
    slot.wrap = wrap;
    slot.text = text;
    slot.fitted = std::move(fitted);
    newer_[set] = uint8_t(way);
    return slot.fitted;
  }

 private:
  static constexpr std::size_t kSets = 512;
  static constexpr std::size_t kSlots = 2 * kSets;
  struct Slot {
    const TextMetrics* base = nullptr;
    uint64_t generation = 0;
    int32_t inner = 0, room = 0;
    bool wrap = false;
    QString text;
    FittedText fitted;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
  // The way of each set used last.
  std::vector<uint8_t> newer_ = std::vector<uint8_t>(kSets, 0);
  FittedText scratch_;
};

}  // namespace

int32_t LayoutText(const DrawState& state, const QString& text, int32_t left, int32_t top,
                   int32_t width, bool wrap, std::vector<Primitive>* out, int32_t max_height) {
  const int32_t inner = width > 0 ? std::max(0, width - 2 * state.margin_horz) : 0;
  thread_local FitCache cache;
  const FittedText& fitted = cache.Get(state, text, inner, wrap, max_height);
  const TextMetrics* metrics = fitted.metrics;
  const QStringList& lines = fitted.lines;
  const int32_t line_height = metrics->LineHeight();
  const int32_t height = int32_t(lines.size()) * line_height + 2 * state.margin_vert;
  if (!out) return height;
  Primitive p;
  p.type = Primitive::kText;
  p.font = metrics->Font();
  p.baseline = metrics->Ascent();
  p.align = width > 0 ? state.align : 0;
  p.angle = state.text_angle;
  p.width_factor = state.width_factor;
  p.color = ColorFor(state.fore_color);
  int32_t y = top + state.margin_vert;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (!line.isEmpty()) {
      p.text = line;
      p.advance = p.align == 1 || p.align == 2 ? fitted.advances[std::size_t(i)] : -1;
      p.box = QRect(left + (width > 0 ? state.margin_horz : 0), y, inner, line_height);
      out->push_back(p);
    }
    y += line_height;
  }
  return height;
}

QPointF TextOrigin(const Primitive& p, double width_factor) {
  double x = p.box.left();
  if (p.box.width() > 0 && (p.align == 1 || p.align == 2)) {
    const double advance = p.advance >= 0 ? p.advance : Shaped(p.font, p.text).text.advance;
    const double width = advance * width_factor;
    if (p.align == 1) x += (p.box.width() - width) / 2;
    if (p.align == 2) x += p.box.width() - width;
  }
  return QPointF(x, p.box.top() + p.baseline);
}

void PaintPage(QPainter& painter, const Page& page, bool preview) {
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  // A text's pen is its colour alone: it is put where the colour changes,
  // and after a shape's pen.
  const QColor* textPen = nullptr;
  for (const Primitive& p : page.items) {
    switch (p.type) {
      case Primitive::kText:
        if (!textPen || *textPen != p.color) {
          painter.setPen(p.color);
          textPen = &p.color;
        }
        PaintText(painter, p, preview);
        break;
      case Primitive::kLine:
      case Primitive::kRect:
        PaintShape(painter, p);
        textPen = nullptr;
        break;
      case Primitive::kPicture:
        painter.drawImage(QRectF(p.box), p.image);
        break;
    }
  }
}

bool WritePdfPages(QIODevice& device, std::size_t count, const QString& title,
                   const std::function<const Page*(std::size_t)>& pageAt) {
  if (count == 0) return false;
  // A device unit is a twip, the page model's own.
  QPdfWriter writer(&device);
  writer.setResolution(kTwipsPerInch);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Mirvale"));
  QPainter painter;
  for (std::size_t i = 0; i < count; ++i) {
    const Page* page = pageAt(i);
    if (page == nullptr) return false;
    writer.setPageLayout(QPageLayout(PageSizeOf(page->width, page->height), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
    if (i == 0 ? !painter.begin(&writer) : !writer.newPage()) return false;
    painter.save();
    PaintPage(painter, *page, false);
    painter.restore();
  }
  return painter.end();
}

bool WritePdfPages(const std::string& utf8_path, std::size_t count, const QString& title,
                   const std::function<const Page*(std::size_t)>& pageAt) {
  if (count == 0) return false;
  QSaveFile file(QString::fromStdString(utf8_path));
  if (!file.open(QIODevice::WriteOnly)) return false;
  return WritePdfPages(file, count, title, pageAt) && file.commit();
}

bool WritePdf(QIODevice& device, const std::vector<const Page*>& pages, const QString& title) {
  return WritePdfPages(device, pages.size(), title,
                       [&](std::size_t i) -> const Page* { return pages[i]; });
}

bool WritePdf(const std::string& utf8_path, const std::vector<const Page*>& pages,
              const QString& title) {
  return WritePdfPages(utf8_path, pages.size(), title,
                       [&](std::size_t i) -> const Page* { return pages[i]; });
}

}  // namespace layout
