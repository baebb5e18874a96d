// The manager's readers of stored documents: the schema-version scan and
// the file reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "comrt/codepage.h"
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
      // Nothing names a version: the root element in the standard's
      // namespace does, under any prefix or as the default namespace, with
      // or without declaration.
      {u"<invoice:request xmlns:invoice=\"http://www.xmlData.ch/xmlInvoice/XSD\" role=\"x\">",
       false, 400, true},
      {u"\uFEFF<?xml version='1.0' encoding='UTF-16'?><!-- c --><!DOCTYPE r [<!ENTITY e 'x'>]>"
       u"<request a='1' xmlns = 'http://www.xmlData.ch/xmlInvoice/XSD'/>",
       false, 400, true},
      {u"<p:request xmlns:p='urn:other' xmlns:invoice='http://www.xmlData.ch/xmlInvoice/XSD'/>",
       true, 0, false},
      {u"<invoice:response xmlns:invoice='http://www.xmlData.ch/xmlInvoice/XSD'/>", true, 0, false},
  };
  // The caller's text and a stored file's UTF-8 bytes are scanned alike.
  for (const VersionCase& c : cases) {
    const std::string bytes = CBstrEx(c.text).ToUtf8();
    for (const bool asBytes : {false, true}) {
      SCOPED_TRACE(asBytes ? "UTF-8 bytes" : "text");
      LONG version = -7;
      CBstrEx tag(u"stale");
      const bool failure = asBytes ? FindRequestSchemaVersion(std::string_view(bytes), version, tag)
                                   : FindRequestSchemaVersion(CBstrEx(c.text), version, tag);
      EXPECT_EQ(failure, c.failure) << bytes;
      EXPECT_EQ(version, c.version) << bytes;
      EXPECT_EQ(tag == u"MDInvoiceRequest", c.tagFound) << bytes;
      if (!c.tagFound) {
        EXPECT_TRUE(tag.IsEmpty());
      }
    }
  }
}

// The document bytes a file gave, as the text they are in UTF-8 (the
// conversion is exact for valid UTF-8, and anything else shows as U+FFFD).
std::u16string Text(const std::string& bytes) { return comrt::from_utf8(bytes); }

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

TEST_F(ManagerXmlFileText, DecodesUtf8Utf16OrDeclaredWindows1252AndDropsTheLeadIn) {
  // "ü" in UTF-8, and the same letter as the single 1252 byte 0xFC.
  EXPECT_EQ(Text(LoadXmlFileBytes(
                CBstrEx::FromUtf8(Write("u8.xml", "\xEF\xBB\xBF<?xml?><a>\xC3\xBC</a>")))),
            u"<?xml?><a>\u00fc</a>");
  const std::string declared = "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xFC\x80</a>";
  EXPECT_EQ(Text(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("cp.xml", "junk" + declared)))),
            u"<?xml version='1.0' encoding='ISO-8859-1'?><a>\u00fc\u20ac</a>");
  // UTF-16 after its byte-order mark, in either byte order.
  EXPECT_EQ(Text(LoadXmlFileBytes(CBstrEx::FromUtf8(
                Write("le.xml", std::string("\xFF\xFE<\0a\0>\0\xFC\0\xAC\x20<\0/\0a\0>\0", 20))))),
            u"<a>\u00fc\u20ac</a>");
  EXPECT_EQ(Text(LoadXmlFileBytes(CBstrEx::FromUtf8(
                Write("be.xml", std::string("\xFE\xFF\0<\0a\0>\0\xFC\x20\xAC\0<\0/\0a\0>", 20))))),
            u"<a>\u00fc\u20ac</a>");
  EXPECT_EQ(Text(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("plain.xml", "<a/><b/>")))), u"<a/><b/>");
  // A UTF-8 file's bytes are handed on as they stand, after the mark; a
  // declared code page's are converted to UTF-8.
  EXPECT_EQ(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("u8.xml", "\xEF\xBB\xBF<?xml?>\xE2\x82\xAC"))),
            "<?xml?>\xE2\x82\xAC");
  EXPECT_EQ(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("cp.xml", declared))),
            "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xBC\xE2\x82\xAC</a>");
  // A non-ASCII file name is found: paths are UTF-8.
  EXPECT_EQ(Text(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("Rechnung-\xC3\xBC.xml", "<?xml?>")))),
            u"<?xml?>");
}

