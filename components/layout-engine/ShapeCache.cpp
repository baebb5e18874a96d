#include "ShapeCache.h"

#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace layout {

namespace {

// Characters that Qt's layout maps one to one onto glyphs of the font, in a
// single run, without shaping (Latin text is set glyph by glyph): printable
// ASCII, Latin-1 but the soft hyphen, and Latin Extended-A.
constexpr char16_t kFirstPlain = 0x20, kLastPlain = 0x17F;
bool Plain(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < kFirstPlain || (u > 0x7E && u < 0xA0) || u == 0xAD || u > kLastPlain) return false;
  }
  return !text.isEmpty();
}

// A font that draws its glyph runs with no decoration and no spacing of its
// own.
bool Undecorated(const QFont& font) {
  return !font.underline() && !font.strikeOut() && !font.overline() && font.letterSpacing() == 0 &&
         font.wordSpacing() == 0 && font.capitalization() == QFont::MixedCase;
}

}  // namespace

ShapeCache::Found ShapeCache::Get(const QFont& font, const QString& text) {
  ++counts_.lookups;
  if (last_ >= fonts_.size() || !(fonts_[last_].font == font)) {
    last_ = 0;
    while (last_ < fonts_.size() && !(fonts_[last_].font == font)) ++last_;
    if (last_ == fonts_.size()) {
      if (fonts_.size() >= limits_.fonts) Clear();
      fonts_.push_back(Font{font});
    }
  }
  if (fonts_[last_].direct == Direct::kYes && Plain(text) && FromTable(fonts_[last_], text)) {
    ++counts_.tabled;
    return {*reinterpret_cast<const ShapedText*>(scratch_.data()), fonts_[last_].raw, run_};
  }
  const uint32_t hash = uint32_t(qHash(text));
  const std::u16string_view key(reinterpret_cast<const char16_t*>(text.constData()),
                                std::size_t(text.size()));
  if (const ShapedText* found = Find(fonts_[last_], hash, key))
    return {*found, fonts_[last_].raw, run_};
  if (fonts_[last_].raw.size() > limits_.faces) {
    Clear();
    fonts_.push_back(Font{font});
  }
  ++counts_.shaped;
  const std::size_t size = Shape(fonts_[last_], text, hash);
  if (count_ + 1 > limits_.texts || bytes_ + size + sizeof(void*) > limits_.bytes) {
    Font kept = std::move(fonts_[last_]);
    Clear();
    kept.table.clear();
    kept.used = 0;
    bytes_ += kept.glyphs.size() * sizeof(Glyph);
    fonts_.push_back(std::move(kept));
  }
  Font& f = fonts_[last_];
  auto* shaped = reinterpret_cast<ShapedText*>(Allocate(size));
  std::memcpy(static_cast<void*>(shaped), scratch_.data(), size);
  Insert(f, shaped);
  ++count_;
  return {*shaped, f.raw, run_};
}

const ShapedText* ShapeCache::Find(const Font& f, uint32_t hash, std::u16string_view key) {
  if (f.table.empty()) return nullptr;
  const std::size_t mask = f.table.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const ShapedText* t = f.table[i];
    if (!t) return nullptr;
    if (t->hash == hash && t->Text() == key) return t;
  }
}

void ShapeCache::Insert(Font& f, ShapedText* text) {
  if ((f.used + 1) * 4 > f.table.size() * 3) {
    std::vector<ShapedText*> old(std::max<std::size_t>(64, f.table.size() * 2));
    old.swap(f.table);
    bytes_ += (f.table.size() - old.size()) * sizeof(ShapedText*);
    f.used = 0;
    for (ShapedText* t : old)
      if (t) Place(f, t);
  }
  Place(f, text);
}

void ShapeCache::Place(Font& f, ShapedText* text) {
  const std::size_t mask = f.table.size() - 1;
  std::size_t i = text->hash & mask;
  while (f.table[i]) i = (i + 1) & mask;
  f.table[i] = text;
  ++f.used;
}

