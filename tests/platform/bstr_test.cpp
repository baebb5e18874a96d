#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "comrt/oleauto.h"

TEST(Bstr, LayoutAndLengths) {
  BSTR b = SysAllocString(u"Grüezi");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 6u);
  EXPECT_EQ(SysStringByteLen(b), 12u);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(b) - 4), 12u);
  EXPECT_EQ(b[6], u'\0');
  SysFreeString(b);
}

TEST(Bstr, NullIsEmpty) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

TEST(Bstr, EmbeddedZeroAndByteLength) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[2], u'b');
  SysFreeString(b);

  BSTR odd = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(reinterpret_cast<const char*>(odd)[3], '\0');
  SysFreeString(odd);

  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[0], u'\0');
  SysFreeString(blank);
}

TEST(Bstr, ReAllocFromItself) {
  BSTR b = SysAllocString(u"hello world");
  ASSERT_TRUE(SysReAllocString(&b, b + 6));
  EXPECT_EQ(std::u16string(b), u"world");
  ASSERT_TRUE(SysReAllocStringLen(&b, u"xyz", 2));
  EXPECT_EQ(std::u16string(b), u"xy");
  SysFreeString(b);
}

TEST(Bstr, ResizeKeepsTheTextAndItsEnd) {
  BSTR b = comrt_SysResizeStringLen(nullptr, 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[3], u'\0');
  std::copy_n(u"abc", 3, b);
  // Growing far enough to leave the small-block heap keeps what was written.
  b = comrt_SysResizeStringLen(b, 1u << 20);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 1u << 20);
  EXPECT_EQ(std::u16string_view(b, 3), u"abc");
  EXPECT_EQ(b[1u << 20], u'\0');
  b = comrt_SysResizeStringLen(b, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::u16string(b), u"ab");
  EXPECT_EQ(SysStringByteLen(b), 4u);
  EXPECT_EQ(comrt_SysResizeStringLen(b, 0x7FFFFFFFu), nullptr);  // too long: b stays
  EXPECT_EQ(std::u16string(b), u"ab");
  SysFreeString(b);
}
