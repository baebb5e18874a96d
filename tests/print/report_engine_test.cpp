// The report-engine job and the invoice form's row loops against the
// scripted engine library: the calls and their fixed arguments, the three
// table strategies, the engine that is missing, incomplete or refuses a
// job, and the cancels, with nothing left open afterwards.
#include <dlfcn.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "invoice_form_test_support.h"
#include "print/invoice/ReportEngineLibrary.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::InvoiceFormTest;
using print_test::TestForm;

// The control functions of the scripted engine, from the loaded library.
struct Script {
  // Takes the script as text, one instruction a line: file, answer, table or watch.
  void (*reset)(const char*) = nullptr;
  // Returns the calls made so far, one a line, each ended by a newline; Lines relies on that
  // newline.
  const char* (*log)() = nullptr;
  int (*openJobs)() = nullptr;
  int (*openPrints)() = nullptr;
};

// Opens the scripted engine itself to reach its control functions. The code under test loads the
// same file, and the loader gives both the same instance, so a script set here steers the calls
// made there and the log shows them.
class ReportEngineTest : public InvoiceFormTest {
 protected:
  // The base fixture is set up first, because UseEngine writes the ini file through its Write
  // helper.
  void SetUp() override {
    InvoiceFormTest::SetUp();
    handle_ = dlopen(CORVANTA_SCRIPTED_ENGINE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    script_.reset = reinterpret_cast<void (*)(const char*)>(dlsym(handle_, "ScriptedEngineReset"));
    script_.log = reinterpret_cast<const char* (*)()>(dlsym(handle_, "ScriptedEngineLog"));
    script_.openJobs = reinterpret_cast<int (*)()>(dlsym(handle_, "ScriptedEngineOpenJobs"));
    script_.openPrints = reinterpret_cast<int (*)()>(dlsym(handle_, "ScriptedEngineOpenPrints"));
    // Stops here if a control function is not exported; calling it later through a null pointer
    // would crash the whole test program.
    ASSERT_TRUE(script_.reset && script_.log && script_.openJobs && script_.openPrints);
    UseEngine(CORVANTA_SCRIPTED_ENGINE);
    // The tests call CLLJob::Open directly and pass by the form printer's own Open, so the flag
    // that marks a layout script is cleared by hand.
    form_.SetLayoutScript(0);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null. Closing gives up
    // only the reference this fixture took.
    if (handle_) dlclose(handle_);
    InvoiceFormTest::TearDown();
  }

  // Takes effect at the next Open of a form that has not loaded an engine yet, so a test may
  // change the path after form_ exists. An empty path means that no engine is configured.
  void UseEngine(const std::string& path) {
    Write("Corvanta.ini", "[PRINT]\r\nREPORT_ENGINE=" + path + "\r\n");
  }
  // Tarmed services "T1".."Tn" of 10, 20, 30, ... francs on one day, in
  // session order.
  void AddServices(int count) {
    for (int i = 1; i <= count; ++i) {
      TarmedRecord& r = Fields(Request()).m_tarmedServices.emplace_back();
      r.bstrCode = CBstrEx::FromUtf8("T" + std::to_string(i));
      r.dAmount = 10.0 * i;
      r.lSessionNumber = i;
      // The fraction is far below a second, so the services stay on one day, yet it is large
      // enough for a double near 46000 to keep the dates distinct and rising.
      r.dDate = 46000.0 + i * 1e-9;
      r.lProviderEanIndex = r.lResponsibleEanIndex = -1;
    }
  }

  // The log's lines that start with one of the prefixes.
  std::vector<std::string> Lines(std::initializer_list<const char*> prefixes) const {
    std::vector<std::string> lines;
    std::string log = script_.log();
    // Cuts the log at each newline; text after the last newline is not returned.
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = log.substr(start, end - start);
      for (const char* prefix : prefixes)
        if (line.rfind(prefix, 0) == 0) {
          lines.push_back(line);
          // A line that matches several prefixes is added once. The prefix "" matches every line
          // and so returns the whole log in order.
          break;
        }
    }
    return lines;
  }
  // The calls without the definitions and the page queries.
  std::vector<std::string> Calls() const {
    // Only the single definitions are left out. LlDefineVariableStart and LlDefineFieldStart stay
    // in, because the prefixes end in "A(" territory: LlDefineVariableA does not match them.
    std::vector<std::string> lines;
    for (const std::string& line : Lines({""}))
      if (line.rfind("LlDefineVariableA", 0) != 0 && line.rfind("LlDefineFieldA", 0) != 0 &&
          line.rfind("LlDefineFieldExtA", 0) != 0 && line.rfind("LlPrintGetCurrentPage", 0) != 0 &&
          line.rfind("page ", 0) != 0 && line.rfind("row ", 0) != 0)
        lines.push_back(line);
    return lines;
  }
  // No call with an unknown job, no job closed while printing, no print
  // ended twice, and nothing open.
  void ExpectNothingLeftOpen() const {
    // The counts at the end would not show a wrong call that was made on the way, such as a second
    // close of the same job, so the log is searched too.
    const std::string log = script_.log();
    EXPECT_EQ(log.find("bad job"), std::string::npos) << log;
    EXPECT_EQ(log.find("while printing"), std::string::npos) << log;
    EXPECT_EQ(log.find("without a print"), std::string::npos) << log;
    EXPECT_EQ(script_.openJobs(), 0);
    EXPECT_EQ(script_.openPrints(), 0);
  }

