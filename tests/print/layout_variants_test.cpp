// The layout variants of a job: the address zone, the computer name, the
// ESR-patched copy byte for byte, and the path resolver they rely on (which
// passes over a file the user cannot trust).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "comrt/registry.h"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintPath.h"
#include "print/jobs/PrintTempFolder.h"
#include "print_test_support.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::PrintTest;

// Layouts and settings files are written below Folder() with Write, handed over through Path and
// compared after Show, whose text has a dollar sign where the folder stood. The helpers work on
// the request and manager that PrintTest provides, so a test that needs another state has to
// change it after calling them.
class LayoutVariantsTest : public PrintTest {
 protected:
  // The name is appended without a separator, so Folder() has to end in a slash.
  CBstrEx Path(const std::string& name) const { return CBstrEx::FromUtf8(Folder() + name); }
  std::string SelectZone(const std::string& layout, const std::string& settings) {
    return Show(LayoutVariants(ManagerTestAccess::Context(manager_))
                    .SelectAddressZoneLayout(Path(layout), Path(settings)));
  }
  // A summary job whose settings switch the patch on for this computer, for
  // a slip of ESR type 0, whose line prints in pieces.
  PrintJob PatchedJob(const std::string& layout, int patchSwitch) {
    // Set again on each call, so a test that wants another slip type has to overwrite it after the
    // job is built.
    Fields(Request()).m_esrBlock.m_esr.eEsrType = en9to16or27;
    // The switch is reached in two steps: the section named after this computer gives the driver
    // name, and the section ESR_ plus that driver name holds PAT_ESR_PATCH. With another
    // computer's name in the first section the patch stays off.
    Write("patch.mvd", "[" + GetComputerNameText() + "]\r\nDriverName=Slip Printer 2\r\n" +
                           "[ESR_Slip Printer 2]\r\nPAT_ESR_PATCH=" + std::to_string(patchSwitch) +
                           "\r\n");
    PrintJob job;
    job.bstrLayoutFile = Path(layout);
    // The file was written as patch.mvd; the other spelling makes the patch depend on the lookup
    // that ignores case.
    job.bstrSettingsFile = Path("PATCH.mvd");
    return job;
  }
};

TEST_F(LayoutVariantsTest, AddressZoneChoosesTheLeftSummaryWhenItExists) {
  // Upper case here and lower case in the next test: the zone value is matched without regard to
  // case.
  Write("zone_left.mvd", "[Global]\nAddresszone=LEFT\n");
  Write("zone_right.mvd", "[Global]\nAddresszone=right\n");
  struct ZoneCase {
    const char* layout;
    const char* settings;
    bool leftFilePresent;
    const char* expected;
  };
  // The letter case of the expected path shows which way was taken: lower case with Left put in
  // when the left file was chosen, plain lower case when no left layout was asked for, and the
  // caller's own spelling when the left file is missing. The last layout is not written at all and
  // still comes back in lower case, so that result does not need the file to exist.
  const ZoneCase cases[] = {
      {"Forms/InvoiceRequest400_Summary_dt.mvs", "zone_left.mvd", true,
       "$/forms/invoicerequest400_summaryLeft_dt.mvs"},
      {"Forms/InvoiceRequest400_Summary_dt.mvs", "zone_left.mvd", false,
       "$/Forms/InvoiceRequest400_Summary_dt.mvs"},
      {"Forms/InvoiceRequest400_Summary_dt.mvs", "zone_right.mvd", true,
       "$/forms/invoicerequest400_summary_dt.mvs"},
      {"Forms/InvoiceRequest400_Summary_dt.mvs", "missing.mvd", true,
       "$/forms/invoicerequest400_summary_dt.mvs"},
      {"Forms/MDInvoiceRequest400_TG_Detail_dt.mvs", "zone_left.mvd", true,
       "$/forms/mdinvoicerequest400_tg_detail_dt.mvs"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.settings);
    // The second case needs the left file to be absent, and the first case has just written it.
    std::filesystem::remove_all(Folder() + "Forms");
    Write("Forms/InvoiceRequest400_Summary_dt.mvs", "mv.Init\r\n");
    if (c.leftFilePresent) Write("Forms/InvoiceRequest400_SummaryLeft_dt.mvs", "mv.Init\r\n");
    EXPECT_EQ(SelectZone(c.layout, c.settings), c.expected);
  }
}

