// GUID texts and the ProgID <-> CLSID mapping.
#include <gtest/gtest.h>

#include <string>

#include "com_test_support.hpp"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/oleauto.h"

namespace {

// Checks the conversion between GUIDs and their text, and the registry lookup between ProgIDs and
// CLSIDs. kGuid and kText hold the same value in both forms, so a test converts one and compares
// it with the other. The lookup tests first write keys under HKEY_CLASSES_ROOT and then call the
// lookup functions, which read them back. Outputs are often preloaded, so that a failing call has
// to be seen clearing them.
constexpr GUID kGuid = {
    0x2034F536, 0x4F96, 0x494C, {0x97, 0xC7, 0x6C, 0xF1, 0x81, 0xE3, 0x97, 0xC2}};
constexpr char16_t kText[] = u"{2034F536-4F96-494C-97C7-6CF181E397C2}";

TEST(GuidText, FormatsUpperCaseBracedAndParsesAnyCase) {
  OLECHAR buf[CHARS_IN_GUID];
  // The result counts the terminator: 32 digits, 4 hyphens and 2 braces make 38, and the null
  // makes 39.
  ASSERT_EQ(StringFromGUID2(kGuid, buf, CHARS_IN_GUID), 39);
  EXPECT_EQ(std::u16string(buf), kText);
  EXPECT_EQ(comrt::guid_to_string(kGuid), kText);
  EXPECT_EQ(comrt::guid_to_string8(kGuid), "{2034F536-4F96-494C-97C7-6CF181E397C2}");

  // One character short of room for the terminator: nothing is written.
  OLECHAR small[CHARS_IN_GUID - 1] = {u'x'};
  EXPECT_EQ(StringFromGUID2(kGuid, small, CHARS_IN_GUID - 1), 0);
  EXPECT_EQ(small[0], u'x');

  GUID g{};
  ASSERT_EQ(CLSIDFromString(u"{2034f536-4f96-494c-97c7-6cf181e397c2}", &g), S_OK);
  EXPECT_EQ(g, kGuid);
  ASSERT_EQ(IIDFromString(kText, &g), S_OK);
  EXPECT_EQ(g, kGuid);
  EXPECT_TRUE(
      comrt::guid_from_string(std::string_view("{2034F536-4f96-494C-97c7-6CF181E397C2}"), &g));
  EXPECT_EQ(g, kGuid);

  // Every byte position lands where it belongs.
  GUID all = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  // The first three fields print as numbers, highest digit first, while the last eight bytes print
  // in array order with a hyphen after the second: FE DC, then BA to 10.
  std::u16string text = comrt::guid_to_string(all);
  EXPECT_EQ(text, u"{01234567-89AB-CDEF-FEDC-BA9876543210}");
  ASSERT_TRUE(comrt::guid_from_string(std::u16string_view(text), &g));
  EXPECT_EQ(g, all);
}

TEST(GuidText, RefusesMalformedText) {
  const char16_t* bad[] = {
      u"",
      u"2034F536-4F96-494C-97C7-6CF181E397C2",     // no braces
      u"{2034F536-4F96-494C-97C7-6CF181E397C2",    // no closing brace
      u"{2034F536-4F96-494C-97C7-6CF181E397C2}x",  // trailing text
      u"{2034F536-4F96-494C-97C76CF181E397C2-}",   // hyphen moved
      u"{2034F536-4F96-494C-97C7-6CF181E397CG}",   // not hex
      u"{2034F536-4F96-494C-97C7-6CF181E397C}",    // one digit short
      u"{ 034F536-4F96-494C-97C7-6CF181E397C2}",   // space
      u"{+034F536-4F96-494C-97C7-6CF181E397C2}",   // sign
  };
  for (const char16_t* text : bad) {
    SCOPED_TRACE(comtest::narrow(text));
    // Preloaded with a valid value, so that IID_NULL below proves the failed parse reset it.
    GUID g = kGuid;
    EXPECT_EQ(IIDFromString(text, &g), E_INVALIDARG);
    EXPECT_EQ(g, IID_NULL);
    EXPECT_FALSE(comrt::guid_from_string(std::u16string_view(text), &g));
  }
  GUID g;
  EXPECT_EQ(IIDFromString(kText, nullptr), E_INVALIDARG);
  // The same kind of bad text gives CO_E_CLASSSTRING here but E_INVALIDARG from IIDFromString;
  // callers can't treat the two functions alike.
  EXPECT_EQ(CLSIDFromString(u"{2034F536-4F96-494C-97C7-6CF181E397CG}", &g), CO_E_CLASSSTRING);
}

// Each test starts with an empty store, so keys written by one test can't satisfy a lookup in
// another.
class ProgIdRegistry : public comtest::TempStore {};

TEST_F(ProgIdRegistry, MapsBothWaysAndFollowsCurVer) {
  const std::string clsid = comtest::narrow(kText);
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing.1\\CLSID", nullptr, clsid);
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing", nullptr, "Sample Thing");
  // Sample.Thing has no CLSID key of its own, so its lookup must go through CurVer to
  // Sample.Thing.1 and read the CLSID there.
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing\\CurVer", nullptr, "Sample.Thing.1");
  comtest::set_text(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\ProgID", nullptr, "Sample.Thing.1");

  GUID g{};
  ASSERT_EQ(CLSIDFromProgID(u"Sample.Thing.1", &g), S_OK);
  EXPECT_EQ(g, kGuid);
  // Reset between lookups, or the result of the previous one would pass the next comparison.
  g = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"Sample.Thing", &g), S_OK) << "through CurVer";
  EXPECT_EQ(g, kGuid);
  g = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"sample.thing", &g), S_OK) << "names ignore case";
  EXPECT_EQ(g, kGuid);
  g = GUID_NULL;
  ASSERT_EQ(CLSIDFromString(u"Sample.Thing", &g), S_OK) << "a ProgID where a CLSID text goes";
  EXPECT_EQ(g, kGuid);

  LPOLESTR progid = nullptr;
  // Reads the ProgID key below the class's CLSID key. The string comes from the task allocator, so
  // the caller frees it with CoTaskMemFree.
  ASSERT_EQ(ProgIDFromCLSID(kGuid, &progid), S_OK);
  ASSERT_NE(progid, nullptr);
  EXPECT_EQ(std::u16string(progid), u"Sample.Thing.1");
  CoTaskMemFree(progid);
}

