// The XML session log: header, entry lines, comments.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/CXmlLogFile.h"
#include "logs_test_util.h"

namespace {

using logs_test::ReadFile;

// Stands twice in the header, as the namespace and as the first half of the schema location.
const std::string kNs = "http://www.corvanta.ch/xsd/velqorLog";
// Compared byte for byte, blanks at line ends included. The 1000 and 50 in it are the limits that
// SetUp passes to the constructor, so the two places must change together.
const std::string kHeader =
    "<?xml version=\"1.0\" standalone=\"no\"?>\n"
    "<!--\n"
    "========================================================\n"
    "     <TOKEN=BEGIN_LOG>  <MAX_SIZE=1000>  <REORG_SIZE=50>\n"
    "     first line: maximum Size in KB, reorg Size in KB\n"
    "========================================================\n"
    "-->\n"
    "<velqorLog:log xmlns:velqorLog=\"" +
    kNs +
    "\" \n"
    "                      xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    "                      xsi:schemaLocation=\"" +
    kNs +
    "\n"
    "                      velqorLog.xsd\">\n"
    "<!-- BEGIN_LOG -->\n";

// A 23-character stand-in for an entry's time stamp.
const std::string kStamp = "YYYY-MM-DDThh:mm:ss.mmm";

class XmlLog : public ::testing::Test {
 protected:
  // Newline is set to 0 before anything is written; later tests check that tracing and commenting
  // leave it at 0.
  void SetUp() override {
    log_ = std::make_unique<CXmlLogFile>(CBstrEx::FromUtf8(path()), 1000, 50);
    log_->SetNewline(0);
  }
  std::string path() const { return folder_.file("Corvanta400.log.txt"); }
  // What follows the header, time stamps replaced by kStamp.
  std::string Body() const {
    // The header check does not stop the test, but a file shorter than the header makes the substr
    // below throw, which fails the test as well.
    const std::string all = ReadFile(path());
    EXPECT_EQ(all.substr(0, kHeader.size()), kHeader);
    // The stamp and its replacement are both 23 characters long, so lengths measured on the result
    // equal those in the file.
    static const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})");
    return std::regex_replace(all.substr(kHeader.size()), stamp, kStamp);
  }

  // Declared before log_, so the log object is destroyed first and the folder is removed after it.
  logs_test::TempFolder folder_;
  std::unique_ptr<CXmlLogFile> log_;
};

// Leaves the element open: callers add the remaining attributes and the closing "/>" themselves.
std::string Head(const std::string& attributes) { return "<velqorLog:entry" + attributes; }

TEST_F(XmlLog, HeaderIsWrittenIntoAnEmptyFile) {
  // An empty text adds nothing of its own, yet it is enough to bring the header into the file.
  EXPECT_EQ(log_->Write(""), 1);
  EXPECT_EQ(ReadFile(path()), kHeader);
}