// The declared code page is found by its name in ASCII case under a Turkish
// locale too (LC_ALL, or LC_CTYPE alone), which lowers "I" to a dotless i. ISO-8859-15 reads its
// own letters (0xA4 the euro, 0xA6 "Š", 0xBD "œ").
TEST_F(ManagerXmlFileText, DeclaredCodePagesAreReadUnderATurkishLocaleToo) {
  struct Case {
    const char* encoding;
    const char* utf8;
  };
  const Case cases[] = {
      {"ISO-8859-1", "\xC3\xBC\xC2\xA4\xC5\x93"}, {"iso-8859-1", "\xC3\xBC\xC2\xA4\xC5\x93"},
      {"LATIN1", "\xC3\xBC\xC2\xA4\xC5\x93"},     {"WINDOWS-1252", "\xC3\xBC\xC2\xA4\xC5\x93"},
      {"CP1252", "\xC3\xBC\xC2\xA4\xC5\x93"},     {"ISO-8859-15", "\xC3\xBC\xE2\x82\xAC\xC5\x93"}};
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const int category : {LC_ALL, LC_CTYPE}) {
    std::setlocale(LC_ALL, "C");
    if (std::setlocale(category, "tr_TR.UTF-8") == nullptr) {
      ADD_FAILURE() << "tr_TR.UTF-8 is not installed (scripts/setup.sh generates it)";
      continue;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(category == LC_ALL ? "LC_ALL " : "LC_CTYPE ") + c.encoding);
      const std::string head =
          std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>";
      XmlFileRead read;
      // 0xBD is "œ" in ISO-8859-15 and "½" in Latin-1, whose "œ" is 0x9C.
      const std::string latin =
          std::string(c.encoding) == "ISO-8859-15" ? "\xFC\xA4\xBD" : "\xFC\xA4\x9C";
      EXPECT_EQ(
          LoadXmlFileBytes(CBstrEx::FromUtf8(Write("l.xml", head + "<a>" + latin + "</a>")), &read),
          head + "<a>" + c.utf8 + "</a>");
      EXPECT_EQ(read.refusal, XmlFileRefusal::kNone) << read.report;
    }
  }
  std::setlocale(LC_ALL, before.c_str());
}