  void* handle_ = nullptr;
  Script script_;
};

TEST_F(ReportEngineTest, PreviewOfAProjectChosenFromTheMaskWithItsFixedArguments) {
  // The file line is the answer of the file dialog. Open with an empty path only stores the mask
  // "*.lst"; the dialog comes up in Print.
  script_.reset("file /forms/detail.lst\n");
  ASSERT_EQ(form_.CLLJob::Open(""), 0);
  EXPECT_STREQ(form_.m_szProjectPath, "*.lst");
  // The first argument is 0, so no options dialog appears among the calls; the second makes this
  // the preview run.
  EXPECT_EQ(form_.CLLJob::Print(0, 1, 1), 0);
  form_.Close();
  // Compared as a whole and in order, so an added, dropped or moved call fails the test, as does a
  // changed argument.
  const std::vector<std::string> expected = {
      "LlGetVersion(1) = 8",
      "LlGetVersion(2) = 8",
      "LlJobOpen(-1) = 1",
      "LlSetOptionStringA(1, 12, \"cm32l8ex.llx\") = 0",
      "LlSetOption(1, 0, 1) = 0",
      "LlSetOption(1, 20, 1) = 0",
      "LlSelectFileDlgTitleExA(1, 0, \"\", 32770, \"*.lst\", 261, NULL) = 0",
      "LlDefineVariableStart(1) = 0",
      "LlDefineFieldStart(1) = 0",
      "LlPrintGetOptionStringA(1, 2, 256) \"\" = 0",
      "LlPrintWithBoxStartA(1, 2, \"/forms/detail.lst\", 512, 1, 0, \"Printing...\") = 0",
      "LlPrintSetOption(1, 0, -32768) = 0",
      "LlPrintSetOption(1, 1, 1) = 0",
      "LlPrintGetOption(1, 6) = 9999",
      // No service: no page, no progress.
      "LlPrintGetPrinterInfoA(1, 80, 20) = 0",
      "LlPrintFieldsEnd(1) = 0",
      "LlPrintEnd(1, 0) = 0",
      "LlPreviewDisplayA(1, \"/forms/detail.lst\", \"\", 0) = 0",
      "LlPreviewDeleteFilesA(1, \"/forms/detail.lst\", \"\") = 0",
      "LlJobClose(1)",
  };
  EXPECT_EQ(Calls(), expected);
  // After the rows PRINTIT turns TRUE, then the totals are filled once more,
  // before the footers.
  const std::vector<std::string> log = Lines({""});
  // Index of the first such line. A missing line gives log.size(), which is past every real index
  // and so fails a check where it stands on the left.
  auto at = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) - log.begin();
  };
  const auto printit = at("LlDefineVariableA(1, \"PRINTIT\", \"TRUE\") = 0");
  const std::string due = "LlDefineVariableA(1, \"INVOICE_AMOUNT_DUE\", \"0.00\") = 0";
  // Index of the last such line, because the amount is defined several times. In a log of 10 lines
  // with the last match at index 7, the reverse search stops 2 steps in, and 10 - 2 - 1 is 7.
  // Without a match the result is -1, and the check against PRINTIT fails.
  const auto totals = log.rend() - std::find(log.rbegin(), log.rend(), due) - 1;
  EXPECT_LT(at("LlPrintGetPrinterInfoA(1, 80, 20) = 0"), printit);
  EXPECT_LT(printit, totals);
  EXPECT_LT(totals, at("LlPrintFieldsEnd(1) = 0"));
  EXPECT_EQ(Lines({"LlDefineVariableA(1, \"PRINTIT\", \"TRUE\")"}).size(), 1u);
  ExpectNothingLeftOpen();
}