TEST_F(ProgIdRegistry, OwnClsidWinsOverCurVer) {
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing.1\\CLSID", nullptr,
                    "{00000000-0000-0000-0000-000000000001}");
  // The two names lead to different CLSIDs, so the result tells which route was taken.
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing\\CLSID", nullptr, comtest::narrow(kText));
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Thing\\CurVer", nullptr, "Sample.Thing.1");
  GUID g{};
  ASSERT_EQ(CLSIDFromProgID(u"Sample.Thing", &g), S_OK);
  EXPECT_EQ(g, kGuid);
}

TEST_F(ProgIdRegistry, UnknownOrBrokenNamesFail) {
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.NoClsid", nullptr, "no CLSID, no CurVer");
  // Creating the CurVer sub-key also creates Sample.Dangling, so the name exists but points at a
  // ProgID that doesn't.
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Dangling\\CurVer", nullptr, "Sample.Missing.1");
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.BadText\\CLSID", nullptr, "not a guid");
  // A ProgID is one key name; a separator must not reach into other keys.
  comtest::set_text(HKEY_CLASSES_ROOT, "Sample.Parent\\Child\\CLSID", nullptr,
                    comtest::narrow(kText));

  struct Case {
    const char16_t* progid;
    HRESULT hr;
  } cases[] = {
      {u"Sample.Unknown", CO_E_CLASSSTRING},       {u"Sample.NoClsid", REGDB_E_CLASSNOTREG},
      {u"Sample.Dangling", REGDB_E_CLASSNOTREG},   {u"Sample.BadText", CO_E_CLASSSTRING},
      {u"Sample.Parent\\Child", CO_E_CLASSSTRING}, {u"", CO_E_CLASSSTRING},
  };
  // A name that exists but leads to no CLSID gives REGDB_E_CLASSNOTREG. An unknown or empty name,
  // one with a separator, or a CLSID text that doesn't parse gives CO_E_CLASSSTRING.
  for (const Case& c : cases) {
    GUID g = kGuid;
    EXPECT_EQ(CLSIDFromProgID(c.progid, &g), c.hr) << comtest::narrow(c.progid);
    EXPECT_EQ(g, GUID_NULL);
  }
  GUID g;
  EXPECT_EQ(CLSIDFromString(u"Sample.Unknown", &g), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &g), E_INVALIDARG);

  // Any non-null value will do: it is never dereferenced and only shows that the failing call sets
  // the output to null.
  LPOLESTR progid = reinterpret_cast<LPOLESTR>(&g);
  EXPECT_EQ(ProgIDFromCLSID(kGuid, &progid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progid, nullptr);
}

}  // namespace