// A block of the chunks, 8-aligned.
char* ShapeCache::Allocate(std::size_t size) {
  constexpr std::size_t kChunk = 64 * 1024 - 64;
  if (size > left_) {
    const std::size_t words = (std::max(size, kChunk) + 7) / 8;
    chunks_.push_back(std::make_unique<uint64_t[]>(words));
    at_ = reinterpret_cast<char*>(chunks_.back().get());
    left_ = words * 8;
    bytes_ += left_;
  }
  char* block = at_;
  at_ += size;
  left_ -= size;
  return block;
}

void ShapeCache::Clear() {
  if (count_ > 0) ++counts_.emptied;
  fonts_.clear();
  chunks_.clear();
  at_ = nullptr;
  left_ = 0;
  last_ = 0;
  count_ = 0;
  bytes_ = 0;
}

std::size_t ShapeCache::Shape(Font& f, const QString& text, uint32_t hash) {
  std::vector<Run> runs;
  double advance = 0;
  // Plain text in a plain font takes its glyphs and advances from the font
  // itself, without a text layout: the same glyphs and positions, and a
  // tenth of the work. The first such text of each font is laid out both
  // ways, and the font keeps to the layout when they differ.
  if (f.direct != Direct::kNo && Plain(text)) {
    if (f.direct == Direct::kUnknown) {
      f.face = QRawFont::fromFont(f.font);
      f.direct = f.face.isValid() && Undecorated(f.font) ? Direct::kTrying : Direct::kNo;
    }
    if (f.direct != Direct::kNo && FromFont(f.face, text, runs, advance)) {
      if (f.direct == Direct::kYes) return Encode(text, hash, advance, runs, f.raw);
      std::vector<Run> laid;
      double laidAdvance = 0;
      Lay(f.font, text, laid, laidAdvance);
      const bool same = laidAdvance == advance && laid.size() == 1 &&
                        laid[0].font == runs[0].font && laid[0].flags == 0 &&
                        laid[0].glyphs == runs[0].glyphs && laid[0].positions == runs[0].positions;
      f.direct = same ? Direct::kYes : Direct::kNo;
      if (!same) return Encode(text, hash, laidAdvance, laid, f.raw);
      const std::size_t size = Encode(text, hash, advance, runs, f.raw);
      // From now on the font's plain texts are set from its glyph table.
      while (f.face_index < f.raw.size() && !(f.raw[f.face_index] == f.face)) ++f.face_index;
      if (f.face_index == f.raw.size()) {
        // The run names no font of the table: the font keeps to the cache.
        f.direct = Direct::kNo;
        return size;
      }
      f.glyphs.assign(kLastPlain - kFirstPlain + 1, Glyph{});
      bytes_ += f.glyphs.size() * sizeof(Glyph);
      return size;
    }
    runs.clear();
  }
  Lay(f.font, text, runs, advance);
  return Encode(text, hash, advance, runs, f.raw);
}

bool ShapeCache::FromFont(const QRawFont& face, const QString& text, std::vector<Run>& runs,
                          double& advance) {
  Run run;
  run.font = face;
  run.glyphs = face.glyphIndexesForString(text);
  if (run.glyphs.size() != text.size() || run.glyphs.contains(0u)) return false;
  const QList<QPointF> advances =
      face.advancesForGlyphIndexes(run.glyphs, QRawFont::UseDesignMetrics);
  if (advances.size() != run.glyphs.size()) return false;
  run.positions.reserve(advances.size());
  double x = 0;
  for (const QPointF& a : advances) {
    run.positions.append(QPointF(x, 0));
    x += a.x();
  }
  advance = x;
  runs.push_back(std::move(run));
  return true;
}