TEST_F(ReportEngineTest, VariablesAreDefinedWithTheirNamesBeforeTheyAreFilled) {
  AddServices(1);
  script_.reset("");
  ASSERT_EQ(form_.CLLJob::Open("/forms/detail.lst"), 0);
  ASSERT_EQ(form_.CLLJob::Print(0, 0, 1), 0);
  std::set<std::string> defined, undefined;
  // True between LlDefineVariableStart and LlDefineFieldStart. A variable set in that stretch is
  // being defined for the designer; one set later is being filled with a value.
  bool defining = false;
  int fills = 0;
  for (const std::string& line : Lines({"LlDefine"})) {
    if (line.rfind("LlDefineVariableStart", 0) == 0) defining = true;
    if (line.rfind("LlDefineFieldStart", 0) == 0) defining = false;
    if (line.rfind("LlDefineVariableA(1, \"", 0) != 0) continue;
    // The prefix tested above is 22 characters long, so the name starts at 22. Four characters lie
    // between name and value. For PRINTIT with "FALSE" nameEnd is 29, the value starts at 33, the
    // last quote is at 38, and 38 - 29 - 4 gives the length 5.
    const size_t nameEnd = line.find('"', 22);
    const std::string name = line.substr(22, nameEnd - 22);
    const std::string value = line.substr(nameEnd + 4, line.rfind('"') - nameEnd - 4);
    if (defining) {
      // PRINTIT starts as "FALSE", every other variable shows its name.
      EXPECT_EQ(value, name == "PRINTIT" ? "FALSE" : name) << line;
      defined.insert(name);
    } else {
      ++fills;
      if (!defined.count(name)) undefined.insert(name);
    }
  }
  // The lower bounds keep the test from passing on a log with few or no definitions or fills,
  // where the checks in the loop would hardly run.
  EXPECT_GT(defined.size(), 100u);
  EXPECT_GT(fills, 100);
  // The obligatory amounts and points are filled for the page objects but
  // not offered to the designer.
  EXPECT_EQ(undefined, (std::set<std::string>{
                           "INVOICE_CHARGE_CANTONAL_OBLIGATION", "INVOICE_CHARGE_DRUG_OBLIGATION",
                           "INVOICE_CHARGE_LAB_OBLIGATION", "INVOICE_CHARGE_MIGEL_OBLIGATION",
                           "INVOICE_CHARGE_PHYSIO_OBLIGATION", "INVOICE_CHARGE_TARMED_OBLIGATION",
                           "INVOICE_CHARGE_UNCLASSIFIED_OBLIGATION",
                           "INVOICE_TP_MT_TARMED_OBLIGATION", "INVOICE_TP_TT_TARMED_OBLIGATION"}));
}

