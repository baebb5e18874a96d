// Print templates against the job chains they give: keys, default chains,
// layouts and settings files, the argument part with its escapes, PDF and
// web-stamp elements per job, and the refusals with their log lines.
#include <clocale>
#include <ostream>
#include <string>
#include <vector>

#include "print/jobs/PrintTemplate.h"
#include "print_test_support.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::PrintTest;

// Parses print templates in a private module folder and compares the outcome as text. Each table
// row holds a template with "$/" for the folder; Expand puts the real path in, Parse fills a job
// chain, and Show folds the path back so that expected strings do not depend on the machine.
// SetRequest comes before Parse in the table tests, because payment mode and language choose the
// default jobs and layouts. One table covers templates that give jobs, the other those that are
// refused, and single tests cover log lines, long argument parts, the locale and the spelling of
// file names.
struct ChainCase {
  const char* name;
  // "$/" stands for the module folder.
  const char* printTemplate;
  // 0 gives the two-job chain of summary and detail for an empty template; 1 and -1 give the
  // detail alone, with different layouts.
  int paymentMode;
  // Selects the layout suffix: 1 is _dt, 2 is _fr, 3 is _it.
  int language;
  // One text per job as Show writes it, in chain order.
  std::vector<std::string> jobs;
  // Found by GoogleTest through argument-dependent lookup, so a failing case prints its template
  // instead of the raw bytes of the struct.
  friend void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.printTemplate; }
};

class PrintTemplateTest : public PrintTest {
 protected:
  void SetUp() override {
    // Has to run first: it empties and recreates the module folder, which would delete files
    // written earlier.
    PrintTest::SetUp();
    // Write also creates "out", so PDF targets there have an existing folder, and this one file is
    // the target that is already taken.
    Write("out/exists.pdf", "%PDF");
    // Upper case on purpose: the chain cases expect the settings path in lower case and this file
    // must still be found. It exists only under Cfg, so the same layout with INIPATH=$/ falls back
    // to the settings named after the key.
    Write("Cfg/Custom1.MVD", "[Global]\n");
    Write("Custom1.mvs", "mv.Init\r\n");
  }
  std::string Expand(const std::string& text) const {
    std::string expanded = text;
    // Folder() ends with "/", so "$/a" becomes the folder plus "a" without a doubled slash. The
    // search restarts from the front after each replacement, which ends only because the folder's
    // path contains no "$/" itself.
    for (size_t pos; (pos = expanded.find("$/")) != std::string::npos;)
      expanded.replace(pos, 2, Folder());
    return expanded;
  }
  // Returns the parser's status, 0 for success and 1 for a refusal; jobs receives the chain.
  LONG Parse(const std::string& printTemplate, PrintJobChain& jobs) {
    return PrintTemplate(ManagerTestAccess::Context(manager_))
        .fillPrintSpecs(CBstrEx::FromUtf8(Expand(printTemplate)), jobs);
  }
};