TEST_F(LayoutVariantsTest, NameReplacementsLeaveFoldersAlone) {
  // The folder's own name contains _summary_, so a replacement over the whole path would lead to a
  // folder that does not exist.
  Write("x_summary_y.mvs/zone.mvd", "[Global]\nAddresszone=left\n");
  Write("x_summary_y.mvs/InvoiceRequest400_SummaryLeft_dt.mvs", "mv.Init\r\n");
  EXPECT_EQ(
      SelectZone("X_Summary_Y.mvs/InvoiceRequest400_Summary_dt.mvs", "x_summary_y.mvs/zone.mvd"),
      "$/x_summary_y.mvs/invoicerequest400_summaryLeft_dt.mvs");

  // Both separators occur here and the last one is a slash, so the file name is Layout.mvs. The
  // .mvs of the first folder stays and the answer counts one replacement. In the second call
  // _summary_ stands in a folder alone, so the count is 0.
  CBstrEx path(u"C:\\a.mvs\\b_summary_/Layout.mvs");
  EXPECT_EQ(PrintPath::ReplaceInFileName(path, u".mvs", u".mvd"), 1);
  EXPECT_EQ(path.ToUtf8(), "C:\\a.mvs\\b_summary_/Layout.mvd");
  EXPECT_EQ(PrintPath::ReplaceInFileName(path, u"_summary_", u"_summaryLeft_"), 0);
}

TEST_F(LayoutVariantsTest, ResolverMatchesEachMissingComponentIgnoringCase) {
  Write("Forms/Sub/Summary.MVS", "x");
  EXPECT_EQ(Show(CBstrEx::FromUtf8(PrintPath::Resolve(Path("forms\\SUB/summary.mvs")))),
            "$/Forms/Sub/Summary.MVS");
  // A folder counts as existing too, also with a separator at its end.
  EXPECT_TRUE(PrintPath::Exists(Path("FORMS/sub/")));
  EXPECT_FALSE(PrintPath::Exists(Path("forms/sub/other.mvs")));
  // When a component has no match, the path comes back with its separators turned to slashes and
  // nothing else corrected: forms keeps its lower case although Forms exists.
  EXPECT_EQ(Show(CBstrEx::FromUtf8(PrintPath::Resolve(Path("forms\\none\\x")))), "$/forms/none/x");
  // An exact match wins over a case-insensitive one.
  Write("Forms/Sub/summary.mvs", "y");
  EXPECT_EQ(Show(CBstrEx::FromUtf8(PrintPath::Resolve(Path("Forms/Sub/summary.mvs")))),
            "$/Forms/Sub/summary.mvs");
  // An empty answer means the file may be used; otherwise the answer is a text that names the
  // path, as the loop below expects.
  EXPECT_EQ(PrintPath::Distrusted(Folder() + "Forms/Sub/summary.mvs"), "");
  // Unless another user may have put it there: others may write it, or it
  // is a FIFO. The one the user can trust is taken, and without one the
  // first match is left, for its reader to refuse.
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "open to others");
    const std::string planted = Folder() + "Forms/Sub/summary.mvs";
    // The first pass has to get rid of the trusted file, and the second of the planted one,
    // because mkfifo fails on a name that is taken.
    std::remove(planted.c_str());
    if (fifo)
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0);
    else
      Write("Forms/Sub/summary.mvs", "planted");
    // The umask can take bits from the mode of a new file but not from chmod, so the mode is 0666
    // whatever the umask of the test run.
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    EXPECT_EQ(Show(CBstrEx::FromUtf8(PrintPath::Resolve(Path("Forms/Sub/summary.mvs")))),
              "$/Forms/Sub/Summary.MVS");
    EXPECT_NE(PrintPath::Distrusted(planted).find(planted), std::string::npos);
  }
  // The FIFO of the last pass still holds the exact name, so now neither candidate can be trusted.
  // The answer is Summary.MVS all the same, not the exact spelling.
  ASSERT_EQ(chmod((Folder() + "Forms/Sub/Summary.MVS").c_str(), 0666), 0);
  EXPECT_EQ(Show(CBstrEx::FromUtf8(PrintPath::Resolve(Path("Forms/Sub/summary.mvs")))),
            "$/Forms/Sub/Summary.MVS");
}