TEST_F(XmlLog, TraceLines) {
  struct Case {
    const char* name;
    // TAB-separated: status, interface, method, then the arguments.
    std::string trace;
    DWORD duration;
    std::string expected;  // after the common head
  };
  const std::string common = Head(" timestamp=\"" + kStamp +
                                  "\" threadID=\"1234\" taskID=\"5\" module=\"libCorvanta400.so\"");
  // The number of TABs decides the split. With fewer than two, the last piece found fills the
  // remaining fields, so "-1" becomes status, interface and method at once. A TAB after the method
  // opens an argument even when nothing follows it, hence argn 1 rather than 0. CR and LF each
  // become a blank, so a pair leaves two.
  const Case cases[] = {
      {"initialize", "0\tIMDInvoiceRequest\tInitialize\t1\t2\t0", 0,
       " duration=\"0\" status=\"0\" interface=\"IMDInvoiceRequest\" methode=\"Initialize\" "
       "argv1=\"1\" argv2=\"2\" argv3=\"0\" argn=\"3\"/>"},
      {"two TABs: no arguments", "614\tIAddress\tput_Name", 3,
       " duration=\"3\" status=\"614\" interface=\"IAddress\" methode=\"put_Name\" argn=\"0\"/>"},
      {"TAB after the method: one empty argument", "0\tI\tM\t", 0,
       " duration=\"0\" status=\"0\" interface=\"I\" methode=\"M\" argv1=\"\" argn=\"1\"/>"},
      {"one TAB: the rest again", "0\tIFoo", 0,
       " duration=\"0\" status=\"0\" interface=\"IFoo\" methode=\"IFoo\" argn=\"0\"/>"},
      {"no TAB", "-1", 0,
       " duration=\"0\" status=\"-1\" interface=\"-1\" methode=\"-1\" argn=\"0\"/>"},
      {"empty fields", "0\t\tM\ta\t\tb", 0,
       " duration=\"0\" status=\"0\" interface=\"\" methode=\"M\" argv1=\"a\" argv2=\"\" "
       "argv3=\"b\" argn=\"3\"/>"},
      {"escapes", "0\tI\tM\t<&'\">", 0,
       " duration=\"0\" status=\"0\" interface=\"I\" methode=\"M\" "
       "argv1=\"&lt;&amp;&apos;&quot;&gt;\" argn=\"1\"/>"},
      {"line breaks become blanks", "0\tI\tM\ta\r\nb", 0,
       " duration=\"0\" status=\"0\" interface=\"I\" methode=\"M\" argv1=\"a  b\" argn=\"1\"/>"},
      {"no duration", "0\tI\tM", CXmlLogFile::kNoDuration,
       " status=\"0\" interface=\"I\" methode=\"M\" argn=\"0\"/>"},
      {"8-bit text in UTF-8",
       "0\tI\tM\tZ\xFC"
       "rich",
       0,
       " duration=\"0\" status=\"0\" interface=\"I\" methode=\"M\" argv1=\"Z\xC3\xBCrich\" "
       "argn=\"1\"/>"},
  };
  const CBstrEx module(u"libCorvanta400.so");
  std::string expected;
  for (const Case& c : cases) {
    const DWORD tick = 1234;
    const LONG task = 5;
    EXPECT_EQ(log_->LogTrace(tick, module, c.trace, c.duration, task), 1) << c.name;
    // The lines add up over the cases and are compared once at the end, which also checks their
    // order and that nothing stands between them.
    expected += common + c.expected + "\n";
  }
  EXPECT_EQ(Body(), expected);
  EXPECT_EQ(log_->GetNewline(), 0);
}

TEST_F(XmlLog, EntryWithoutDurationAndSignedThreadId) {
  // The tick lands in threadID as a signed 32-bit number, so 0xFFFFFFFF is written as -1.
  const DWORD tick = 0xFFFFFFFFu;
  const LONG task = -7;
  log_->LogEntry(tick, CBstrEx(u"a&b"), "0\tI\tM\tx", task);
  EXPECT_EQ(Body(), Head(" timestamp=\"" + kStamp +
                         "\" threadID=\"-1\" taskID=\"-7\" module=\"a&amp;b\" status=\"0\" "
                         "interface=\"I\" methode=\"M\" argv1=\"x\" argn=\"1\"/>\n"));
}

// A head of exactly `length` characters (time stamp included), padded in
// the method name.
std::string HeadOfLength(size_t length, std::string& method) {
  // This fixed part has 136 characters, so a head of 200 takes 64 letters of padding. The length
  // must not be below 136, or the subtraction wraps round.
  const std::string fixed = Head(" timestamp=\"" + kStamp +
                                 "\" threadID=\"1\" taskID=\"0\" module=\"m\" duration=\"0\" "
                                 "status=\"0\" interface=\"I\" methode=\"\"");
  method.assign(length - fixed.size(), 'M');
  return Head(" timestamp=\"" + kStamp +
              "\" threadID=\"1\" taskID=\"0\" module=\"m\" duration=\"0\" status=\"0\" "
              "interface=\"I\" methode=\"" +
              method + "\"");
}