TEST_F(ReportEngineTest, PrintDialogArmsTheDisplayAndTheFootersMayAskTwice) {
  // Every call of LlPrintFieldsEnd answers page full. Print asks a second time, then ends the
  // print and still returns 0; without that limit this answer would keep it asking for ever.
  script_.reset("answer LlPrintFieldsEnd -998\n");
  ASSERT_EQ(form_.CLLJob::Open("/forms/detail.lst"), 0);
  EXPECT_EQ(form_.CLLJob::Print(1, 0, 1), 0);
  // Kept in a variable because Calls returns a new vector each time, and the iterators below must
  // belong to one vector.
  std::vector<std::string> calls = Calls();
  const auto start = std::find(calls.begin(), calls.end(),
                               "LlPrintWithBoxStartA(1, 2, \"/forms/detail.lst\", 2048, 1, 0, "
                               "\"Printing...\") = 0");
  // Has to stop the test: start + 1 below is not valid when the line was not found.
  ASSERT_NE(start, calls.end());
  // The output "PRN" is set before the dialog opens, then read back and set again after it, so a
  // choice made in the dialog reaches the print.
  const std::vector<std::string> expected = {
      "LlPrintSetOption(1, 0, -32768) = 0",
      "LlPrintSetOption(1, 1, 1) = 0",
      "LlPrintSetOptionStringA(1, 2, \"PRN\") = 0",
      "LlPrintGetOptionStringA(1, 2, 256) \"PRN\" = 0",
      "LlPrintOptionsDialogA(1, 0, \"Select printing options\") = 0",
      "LlPrintGetOptionStringA(1, 2, 256) \"PRN\" = 0",
      "LlPrintSetOptionStringA(1, 2, \"PRN\") = 0",
      "LlPrintGetOption(1, 13) = 0",
      "LlPrintGetOption(1, 6) = 9999",
      "LlPrintGetPrinterInfoA(1, 80, 20) = 0",
      "LlPrintFieldsEnd(1) = -998",
      "LlPrintFieldsEnd(1) = -998",
      "LlPrintEnd(1, 0) = 0",
      "LlPreviewDisplayA(1, \"/forms/detail.lst\", \"\", 0) = 0",
      "LlPreviewDeleteFilesA(1, \"/forms/detail.lst\", \"\") = 0",
  };
  EXPECT_EQ(std::vector<std::string>(start + 1, calls.end()), expected);
  form_.Close();
  ExpectNothingLeftOpen();
}

TEST_F(ReportEngineTest, DesignChoosesAMissingProjectAndClosesTheJobOnItsError) {
  script_.reset("file /forms/chosen.lst\nanswer LlDefineLayoutA -5\n");
  const std::string missing = Folder() + "missing.lst";
  ASSERT_EQ(form_.CLLJob::Open(missing.c_str()), 0);
  // The missing file does not fail Open; Design offers the path in the file dialog and goes on
  // with the chosen one. The designer's -5 is returned as it is, and Design closes the job itself,
  // so the handle is 0 without a call of Close.
  EXPECT_EQ(form_.CLLJob::Design(), -5);
  EXPECT_EQ(form_.m_hJob, 0);
  const std::vector<std::string> calls = Calls();
  const std::vector<std::string> tail(calls.end() - 5, calls.end());
  EXPECT_EQ(
      tail,
      (std::vector<std::string>{
          "LlSelectFileDlgTitleExA(1, 0, \"\", 32770, \"" + missing + "\", 261, NULL) = 0",
          "LlDefineVariableStart(1) = 0", "LlDefineFieldStart(1) = 0",
          "LlDefineLayoutA(1, 0, \"Designer\", 2, \"/forms/chosen.lst\") = -5", "LlJobClose(1)"}));
  // The designer fills nothing: every variable keeps its sample value.
  for (const std::string& line : Lines({"LlDefineVariableA(1, \"INVOICE_AMOUNT_DUE\""}))
    EXPECT_EQ(line, "LlDefineVariableA(1, \"INVOICE_AMOUNT_DUE\", \"INVOICE_AMOUNT_DUE\") = 0");
  ExpectNothingLeftOpen();
}

// One print run per LAYOUT: where each row went, what the progress box
// showed, and the printed sum after each row.
struct LoopCase {
  const char* name;
  int layout;
  int services;
  // Script lines put before the watch lines; each must end in a newline, because the texts are
  // simply joined.
  const char* script;
  // The row and page lines of the log in the order they must appear.
  std::vector<std::string> pages;
  // Percentages cut to whole numbers: 1 of 3 services gives 33 and 2 of 3 give 66. The list starts
  // with 0 and ends with 100 twice.
  std::vector<int> progress;
};

