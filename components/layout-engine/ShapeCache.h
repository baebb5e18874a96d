// The cache of laid-out texts: a single-line text shaped in a font once,
// its advance measuring it and its glyph runs drawing it, for the thread.
// A plain text in a font whose glyphs come from its own face is set from
// the font's glyph table each time instead, and not kept.
#ifndef LAYOUTENGINE_SHAPECACHE_H
#define LAYOUTENGINE_SHAPECACHE_H

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace layout {

// A single-line text laid out in a font as QPainter::drawText lays it out
// (shaping, fallback fonts): its glyphs, with the baseline at y = 0, and
// its advance. Kept per font and text, for measuring and for drawing
// alike: the texts of a form repeat (dates, amounts, labels), a cell is
// measured before it is drawn, and shaping is most of what either costs.
// A long form has many texts, so each is kept in one block of its exact
// size, cut from chunks of the cache's own: this header, the text, for each
// glyph run its font (among the fonts of the cache's font), flags and glyph
// count, then the glyph indexes of all runs, then the positions of each
// run, x alone and one y for a run on one baseline (as Latin text is). The
// glyph indexes take 16 bits where all of them fit (as a TrueType face's
// do), and the positions are whole 64ths of a pixel (the text layout's own
// unit) in 32 bits where all of them are, else doubles: either way the
// glyphs are drawn where the layout put them. The glyph runs are set up on
// the block when drawn.
struct ShapedText {
  struct Run {
    uint16_t font;
    uint16_t flags;  // the glyph run's flags, and kOneY
    uint32_t glyphs;
  };
  static constexpr uint16_t kOneY = 0x8000;
  double advance = 0;
  uint32_t hash = 0;
  uint32_t length = 0;  // the text's characters
  uint32_t runs = 0;
  uint32_t glyphs = 0;
  bool wide = false;   // 32-bit glyph indexes
  bool fixed = false;  // positions in 64ths

  // Where each part starts, from the block's first byte.
  struct Layout {
    std::size_t runs, glyphs, positions, size;
  };
  static std::size_t Up(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }
  static Layout LayoutOf(uint32_t length, uint32_t runs, uint32_t glyphs, std::size_t coordinates,
                         bool wide, bool fixed) {
    Layout l;
    l.runs = Up(sizeof(ShapedText) + length * sizeof(char16_t), alignof(Run));
    l.glyphs = l.runs + runs * sizeof(Run);
    l.positions = Up(l.glyphs + glyphs * (wide ? 4 : 2), fixed ? 4 : 8);
    l.size = Up(l.positions + coordinates * (fixed ? 4 : 8), 8);
    return l;
  }
  Layout Parts() const { return LayoutOf(length, runs, glyphs, 0, wide, fixed); }
  const char* Bytes() const { return reinterpret_cast<const char*>(this); }
  std::u16string_view Text() const {
    return {reinterpret_cast<const char16_t*>(Bytes() + sizeof(ShapedText)), length};
  }
  // The parts read back, as the pointers Parts() gives.
  struct Reader {
    const Run* runs;
    const char* glyphs;
    const char* positions;
    bool wide, fixed;
    quint32 Glyph(uint32_t i) const {
      return wide ? reinterpret_cast<const quint32*>(glyphs)[i]
                  : reinterpret_cast<const uint16_t*>(glyphs)[i];
    }
    double Position(std::size_t i) const {
      return fixed ? reinterpret_cast<const int32_t*>(positions)[i] / 64.0
                   : reinterpret_cast<const double*>(positions)[i];
    }
  };
  Reader Read() const {
    const Layout l = Parts();
    return {reinterpret_cast<const Run*>(Bytes() + l.runs), Bytes() + l.glyphs,
            Bytes() + l.positions, wide, fixed};
  }
};
static_assert(sizeof(ShapedText) % alignof(double) == 0);

class ShapeCache {
 public:
  // What the cache holds at most; it is emptied when a new text would pass
  // either bound.
  struct Limits {
    uint32_t texts = 32768;
    std::size_t bytes = 2 << 20;  // the chunks and the tables
    std::size_t fonts = 64;
    std::size_t faces = 4096;  // the fonts of one font's glyph runs
  };
  // Lookups, the texts shaped for them, those set from a font's glyph
  // table instead (kept nowhere) and the times the cache was emptied.
  struct Counts {
    uint64_t lookups = 0, shaped = 0, tabled = 0, emptied = 0;
  };
  // The shaped text, the fonts its runs name and a glyph run to draw with.
  struct Found {
    const ShapedText& text;
    const std::vector<QRawFont>& fonts;
    QGlyphRun& run;
  };

  ShapeCache() = default;
  explicit ShapeCache(const Limits& limits) : limits_(limits) {}
  ShapeCache(const ShapeCache&) = delete;
  ShapeCache& operator=(const ShapeCache&) = delete;

  // The text in the font, shaped now when the cache does not hold it; a
  // plain text in a font whose glyphs come from its face is set from the
  // font's glyph table and not kept (it costs less to set than to look up
  // among many texts, and a long form's texts would push the others out).
  // What it refers to stays valid until the next call.
  Found Get(const QFont& font, const QString& text);
  // Empties the cache; with `long_shapes`, every text is kept from now on
  // with 32-bit glyph indexes and positions as doubles, the forms the short
  // ones fall back to.
  void Empty(bool long_shapes = false);
  const Counts& Counted() const { return counts_; }
  uint32_t Texts() const { return count_; }
  std::size_t Bytes() const { return bytes_; }

 private:
  // Whether a font's plain texts take their glyphs from the font directly
  // (kTrying: until the first is checked against the text layout).
  enum class Direct : uint8_t { kUnknown, kTrying, kYes, kNo };
  // A plain character's glyph in the font's own face and its design
  // advance; index kUnset until first asked for, kMissing where the face
  // has no glyph for it.
  struct Glyph {
    static constexpr uint32_t kUnset = 0xFFFFFFFF, kMissing = 0;
    uint32_t index = kUnset;
    int32_t advance64 = 0;  // the advance in 64ths, when whole
    double advance = 0;
    bool whole = false;
  };
  struct Font {
    explicit Font(const QFont& f) : font(f) {}
    QFont font;
    std::vector<ShapedText*> table;  // open addressing, a power of two
    uint32_t used = 0;
    std::vector<QRawFont> raw;  // the fonts of the texts' glyph runs
    Direct direct = Direct::kUnknown;
    QRawFont face;  // the font's own face, for the direct road
    // For kYes: the face's place in raw, and its glyphs by plain character
    // (from U+0020 on).
    uint16_t face_index = 0;
    std::vector<Glyph> glyphs;
  };
  // A glyph run as shaped: positions from the baseline's start.
  struct Run {
    QRawFont font;
    int flags = 0;
    QList<quint32> glyphs;
    QList<QPointF> positions;
  };

  static const ShapedText* Find(const Font& f, uint32_t hash, std::u16string_view key);
  void Insert(Font& f, ShapedText* text);
  static void Place(Font& f, ShapedText* text);
  char* Allocate(std::size_t size);
  void Clear();
  // Shapes the text into scratch_ and answers the block's size.
  std::size_t Shape(Font& f, const QString& text, uint32_t hash);
  static bool FromFont(const QRawFont& face, const QString& text, std::vector<Run>& runs,
                       double& advance);
  // Sets a plain text from the font's glyph table into scratch_, as Encode
  // would from FromFont's run; false when the face lacks one of its glyphs.
  bool FromTable(Font& f, const QString& text);
  static void Lay(const QFont& font, const QString& text, std::vector<Run>& runs, double& advance);
  std::size_t Encode(const QString& text, uint32_t hash, double advance,
                     const std::vector<Run>& runs, std::vector<QRawFont>& raw);

  Limits limits_;
  bool long_shapes_ = false;
  Counts counts_;
  std::vector<Font> fonts_;
  std::size_t last_ = 0;
  uint32_t count_ = 0;
  std::size_t bytes_ = 0;  // the chunks and the tables
  std::vector<std::unique_ptr<uint64_t[]>> chunks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::vector<uint64_t> scratch_;
  QGlyphRun run_;  // set up anew for every run drawn
};

// The thread's cache, which measuring and drawing share.
ShapeCache& Shapes();
inline ShapeCache::Found Shaped(const QFont& font, const QString& text) {
  return Shapes().Get(font, text);
}

// For the tests: the thread's cache is emptied and from now on keeps every
// text in the long forms (on) or as short as it fits (off, the default).
void SetLongShapes(bool on);

}  // namespace layout

#endif
