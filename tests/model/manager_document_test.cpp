// The manager's readers of stored documents: the schema-version scan and
// the file reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/RequestSchemaVersion.h"
#include "model/XmlFileText.h"

namespace {

struct VersionCase {
  const char16_t* text;
  bool failure;
  LONG version;
  bool tagFound;
};

TEST(ManagerSchemaVersion, ScansTheTagsAfterTheFirst) {
  const VersionCase cases[] = {
      {u"<?xml version=\"1.0\"?><request xsi:schemaLocation=\"x MDInvoiceRequest_400.xsd\">", false,
       400, true},
      // Any case; the first tag that names the schema counts.
      {u"<?xml?><a/><r loc=\"mdinvoicerequest_300.xsd\"><b loc=\"MDInvoiceRequest_400\">", false,
       300, true},
      // In front of the first '>' nothing is searched.
      {u"<r loc=\"MDInvoiceRequest_400.xsd\"><x/>", true, 0, false},
      {u"no tag at all", true, 0, false},
      {u"", true, 0, false},
      // The tag ends before the three version characters: they are not read
      // beyond it.
      {u"<?xml?><r MDInvoiceRequest_4>", true, 0, true},
      {u"<?xml?><r MDInvoiceRequest>", true, 0, true},
      // Exactly room for the version, the closing '>' being the last of the three.
      {u"<?xml?><MDInvoiceRequest_40>", true, 40, true},
      {u"<?xml?><MDInvoiceRequest_abc>", true, 0, true},
      {u"<?xml?><MDInvoiceRequest_099>", true, 99, true},
  };
  for (const VersionCase& c : cases) {
    LONG version = -7;
    CBstrEx tag(u"stale");
    EXPECT_EQ(FindRequestSchemaVersion(CBstrEx(c.text), version, tag), c.failure)
        << CBstrEx(c.text).ToUtf8();
    EXPECT_EQ(version, c.version) << CBstrEx(c.text).ToUtf8();
    EXPECT_EQ(tag == u"MDInvoiceRequest", c.tagFound) << CBstrEx(c.text).ToUtf8();
    if (!c.tagFound) {
      EXPECT_TRUE(tag.IsEmpty());
    }
  }
}

// The text as a comparable value (a CBstrEx compares through its BSTR pointer in EXPECT_EQ).
std::u16string Text(const CBstrEx& text) { return std::u16string(text.View()); }

class ManagerXmlFileText : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(CORVANTA_TEST_DIR) / "manager-tmp" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::filesystem::path folder_;
};

TEST_F(ManagerXmlFileText, DecodesUtf8ElseWindows1252AndDropsTheLeadIn) {
  // "ü" in UTF-8, and the same letter as the single 1252 byte 0xFC.
  EXPECT_EQ(Text(LoadXmlFileText(
                CBstrEx::FromUtf8(Write("u8.xml", "\xEF\xBB\xBF<?xml?><a>\xC3\xBC</a>")))),
            u"<?xml?><a>\u00fc</a>");
  EXPECT_EQ(Text(LoadXmlFileText(CBstrEx::FromUtf8(Write("cp.xml", "junk<?xml?><a>\xFC\x80</a>")))),
            u"<?xml?><a>\u00fc\u20ac</a>");
  EXPECT_EQ(Text(LoadXmlFileText(CBstrEx::FromUtf8(Write("plain.xml", "<a/><b/>")))), u"<a/><b/>");
  // A non-ASCII file name is found: paths are UTF-8.
  EXPECT_EQ(Text(LoadXmlFileText(CBstrEx::FromUtf8(Write("Rechnung-\xC3\xBC.xml", "<?xml?>")))),
            u"<?xml?>");
}

TEST_F(ManagerXmlFileText, UnreadablePathsGiveTheEmptyText) {
  EXPECT_TRUE(LoadXmlFileText(CBstrEx::FromUtf8(folder_.string())).IsEmpty());
  EXPECT_TRUE(LoadXmlFileText(CBstrEx::FromUtf8((folder_ / "missing.xml").string())).IsEmpty());
  EXPECT_TRUE(LoadXmlFileText(CBstrEx::FromUtf8(Write("empty.xml", ""))).IsEmpty());
}

}  // namespace
