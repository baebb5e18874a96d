#include "comrt/text_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
