// The session log of the demo program is well-formed XML once its root is
// closed, also after a cut-back, and its header is the fixed one.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/CXmlLogFile.h"
#include "logs_test_util.h"

namespace {

using logs_test::ReadFile;
using logs_test::SplitLines;

// Runs the demo program in a temporary folder and examines the log it leaves there. The root
// element stays open in the file, so ParseClosedLog adds the end tag to a copy in memory before it
// parses. One test starts from an empty folder; the other first fills the same log with
// CXmlLogFile until it shrinks, then lets the demo append to it. Both expect these lines at the
// top, unchanged and in this order.
const std::vector<std::string> kHeaderLines = {
    "<?xml version=\"1.0\" standalone=\"no\"?>",
    "<!--",
    "========================================================",
    "     <TOKEN=BEGIN_LOG>  <MAX_SIZE=1000>  <REORG_SIZE=50>",
    "     first line: maximum Size in KB, reorg Size in KB",
    "========================================================",
    "-->",
    "<velqorLog:log xmlns:velqorLog=\"http://www.corvanta.ch/xsd/velqorLog\" ",
    "                      xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
    "                      xsi:schemaLocation=\"http://www.corvanta.ch/xsd/velqorLog",
    "                      velqorLog.xsd\">",
    "<!-- BEGIN_LOG -->",
};

// The single quotes keep a folder name with blanks together as one shell word. ASSERT_EQ needs a
// function that returns void, and it leaves only this helper when the run fails.
void RunDemo(const std::string& folder) {
  const std::string command = std::string(CORVANTA_BIN_DIR) + "/logdemo --folder '" + folder + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The number of entry elements, or -1 when the closed log is not well-formed.
int ParseClosedLog(const std::string& log) {
  const std::string closed = log + "</velqorLog:log>\n";
  // The parser gives null for text that is not well-formed. It may not fetch anything from the
  // network, and it stays quiet because the caller judges the result.
  xmlDocPtr doc = xmlReadMemory(closed.data(), static_cast<int>(closed.size()), "log.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return -1;
  int entries = 0;
  // Only direct children of the root count. The name is compared without its prefix, so
  // velqorLog:entry matches "entry".
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "entry")) ++entries;
  xmlFreeDoc(doc);
  return entries;
}

class Demo : public ::testing::Test {
 protected:
  std::string LogPath() const { return folder_.file("Corvanta400.log.txt"); }
  logs_test::TempFolder folder_;
};

TEST_F(Demo, SessionLogIsWellFormedOnceClosed) {
  RunDemo(folder_.path());
  const std::string log = ReadFile(LogPath());
  const std::vector<std::string> lines = SplitLines(log);
  ASSERT_GT(lines.size(), kHeaderLines.size());
  for (size_t i = 0; i < kHeaderLines.size(); ++i) EXPECT_EQ(lines[i], kHeaderLines[i]) << i;
  EXPECT_EQ(ParseClosedLog(log), 4);

  int starts = 0, ends = 0;
  for (const std::string& line : lines) {
    starts += line.starts_with("<!-- start session [");
    ends += line.starts_with("<!-- end session [");
    // Every entry and comment is one line of its own.
    if (line.starts_with("<velqorLog:entry")) {
      // An entry must be an empty element closed on its own line; one spread over several lines
      // would fail here.
      EXPECT_TRUE(line.ends_with("/>")) << line;
    }
    if (line.starts_with("<!-- ")) {
      EXPECT_TRUE(line.ends_with(" -->")) << line;
    }
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_NE(log.find("<!-- Win32 Structured Exception thrown: \tFile: logdemo.cpp"),
            std::string::npos);
}

TEST_F(Demo, LogStaysWellFormedAfterACutBack) {
  {
    // The same limits as in the header: 1000 KB at most, 50 KB after a cut. The inner block
    // destroys this writer before the demo opens the file.
    CXmlLogFile filler(CBstrEx::FromUtf8(LogPath()), 1000, 50);
    filler.SetNewline(0);
    const DWORD tick = 1;
    const DWORD duration = 0;
    const LONG code = 0;
    // Entries of varied length with non-ASCII text, past the maximum, until
    // the writer itself has cut the log back.
    size_t before = 0;
    for (int i = 0;; ++i) {
      ASSERT_LT(i, 100000) << "never cut back";
      // Length and byte both change with i: i = 705 gives five bytes of 0xE1, and i = 0 an empty
      // argument. The bytes from 0xE0 to 0xEF are not ASCII, so a cut can fall among converted
      // characters.
      const std::string argument(static_cast<size_t>(i % 700), static_cast<char>('\xE0' + i % 16));
      // The characters &<> would break the XML if they were written unescaped.
      filler.LogTrace(tick, CBstrEx(u"m"), "0\tI\tM\t" + argument + "\t&<>", duration, code);
      // XML forbids a double hyphen inside a comment, so this text stays well-formed only if the
      // writer alters it.
      if (i % 7 == 0) filler.LogMessage(tick, CBstrEx(), "comment -- " + argument, code);
      const size_t size = std::filesystem::file_size(LogPath());
      // The file only grows until the writer cuts it, so the first smaller size marks the cut.
      if (size < before) break;
      before = size;
    }
  }
  RunDemo(folder_.path());
  const std::string log = ReadFile(LogPath());
  // Well below the 1000 KB maximum, with room above the 50 KB for what the demo adds.
  EXPECT_LT(log.size(), 100u * 1024);
  const std::vector<std::string> lines = SplitLines(log);
  ASSERT_GT(lines.size(), kHeaderLines.size());
  for (size_t i = 0; i < kHeaderLines.size(); ++i) EXPECT_EQ(lines[i], kHeaderLines[i]) << i;
  // The demo alone writes four entries; more than four means that some of the filler's survived
  // the cut and still parse.
  EXPECT_GT(ParseClosedLog(log), 4);
}

}  // namespace
