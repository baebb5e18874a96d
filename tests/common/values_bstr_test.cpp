/*
 * Checks a string class that keeps its UTF-16 text in a BSTR block which copies share until one of
 * them changes. The tests tell three things apart: the text, the identity of the block (by
 * comparing GetBSTR pointers) and who must free it. Small tables drive the cutting, searching and
 * editing cases, with the expected return value beside the expected text. Null and zero-length
 * strings are tried as separate states, since they look alike once read as text. A BSTR handed out
 * by Copy or Detach belongs to the test, which frees it with SysFreeString.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/CBstrEx.h"

namespace {

// Goes through View, so the length comes from the string and embedded zeros survive. Null and
// zero-length both give an empty result here, so a test that cares about the difference has to ask
// IsNull as well.
std::u16string Text(const CBstrEx& s) { return std::u16string(s.View()); }

TEST(Bstr, NullAndZeroLengthAreDifferentStates) {
  CBstrEx null;
  EXPECT_TRUE(null.IsNull());
  EXPECT_TRUE(null.IsEmpty());
  EXPECT_EQ(null.GetBSTR(), nullptr);
  EXPECT_STREQ(null.GetAnsi(), "");
  EXPECT_EQ(null.c_str()[0], u'\0');

  CBstrEx zero(u"");
  EXPECT_FALSE(zero.IsNull());
  EXPECT_TRUE(zero.IsEmpty());
  ASSERT_NE(zero.GetBSTR(), nullptr);
  EXPECT_EQ(SysStringLen(zero.GetBSTR()), 0u);

  EXPECT_TRUE(CBstrEx(static_cast<const char*>(nullptr)).IsNull());
  EXPECT_TRUE(CBstrEx(static_cast<const OLECHAR*>(nullptr)).IsNull());
  EXPECT_TRUE(CBstrEx(static_cast<BSTR>(nullptr), true).IsNull());
  // Both states hold no characters, so they compare equal as texts.
  EXPECT_TRUE(null == zero);
}

TEST(Bstr, ConvertsAnsiUtf8AndBstr) {
  // "Grüße" in Windows-1252 bytes.
  const CBstrEx fromAnsi(
      "Gr\xFC\xDF"
      "e");
  EXPECT_EQ(Text(fromAnsi), u"Grüße");
  EXPECT_STREQ(fromAnsi.GetAnsi(),
               "Gr\xFC\xDF"
               "e");
  EXPECT_EQ(fromAnsi.ToUtf8(), "Grüße");
  EXPECT_EQ(Text(CBstrEx::FromUtf8("Grüße")), u"Grüße");
  // A character outside 1252 becomes '?' in the 8-bit copy only.
  const CBstrEx cyrillic(u"x\u0416y");
  EXPECT_STREQ(cyrillic.GetAnsi(), "x?y");
  EXPECT_EQ(cyrillic.Length(), 3);

  // A BSTR keeps embedded zeros; copy and attach both take its own length.
  BSTR raw = SysAllocStringLen(u"a\0b", 3);
  // With true the constructor copies, so raw still belongs to the test afterwards. The second
  // construction passes false and takes raw over, which is why no SysFreeString(raw) follows: it
  // would free the block twice. The copy has to come first, while raw is still the test's to read.
  const CBstrEx copied(raw, true);
  EXPECT_EQ(copied.Length(), 3);
  EXPECT_NE(copied.GetBSTR(), raw);
  const CBstrEx attached(raw, false);
  EXPECT_EQ(attached.Compare(copied), 0);

  BSTR out = copied.Copy();
  EXPECT_EQ(SysStringLen(out), 3u);
  EXPECT_NE(out, copied.GetBSTR());
  SysFreeString(out);
}

// Runs every change on a fresh copy that still shares its block with the original. The sample "
// aXa b " has blanks at both ends and letters of both cases so that no change in the list is a
// no-op; a new entry must alter this text too, or the check for a different text fails.
TEST(Bstr, CopiesShareAndChangesLeaveOtherHoldersAlone) {
  const CBstrEx original(u" aXa b ");
  const std::vector<std::pair<const char*, std::function<void(CBstrEx&)>>> changes = {
      {"Replace", [](CBstrEx& s) { s.Replace(u"a", u"z"); }},
      {"Insert", [](CBstrEx& s) { s.Insert(1, u"++"); }},
      {"Delete", [](CBstrEx& s) { s.Delete(0, 2); }},
      {"RemoveChar", [](CBstrEx& s) { s.RemoveChar(u' '); }},
      {"TrimLeft", [](CBstrEx& s) { s.TrimLeft(); }},
      {"TrimLeftChar", [](CBstrEx& s) { s.TrimLeftChar(u' '); }},
      {"TrimRight", [](CBstrEx& s) { s.TrimRight(); }},
      {"MakeUpper", [](CBstrEx& s) { s.MakeUpper(); }},
      {"MakeLower", [](CBstrEx& s) { s.MakeLower(); }},
      {"Format", [](CBstrEx& s) { s.Format(u"%d", 7); }},
      {"Append", [](CBstrEx& s) { s += CBstrEx(u"!"); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    CBstrEx copy(original);
    EXPECT_EQ(copy.GetBSTR(), original.GetBSTR());
    // Taken before the change: finding the same pointer afterwards shows that the original kept
    // its 8-bit copy and did not have it rebuilt or moved.
    const char* ansiBefore = original.GetAnsi();
    change(copy);
    EXPECT_NE(copy.GetBSTR(), original.GetBSTR());
    EXPECT_NE(Text(copy), Text(original));
    EXPECT_EQ(Text(original), u" aXa b ");
    EXPECT_EQ(original.GetAnsi(), ansiBefore);
  }

  CBstrEx assigned;
  assigned.Assign(original);
  EXPECT_EQ(assigned.GetBSTR(), original.GetBSTR());
  // The 8-bit copy is made once per block and shared by its holders.
  EXPECT_EQ(assigned.GetAnsi(), original.GetAnsi());
}

// The bytes of b and the zero bytes that must follow them: up to the end of
// a zero character, one byte more after an odd count.
void ExpectBstrBytes(BSTR b, std::string_view bytes) {
  // A failed ASSERT in a helper leaves only the helper, so the calling test goes on to its next
  // statement.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), bytes.size());
  EXPECT_EQ(SysStringLen(b), bytes.size() / 2);
  const auto* raw = reinterpret_cast<const char*>(b);
  EXPECT_EQ(std::string_view(raw, bytes.size()), bytes);
  // For "xyz" the bytes 3, 4 and 5 are checked: byte 3 completes the half-filled second character
  // and 4 and 5 form the terminator. For six bytes these are just 6 and 7.
  for (std::size_t i = bytes.size(); i < bytes.size() + 2 + bytes.size() % 2; ++i)
    EXPECT_EQ(raw[i], '\0') << "byte " << i;
}

TEST(Bstr, TakesOverAndHandsOutBstrBytesAsTheyWere) {
  using namespace std::string_view_literals;
  // Large enough that the allocator maps its block apart from the heap.
  const std::string large(300000, 'L');
  // The sv suffix takes the length from the literal, so the embedded zeros count; a plain C string
  // would end at the first one. The last entry only views large, which therefore has to outlive
  // this table.
  const std::string_view texts[] = {
      "a\0b\0c\0"sv,   // "abc", whole characters
      "a\0\0\0b\0"sv,  // an embedded zero character
      "xyz"sv,         // an odd byte count: one character and a spare byte
      "q"sv,           // no whole character
      ""sv,            // no bytes at all
      large,           // a block of its own mapping
  };
  for (const std::string_view bytes : texts) {
    for (const bool viaAttach : {false, true}) {
      for (const bool shared : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << bytes.size() << " bytes, attach " << viaAttach << ", shared " << shared);
        // Allocated by byte count, because a count in characters could not express the odd sizes.
        // The block is passed on to s on both paths below, so the test does not free raw itself.
        BSTR raw = SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
        CBstrEx s;
        if (viaAttach) {
          s = CBstrEx(u"dropped");
          // The string already holds text here, so this path also covers replacing old contents,
          // which the constructor path cannot.
          s.Attach(raw);
        } else {
          s = CBstrEx(raw, false);
        }
        // Length and View count the whole characters; the BSTR keeps every byte.
        ASSERT_FALSE(s.IsNull());
        EXPECT_EQ(s.Length(), static_cast<int>(bytes.size() / 2));
        EXPECT_EQ(s.View().size(), bytes.size() / 2);
        ExpectBstrBytes(s.GetBSTR(), bytes);
        EXPECT_EQ(s.c_str(), s.GetBSTR());

        // An 8-bit copy made first goes with the block (or stays with it).
        const std::string ansi = s.GetAnsi();
        // A second holder decides which way Detach goes. Without sharing, keeper is null and s
        // stays the sole owner of the block.
        const CBstrEx keeper = shared ? s : CBstrEx();
        // Unshared, the block itself becomes the BSTR, which SysFreeString
        // frees; shared, the caller gets a copy and the keeper its text.
        BSTR out = s.Detach();
        EXPECT_TRUE(s.IsNull());
        ExpectBstrBytes(out, bytes);
        if (shared) {
          EXPECT_NE(out, keeper.GetBSTR());
          ExpectBstrBytes(keeper.GetBSTR(), bytes);
          EXPECT_EQ(keeper.GetAnsi(), ansi);
        }
        // The caller owns out in both cases. When shared, keeper has a block of its own at another
        // address, so this does not touch its text.
        SysFreeString(out);
      }
    }
  }
  // Detaching a null string gives a null pointer and not a zero-length BSTR, so the null state
  // survives the way out, just as Attach(nullptr) keeps it on the way in.
  EXPECT_EQ(CBstrEx().Detach(), nullptr);
  CBstrEx attachedNull(u"x");
  attachedNull.Attach(nullptr);
  EXPECT_TRUE(attachedNull.IsNull());
}

TEST(Bstr, BlocksAreBstrsOfThePlatform) {
  // Short and long texts, made by the different builders of blocks.
  const std::u16string longText(5000, u'w');
  CBstrEx joined(u"ab");
  joined += CBstrEx(u"c");
  CBstrEx formatted;
  // 5000 characters exceed the first format buffer of 2048, so this block comes from a formatting
  // run that needed the 6144 step.
  formatted.Format(u"%ls", longText);
  const std::pair<CBstrEx, std::u16string> cases[] = {
      {CBstrEx(u""), u""},
      {CBstrEx(u"abc"), u"abc"},
      {CBstrEx::FromUtf8("Grüße"), u"Grüße"},
      {CBstrEx("x\xFCy"), u"xüy"},
      {joined, u"abc"},
      {CBstrEx(u"abcdef").Mid(1, 3), u"bcd"},
      {formatted, longText},
  };
  for (const auto& [s, text] : cases) {
    // Ten bytes are enough to name the case and keep the 5000-character text out of failure
    // messages.
    SCOPED_TRACE(s.ToUtf8().substr(0, 10));
    const BSTR b = s.GetBSTR();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), text.size());
    // The byte length leaves out the terminator: "Grüße" has 5 characters and 10 bytes, although
    // its UTF-8 source is 7 bytes long.
    EXPECT_EQ(SysStringByteLen(b), text.size() * 2);
    EXPECT_EQ(std::u16string_view(b, text.size()), text);
    EXPECT_EQ(b[text.size()], u'\0');
    BSTR copy = s.Copy();
    EXPECT_EQ(std::u16string_view(copy, SysStringLen(copy)), text);
    SysFreeString(copy);
  }
}

TEST(Bstr, BuilderGrowsInPlaceAndHandsOutItsText) {
  CBstrEx::Builder builder;
  EXPECT_EQ(builder.Capacity(), 0u);
  ASSERT_TRUE(builder.Reserve(4));
  std::u16string expected;
  // Each round writes only the positions beyond the text so far, so the comparison below holds
  // only if Reserve carried the earlier characters along while growing.
  for (std::size_t size : {4u, 100u, 70000u}) {
    ASSERT_TRUE(builder.Reserve(size));
    ASSERT_GE(builder.Capacity(), size);
    for (std::size_t i = expected.size(); i < size; ++i) {
      builder.Data()[i] = static_cast<char16_t>(u'a' + i % 26);
      expected.push_back(static_cast<char16_t>(u'a' + i % 26));
    }
  }
  // That many characters would need 2^31 bytes. The refusal has to leave the builder usable, which
  // the next line checks by reading the 70000 characters again.
  EXPECT_FALSE(builder.Reserve(std::size_t{0x40000000}));
  EXPECT_EQ(std::u16string_view(builder.Data(), expected.size()), expected);

  // Cut to fewer characters than it holds.
  expected.resize(65000);
  // Take moves the text out and leaves the builder at capacity 0. The given length sets the end:
  // 65000 of the 70000 characters remain, and the terminator is expected right behind them.
  CBstrEx taken = builder.Take(expected.size());
  EXPECT_EQ(builder.Capacity(), 0u);
  EXPECT_EQ(taken.View(), expected);
  EXPECT_EQ(SysStringLen(taken.GetBSTR()), expected.size());
  EXPECT_EQ(taken.GetBSTR()[expected.size()], u'\0');
  // The document's road: the built text handed out as a BSTR of its own.
  BSTR out = taken.Detach();
  EXPECT_TRUE(taken.IsNull());
  ExpectBstrBytes(out, std::string_view(reinterpret_cast<const char*>(expected.data()),
                                        expected.size() * sizeof(char16_t)));
  SysFreeString(out);

  CBstrEx::Builder none;
  // A builder that never reserved anything has no text to give, so the requested 3 characters
  // yield null. Taking 0 characters from a reserved one also gives null, not a zero-length string.
  EXPECT_TRUE(none.Take(3).IsNull());
  CBstrEx::Builder unused;
  ASSERT_TRUE(unused.Reserve(10));
  EXPECT_TRUE(unused.Take(0).IsNull());
  // A builder dropped with its text frees it.
  CBstrEx::Builder dropped;
  ASSERT_TRUE(dropped.Reserve(10));
}

// One call and its result. For 'M', a is the start and b the count; for 'L' and 'R', a is the
// count and b is ignored.
struct CutCase {
  const char16_t* text;
  char op;  // 'M' Mid, 'L' Left, 'R' Right
  int a;
  int b;
  const char16_t* expected;
};

// A count of 0 means "the rest" for Mid and "everything" for Left, but nothing for Right. An
// oversized count gives the whole text from Left, Right and a Mid starting at 0, while Mid(2,5) on
// "abcd" gives an empty text because it starts later and runs past the end. Negative arguments
// give an empty text.
TEST(Bstr, MidLeftRight) {
  const CutCase cases[] = {
      {u"abc", 'L', 0, 0, u"abc"}, {u"abc", 'L', 2, 0, u"ab"},  {u"abc", 'L', 3, 0, u"abc"},
      {u"abc", 'L', 9, 0, u"abc"}, {u"abc", 'R', 0, 0, u""},    {u"abc", 'R', 5, 0, u"abc"},
      {u"abc", 'R', 2, 0, u"bc"},  {u"abc", 'R', 3, 0, u"abc"}, {u"abcd", 'M', 1, 0, u"bcd"},
      {u"abcd", 'M', 1, 2, u"bc"}, {u"abcd", 'M', 2, 2, u"cd"}, {u"abcd", 'M', 2, 5, u""},
      {u"abcd", 'M', 4, 0, u""},   {u"abcd", 'M', 5, 0, u""},   {u"abcd", 'M', 0, 9, u"abcd"},
      {u"abcd", 'M', -1, 2, u""},  {u"abcd", 'M', 1, -1, u""},  {u"abcd", 'L', -1, 0, u""},
      {u"abcd", 'R', -1, 0, u""},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << "(" << c.a << "," << c.b << ")");
    const CBstrEx s(c.text);
    const CBstrEx cut = c.op == 'M' ? s.Mid(c.a, c.b) : (c.op == 'L' ? s.Left(c.a) : s.Right(c.a));
    EXPECT_EQ(Text(cut), std::u16string(c.expected));
  }

  // The whole text comes back as the same shared block.
  const CBstrEx s(u"abc");
  EXPECT_EQ(s.Left(0).GetBSTR(), s.GetBSTR());
  EXPECT_EQ(s.Mid(0, 0).GetBSTR(), s.GetBSTR());
  EXPECT_EQ(s.Right(7).GetBSTR(), s.GetBSTR());
  // Cutting a null string stays null and does not turn into a zero-length one.
  EXPECT_TRUE(CBstrEx().Mid(0, 0).IsNull());
  EXPECT_TRUE(CBstrEx().Right(1).IsNull());
}

TEST(Bstr, Searches) {
  const CBstrEx s(u"abcabc");
  EXPECT_EQ(s.Find(u"bc"), 1);
  EXPECT_EQ(s.Find(u"cab"), 2);
  EXPECT_EQ(s.Find(u"abcabcx"), -1);
  // The result counts from the start of the text and not from the start position: searching
  // "abcabc" from 2 finds "bc" at 4. From 5 only "c" is left, so there is no match, and a negative
  // start is treated as 0.
  EXPECT_EQ(s.FindFrom(u"bc", 2), 4);
  EXPECT_EQ(s.FindFrom(u"bc", 5), -1);
  EXPECT_EQ(s.FindFrom(u"c", 6), -1);
  EXPECT_EQ(s.FindFrom(u"a", -3), 0);
  EXPECT_EQ(s.FindChar(u'c'), 2);
  EXPECT_EQ(s.FindChar(u'x'), -1);
  EXPECT_EQ(s.FindCharFrom(u'c', 3), 5);
  EXPECT_EQ(s.FindCharFrom(u'a', 6), -1);
  EXPECT_EQ(s.FindCharFrom(u'a', 99), -1);
  EXPECT_EQ(s.ReverseFindChar(u'a'), 3);
  EXPECT_EQ(s.ReverseFindChar(u'x'), -1);
  EXPECT_EQ(CBstrEx().FindChar(u'a'), -1);
  EXPECT_EQ(CBstrEx().ReverseFindChar(u'a'), -1);
  // Searches are case-sensitive.
  EXPECT_EQ(s.Find(u"BC"), -1);
}

TEST(Bstr, Replace) {
  struct Case {
    const char16_t* text;
    const char16_t* from;
    const char16_t* to;
    int count;
    const char16_t* expected;
  };
  // Matches are taken from left to right without overlap: in "aaa" the first two letters become
  // "b" and the third stays, giving "ba" and a count of 1. Inserted text is not searched again, so
  // "." can become "...". An empty search text matches nothing.
  const Case cases[] = {
      {u"aaaa", u"aa", u"b", 2, u"bb"},
      {u"aaa", u"aa", u"b", 1, u"ba"},
      {u"abc", u"x", u"y", 0, u"abc"},
      {u"patientID=42 patientID=", u"patientID=", u"", 2, u"42 "},
      {u"a.b.c", u".", u"...", 2, u"a...b...c"},
      {u"abc", u"", u"y", 0, u"abc"},
      {u"", u"a", u"b", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(CBstrEx(c.text).GetAnsi()));
    CBstrEx s(c.text);
    const BSTR before = s.GetBSTR();
    EXPECT_EQ(s.Replace(c.from, c.to), c.count);
    EXPECT_EQ(Text(s), std::u16string(c.expected));
    // With nothing replaced the string must keep its very block, so a fruitless Replace costs no
    // new one.
    if (c.count == 0) {
      EXPECT_EQ(s.GetBSTR(), before);
    }
  }
  CBstrEx null;
  EXPECT_EQ(null.Replace(u"a", u"b"), 0);
  EXPECT_TRUE(null.IsNull());
}

TEST(Bstr, InsertDeleteRemoveChar) {
  CBstrEx s(u"ab");
  // Insert returns the new length. A position past the end appends and a negative one goes to the
  // front, so 10 turns "ab" into "abx" and -4 later puts "[" first.
  EXPECT_EQ(s.Insert(10, u"x"), 3);
  EXPECT_EQ(Text(s), u"abx");
  EXPECT_EQ(s.Insert(0, u"<"), 4);
  EXPECT_EQ(s.Insert(2, u"-"), 5);
  EXPECT_EQ(Text(s), u"<a-bx");
  EXPECT_EQ(s.Insert(-4, u"["), 6);
  EXPECT_EQ(Text(s), u"[<a-bx");
  EXPECT_EQ(s.Insert(1, u""), 6);

  CBstrEx null;
  // A null string refuses the insertion and stays null, whereas the zero-length one below accepts
  // it. Code that wants to build up text by Insert must start from a non-null string.
  EXPECT_EQ(null.Insert(0, u"x"), 0);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.Delete(0, 1), 0);
  EXPECT_EQ(null.RemoveChar(u'a'), 0);

  CBstrEx zero(u"");
  EXPECT_EQ(zero.Insert(3, u"x"), 1);
  EXPECT_EQ(Text(zero), u"x");

  struct Case {
    int pos;
    int count;
    int result;
    const char16_t* expected;
  };
  // The result is the length left over. A count past the end deletes up to the end, so
  // Delete(1,10) on "abcd" leaves "a" and returns 1. A negative position or count, or a position
  // at or behind the end, changes nothing and returns 4.
  const Case deletes[] = {
      {1, 10, 1, u"a"},   {1, 2, 2, u"ad"},    {1, 3, 1, u"a"},
      {0, 4, 0, u""},     {1, 0, 4, u"abcd"},  {4, 1, 4, u"abcd"},
      {9, 1, 4, u"abcd"}, {-1, 2, 4, u"abcd"}, {1, -2, 4, u"abcd"},
  };
  for (const Case& c : deletes) {
    SCOPED_TRACE(testing::Message() << "Delete(" << c.pos << "," << c.count << ")");
    CBstrEx d(u"abcd");
    EXPECT_EQ(d.Delete(c.pos, c.count), c.result);
    EXPECT_EQ(Text(d), std::u16string(c.expected));
  }

  CBstrEx r(u"1 2 3 ");
  // Unlike Insert and Delete, this returns the number of characters removed, not the remaining
  // length.
  EXPECT_EQ(r.RemoveChar(u' '), 3);
  EXPECT_EQ(Text(r), u"123");
  EXPECT_EQ(r.RemoveChar(u'x'), 0);
  EXPECT_EQ(r.RemoveChar(u'\0'), 0);
  EXPECT_EQ(Text(r), u"123");
}

TEST(Bstr, TrimAndCaseAreAsciiOnly) {
  CBstrEx left(u" \t\r\n\v\fab \t");
  left.TrimLeft();
  EXPECT_EQ(Text(left), u"ab \t");
  CBstrEx right(u" ab \t\r\n");
  right.TrimRight();
  EXPECT_EQ(Text(right), u" ab");
  // A no-break space is no ASCII blank and stays.
  CBstrEx nbsp(u"\u00A0x\u00A0");
  nbsp.TrimLeft();
  nbsp.TrimRight();
  EXPECT_EQ(Text(nbsp), u"\u00A0x\u00A0");
  CBstrEx blanks(u"   ");
  blanks.TrimRight();
  // Trimming everything away leaves a zero-length string, not a null one.
  EXPECT_FALSE(blanks.IsNull());
  EXPECT_EQ(blanks.Length(), 0);

  CBstrEx zeros(u"000120");
  zeros.TrimLeftChar(u'0');
  EXPECT_EQ(Text(zeros), u"120");

  CBstrEx mixed(u"aBz-äÄ1");
  mixed.MakeUpper();
  EXPECT_EQ(Text(mixed), u"ABZ-äÄ1");
  mixed.MakeLower();
  EXPECT_EQ(Text(mixed), u"abz-äÄ1");
  CBstrEx null;
  null.MakeUpper();
  null.MakeLower();
  null.TrimLeft();
  EXPECT_TRUE(null.IsNull());
}

TEST(Bstr, CompareNoCase) {
  const CBstrEx null;
  const CBstrEx zero(u"");
  const CBstrEx abc(u"abc");
  // A null operand gives 0 against any text tried here, even "abc", while "" sorts before "abc". A
  // result of 0 therefore means equal texts only when neither side is null.
  EXPECT_EQ(null.CompareNoCase(abc), 0);
  EXPECT_EQ(abc.CompareNoCase(null), 0);
  EXPECT_EQ(null.CompareNoCase(zero), 0);
  EXPECT_LT(zero.CompareNoCase(abc), 0);
  EXPECT_GT(abc.CompareNoCase(zero), 0);
  EXPECT_EQ(CBstrEx(u"ABC").CompareNoCase(abc), 0);
  EXPECT_LT(abc.CompareNoCase(CBstrEx(u"ABD")), 0);
  EXPECT_LT(abc.CompareNoCase(CBstrEx(u"abcd")), 0);
  EXPECT_GT(CBstrEx(u"ABCD").CompareNoCase(abc), 0);
  // The ordering test of the loader: names sorting after "pravon" pass it.
  EXPECT_GE(CBstrEx(u"PRAVON").CompareNoCase(CBstrEx(u"pravon")), 0);
  EXPECT_GT(CBstrEx(u"Zeta").CompareNoCase(CBstrEx(u"pravon")), 0);
  EXPECT_LT(CBstrEx(u"Alpha").CompareNoCase(CBstrEx(u"pravon")), 0);
  // Only ASCII letters fold.
  EXPECT_NE(CBstrEx(u"ä").CompareNoCase(CBstrEx(u"Ä")), 0);
}

TEST(Bstr, OrdinalComparisons) {
  EXPECT_TRUE(CBstrEx(u"abc") == CBstrEx(u"abc"));
  EXPECT_FALSE(CBstrEx(u"abc") == CBstrEx(u"ABC"));
  EXPECT_TRUE(CBstrEx(u"abc") == u"abc");
  EXPECT_TRUE(CBstrEx(u"abc") != u"ab");
  EXPECT_TRUE(CBstrEx() == u"");
  EXPECT_TRUE(CBstrEx(u"ab") < CBstrEx(u"abc"));
  // Compares by code unit, so "B" (0x42) comes before "a" (0x61); ignoring case would reverse the
  // two.
  EXPECT_TRUE(CBstrEx(u"B") < CBstrEx(u"a"));
  EXPECT_FALSE(CBstrEx(u"abc") < CBstrEx(u"abc"));
  EXPECT_EQ(Text(CBstrEx(u"ab") + CBstrEx(u"cd")), u"abcd");
  EXPECT_EQ(Text(CBstrEx() + CBstrEx(u"cd")), u"cd");
}

TEST(Bstr, FormatTakesWideAndNarrowTextAndTypedNumbers) {
  CBstrEx s;
  const CBstrEx name(u"Zürich");
  // The type of the argument decides how %s reads it, so it accepts the wide name as well as the
  // narrow "abc". The int -1 prints under %x as its 32 bits, eight f digits.
  s.Format(u"%d\t%ls\t%s\t%s\t%.2f\t%x", 42, name, name, "abc", 2.5, -1);
  EXPECT_EQ(Text(s), u"42\tZürich\tZürich\tabc\t2.50\tffffffff");

  // An empty format leaves the text as it was.
  s.Format(u"");
  EXPECT_EQ(Text(s), u"42\tZürich\tZürich\tabc\t2.50\tffffffff");
  s.Format(nullptr);
  EXPECT_EQ(s.Length(), 34);
}

TEST(Bstr, FormatBufferGrowsInTheGivenStepsAndCutsAtTheLast) {
  // Each step adds 2048 more than the one before: 2048, then +4096 to 6144, +6144 to 12288, and so
  // on up to 43008. A need of 43009 stays at that last size, which is where texts get cut.
  const std::pair<std::size_t, std::size_t> sizes[] = {
      {0, 2048},      {2048, 2048},   {2049, 6144},   {6144, 6144},   {6145, 12288},
      {10000, 12288}, {12289, 20480}, {20481, 30720}, {30721, 43008}, {43009, 43008},
  };
  for (const auto& [chars, buffer] : sizes) {
    EXPECT_EQ(CBstrEx::FormatBufferChars(chars), buffer) << chars;
  }

  CBstrEx s;
  const std::u16string tenThousand(10000, u'x');
  s.Format(u"%ls", tenThousand);
  EXPECT_EQ(s.Length(), 10000);

  const std::u16string tooLong(50000, u'y');
  s.Format(u"<%ls>", tooLong);
  // The full result would have 50002 characters. The cut keeps "<" and 43007 times "y" and drops
  // the closing ">". This must be an ASSERT, since front and back need a text that is not empty.
  ASSERT_EQ(s.Length(), 43008);
  EXPECT_EQ(s.View().front(), u'<');
  EXPECT_EQ(s.View().back(), u'y');
}

}  // namespace
