// What the print actions hand to the component, without printing: the
// template of a chosen form, the [PRINT] switches and their print modes,
// the request type and language of a form's path, a template's layout and
// PDF targets as the batch run checks them, and the batch command line.
#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CQuilletApp.h"
#include "PrintTemplate.h"

namespace {

TEST(QuilletFormTemplate, PrefixFromTheWholePath) {
  struct Case {
    const char* folder;
    const char* form;
    bool withPrefix;
    const char* expected;
  };
  const Case cases[] = {
      {"/f/", "InvoiceRequest400_Summary_dt.mvs", true,
       "patSummary=/f/InvoiceRequest400_Summary_dt.mvs"},
      {"/f/", "MDInvoiceRequest400_TG_Detail_fr.mvs", true,
       "hcDetail=/f/MDInvoiceRequest400_TG_Detail_fr.mvs"},
      {"/f/", "MDInvoiceRequest400_TG_Detail_fr.mvs", false,
       "/f/MDInvoiceRequest400_TG_Detail_fr.mvs"},
      {"/f/", "letter.mvs", true, "/f/letter.mvs"},
      // The folder counts, and "detail" wins over "summary".
      {"/summary/", "letter.mvs", true, "patSummary=/summary/letter.mvs"},
      {"/summary/", "detail.mvs", true, "hcDetail=/summary/detail.mvs"},
      {"/f/", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + c.form);
    EXPECT_EQ(c.expected, quillet::FormTemplate(c.folder, c.form, c.withPrefix));
  }
}

TEST(QuilletFormTemplate, RequestTypeAndLanguageOfTheFormPath) {
  struct Case {
    const char* form;
    RequestType type;
    LanguageType language;
  };
  const Case cases[] = {
      {"hcDetail=/f/MDInvoiceRequest400_TG_Detail_fr.mvs", enRequestDetailTG, enFrench},
      {"/f/MDInvoiceRequest400_TP_DETAIL_IT.mvs", enRequestDetailTP, enItalian},
      {"/f/InvoiceRequest400_Summary_dt.mvs", enRequestSummary, enGerman},
      {"/f/letter.mvs", enRequestUndefined, enGerman},
      // Not at the start of the text; a later row of the rules wins.
      {"_summary_x_fr", enRequestUndefined, enFrench},
      {"/a_summary_b_tg_detail_c_fr_it", enRequestDetailTG, enItalian},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(c.type, quillet::RequestTypeOfForm(c.form));
    EXPECT_EQ(c.language, quillet::LanguageOfForm(c.form));
  }
}

TEST(QuilletPrintSettings, DefaultsSwitchesAndPrintModes) {
  const std::string dir = std::string(CORVANTA_TEST_DIR) + "/print-settings";
  std::filesystem::create_directories(dir);
  const std::string ini = dir + "/Quillet.ini";
  std::filesystem::remove(ini);

  const quillet::PrintSettings none = quillet::ReadPrintSettings(ini);
  EXPECT_TRUE(none.preview);
  EXPECT_FALSE(none.setup);
  EXPECT_EQ("", none.printTemplate);
  EXPECT_EQ(quillet::kPrintModeNormal, none.PreviewCode());

  struct Case {
    const char* section;
    bool preview;
    LONG code;
  };
  const Case cases[] = {
      {"PREVIEW=0\n", false, 0}, {"DESIGNER=1\n", true, -42},
      {"ADJUST=1\n", true, -21}, {"DESIGNER=1\nADJUST=2\nPREVIEW=1\n", true, -21},
      {"designer=0\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    std::ofstream(ini) << "[print]\n" << c.section;
    const quillet::PrintSettings s = quillet::ReadPrintSettings(ini);
    EXPECT_EQ(c.preview, s.preview);
    EXPECT_EQ(c.code, s.PreviewCode());
  }

  // A long template is read whole.
  const std::string longTemplate = "patSummary(PDF_NOPRINT=/" + std::string(400, 'x') + ".pdf)";
  std::ofstream(ini) << "[PRINT]\nTEMPLATE=" << longTemplate << "\nSETUP=1\n";
  const quillet::PrintSettings s = quillet::ReadPrintSettings(ini);
  EXPECT_EQ(longTemplate, s.printTemplate);
  EXPECT_TRUE(s.setup);
}

TEST(QuilletTemplateParts, LayoutAndPdfTargetsAsTheComponentReadsThem) {
  struct Case {
    const char* text;
    const char* key;
    const char* layout;
    std::vector<std::string> targets;  // of a tiers garant invoice
    // Of a tiers payant invoice, where they differ: the default set is one job.
    std::vector<std::string> payantTargets = {"-"};
  };
  const Case cases[] = {
      {"patSummary(PDF_NOPRINT=/o/s.pdf)", "patSummary", "", {"/o/s.pdf"}},
      {"hcDetail=/f/d.mvs", "hcDetail", "/f/d.mvs", {}},
      {"", "", "", {}},
      // The argument part may stand after the layout; INIPATH comes off.
      {"patSummary=/f/s.mvs( pdf =/o/s.pdf)#INIPATH=/cfg", "patSummary", "/f/s.mvs", {"/o/s.pdf"}},
      // A keyed template makes one job, which takes the first target; the
      // default set takes both.
      {"hcDetail(PDF=/o/a.pdf,/o/b.pdf)", "hcDetail", "", {"/o/a.pdf"}},
      {"(PDF=/o/a.pdf,,/o/b.pdf)", "", "", {"/o/a.pdf", "/o/b.pdf"}, {"/o/a.pdf"}},
      {"(PDF=/o/a.pdf)", "", "", {"/o/a.pdf"}},
      {"(PDF=,/o/b.pdf)", "", "", {"/o/b.pdf"}, {}},
      // Escapes come back in the values; other arguments are no targets.
      {"hcDetail(TEXT=a\\;b;PDF_NOPRINT=/o/x\\(1\\)\\=\\;.pdf)", "hcDetail", "", {"/o/x(1)=;.pdf"}},
      {"hcDetail(PDFX=/o/a.pdf;NOTE)", "hcDetail", "", {}},
      // A later PDF argument takes the target over.
      {"hcDetail(PDF=/o/a.pdf;PDF=/o/b.pdf)", "hcDetail", "", {"/o/b.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const quillet::TemplateParts parts = quillet::ParseTemplate(c.text);
    EXPECT_EQ(c.key, parts.key);
    EXPECT_EQ(c.layout, parts.layout);
    EXPECT_EQ(c.targets, parts.PdfTargets(true));
    if (c.payantTargets != std::vector<std::string>{"-"})
      EXPECT_EQ(c.payantTargets, parts.PdfTargets(false));
    else
      EXPECT_EQ(c.targets, parts.PdfTargets(false));
  }
}

TEST(QuilletTemplateParts, ARelativeLayoutIsOneOfTheFormsFolder) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"patSummary(PDF=/o/s.pdf)=S_fr.mvs", "patSummary(PDF=/o/s.pdf)=/forms/S_fr.mvs"},
      {"hcDetail=sub/D.mvs(PDF=/o/d.pdf)", "hcDetail=/forms/sub/D.mvs(PDF=/o/d.pdf)"},
      {"hcDetail=/abs/D.mvs", "hcDetail=/abs/D.mvs"},
      {"hcDetail(PDF=/o/d.pdf)", "hcDetail(PDF=/o/d.pdf)"},
      {"hcDetail(X=\\=)=D.mvs#INIPATH=/cfg", "hcDetail(X=\\=)=/forms/D.mvs#INIPATH=/cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, quillet::ResolveLayout(c.text, "/forms/"));
  }
}

TEST(QuilletBatchArguments, OneItemAndOneJob) {
  struct Case {
    QStringList args;
    bool ok;
  };
  const Case cases[] = {
      {{"--test", "01", "--xml"}, true},
      {{"--file", "a.xml", "--xml", "--out", "b.xml", "--language", "French"}, true},
      {{"--test", "02", "--print", "patSummary(PDF=/o/s.pdf)", "--forms", "/f"}, true},
      {{"--file", "a.xml", "--print", ""}, true},  // the component's default layouts
      {{"--test", "01"}, false},                   // no job
      {{"--test", "01", "--xml", "--print", "x"}, false},
      {{"--test", "01", "--print", "x", "--out", "o.xml"}, false},
      {{"--test", "01", "--xml", "--forms", "/f"}, false},
      {{"--test", "01", "--file", "a.xml", "--xml"}, false},
      {{"--test", "x", "--xml"}, false},
      {{"--test", "01", "--xml", "--language", "english"}, false},
      {{"--test", "01", "--print"}, false},
      {{"--print", "x"}, false},  // no item
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    BatchOptions options;
    EXPECT_EQ(c.ok, CQuilletApp::ParseBatchArguments(QStringList{"quillet"} + c.args, &options));
  }
  BatchOptions options;
  ASSERT_TRUE(CQuilletApp::ParseBatchArguments(
      {"quillet", "--language", "ITALIAN", "--print", "hcDetail", "--test", "5"}, &options));
  EXPECT_EQ(5, options.test);
  EXPECT_TRUE(options.print);
  EXPECT_EQ(QStringLiteral("hcDetail"), options.printTemplate);
  EXPECT_EQ(QStringLiteral("italian"), options.language);
}

}  // namespace