// Without a PDF the job text ends in a blank, or has two blanks before the first "|", because the
// separator is written even for an empty path. Variables stand head first, so the last new
// argument comes first: "TEXT=a\;b;C=x\)y" shows C before TEXT. A repeated item does not move:
// "A=1;;B=2;A=1;" gives B=2, then A=1. Blanks around a name are trimmed but those in a value stay,
// and an escaped semicolon inside a name shows as "~~~" where one inside a value turns back into
// ";".
const ChainCase kChains[] = {
    {"EmptyTiersGarant",
     "",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd ",
      "hcdetail $/MDInvoiceRequest400_TG_Detail_dt.mvs $/mdinvoicerequest400_tg_detail_dt.mvd  | "
      "ESR_CODINGLINE="}},
    {"EmptyTiersPayant",
     "",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd "}},
    {"EmptyUnsetModeFrench",
     "",
     -1,
     2,
     {"hcdetail $/MDInvoiceRequest400_Detail_fr.mvs $/mdinvoicerequest400_detail_fr.mvd "}},
    {"KeyInAnyCase",
     "PATSUMMARY",
     0,
     3,
     {"patsummary $/InvoiceRequest400_Summary_it.mvs $/invoicerequest400_summary_it.mvd "}},
    {"PdfAndIniPathWithBackslashes",
     "hcDetail(PDF=$/out\\a.pdf)#INIPATH=$/Cfg",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/cfg\\mdinvoicerequest400_tp_detail_dt.mvd "
      "$/out/a.pdf"}},
    {"PdfTargetDifferingInCaseFromAFileIsAnotherFile",
     "hcDetail(PDF=$/out/EXISTS.pdf)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd "
      "$/out/EXISTS.pdf"}},
    {"PdfFolderDifferingInCaseIsMissing",
     "hcDetail(PDF_NOPRINT=$/OUT/a.pdf)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd ! | "
      "PDF_NOPRINT=$/OUT/a.pdf"}},
    {"EmptyIniPathIsTheRoot",
     "hcDetail#INIPATH=",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs \\mdinvoicerequest400_tp_detail_dt.mvd "}},
    {"LayoutLosesItsHashWithIniPath",
     "patSummary=$/Custom#1.mvs#INIPATH=$/Cfg/",
     0,
     1,
     {"patsummary $/Custom1.mvs $/cfg/custom1.mvd "}},
    {"LayoutWithoutOwnSettingsTakesTheKeys",
     "hcDetail=$/Custom1.mvs#INIPATH=$/",
     1,
     1,
     {"hcdetail $/Custom1.mvs $/mdinvoicerequest400_tp_detail_dt.mvd "}},
    {"LayoutWithoutIniPathIsItsOwnSettings",
     "patSummary=$/Custom1.mvs",
     0,
     1,
     {"patsummary $/Custom1.mvs $/custom1.mvd "}},
    {"WebstampPerJob",
     "(WEBSTAMP=A,B)",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd  | "
      "SENDER_ID= | WEBSTAMP=A",
      "hcdetail $/MDInvoiceRequest400_TG_Detail_dt.mvs $/mdinvoicerequest400_tg_detail_dt.mvd  | "
      "ESR_CODINGLINE= | SENDER_ID= | WEBSTAMP=B"}},
    {"WebstampOfAGivenKeyIsTheFirst",
     "patSummary(WEBSTAMP=A,B)",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd  | "
      "SENDER_ID= | WEBSTAMP=A"}},
    {"WebstampWithoutFirstElement",
     "(WEBSTAMP=,B)",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd  | "
      "WEBSTAMP=",
      "hcdetail $/MDInvoiceRequest400_TG_Detail_dt.mvs $/mdinvoicerequest400_tg_detail_dt.mvd  | "
      "ESR_CODINGLINE= | SENDER_ID= | WEBSTAMP=B"}},
    {"PdfPerJob",
     "(PDF=$/out/a.pdf,$/out/b.pdf)",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd "
      "$/out/a.pdf",
      "hcdetail $/MDInvoiceRequest400_TG_Detail_dt.mvs $/mdinvoicerequest400_tg_detail_dt.mvd "
      "$/out/b.pdf | ESR_CODINGLINE="}},
    {"PdfWithoutCommaServesBoth",
     "(pdf_noprint=$/out/a.pdf)",
     0,
     1,
     {"patsummary $/InvoiceRequest400_Summary_dt.mvs $/invoicerequest400_summary_dt.mvd "
      "$/out/a.pdf!",
      "hcdetail $/MDInvoiceRequest400_TG_Detail_dt.mvs $/mdinvoicerequest400_tg_detail_dt.mvd "
      "$/out/a.pdf! | ESR_CODINGLINE="}},
    {"ExistingPdfStaysAVariable",
     "hcDetail(PDF=$/out/exists.pdf)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "PDF=$/out/exists.pdf"}},
    {"PdfInMissingFolderStaysAVariable",
     "hcDetail(PDF_NOPRINT=$/none/a.pdf)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd ! | "
      "PDF_NOPRINT=$/none/a.pdf"}},
    {"EscapesTurnBackInArguments",
     "hcDetail(TEXT=a\\;b;C=x\\)y)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "C=x)y | TEXT=a;b"}},
    {"EscapedSemicolonStaysInAName",
     "hcDetail( A\\;B =1;A\\=B= 1 )",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "A=B= 1  | A~~~B=1"}},
    {"EmptyItemDroppedRepeatCountsOnce",
     "hcDetail(A=1;;B=2;A=1;)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "B=2 | A=1"}},
    {"ArgumentsMayStandAnywhere",
     "hcD(X=1)etail()",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "X=1"}},
    {"InFavourArgumentsAddNoVariable",
     "hcDetail(ESR_INFAVOR_DT=Frau A;ESR_IN_FAVOR=Herr B;ESR_IN_FAVOR_X=1)",
     1,
     1,
     {"hcdetail $/MDInvoiceRequest400_TP_Detail_dt.mvs $/mdinvoicerequest400_tp_detail_dt.mvd  | "
      "ESR_IN_FAVOR_X=1"}},
};

class PrintTemplateChains : public PrintTemplateTest,
                            public ::testing::WithParamInterface<ChainCase> {};