TEST_F(XmlLog, LongArgumentsAreShortened) {
  struct Case {
    const char* name;
    size_t headLength;
    std::string argument;
    std::string written;  // the arguments part and argn
  };
  const std::string v900(900, 'v');
  // The line's length decides, not the argument's alone. Behind a head of 200, 780 characters stay
  // whole, while 900 are cut to 500 and "...". With a head of 201 the hundredth "&amp;", which
  // would end at 500, no longer fits, so 99 whole entities remain, 495 characters. A head of 750
  // leaves no useful room: the value gives way to a fixed word, and argn still counts it.
  const Case cases[] = {
      {"900 characters behind a head of 200", 200, v900,
       " argv1=\"" + v900.substr(0, 500) + "...\" argn=\"1\""},
      {"fits as it is", 200, std::string(780, 'f'),
       " argv1=\"" + std::string(780, 'f') + "\" argn=\"1\""},
      {"never inside an entity", 201, std::string(200, '&'),
       " argv1=\"" +
           [] {
             std::string s;
             for (int i = 0; i < 99; ++i) s += "&amp;";
             return s;
           }() +
           "...\" argn=\"1\""},
      {"too long for any cut", 750, std::string(400, 'w'), " argv1=\"way_too_long\" argn=\"1\""},
  };
  std::string expected;
  for (const Case& c : cases) {
    std::string method;
    const std::string head = HeadOfLength(c.headLength, method);
    // The expected cuts hold for these exact head lengths, so a slip in the helper stops the test
    // here.
    ASSERT_EQ(head.size(), c.headLength);
    const DWORD tick = 1;
    const DWORD duration = 0;
    const LONG task = 0;
    log_->LogTrace(tick, CBstrEx(u"m"), "0\tI\t" + method + "\t" + c.argument, duration, task);
    expected += head + c.written + "/>\n";
  }
  EXPECT_EQ(Body(), expected);
}

TEST_F(XmlLog, ShortenArgumentsWalksValuesInTurn) {
  // The part has 829 characters and must come down to 500. Both long values shrink to 200 and the
  // short one stays, which gives 435.
  std::string part = " argv1=\"" + std::string(400, 'a') + "\" argv2=\"" + std::string(400, 'b') +
                     "\" argv3=\"ab\"";
  ASSERT_TRUE(CXmlLogFile::ShortenArguments(500, part));
  EXPECT_EQ(part, " argv1=\"" + std::string(200, 'a') + "...\" argv2=\"" + std::string(200, 'b') +
                      "...\" argv3=\"ab\"");
  // No quoted value to shorten, so the 400 characters cannot reach 300 and the answer is false.
  std::string hopeless(400, 'x');
  EXPECT_FALSE(CXmlLogFile::ShortenArguments(300, hopeless));
  std::string small = " argv1=\"1\"";
  EXPECT_TRUE(CXmlLogFile::ShortenArguments(20, small));
  EXPECT_EQ(small, " argv1=\"1\"");
}

TEST_F(XmlLog, CommentLines) {
  const DWORD tick = 77;
  const LONG code = 0;
  const LONG abort = 614;
  EXPECT_EQ(log_->LogMessage(tick, CBstrEx(), "T", code), 1);
  // XML allows no "--" inside a comment, so dashes in a row are spaced out: "---" becomes "- - -".
  // Line breaks and the control character turn into blanks, while the TAB stays. The two blanks
  // after x are the one for \x01 and the one before the stamp.
  log_->LogMessage(tick, CBstrEx(), "line one\nline two\r\n-- a---b -\tx\x01", abort);
  EXPECT_EQ(log_->GetNewline(), 0);
  EXPECT_EQ(
      Body(),
      "<!-- T YYYY-MM-DDThh:mm:ss.mmm 77 0 4.00.012 -->\n"
      "<!-- line one line two  - - a- - -b -\tx  YYYY-MM-DDThh:mm:ss.mmm 77 614 4.00.012 -->\n");
  // Comments carry no milliseconds.
  EXPECT_NE(ReadFile(path()).find(".000 77 0 4.00.012 -->"), std::string::npos);
}