TEST_F(LayoutVariantsTest, ComputerNameIsTrimmedAndFallsBackToTheRegistry) {
  // The 28 characters have to survive whole, beyond the 15 that a NetBIOS name allows; the blank
  // and the tab at the end go.
  EXPECT_EQ(GetComputerNameText("WORKSTATION-WITH-A-LONG-NAME \t"), "WORKSTATION-WITH-A-LONG-NAME");
  // Backslashes and blanks are trimmed together: two backslashes followed by a blank leave PC7.
  EXPECT_EQ(GetComputerNameText("PC7\\\\ "), "PC7");
  EXPECT_FALSE(GetComputerNameText().empty());

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char value[] = "FROM-REGISTRY\\ ";
  // The size includes the closing NUL, which belongs to the data of a REG_SZ value.
  ASSERT_EQ(RegSetValueExA(key, "ComputerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // An empty name sends the function to the registry, and the value found there is trimmed by the
  // same rule.
  EXPECT_EQ(GetComputerNameText(""), "FROM-REGISTRY");
}

TEST_F(LayoutVariantsTest, PatchedCopyMatchesTheFixtureByteForByte) {
  const std::string source = std::string(CORVANTA_PRINT_FIXTURES) + "/esr_patch_layout.mvs";
  std::string copy;
  ASSERT_TRUE(
      LayoutVariants::WriteEsrPatchedLayout(CBstrEx::FromUtf8(source), "fixture_dummy.mvs", copy));
  // The whole files are compared, so line ends and blanks count as well. No piece lengths were
  // passed, so the fixture also fixes the default ones.
  EXPECT_EQ(ReadFile(copy),
            ReadFile(std::string(CORVANTA_PRINT_FIXTURES) + "/esr_patch_expected.mvs"));
}

// The pieces stand where the whole line stood, whatever the reference's
// length: each ends where the next begins at the font's pitch of 144.6
// twips a character, the last at the line's right edge.
TEST_F(LayoutVariantsTest, PiecesArePlacedByTheLengthsOfTheInvoicesLine) {
  // The three counts belong to the second, third and fourth piece, and the edges are worked out
  // from the right. In the first case 11540 - 11 * 144.6 = 9949.4, less 14 * 144.6 is 7925.0, and
  // less the same again is 5900.6, rounded to 5901. In the second case 1234562000010015+ has 17
  // characters, split as 3 and 14, so the first edge is 7925.0 - 433.8 = 7491.2. A line that
  // cannot be split gets 14, 14 and 11.
  const struct {
    const char* line;
    LayoutVariants::PieceChars chars;
    const char* rights;
  } cases[] = {
      {"0100003949753>120000000000234478943216899+ 010001628>",
       {14, 14, 11},
       "5901 7925 9949 11540"},
      {"0100003949753>1234562000010015+ 010001628>", {3, 14, 11}, "7491 7925 9949 11540"},
      {"no pieces", {14, 14, 11}, "5901 7925 9949 11540"},
  };
  Write("line.mvs",
        "\tmv.AddObject \"ESR_CODINGLINE\", 2, 3600, 15646, 11540, 255, \"{ESR_LINE}\"\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const LayoutVariants::PieceChars chars =
        LayoutVariants::PieceCharsOf(CBstrEx::FromUtf8(c.line));
    EXPECT_EQ(chars, c.chars);
    std::string copy;
    ASSERT_TRUE(
        LayoutVariants::WriteEsrPatchedLayout(Path("line.mvs"), "line_dummy.mvs", copy, chars));
    std::istringstream written(ReadFile(copy));
    std::string rights;
    for (std::string statement; std::getline(written, statement);) {
      long left = 0, top = 0, right = 0, height = 0;
      int piece = 0;
      // Five conversions succeed only on a statement with a number after ESR_CODINGLINE, so an
      // unsplit statement would not be counted. Collecting the edges in one string checks the
      // number and order of the pieces too.
      if (std::sscanf(statement.c_str(),
                      "\tmv.AddObject \"ESR_CODINGLINE%d\", 2, %ld, %ld, %ld, %ld", &piece, &left,
                      &top, &right, &height) == 5) {
        // A piece keeps the left, top and height of the whole line; the right edge alone moves.
        EXPECT_EQ(left, 3600);
        EXPECT_EQ(top, 15646);
        EXPECT_EQ(height, 255);
        rights += (rights.empty() ? "" : " ") + std::to_string(right);
      }
    }
    EXPECT_EQ(rights, c.rights);
  }
}

TEST_F(LayoutVariantsTest, LongLinesAreCopiedWholeAndStillPatched) {
  const std::string statement(LayoutVariants::kCodingLineStatement);
  // The statement straddles the 1998th character.
  const std::string longLine = std::string(1990, 'x') + statement + std::string(3000, 'y');
  // The last line ends in a bare line feed, while the copy is expected to end it with CR LF.
  Write("long.mvs", "a\r\n" + longLine + "\r\n" + std::string(5000, 'z') + "\n");
  std::string copy;
  ASSERT_TRUE(LayoutVariants::WriteEsrPatchedLayout(Path("long.mvs"), "long_dummy.mvs", copy));
  const std::string written = ReadFile(copy);
  // The line that holds the statement is replaced as a whole, so the text before the statement
  // goes with it.
  EXPECT_EQ(written.find("xxx"), std::string::npos);
  // 5002 is the 5000 characters plus CR LF, so the match has to end exactly at the end of the
  // copy.
  EXPECT_EQ(written.rfind(std::string(5000, 'z') + "\r\n"), written.size() - 5002);
  EXPECT_NE(written.find("\tmv.AddObject \"ESR_CODINGLINE4\""), std::string::npos);
}

TEST_F(LayoutVariantsTest, PatchSwitchedOnForThisComputersDriverPrintsThePrivateCopy) {
  Write("invoicerequest400_summary_dt.mvs",
        "mv.Init\r\n\tmv.AddObject \"ESR_CODINGLINE\", 2, 1, 1, 1, 1, \"{ESR_LINE}\"\r\n");
  PrintJob job = PatchedJob("invoicerequest400_summary_dt.mvs", 1);
  ASSERT_TRUE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(job));
  const std::string copy = job.bstrLayoutFile.ToUtf8();
  EXPECT_EQ(copy, PrintTempFolder::Path() + "invoicerequest400_summary_dt_dummy.mvs");
  // Finding a numbered field proves that the line was split and not just copied.
  EXPECT_NE(ReadFile(copy).find("{ESR_LINE3}"), std::string::npos);
  // Nothing is written beside the layout.
  EXPECT_FALSE(std::filesystem::exists(Folder() + "invoicerequest400_summary_dt_dummy.mvs"));

  // lstat does not follow links, so a link standing in place of the folder would fail the
  // directory check.
  struct stat folder {};
  ASSERT_EQ(lstat(PrintTempFolder::Path().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.st_uid, getuid());

  // The next patch rewrites the copy.
  Write("invoicerequest400_summary_dt.mvs", "mv.Init\r\n");
  // The job has to be built anew, because the patch left its layout path pointing at the copy.
  job = PatchedJob("invoicerequest400_summary_dt.mvs", 1);
  ASSERT_TRUE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(job));
  // The new text is shorter than the old copy, so equality shows that nothing of the old one
  // remains. A layout without a coding line is still copied and counts as patched.
  EXPECT_EQ(ReadFile(copy), "mv.Init\r\n");
}

TEST_F(LayoutVariantsTest, PatchNeverWritesThroughALinkInItsFolder) {
  const std::string victim = Write("victim.txt", "keep me");
  std::string path = PrintTempFolder::Path() + "linked_dummy.mvs";
  // An earlier run may have left a file here, and symlink fails if the name is taken.
  unlink(path.c_str());
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  Write("linked.mvs", "mv.Init\r\n");
  PrintJob job = PatchedJob("linked.mvs", 1);
  ASSERT_TRUE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(job));
  // Reading the copy back would succeed through the link as well; the unchanged target is what
  // shows that the link was not followed.
  EXPECT_EQ(ReadFile(victim), "keep me");
  EXPECT_EQ(ReadFile(path), "mv.Init\r\n");
}