TEST_P(PrintTemplateChains, GiveTheirJobs) {
  const ChainCase& c = GetParam();
  SetRequest(c.paymentMode, c.language);
  PrintJobChain jobs;
  // Fatal, because comparing a chain after a refusal would only hide the cause; the session log is
  // printed with the failure.
  ASSERT_EQ(Parse(c.printTemplate, jobs), 0) << SessionLog();
  std::vector<std::string> shown;
  for (const PrintJob& job : jobs) shown.push_back(Show(job));
  // Comparing whole vectors also checks the number of jobs and their order.
  EXPECT_EQ(shown, c.jobs);
  // The flag has to agree with the path. PDF_NOPRINT into a missing folder keeps the "!" but
  // leaves the path empty, so there the flag must be off.
  for (const PrintJob& job : jobs) EXPECT_EQ(job.bPdfWanted != 0, !job.bstrPdfFile.IsEmpty());
}

// GoogleTest needs these names to be unique and free of punctuation. They become part of the test
// name, from which SetUp derives the folder, so cases do not share files.
INSTANTIATE_TEST_SUITE_P(Templates, PrintTemplateChains, ::testing::ValuesIn(kChains),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintTemplateTest, ArgumentsSetTheInFavourTextAndLogWhatTheyDrop) {
  SetRequest(1, 1);
  PrintJobChain jobs;
  // Both in-favour arguments are given and the later one wins, so the request ends up with "Herr
  // B". The ";;;" leaves two empty items between A=1 and PDF.
  ASSERT_EQ(
      Parse("hcDetail(ESR_INFAVOR_DT=Frau A;ESR_IN_FAVOR=Herr B;A=1;;;PDF=$/out/exists.pdf)", jobs),
      0);
  EXPECT_EQ(Request().Esr().m_esr.bstrInFavorOf.ToUtf8(), "Herr B");
  const std::string log = SessionLog();
  EXPECT_NE(log.find("***DBG_MGR_VAL_11.10: []  has no = [DROPPED]"), std::string::npos) << log;
  // First and last position agree only if the text occurs exactly once.
  EXPECT_EQ(log.find("has no ="), log.rfind("has no =")) << "an item given twice counts once";
  EXPECT_NE(log.find("PDF file [" + Folder() + "out/exists.pdf] exists - do nothing"),
            std::string::npos);

  // A PDF target that cannot be used is logged but does not fail the parse, so the status is still
  // 0.
  ASSERT_EQ(Parse("hcDetail(PDF=$/none/a.pdf)", jobs), 0);
  EXPECT_NE(SessionLog().find("PDF directory [" + Folder() + "none/] does not exist - do nothing"),
            std::string::npos);
}

TEST_F(PrintTemplateTest, RepeatsFarApartInALongArgumentPartCountOnce) {
  // Thousands of items, each given again later in the other order; every
  // seventh comes back with another value and so is a new item.
  SetRequest(1, 1);
  constexpr int kItems = 3000;
  const auto item = [](int i, int value) {
    return "V" + std::to_string(i) + "=" + std::to_string(value);
  };
  std::string text = "hcDetail(";
  for (int i = 0; i < kItems; ++i) text += item(i, i) + ";";
  // Multiples of 7 return with 3000 added: V7=7 comes back as V7=3007 and is new, while V8=8 comes
  // back unchanged and is dropped.
  for (int i = kItems - 1; i >= 0; --i) text += item(i, i % 7 ? i : i + kItems) + ";";
  PrintJobChain jobs;
  ASSERT_EQ(Parse(text + ")", jobs), 0) << SessionLog();
  ASSERT_EQ(jobs.size(), 1u);

  // Head first: the last new item in front.
  std::vector<std::string> expected;
  // The second pass ran downwards, so V0=3000 was added last and leads, followed by V7=3007 up to
  // V2996=5996. These 429 items stand before the 3000 of the first pass, which run from V2999 down
  // to V0.
  for (int i = 0; i < kItems; i += 7) expected.push_back(item(i, i + kItems));
  for (int i = kItems - 1; i >= 0; --i) expected.push_back(item(i, i));
  std::vector<std::string> shown;
  for (const PrintVariable& variable : jobs[0].variables)
    shown.push_back(Show(variable.bstrName) + "=" + Show(variable.bstrValue));
  EXPECT_EQ(shown, expected);
}

// One template that must be refused, with the payment mode it runs under and the log line expected
// for it.
struct RefusalCase {
  const char* name;
  const char* printTemplate;
  int paymentMode;
  // A default layout to remove first, or null.
  const char* missingLayout;
  // The log line, "$/" for the module folder.
  const char* logLine;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.printTemplate; }
};