TEST_F(XmlLog, LongCommentKeepsItsEnd) {
  const DWORD tick = 1;
  const LONG code = 0;
  log_->LogMessage(tick, CBstrEx(), std::string(3000, 'c'), code);
  // Read raw rather than through Body, because the .000 checked below would be lost with the
  // replaced stamp.
  const std::string body = ReadFile(path()).substr(kHeader.size());
  // The 1024 count the line break too; the text gives way so that the stamp, the numbers and the
  // comment's end survive.
  EXPECT_EQ(body.size(), 1024u);
  EXPECT_TRUE(body.starts_with("<!-- " + std::string(900, 'c')));
  EXPECT_TRUE(body.ends_with(".000 1 0 4.00.012 -->\n")) << body.substr(990);
}

// A long text whose dashes or control characters change is cut where the
// changed text reaches the line's room, as a plain one is.
TEST_F(XmlLog, LongCommentIsCutAfterItsChanges) {
  std::string mixed;
  for (int i = 0; i < 1000; ++i) mixed += "a\x01-";
  // The header comes with the first comment, so that comment starts right behind it; afterwards
  // each line starts where the file ended before.
  std::size_t at = kHeader.size();
  // Dashes in a row grow when spaced out, while the mixed text keeps its length, so the cut is
  // tried with and without growth.
  for (const std::string& text : {std::string(3000, '-'), mixed, "ab" + std::string(2000, '-')}) {
    log_->LogMessage(1, CBstrEx(), text, 0);
    const std::string all = ReadFile(path());
    const std::string line = all.substr(at);
    at = all.size();
    ASSERT_EQ(line.size(), 1024u);
    // "<!-- ", the text, " " and the stamp "YYYY-MM-DDThh:mm:ss.000 1 0 4.00.012", " -->\n".
    const std::size_t room = 1024 - 5 - 1 - 36 - 5;
    // The whole text is changed first and cut second; cutting first would give a different length
    // whenever the changes add characters.
    EXPECT_EQ(line.substr(5, room), CXmlLogFile::CommentSafe(text).substr(0, room));
    EXPECT_TRUE(line.ends_with(".000 1 0 4.00.012 -->\n")) << line.substr(900);
  }
}

// A kill cuts a write short on a page boundary only: every boundary falls
// at the start of a line, held or not, and every line stays one entry or
// one comment, of entries and comments of many lengths.
TEST_F(XmlLog, EveryPageOfTheFileStartsWithAWholeLine) {
  const DWORD tick = 1;
  const LONG code = 0;
  // The lengths run through remainders of 97 and 89, so lines meet the page boundaries at many
  // different offsets. Every third one is a comment, the others are entries.
  const auto write = [&](int from, int to) {
    for (int n = from; n < to; ++n) {
      if (n % 3 == 0)
        log_->LogMessage(tick, CBstrEx(), std::string(std::size_t(n % 97), 'c'), code);
      else
        log_->LogTrace(tick, CBstrEx(),
                       "0\tIStress\tWrite\t" + std::string(std::size_t(n % 89), 'x'), 1, 0);
    }
  };
  write(0, 200);
  {
    // The inner scope ends the hold before the file is read.
    const CLogFile::Held held(log_.get());
    write(200, 400);
  }
  const std::string all = ReadFile(path());
  // More than eight pages, so that the loop below checks at least eight boundaries.
  ASSERT_GT(all.size(), 8u * 4096);
  for (std::size_t page = 4096; page < all.size(); page += 4096)
    EXPECT_EQ(all[page - 1], '\n') << "the page at " << page;
  std::size_t lines = 0;
  // Walks line by line from the end of the header; a last line without its line break fails the
  // search below.
  for (std::size_t at = kHeader.size(), end; at < all.size(); at = end + 1, ++lines) {
    end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string_view line(all.data() + at, end - at);
    EXPECT_TRUE((line.starts_with("<velqorLog:entry ") && line.ends_with("/>")) ||
                (line.starts_with("<!-- ") && line.ends_with(" -->")))
        << line;
  }
  // 400 calls were made. Extra lines would pass, but each must be a complete entry or comment like
  // the rest.
  EXPECT_GE(lines, 400u);
}

}  // namespace