// Every name iconv and libxml2 give an encoding that is read here reads
// it; bytes that encoding does not define are refused naming the encoding
// and the byte, and so is an encoding of another name, by its name. The
// declaration holds where the bytes would also be UTF-8.
TEST_F(ManagerXmlFileText, EveryNameOfAnEncodingIsReadAndItsUndefinedBytesRefused) {
  struct Case {
    const char* encoding;
    const char* bytes;
    const char* utf8;     // what is read; null for a refusal
    const char* refused;  // part of the report
  };
  const Case cases[] = {
      {"latin-1", "\xBD", "\xC2\xBD", nullptr},
      {"l1", "\xBD", "\xC2\xBD", nullptr},
      {"ISO8859-1", "\xBD", "\xC2\xBD", nullptr},
      {"ISO_8859-1:1987", "\xBD", "\xC2\xBD", nullptr},
      {"IBM819", "\xBD", "\xC2\xBD", nullptr},
      {"CP819", "\xBD", "\xC2\xBD", nullptr},
      {"csISOLatin1", "\xBD", "\xC2\xBD", nullptr},
      {"x-cp1252", "\x80", "\xE2\x82\xAC", nullptr},
      {"MS-ANSI", "\x9C", "\xC5\x93", nullptr},
      {"ISO8859-15", "\xBD", "\xC5\x93", nullptr},
      {"latin9", "\xA4", "\xE2\x82\xAC", nullptr},
      {"US-ASCII", "Liestal", "Liestal", nullptr},
      {"utf8", "\xC3\xBC", "\xC3\xBC", nullptr},
      // Bytes that happen to be UTF-8 are read as the declaration says.
      {"ISO-8859-1", "\xC3\xBC", "\xC3\x83\xC2\xBC", nullptr},
      {"US-ASCII", "\xBD", nullptr, "the file is not US-ASCII: byte 0xBD at byte position 64"},
      {"WINDOWS-1252", "\x81", nullptr, "the file is not WINDOWS-1252: byte 0x81"},
      {"windows-1252", "\x8D", nullptr, "the file is not windows-1252: byte 0x8D"},
      {"cp1252", "\x8F", nullptr, "the file is not cp1252: byte 0x8F"},
      {"ISO-8859-1", "\x90", nullptr, "the file is not ISO-8859-1: byte 0x90"},
      {"ISO-8859-15", "\x9D", nullptr, "the file is not ISO-8859-15: byte 0x9D"},
      {"UTF-8", "\xBD", nullptr, "the file is not UTF-8: byte 0xBD"},
      {"EBCDIC-DE", "a", nullptr, "the file declares the encoding \"EBCDIC-DE\", which is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoding) + " " + c.bytes);
    const std::string head = std::string("<?xml version='1.0' encoding='") + c.encoding + "'?>";
    // The bytes stand in the city, as a stored document carries them.
    const std::string city = "<city>";
    const std::string padded = head + std::string(64 - head.size() - city.size(), ' ') + city;
    XmlFileRead read;
    const std::string got =
        LoadXmlFileBytes(CBstrEx::FromUtf8(Write("e.xml", padded + c.bytes + "</city>")), &read);
    if (c.utf8 != nullptr) {
      EXPECT_EQ(got, padded + c.utf8 + "</city>");
      EXPECT_EQ(read.refusal, XmlFileRefusal::kNone) << read.report;
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(read.refusal, XmlFileRefusal::kEncoding);
      EXPECT_NE(std::string::npos, read.report.find(c.refused)) << read.report;
    }
  }
}

TEST_F(ManagerXmlFileText, BytesThatAreNotUtf8AreRefusedWithTheirPosition) {
  XmlFileRead read;
  // "Zürich" with the 1252 byte of "ü": no declaration names that code page.
  EXPECT_TRUE(
      LoadXmlFileBytes(
          CBstrEx::FromUtf8(Write("bad.xml", "<?xml version='1.0'?>\n<a>Z\xFCrich</a>")), &read)
          .empty());
  EXPECT_EQ(read.refusal, XmlFileRefusal::kEncoding);
  EXPECT_NE(std::string::npos, read.report.find("byte 0xFC at byte position 26")) << read.report;
  EXPECT_NE(std::string::npos, read.report.find("line: '2'\tlinepos: '5'\tfilepos: '26'\t"))
      << read.report;
  // A sequence cut short and an overlong form are no UTF-8 either.
  for (const char* bytes : {"<a>\xC3</a>", "<a>\xC0\xAF</a>"}) {
    EXPECT_TRUE(LoadXmlFileBytes(CBstrEx::FromUtf8(Write("cut.xml", bytes)), &read).empty());
    EXPECT_NE(std::string::npos, read.report.find("byte position 3")) << read.report;
  }
  EXPECT_FALSE(
      LoadXmlFileBytes(CBstrEx::FromUtf8(Write("ok.xml", "<a>\xC3\xBC</a>")), &read).empty());
  EXPECT_EQ(read.refusal, XmlFileRefusal::kNone);
  EXPECT_TRUE(read.report.empty());
}

// Only a regular file of at most the parser's limit is read, and its size is
// known before a byte is: nothing else is opened for reading (a FIFO would
// block the call, a device would never end).
TEST_F(ManagerXmlFileText, OnlyARegularFileWithinTheLimitIsRead) {
  const std::string fifo = (folder_ / "fifo.xml").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::filesystem::path zero = folder_ / "zero.xml";
  std::filesystem::create_symlink("/dev/zero", zero);
  // A sparse file one byte over the limit: refused on its size, so none of
  // its blocks is read (it holds no byte on the disk).
  const std::string large = Write("large.xml", "<?xml version='1.0'?>");
  ASSERT_EQ(0, truncate(large.c_str(), static_cast<off_t>(kMaxXmlFileBytes) + 1));
  const std::string limit = Write("limit.xml", "<a/>");
  ASSERT_EQ(0, truncate(limit.c_str(), static_cast<off_t>(kMaxXmlFileBytes)));
  struct Case {
    std::string path;
    XmlFileRefusal refusal;
  };
  const Case cases[] = {
      {folder_.string(), XmlFileRefusal::kNotRegular},
      {fifo, XmlFileRefusal::kNotRegular},
      {zero.string(), XmlFileRefusal::kNotRegular},
      {Write("empty.xml", ""), XmlFileRefusal::kEmpty},
      {large, XmlFileRefusal::kTooLarge},
      {(folder_ / "missing.xml").string(), XmlFileRefusal::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    XmlFileRead read;
    EXPECT_TRUE(LoadXmlFileBytes(CBstrEx::FromUtf8(c.path), &read).empty());
    EXPECT_EQ(read.refusal, c.refusal);
  }
  XmlFileRead read;
  LoadXmlFileBytes(CBstrEx::FromUtf8(large), &read);
  EXPECT_EQ(read.size, kMaxXmlFileBytes + 1);
  // A file of exactly the limit is read.
  EXPECT_FALSE(LoadXmlFileBytes(CBstrEx::FromUtf8(limit), &read).empty());
  EXPECT_EQ(read.refusal, XmlFileRefusal::kNone);
}

// A practice user without root rights gets the same refusals, and a file
// she may not read is refused with the system's reason rather than read.
TEST_F(ManagerXmlFileText, AUserWithoutRootRightsGetsTheSameRefusals) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string fifo = (folder_ / "fifo.xml").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  const std::string closed = Write("closed.xml", "<?xml version='1.0'?><a/>");
  ASSERT_EQ(0, chmod(closed.c_str(), 0600));
  const std::string open = Write("open.xml", "<?xml version='1.0'?><a/>");
  const std::string empty = Write("empty.xml", "");
  struct Case {
    std::string path;
    XmlFileRefusal refusal;
  };
  const Case cases[] = {{fifo, XmlFileRefusal::kNotRegular},
                        {"/dev/zero", XmlFileRefusal::kNotRegular},
                        {empty, XmlFileRefusal::kEmpty},
                        {closed, XmlFileRefusal::kUnreadable},
                        {open, XmlFileRefusal::kNone}};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(4321) != 0 || setuid(4321) != 0) _exit(100);
    int wrong = 0;
    for (const Case& c : cases) {
      XmlFileRead read;
      const bool empty = LoadXmlFileBytes(CBstrEx::FromUtf8(c.path), &read).empty();
      if (read.refusal != c.refusal || empty != (c.refusal != XmlFileRefusal::kNone)) ++wrong;
      if (c.refusal == XmlFileRefusal::kUnreadable &&
          read.report.find("Permission denied") == std::string::npos)
        ++wrong;
    }
    _exit(wrong);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "cases refused otherwise than as root (100: no second user)";
}

}  // namespace