bool ShapeCache::FromTable(Font& f, const QString& text) {
  const uint32_t n = uint32_t(text.size());
  const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
  // The glyphs and positions as FromFont gives them: the face's glyph of
  // each character and the sum of the design advances before it. Advances
  // in whole 64ths (as a face's are) add up exactly, in 64ths as in
  // doubles, so every position is the same double; any other advance is
  // added as a double, in the same order.
  ShapedText head;
  head.length = n;
  head.runs = 1;
  head.glyphs = n;
  head.wide = long_shapes_;
  bool whole = true;
  int64_t end64 = 0, span64 = 0;
  for (uint32_t i = 0; i < n; ++i) {
    Glyph& g = f.glyphs[chars[i] - kFirstPlain];
    if (g.index == Glyph::kUnset) {
      const QList<quint32> index = f.face.glyphIndexesForString(QString(QChar(chars[i])));
      const QList<QPointF> advance =
          index.size() == 1 ? f.face.advancesForGlyphIndexes(index, QRawFont::UseDesignMetrics)
                            : QList<QPointF>();
      g.index = advance.size() == 1 ? index[0] : Glyph::kMissing;
      g.advance = advance.size() == 1 ? advance[0].x() : 0.0;
      const double in64ths = g.advance * 64.0;
      g.whole = in64ths == std::nearbyint(in64ths) && std::abs(in64ths) < 65536.0 * 64.0;
      g.advance64 = g.whole ? int32_t(in64ths) : 0;
    }
    if (g.index == Glyph::kMissing) return false;
    head.wide = head.wide || g.index > 0xFFFF;
    whole = whole && g.whole;
    end64 += g.advance64;
    span64 += g.advance64 < 0 ? -int64_t(g.advance64) : int64_t(g.advance64);
  }
  // Positions of 64ths in 32 bits while every sum stays far inside them (a
  // glyph's advance is below 2^22 64ths, a text's below 2^32 characters).
  head.fixed = !long_shapes_ && whole && span64 < (int64_t(1) << 30);
  double x = 0;
  if (whole) {
    x = double(end64) / 64.0;
  } else {
    for (uint32_t i = 0; i < n; ++i) x += f.glyphs[chars[i] - kFirstPlain].advance;
  }
  head.advance = x;
  // One run on one baseline: the x of each glyph, then y = 0.
  const ShapedText::Layout parts =
      ShapedText::LayoutOf(n, 1, n, std::size_t(n) + 1, head.wide, head.fixed);
  scratch_.assign((parts.size + 7) / 8, 0);
  char* block = reinterpret_cast<char*>(scratch_.data());
  std::memcpy(block, &head, sizeof head);
  std::memcpy(block + sizeof(ShapedText), chars, std::size_t(n) * sizeof(char16_t));
  const ShapedText::Run run{f.face_index, ShapedText::kOneY, n};
  std::memcpy(block + parts.runs, &run, sizeof run);
  auto* glyphs16 = reinterpret_cast<uint16_t*>(block + parts.glyphs);
  auto* glyphs32 = reinterpret_cast<quint32*>(block + parts.glyphs);
  auto* fixed = reinterpret_cast<int32_t*>(block + parts.positions);
  auto* doubles = reinterpret_cast<double*>(block + parts.positions);
  int64_t at64 = 0;
  x = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const Glyph& g = f.glyphs[chars[i] - kFirstPlain];
    if (head.wide)
      glyphs32[i] = g.index;
    else
      glyphs16[i] = uint16_t(g.index);
    if (head.fixed)
      fixed[i] = int32_t(at64);
    else
      doubles[i] = whole ? double(at64) / 64.0 : x;
    at64 += g.advance64;
    x += g.advance;
  }
  // y = 0 closes the positions, in either form (the block is zeroed).
  return true;
}