TEST_F(LayoutVariantsTest, PatchIsSkippedUnlessEverythingAsksForIt) {
  Write("summary.mvs", "mv.Init\r\n");
  Write("summary.lay", "mv.Init\r\n");
  PrintJob off = PatchedJob("summary.mvs", 0);
  EXPECT_FALSE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(off));
  EXPECT_EQ(off.bstrLayoutFile, Path("summary.mvs"));

  PrintJob otherComputer = PatchedJob("summary.mvs", 1);
  // This has to follow PatchedJob, which writes its own patch.mvd under the same name.
  Write("patch.mvd",
        "[some-other-pc]\r\nDriverName=Slip Printer 2\r\n[ESR_Slip Printer 2]\r\n"
        "PAT_ESR_PATCH=1\r\n");
  EXPECT_FALSE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(otherComputer));

  // Without ".mvs" the copy would take the layout's own name.
  PrintJob sameName = PatchedJob("summary.lay", 1);
  EXPECT_FALSE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(sameName));
  EXPECT_EQ(sameName.bstrLayoutFile, Path("summary.lay"));
  EXPECT_NE(SessionLog().find("skipped: the copy would replace the layout"), std::string::npos);

  // The settings ask for the patch here, but there is no layout to copy.
  PrintJob missing = PatchedJob("missing.mvs", 1);
  EXPECT_FALSE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(missing));

  // A slip whose line is not split in pieces prints the layout as it is.
  for (const LONG type : {1, 2, 3, -1}) {
    PrintJob whole = PatchedJob("summary.mvs", 1);
    // PatchedJob has just set the type that prints in pieces, so the type under test must be set
    // after it.
    Fields(Request()).m_esrBlock.m_esr.eEsrType = static_cast<EsrType>(type);
    EXPECT_FALSE(LayoutVariants(ManagerTestAccess::Context(manager_)).PatchEsrLayout(whole))
        << type;
    EXPECT_EQ(whole.bstrLayoutFile, Path("summary.mvs"));
  }
}

}  // namespace
