// The cache of laid-out texts on its own: a text is shaped once per font
// (a plain one set from the font's glyph table) and gives back what Qt's
// text layout gives, in either of its forms, and the cache is emptied at
// its limits.
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QTextLayout>
#include <vector>

#include "PageModel.h"
#include "ShapeCache.h"
#include "comrt/widgets.hpp"

namespace {

// A text as Qt lays it out on one line, the baseline at y = 0.
struct Laid {
  double advance = 0;
  std::vector<quint32> glyphs;
  std::vector<QPointF> positions;
};

Laid ByQt(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  Laid laid;
  laid.advance = line.horizontalAdvance();
  for (const QGlyphRun& run : line.glyphRuns()) {
    for (const quint32 g : run.glyphIndexes()) laid.glyphs.push_back(g);
    for (const QPointF& p : run.positions())
      laid.positions.push_back(p - QPointF(0, line.ascent()));
  }
  return laid;
}

Laid FromCache(const layout::ShapedText& text) {
  Laid laid;
  laid.advance = text.advance;
  const layout::ShapedText::Reader read = text.Read();
  uint32_t glyph = 0;
  std::size_t at = 0;
  for (uint32_t r = 0; r < text.runs; ++r) {
    const layout::ShapedText::Run& run = read.runs[r];
    const bool oneY = run.flags & layout::ShapedText::kOneY;
    for (uint32_t i = 0; i < run.glyphs; ++i) {
      laid.glyphs.push_back(read.Glyph(glyph + i));
      laid.positions.emplace_back(
          read.Position(oneY ? at + i : at + 2 * i),
          oneY ? read.Position(at + run.glyphs) : read.Position(at + 2 * i + 1));
    }
    at += oneY ? run.glyphs + (run.glyphs > 0 ? 1 : 0) : 2 * run.glyphs;
    glyph += run.glyphs;
  }
  return laid;
}

// Every plain character, once: what the glyph table sets.
QString EveryPlainCharacter() {
  QString all;
  for (char16_t u = 0x20; u <= 0x17F; ++u)
    if (u <= 0x7E || (u >= 0xA0 && u != 0xAD)) all += QChar(u);
  return all;
}

TEST(ShapeCache, KeepsWhatTheTextLayoutGivesInBothForms) {
  ASSERT_TRUE(comrt::EnsureApplication());
  layout::DrawState plain, bold;
  bold.bold = true;
  bold.font_size = 14;
  const std::vector<QFont> fonts{layout::FontFor(plain), layout::FontFor(bold)};
  // Plain texts (the first of each font is shaped both ways, the others
  // come from the glyph table) and texts the layout shapes.
  struct Text {
    QString text;
    bool plain;
  };
  const std::vector<Text> texts{{"", false},
                                {"Leistung 17 vom 3.2.2026: 12.50", true},
                                {"Größe ÄÖÜ 1'234.00", true},
                                {"Tiers garant – Rückforderung → 3 ½", false},
                                {" ", true},
                                {EveryPlainCharacter(), true},
                                {"Soft\u00ADhyphen", false}};
  for (const bool longForms : {false, true}) {
    layout::ShapeCache cache;
    cache.Empty(longForms);
    uint64_t shaped = 0;
    for (const QFont& font : fonts) {
      bool firstPlain = true;
      for (const Text& t : texts) {
        SCOPED_TRACE(t.text.toStdString() + (longForms ? " (long)" : " (short)"));
        const Laid qt = ByQt(font, t.text);
        // Asked twice: the second time from the cache or the table.
        for (int ask = 0; ask < 2; ++ask) {
          const layout::ShapedText& found = cache.Get(font, t.text).text;
          const Laid laid = FromCache(found);
          EXPECT_EQ(laid.advance, qt.advance);
          EXPECT_EQ(laid.glyphs, qt.glyphs);
          EXPECT_EQ(laid.positions, qt.positions);
          EXPECT_EQ(found.Text(),
                    std::u16string_view(reinterpret_cast<const char16_t*>(t.text.utf16()),
                                        std::size_t(t.text.size())));
        }
        if (!t.plain || firstPlain) ++shaped;
        firstPlain = firstPlain && !t.plain;
      }
    }
    EXPECT_EQ(cache.Counted().lookups, 2 * fonts.size() * texts.size());
    EXPECT_EQ(cache.Counted().shaped, shaped);
    // The plain texts but each font's first, and its second asking.
    EXPECT_EQ(cache.Counted().tabled, 2 * fonts.size() * 4 - fonts.size());
    EXPECT_EQ(cache.Counted().emptied, 0u);
    // Only the shaped texts are kept.
    EXPECT_EQ(cache.Texts(), shaped);
  }
}

// Past a limit the cache is emptied and starts again with the new text;
// what was kept before is shaped again when asked for. Plain texts are set
// from the glyph table and take no room in it.
TEST(ShapeCache, IsEmptiedAtItsLimits) {
  ASSERT_TRUE(comrt::EnsureApplication());
  const QFont font = layout::FontFor(layout::DrawState());
  struct Case {
    const char* what;
    layout::ShapeCache::Limits limits;
  };
  layout::ShapeCache::Limits byTexts, byBytes;
  byTexts.texts = 3;
  byBytes.bytes = 1;  // any text passes it: each text alone
  for (const Case& c : {Case{"texts", byTexts}, Case{"bytes", byBytes}}) {
    SCOPED_TRACE(c.what);
    layout::ShapeCache cache(c.limits);
    for (int i = 0; i < 4; ++i) cache.Get(font, QString::number(i) + u'→');
    const uint64_t emptied = cache.Counted().emptied;
    EXPECT_GE(emptied, 1u);
    EXPECT_LE(cache.Texts(), 3u);
    const uint64_t shaped = cache.Counted().shaped;
    EXPECT_EQ(cache.Get(font, QString::number(0) + u'→').text.advance, ByQt(font, "0→").advance);
    EXPECT_EQ(cache.Counted().shaped, shaped + 1);
  }
  // Many texts stay within the bytes allowed.
  layout::ShapeCache cache;
  for (int i = 0; i < 100000; ++i) cache.Get(font, QString::number(i * 7919) + u'→');
  EXPECT_LE(cache.Bytes(), layout::ShapeCache::Limits().bytes);
  EXPECT_GE(cache.Counted().emptied, 1u);
  // As many plain texts keep none but the first, which was shaped.
  layout::ShapeCache plainTexts;
  for (int i = 0; i < 100000; ++i) plainTexts.Get(font, QString::number(i * 7919));
  EXPECT_EQ(plainTexts.Texts(), 1u);
  EXPECT_EQ(plainTexts.Counted().shaped, 1u);
  EXPECT_EQ(plainTexts.Counted().emptied, 0u);
}

}  // namespace