void ShapeCache::Lay(const QFont& font, const QString& text, std::vector<Run>& runs,
                     double& advance) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  advance = 0;
  if (!line.isValid()) return;
  advance = line.horizontalAdvance();
  const double ascent = line.ascent();
  for (const QGlyphRun& glyphRun : line.glyphRuns()) {
    Run& run = runs.emplace_back();
    run.font = glyphRun.rawFont();
    run.flags = glyphRun.flags().toInt();
    run.glyphs = glyphRun.glyphIndexes();
    run.positions = glyphRun.positions();
    for (QPointF& p : run.positions) p.ry() -= ascent;
  }
}

// Encodes the shaped text into scratch_ and answers the block's size.
std::size_t ShapeCache::Encode(const QString& text, uint32_t hash, double advance,
                               const std::vector<Run>& runs, std::vector<QRawFont>& raw) {
  ShapedText head;
  head.hash = hash;
  head.length = uint32_t(text.size());
  head.advance = advance;
  head.runs = uint32_t(runs.size());
  head.wide = long_shapes_;
  head.fixed = !long_shapes_;
  std::size_t coordinates = 0;
  std::vector<bool> oneY;
  const auto fits64ths = [](double v) {
    const double n = v * 64.0;
    return n == std::nearbyint(n) && std::abs(n) < 2147483647.0;
  };
  for (const Run& run : runs) {
    const QList<QPointF>& at = run.positions;
    const bool same = std::all_of(at.begin(), at.end(),
                                  [&](const QPointF& p) { return p.y() == at.front().y(); });
    oneY.push_back(same);
    head.glyphs += uint32_t(at.size());
    coordinates +=
        same ? (at.isEmpty() ? 0 : std::size_t(at.size()) + 1) : 2 * std::size_t(at.size());
    for (const quint32 g : run.glyphs) head.wide = head.wide || g > 0xFFFF;
    for (const QPointF& p : at) head.fixed = head.fixed && fits64ths(p.x()) && fits64ths(p.y());
  }
  const ShapedText::Layout parts =
      ShapedText::LayoutOf(head.length, head.runs, head.glyphs, coordinates, head.wide, head.fixed);
  scratch_.assign((parts.size + 7) / 8, 0);
  char* block = reinterpret_cast<char*>(scratch_.data());
  std::memcpy(block, &head, sizeof head);
  std::memcpy(block + sizeof(ShapedText), text.constData(), head.length * sizeof(char16_t));
  auto* header = reinterpret_cast<ShapedText::Run*>(block + parts.runs);
  std::size_t glyph = 0, coordinate = 0;
  const auto put = [&](double v) {
    if (head.fixed)
      reinterpret_cast<int32_t*>(block + parts.positions)[coordinate++] =
          int32_t(std::nearbyint(v * 64.0));
    else
      reinterpret_cast<double*>(block + parts.positions)[coordinate++] = v;
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    std::size_t index = 0;
    while (index < raw.size() && !(raw[index] == run.font)) ++index;
    if (index == raw.size()) raw.push_back(run.font);
    const QList<QPointF>& at = run.positions;
    const bool same = oneY[r];
    *header++ = {uint16_t(index), uint16_t((run.flags & 0x7FFF) | (same ? ShapedText::kOneY : 0)),
                 uint32_t(at.size())};
    for (const quint32 g : run.glyphs) {
      if (head.wide)
        reinterpret_cast<quint32*>(block + parts.glyphs)[glyph++] = g;
      else
        reinterpret_cast<uint16_t*>(block + parts.glyphs)[glyph++] = uint16_t(g);
    }
    for (const QPointF& p : at) {
      put(p.x());
      if (!same) put(p.y());
    }
    if (same && !at.isEmpty()) put(at.front().y());
  }
  return parts.size;
}

void ShapeCache::Empty(bool long_shapes) {
  Clear();
  long_shapes_ = long_shapes;
}

ShapeCache& Shapes() {
  thread_local ShapeCache cache;
  return cache;
}

void SetLongShapes(bool on) { Shapes().Empty(on); }

}  // namespace layout