// An escape inside a key is not turned back, so "hcDetail\=" is logged as "hcdetail&&&" and
// matches no key. Mode 3 takes the same path as mode 1 and reports hcdetail_TP. With mode 0 either
// missing layout refuses the whole chain, and the log names the job that lacked it.
const RefusalCase kRefusals[] = {
    {"UnknownKey", "summary", 0, nullptr, "***DBG_MGR_VAL_10.50: [printKey] is unknown [summary]"},
    {"EscapeStaysInAKey", "hcDetail\\=", 1, nullptr,
     "***DBG_MGR_VAL_10.50: [printKey] is unknown [hcdetail&&&]"},
    {"MissingLayout", "patSummary=$/missing.mvs", 0, nullptr,
     "***DBG_MGR_VAL_10.60: [printFile] does not exist [$/missing.mvs]"},
    {"LayoutWithoutKey", "=$/Custom1.mvs", 0, nullptr,
     "***DBG_MGR_VAL_10.70: [printKey empty, printFile] is [$/Custom1.mvs]"},
    {"KeyWithoutDefaultLayout", "patDetail(A=1)", 1, "MDInvoiceRequest400_TP_Detail_dt.mvs",
     "***DBG_MGR_VAL_10.50: [fillPrintSpec args] unsuccessful for [A=1;]"},
    {"TiersPayantWithoutDetail", "", 3, "MDInvoiceRequest400_TP_Detail_dt.mvs",
     "***DBG_MGR_VAL_10.50: [fillPrintSpecs] unsuccessful for [hcdetail_TP]"},
    {"TiersGarantWithoutSummary", "", 0, "InvoiceRequest400_Summary_dt.mvs",
     "***DBG_MGR_VAL_10.50: [fillPrintSpecs] unsuccessful for [patsummary]"},
    {"TiersGarantWithoutDetail", "", 0, "MDInvoiceRequest400_TG_Detail_dt.mvs",
     "***DBG_MGR_VAL_10.50: [fillPrintSpecs] unsuccessful for [hcdetail_TG]"},
};

class PrintTemplateRefusals : public PrintTemplateTest,
                              public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PrintTemplateRefusals, FailWithOneLogLineAndNoJobs) {
  const RefusalCase& c = GetParam();
  // Language 1 throughout, which is why the layouts to remove are the _dt ones.
  SetRequest(c.paymentMode, 1);
  // SetUp has just written all default layouts, so the removal must come after it and before the
  // parse.
  if (c.missingLayout) std::filesystem::remove(Folder() + c.missingLayout);
  PrintJobChain jobs;
  EXPECT_EQ(Parse(c.printTemplate, jobs), 1);
  // Matters most for the missing detail layout: the summary before it has its layout, yet no
  // partial chain may reach the caller.
  EXPECT_TRUE(jobs.empty());
  const std::string log = SessionLog();
  EXPECT_NE(log.find(Expand(c.logLine)), std::string::npos) << log;
  // Together with the check above this means exactly one marker; alone it would also hold for a
  // log without any.
  EXPECT_EQ(log.find("***DBG_MGR_VAL_"), log.rfind("***DBG_MGR_VAL_"));
}

INSTANTIATE_TEST_SUITE_P(Templates, PrintTemplateRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintTemplateTest, LogMarkersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string that previous points to.
  const std::string saved = previous ? previous : "C";
  // A failed call leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  PrintJobChain jobs;
  EXPECT_EQ(Parse("summary", jobs), 1);
  // The locale belongs to the whole process, so it is put back before the check. A German decimal
  // comma would have turned the marker into "10,50".
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NE(SessionLog().find("***DBG_MGR_VAL_10.50: "), std::string::npos);
}

TEST_F(PrintTemplateTest, LayoutFoundWhenOnlyItsCaseDiffers) {
  // Templates written for the other platform spell names as they please.
  Write("Forms/Summary_Left.MVS", "mv.Init\r\n");
  SetRequest(0, 1);
  PrintJobChain jobs;
  // Folder, file name and extension differ in case from the file on disk, and the separator is a
  // backslash.
  ASSERT_EQ(Parse("patSummary=$/forms\\summary_left.mvs", jobs), 0);
  ASSERT_EQ(jobs.size(), 1u);
  // The job keeps the template's spelling, not the one on disk. A PDF target is treated
  // differently: there another case means another file.
  EXPECT_EQ(Show(jobs[0].bstrLayoutFile), "$/forms\\summary_left.mvs");
}

}  // namespace
