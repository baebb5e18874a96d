#include "comrt/text_index.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "comrt/text16.hpp"

namespace {

using comrt::TextIndex;

// Names of a list found by their text, with names given twice chained by
// the position each put answers, through the table's growth and a clear.
TEST(TextIndex, FindsEveryNameAndChainsRepeatedOnes) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 1000; ++i)
    names.push_back(u"NAME_" + std::u16string(std::size_t(i % 37), u'x') + char16_t(u'A' + i % 26) +
                    char16_t(u'0' + i / 26 % 10) + char16_t(u'0' + i / 260));
  names.push_back(u"");
  names.push_back(names[3]);  // a name given twice
  const auto at = [&](std::size_t i) -> std::u16string_view { return names[i]; };
  TextIndex index;
  EXPECT_EQ(index.find(u"NAME_", at), TextIndex::npos);
  std::vector<std::size_t> before(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) before[i] = index.put(names[i], i, at);
  EXPECT_EQ(index.size(), names.size() - 1);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    EXPECT_EQ(before[i], TextIndex::npos) << i;
    EXPECT_EQ(index.find(names[i], at), i == 3 ? names.size() - 1 : i) << i;
  }
  EXPECT_EQ(before.back(), 3u);
  EXPECT_EQ(index.find(u"NAME_A00x", at), TextIndex::npos);
  EXPECT_EQ(index.find(u"NAME", at), TextIndex::npos);

  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.find(names[5], at), TextIndex::npos);
  EXPECT_EQ(index.put(names[5], 5, at), TextIndex::npos);
  EXPECT_EQ(index.find(names[5], at), 5u);
  EXPECT_EQ(index.find(names[6], at), TextIndex::npos);
}

// The word-wise search and equality answer what the library's do, on
// texts of every length up to a few words, from every start, of
// characters chosen to trip a word test: zero, one, the high bit, all bits.
TEST(Text16, FindAndSameAnswerAsTheLibrary) {
  const char16_t alphabet[] = {
      u'\0',           u'\x01', u'a', u'{', char16_t(0x8000), char16_t(0xFFFF), char16_t(0x7B00),
      char16_t(0x017B)};
  std::mt19937 random(69);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(random() % 19, u' ');
    for (char16_t& c : text) c = alphabet[random() % std::size(alphabet)];
    const std::u16string_view view = text;
    for (const char16_t c : alphabet) {
      for (std::size_t from = 0; from <= text.size() + 1; ++from)
        ASSERT_EQ(comrt::find16(view, c, from), view.find(c, from))
            << round << " " << int(c) << " " << from;
    }
    ASSERT_EQ(comrt::find16(view, u'a', std::u16string_view::npos), std::u16string_view::npos);
    std::u16string other = text;
    ASSERT_TRUE(comrt::same16(view, other));
    if (!other.empty()) {
      other[random() % other.size()] ^= char16_t(1u << (random() % 16));
      ASSERT_FALSE(comrt::same16(view, other));
      ASSERT_FALSE(comrt::same16(view, view.substr(1)));
    }
  }
}

}  // namespace