class ReportEngineLoopTest : public ReportEngineTest,
                             public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ReportEngineLoopTest, RowsPagesProgressAndThePrintedSum) {
  const LoopCase& c = GetParam();
  AddServices(c.services);
  // The last argument picks the table strategy. The layout script flag is cleared again
  // afterwards, so the run does not depend on what Init leaves in it.
  form_.Init(0, printing_.get(), 0, c.layout);
  form_.SetLayoutScript(0);
  // A watched variable is added with its current value to each row and page line, in the order of
  // the watch lines.
  script_.reset((std::string(c.script) + "watch SERVICE_CODE\nwatch PRINTIT\n").c_str());
  ASSERT_EQ(form_.CLLJob::Open("/forms/detail.lst"), 0);
  ASSERT_EQ(form_.CLLJob::Print(0, 0, 1), 0);
  form_.Close();

  EXPECT_EQ(Lines({"row ", "page "}), c.pages);
  std::vector<int> progress;
  for (const std::string& line : Lines({"LlPrintSetBoxTextA"})) {
    EXPECT_NE(line.find("\"printing on Scripted Printer lp9\""), std::string::npos) << line;
    // The percentage follows the last comma, and stoi stops at the closing bracket.
    progress.push_back(std::stoi(line.substr(line.rfind(", ") + 2)));
  }
  EXPECT_EQ(progress, c.progress);
  // Each row's charge counts once, also the one that went to the next page.
  std::vector<std::string> sums;
  for (const std::string& line : Lines({"LlDefineVariableA(1, \"INVOICE_CHARGE_PRINTED\""})) {
    const size_t from = line.rfind(", \"") + 3;
    const std::string value = line.substr(from, line.rfind('"') - from);
    // The first line only defines the variable and carries its own name as value, so it is not a
    // sum.
    if (value != "INVOICE_CHARGE_PRINTED") sums.push_back(value);
  }
  std::vector<std::string> expected;
  double sum = 0;
  for (int i = 1; i <= c.services; ++i) {
    // Three services of 10, 20 and 30 francs give 10.00, 30.00 and 60.00. If the third row counted
    // again on its second try, a further sum of 90.00 would follow and the comparison would fail.
    sum += 10.0 * i;
    expected.push_back(std::to_string(static_cast<int>(sum)) + ".00");
  }
  EXPECT_EQ(sums, expected);
  ExpectNothingLeftOpen();
}

// LAYOUT 2 with two rows on each table of a page.
const std::vector<std::string> kFirstThenSecondPages = {
    "row page=1 table=:Tabelle1 SERVICE_CODE=T1 PRINTIT=FALSE",
    "row page=1 table=:Tabelle1 SERVICE_CODE=T2 PRINTIT=FALSE",
    "row page=1 table=:Tabelle2 SERVICE_CODE=T3 PRINTIT=FALSE",
    "row page=1 table=:Tabelle2 SERVICE_CODE=T4 PRINTIT=FALSE",
    "page 1 closed SERVICE_CODE=T5 PRINTIT=TRUE",
    "row page=2 table=:Tabelle1 SERVICE_CODE=T5 PRINTIT=TRUE",
    "page 2 closed SERVICE_CODE=T5 PRINTIT=TRUE"};

// A row's fields are filled before the engine is asked to print it, so a page that had no room
// closes with the code of the refused row: T5 closes page 1 and is printed on page 2. PRINTIT is
// TRUE from the moment only the last service is left, so with five services the first four rows
// show FALSE.
INSTANTIATE_TEST_SUITE_P(Layouts, ReportEngineLoopTest,
                         ::testing::Values(
                             // One table of two rows a page: the third row goes to page 2. PRINTIT
                             // turns TRUE once the second row is printed.
                             LoopCase{"OneTable",
                                      0,
                                      3,
                                      "table :Tabelle1 2\n",
                                      {"row page=1 table=:Tabelle1 SERVICE_CODE=T1 PRINTIT=FALSE",
                                       "row page=1 table=:Tabelle1 SERVICE_CODE=T2 PRINTIT=FALSE",
                                       "page 1 closed SERVICE_CODE=T3 PRINTIT=TRUE",
                                       "row page=2 table=:Tabelle1 SERVICE_CODE=T3 PRINTIT=TRUE",
                                       "page 2 closed SERVICE_CODE=T3 PRINTIT=TRUE"},
                                      {0, 33, 66, 100, 100}},
                             // Alternating tables; the new page starts again with the first.
                             LoopCase{"Alternating",
                                      1,
                                      5,
                                      "table :Tabelle1 2\ntable :Tabelle2 2\n",
                                      {"row page=1 table=:Tabelle1 SERVICE_CODE=T1 PRINTIT=FALSE",
                                       "row page=1 table=:Tabelle2 SERVICE_CODE=T2 PRINTIT=FALSE",
                                       "row page=1 table=:Tabelle1 SERVICE_CODE=T3 PRINTIT=FALSE",
                                       "row page=1 table=:Tabelle2 SERVICE_CODE=T4 PRINTIT=FALSE",
                                       "page 1 closed SERVICE_CODE=T5 PRINTIT=TRUE",
                                       "row page=2 table=:Tabelle1 SERVICE_CODE=T5 PRINTIT=TRUE",
                                       "page 2 closed SERVICE_CODE=T5 PRINTIT=TRUE"},
                                      {0, 20, 40, 60, 80, 100, 100}},
                             // The first table until it has no room, then the second; when that is
                             // full the next page starts with the first.
                             LoopCase{"FirstThenSecond",
                                      2,
                                      5,
                                      "table :Tabelle1 2\ntable :Tabelle2 2\n",
                                      kFirstThenSecondPages,
                                      {0, 20, 40, 60, 80, 100, 100}},
                             // The first table says it has room but is full: -998, and the second
                             // table takes the row on the same page.
                             LoopCase{"FirstTableFullSecondTry",
                                      2,
                                      5,
                                      "table :Tabelle1 2\ntable :Tabelle2 2\n"
                                      "answer LlPrintGetRemainingItemsPerTableA 1\n",
                                      kFirstThenSecondPages,
                                      {0, 20, 40, 60, 80, 100, 100}}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters and digits only.
                           return std::string(info.param.name);
                         });

TEST_F(ReportEngineTest, SecondTryOnTheSecondTableFollowsThePageFullAnswer) {
  AddServices(3);
  form_.Init(0, printing_.get(), 0, 2);
  form_.SetLayoutScript(0);
  // The fixed answer 1 claims room in a table that takes two rows, so the third row is tried there
  // and refused.
  script_.reset(
      "table :Tabelle1 2\ntable :Tabelle2 2\nanswer LlPrintGetRemainingItemsPerTableA 1\n");
  ASSERT_EQ(form_.CLLJob::Open("/forms/detail.lst"), 0);
  ASSERT_EQ(form_.CLLJob::Print(0, 0, 1), 0);
  // The bracket in "LlPrintFields(" keeps LlPrintFieldsEnd out. ESR_LINE stands for the whole
  // refill of the totals, which sets it along with the others.
  std::vector<std::string> lines =
      Lines({"LlPrintFields(", "LlPrintEnableObjectA", "LlDefineVariableA(1, \"ESR_LINE\""});
  // The third row: the first table, page full, the totals, then the second
  // table on the same page.
  const std::vector<std::string> third = {
      "LlPrintEnableObjectA(1, \":Tabelle1\", 1) = 0",
      "LlPrintEnableObjectA(1, \":Tabelle1\", 1) = 0",
      "LlPrintEnableObjectA(1, \":Tabelle2\", 0) = 0",
      "LlPrintFields(1) = -998",
      "LlDefineVariableA(1, \"ESR_LINE\", \"\") = 0",
      "LlPrintEnableObjectA(1, \":Tabelle1\", 0) = 0",
      "LlPrintEnableObjectA(1, \":Tabelle2\", 1) = 0",
      "LlPrintFields(1) = 0",
  };
  // Looks for the eight lines as one unbroken run, so the choice of prefixes above matters: a
  // further kind of line in between would break the match.
  auto at = std::search(lines.begin(), lines.end(), third.begin(), third.end());
  EXPECT_NE(at, lines.end());
  form_.Close();
  ExpectNothingLeftOpen();
}

// The form printer's own job operations on a project: the rows printed, and
// without an engine a failed Open that says so.
TEST_F(ReportEngineTest, TheFormPrinterPrintsAProjectThroughItsJobOperations) {
  AddServices(2);
  form_.Init(0, printing_.get(), 0, 0);
  script_.reset("watch SERVICE_CODE\n");
  // This is the form printer's own Open, which decides by itself whether the file is a layout
  // script. The ending is in capitals here and must still count as a project.
  ASSERT_EQ(form_.Open("/forms/Detail.LST", nullptr, 0), 0);
  EXPECT_EQ(form_.IsLayoutScript(), 0);
  EXPECT_EQ(form_.doPrint(0, 0, 1), 0);
  EXPECT_EQ(Lines({"row "}),
            (std::vector<std::string>{"row page=1 table=:Tabelle1 SERVICE_CODE=T1",
                                      "row page=1 table=:Tabelle1 SERVICE_CODE=T2"}));
  form_.Close();
  ExpectNothingLeftOpen();

  UseEngine("");
  // A new form, because the first one has already loaded its engine; this one meets the emptied
  // setting at its first Open.
  TestForm other(0, printing_.get(), 0, 0);
  EXPECT_EQ(other.Open("/forms/detail.lst", nullptr, 0), CLLJob::kErrorEngineNotInstalled);
  EXPECT_NE(GetAbortText().find("List & Label Druckengine ist nicht installiert"),
            std::string::npos);
}

// The engine library missing, incomplete or refusing the job: Open fails
// with the reason in the abort info, the caller's language, and nothing is
// printed or left open.
struct OpenFailure {
  const char* name;
  std::string engine;
  const char* script;
  LanguageType language;
  // 126 means that no library was found or configured, 127 that a function is missing in it. A
  // refusal by the engine, such as -101, is passed on unchanged.
  int result;
  // Each part must occur somewhere in the abort text. An empty list skips the check of the text
  // and of the last code.
  std::vector<std::string> abortText;
};

class ReportEngineOpenTest : public ReportEngineTest,
                             public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ReportEngineOpenTest, FailsWithTheReasonAndLeavesNothingOpen) {
  const OpenFailure& c = GetParam();
  UseEngine(c.engine);
  script_.reset(c.script);
  // Set before Open, since the abort text is written in this language when Open fails.
  ManagerTestAccess::Log(manager_)->m_eLanguage = c.language;
  EXPECT_EQ(form_.CLLJob::Open("/forms/detail.lst"), c.result);
  EXPECT_EQ(form_.m_hJob, 0);
  // Without an open job Print and Design return -1 and call no print function of the engine.
  EXPECT_EQ(form_.CLLJob::Print(0, 0, 1), -1);
  EXPECT_EQ(form_.CLLJob::Design(), -1);
  // Read after Print and Design, so it also shows that their failures do not replace the reason
  // given by Open.
  const std::string text = GetAbortText();
  for (const std::string& part : c.abortText) EXPECT_NE(text.find(part), std::string::npos) << text;
  if (!c.abortText.empty()) {
    EXPECT_EQ(AbortInfo::lastCode, c.result);
  }
  EXPECT_TRUE(Lines({"LlPrint"}).empty());
  ExpectNothingLeftOpen();
}

// The incomplete engine must be reported with the name of the missing function. The French text is
// matched only up to its accented letter, so the encoding of that letter does not matter.
INSTANTIATE_TEST_SUITE_P(
    Engines, ReportEngineOpenTest,
    ::testing::Values(
        OpenFailure{"Missing",
                    "no-such-engine.so",
                    "",
                    enGerman,
                    126,
                    {"List & Label Druckengine ist nicht installiert", "no-such-engine.so"}},
        OpenFailure{"NotConfigured",
                    "",
                    "",
                    enFrench,
                    126,
                    {"moteur d'impression List & Label n'est pas install", "REPORT_ENGINE"}},
        OpenFailure{"Incomplete",
                    CORVANTA_INCOMPLETE_ENGINE,
                    "",
                    enItalian,
                    127,
                    {"incompleto", "LlPrintFieldsEnd"}},
        OpenFailure{
            "JobRefused", CORVANTA_SCRIPTED_ENGINE, "answer LlJobOpen -101\n", enGerman, -101, {}}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST_F(ReportEngineTest, NoLibraryIsLoadedBeforeTheFirstOpenNorForAPathTooLong) {
  // The incomplete engine serves here because SetUp already holds the scripted one in memory,
  // where the check below would always find it.
  UseEngine(CORVANTA_INCOMPLETE_ENGINE);
  { TestForm form(0, printing_.get(), 0, 0); }
  // RTLD_NOLOAD loads nothing and returns a handle only for a library already in memory, so null
  // shows that building and destroying a form did not load it.
  EXPECT_EQ(dlopen(CORVANTA_INCOMPLETE_ENGINE, RTLD_NOW | RTLD_NOLOAD), nullptr);
  // 264 characters in all. The length is checked before the engine is loaded, as the second look
  // for the library shows, and the message must contain 259.
  const std::string tooLong = "/" + std::string(259, 'x') + ".lst";
  EXPECT_EQ(form_.CLLJob::Open(tooLong.c_str()), CLLJob::kErrorPathTooLong);
  EXPECT_NE(GetAbortText().find("259"), std::string::npos);
  EXPECT_EQ(dlopen(CORVANTA_INCOMPLETE_ENGINE, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Cancels and engine errors during Print: the result, whether the print was
// ended, and the job open (a cancel before the print starts) or closed.
struct PrintStop {
  const char* name;
  const char* script;
  const char* project;
  // 1 opens the printing options dialog, which the two dialog cases need to reach their scripted
  // answer.
  int printDialog;
  // A cancel before the rows start counts as no error and gives 0; a cancel later on, or an error,
  // gives the engine's code.
  int result;
  // True when LlPrintEnd must be called exactly once, false when the print never started and must
  // not be ended.
  bool printEnded;
  bool jobOpen;
};

class ReportEnginePrintStopTest : public ReportEngineTest,
                                  public ::testing::WithParamInterface<PrintStop> {};

TEST_P(ReportEnginePrintStopTest, EndsCleanly) {
  const PrintStop& c = GetParam();
  // Several rows are needed, so that the progress box and the page calls come up often enough for
  // the numbered answers to be reached.
  AddServices(3);
  script_.reset(c.script);
  ASSERT_EQ(form_.CLLJob::Open(c.project), 0);
  EXPECT_EQ(form_.CLLJob::Print(c.printDialog, 0, 1), c.result);
  EXPECT_EQ(Lines({"LlPrintEnd("}).size(), c.printEnded ? 1u : 0u);
  EXPECT_EQ(form_.m_hJob != 0, c.jobOpen);
  EXPECT_EQ(script_.openPrints(), 0);
  // A print that was stopped must not be shown, not even its finished pages.
  EXPECT_TRUE(Lines({"LlPreviewDisplayA"}).empty());
  // Closes the job that a cancel left open. Where Print has already closed it, this call must do
  // nothing, or the log would show a bad job.
  form_.Close();
  ExpectNothingLeftOpen();
}

// The same code can end differently: -99 at the start gives 0 and keeps the job open, while -99
// from the progress box is returned and closes it. In the options dialog -12 is the cancel, with
// result 0 and the job open, and -7 is an error. An empty project path makes Print open the file
// dialog, whose cancel closes the job before any print starts.
INSTANTIATE_TEST_SUITE_P(
    Stops, ReportEnginePrintStopTest,
    ::testing::Values(
        PrintStop{"CancelAtStart", "answer LlPrintWithBoxStartA -99\n", "/f.lst", 0, 0, false,
                  true},
        PrintStop{"CancelInOptionsDialog", "answer LlPrintOptionsDialogA -12\n", "/f.lst", 1, 0,
                  true, true},
        PrintStop{"OptionsDialogError", "answer LlPrintOptionsDialogA -7\n", "/f.lst", 1, -7, true,
                  false},
        PrintStop{"StartError", "answer LlPrintWithBoxStartA -3\n", "/f.lst", 0, -3, false, false},
        PrintStop{"CancelInTheProgressBox", "answer LlPrintSetBoxTextA#3 -99\n", "/f.lst", 0, -99,
                  true, false},
        PrintStop{"CancelOnAPage", "answer LlPrint#1 -99\n", "/f.lst", 0, -99, true, false},
        PrintStop{"CancelInTheFileDialog", "answer LlSelectFileDlgTitleExA -99\n", "", 0, -99,
                  false, false},
        // A row refused on an empty page would be refused on every page.
        PrintStop{"RowThatNeverFits", "answer LlPrintFields -998\n", "/f.lst", 0, -998, true,
                  false}),
    [](const ::testing::TestParamInfo<PrintStop>& info) { return std::string(info.param.name); });

}  // namespace
