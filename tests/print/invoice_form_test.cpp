// The invoice form printer's class: the value formatters in a decimal-comma
// locale (de_DE), the text helpers, the define wrappers on both engines, the
// error report and the reinitialisation of a reused form.
#include <clocale>
#include <cstdio>
#include <string>

#include "FormTestAccess.h"
#include "common/AbortInfo.h"
#include "comrt/comdef.hpp"
#include "invoice_form_test_support.h"
#include "print/invoice/CLLJob.h"

namespace {

using print_test::InvoiceFormTest;
using print_test::RecordingEngine;
using print_test::Utf8;

// Checks the form printer piece by piece: the static formatters are called directly, and the form
// object is driven through the fixture in its two modes. In script mode the definitions land in
// the form's own variable list, in report mode in the recording engine, and the tests read them
// back from there. The remaining tests cover which error is kept and how it is worded, what Init
// resets and what it leaves, and where log lines go.
TEST(InvoiceFormValues, FormatsIgnoreTheProcessLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  EXPECT_EQ(FormatDoubleText(12.5, "%.2f").ToUtf8(), "12.50");
  EXPECT_EQ(FormatDoubleText(-0.05, "%.4f").ToUtf8(), "-0.0500");
  EXPECT_EQ(FormatLongText(123456, "%d").ToUtf8(), "123456");
  // Day 40179 is 01.01.2010 and the fraction is the time of day, here noon, which is dropped.
  EXPECT_EQ(FormatDateText(40179.5).ToUtf8(), "01.01.2010");
  // Less than a millisecond before midnight: the date must not round up to 02.01.2010.
  EXPECT_EQ(FormatDateText(40179.99999999).ToUtf8(), "01.01.2010");
  EXPECT_EQ(FormatDateText(0.0).ToUtf8(), "");
  // About four milliseconds after day zero still counts as no date, just like 0.0.
  EXPECT_EQ(FormatDateText(5e-8).ToUtf8(), "");
  // A failed EXPECT does not leave the test, so this line runs even then and later tests get their
  // locale back.
  std::setlocale(LC_ALL, saved.c_str());
}

// Amounts and quantities come out as the C library writes them, at every
// precision a form uses and beyond, ties and large values included.
TEST(InvoiceFormValues, FixedNumbersAreTheCLibrarysText) {
  // 0.125 and 2.5 are exact in binary and so true ties, while 2.675 and 1.005 are stored slightly
  // below their decimal text and round down at two places. Minus zero must keep its sign.
  const double values[] = {
      0.0,  -0.0, 0.005, 2.675,    1.005,  0.125,  0.5,   -1.5,      2.5,   123456789.125,
      1e15, 1e20, 1e40,  -7.25e-5, 1e-300, 99.995, 0.045, 1234.5678, -0.05, 46357.000000001};
  for (const double v : values) {
    for (int precision = 0; precision <= 9; ++precision) {
      const std::string format = "%." + std::to_string(precision) + "f";
      // The longest text is 1e40 with nine decimals, 41 digits, a point and 9 more, so 512 is
      // ample.
      char expected[512];
      // snprintf follows the process locale, so the comparison holds only while that locale writes
      // a decimal point.
      std::snprintf(expected, sizeof expected, format.c_str(), v);
      EXPECT_EQ(FormatDoubleText(v, format.c_str()).ToUtf8(), expected) << format << " " << v;
    }
  }
  // The width in the format counts too: 1.50 is filled up to six characters with two leading
  // blanks.
  EXPECT_EQ(FormatDoubleText(1.5, "%6.2f").ToUtf8(), "  1.50");
}

// The table shows the rules. A foreign code gets a plus sign if it lacks one, and the local code
// then loses its leading zero: 49 and 089 give +49 89. The Swiss code, 41 or +41, is left out and
// the zero stays. Without a local code the international one is kept as written, as in 0049 1234.
TEST(InvoiceFormValues, PhoneTexts) {
  struct Case {
    const char *international, *local, *number, *text;
  } cases[] = {
      {"", "", "123", "123"},
      {"49", "089", "123 45 67", "+49 89 123 45 67"},
      {"+41", "061", "1234567", "061 1234567"},
      {"41", "061", "1234567", "061 1234567"},
      {"0049", "", "1234", "0049 1234"},
      {"+33", "01", "42", "+33 1 42"},
      {"", "061", "1234567", "061 1234567"},
  };
  for (const Case& c : cases) {
    PhoneRecord phone;
    phone.bstrInternationalCode = CBstrEx(c.international);
    phone.bstrLocalCode = CBstrEx(c.local);
    phone.bstrNumber = CBstrEx(c.number);
    // Every case has an extension, and no expected text contains it: the extension is not printed.
    phone.bstrExt = CBstrEx("99");
    EXPECT_EQ(LLInvoice::FormatPhoneText(phone).ToUtf8(), c.text) << c.international << c.local;
  }
  EXPECT_EQ(LLInvoice::FormatPhoneText(PhoneRecord{}).ToUtf8(), "");
}

TEST(InvoiceFormValues, ZipAndUnknownEan) {
  // The home country is recognised in either case, and a missing code, empty or null, counts as
  // home too.
  EXPECT_EQ(LLInvoice::FormatZipText(CBstrEx("4000"), CBstrEx("ch")).ToUtf8(), "4000");
  EXPECT_EQ(LLInvoice::FormatZipText(CBstrEx("4000"), CBstrEx("CH")).ToUtf8(), "4000");
  EXPECT_EQ(LLInvoice::FormatZipText(CBstrEx("4000"), CBstrEx("DE")).ToUtf8(), "DE-4000");
  EXPECT_EQ(LLInvoice::FormatZipText(CBstrEx("4000"), CBstrEx("")).ToUtf8(), "4000");
  EXPECT_EQ(LLInvoice::FormatZipText(CBstrEx("4000"), CBstrEx()).ToUtf8(), "4000");
  // The blanks are as many as the digits of an EAN, so the printed width stays the same.
  EXPECT_EQ(LLInvoice::BlankUnknownEan(CBstrEx("unknown")).ToUtf8(), std::string(13, ' '));
  EXPECT_EQ(LLInvoice::BlankUnknownEan(CBstrEx("Unknown")).ToUtf8(), "Unknown");
  EXPECT_EQ(LLInvoice::BlankUnknownEan(CBstrEx("7601000000000")).ToUtf8(), "7601000000000");
}

// A layout document that refuses every variable, as one whose map cannot
// grow.
class RefusingForm : public print_test::TestForm {
 public:
  using TestForm::TestForm;
  // A result of 0 means refused. Both overloads are replaced because the define wrappers accept
  // plain text as well as a CBstrEx, and either way must meet the refusal.
  int SetVariable(std::u16string_view, std::u16string_view) override { return 0; }
  int SetVariable(std::u16string_view, const CBstrEx&) override { return 0; }
};

TEST_F(InvoiceFormTest, DefineWrappersOnTheLayoutScript) {
  LLInvoice& form = ScriptForm();
  EXPECT_EQ(form.DefineField(0, u"SERVICE_CODE", u"00.0010"), 0);
  form.DefineVariable(0, u"PAT_CITY", u"Z\u00fcrich");
  // The call reports success although nothing is stored, as the count of two below shows.
  EXPECT_EQ(form.DefineFieldExt(0, u"SHOW_TARMED_DATA", u"TRUE"), 0);
  form.DefineVariable(0, u"SERVICE_CODE", u"00.0020");
  // Set again moves to the end; the switch does not exist on this engine.
  ASSERT_EQ(form.Variables().size(), 2u);
  EXPECT_EQ(form.Variables()[0].bstrName.ToUtf8(), "PAT_CITY");
  EXPECT_EQ(form.Variables()[0].bstrValue.ToUtf8(), "Zürich");
  EXPECT_EQ(form.Variables()[1].bstrValue.ToUtf8(), "00.0020");
  EXPECT_TRUE(engine_.fields.empty());

  // A value held as a string is kept as it was set, whatever becomes of
  // the caller's string; a null string is kept as an empty text.
  CBstrEx city(u"Bern");
  form.DefineVariable(0, u"PAT_CITY", city);
  EXPECT_EQ(form.DefineField(0, u"SERVICE_CODE", CBstrEx(u"00.0030")), 0);
  city.MakeUpper();
  form.DefineVariable(0, u"PAT_ZIP", CBstrEx());
  // Each redefinition moves its name to the end: after PAT_CITY the order is SERVICE_CODE,
  // PAT_CITY, after SERVICE_CODE it is PAT_CITY, SERVICE_CODE, and the new PAT_ZIP comes last.
  ASSERT_EQ(form.Variables().size(), 3u);
  EXPECT_EQ(form.Variables()[0].bstrValue.ToUtf8(), "Bern");
  EXPECT_EQ(form.Variables()[1].bstrValue.ToUtf8(), "00.0030");
  EXPECT_FALSE(form.Variables()[2].bstrValue.IsNull());
  EXPECT_TRUE(form.Variables()[2].bstrValue.IsEmpty());

  RefusingForm refusing(0, printing_.get(), 0, 0);
  // The two wrappers report a refusal differently: DefineField returns -1, DefineVariable throws a
  // _com_error with E_FAIL.
  EXPECT_EQ(refusing.DefineField(0, u"SERVICE_CODE", u"x"), -1);
  EXPECT_EQ(refusing.DefineField(0, u"SERVICE_CODE", CBstrEx(u"x")), -1);
  for (const bool held : {false, true}) {
    try {
      if (held)
        refusing.DefineVariable(0, u"PAT_CITY", CBstrEx(u"x"));
      else
        refusing.DefineVariable(0, u"PAT_CITY", u"x");
      ADD_FAILURE() << "a refused variable must throw";
    } catch (const _com_error& e) {
      EXPECT_EQ(e.Error(), E_FAIL);
    }
  }
}

TEST_F(InvoiceFormTest, DefineWrappersOnTheReportEngine) {
  LLInvoice& form = ReportForm();
  EXPECT_EQ(form.DefineField(1, u"SERVICE_CODE", u"00.0010"), 0);
  EXPECT_EQ(form.DefineFieldExt(1, u"SHOW_TARMED_DATA", u"TRUE"), 0);
  form.DefineVariable(1, u"PAT_CITY", u"Gen\u00e8ve");
  EXPECT_EQ(engine_.Field(u"SERVICE_CODE"), "00.0010");
  ASSERT_EQ(engine_.fields.size(), 2u);
  // A plain field is recorded with type 0; only DefineFieldExt hands on the boolean type.
  EXPECT_EQ(engine_.fields[0].type, 0);
  EXPECT_EQ(engine_.fields[1].type, ReportEngine::kFieldTypeBoolean);
  EXPECT_EQ(engine_.variables[0].value, u"Gen\u00e8ve");
  EXPECT_EQ(form.DefineField(1, u"SERVICE_CODE", CBstrEx(u"00.0020")), 0);
  EXPECT_EQ(engine_.Field(u"SERVICE_CODE"), "00.0020");
  EXPECT_TRUE(form.Variables().empty());
  // From here on the engine answers each define with an error, which DefineField must pass on
  // unchanged.
  engine_.answer = -10;
  EXPECT_EQ(form.DefineField(1, u"SERVICE_CODE", u"x"), -10);
  form.DefineVariable(1, u"PAT_CITY", u"x");  // the answer is not used

  // Without an engine the field calls return the bad-job error, and DefineVariable must simply
  // come back.
  form.m_pEngine = nullptr;
  EXPECT_EQ(form.DefineField(1, u"SERVICE_CODE", u"x"), ReportEngine::kErrorBadJob);
  EXPECT_EQ(form.DefineFieldExt(1, u"SHOW_TARMED_DATA", u"x"), ReportEngine::kErrorBadJob);
  form.DefineVariable(1, u"PAT_CITY", u"y");
}

TEST_F(InvoiceFormTest, ReportPrintErrorWithItsLocation) {
  LLInvoice& form = ScriptForm();
  EXPECT_EQ(form.ReportPrintError(), 0);
  EXPECT_EQ(AbortInfo::lastCode, 0);

  // The code in the component's own words, never the system's Windows text.
  const std::string text87 = "ein Pfad oder Name ist ungültig oder zu lang";
  form.SetError(87, 2344);
  form.SetError(5, 10);  // the first error of the job wins
  EXPECT_EQ(form.ReportPrintError(), 87);
  EXPECT_EQ(AbortInfo::lastCode, 87);
  EXPECT_EQ(GetAbortText(), "ERR: 87 - " + text87 + " ( #2344)\n");

  // Init clears the recorded error; without it 87 would still win over the 5 set next.
  form.Init(0, printing_.get(), 0, 0);
  form.SetError(5, 10);
  // With a control error the message shows its number as 5/(3), and the location 10 no longer
  // appears.
  DocFields(form).m_nControlError = 3;
  DocFields(form).m_bstrControlError = CBstrEx(u"Objekt fehlt");
  EXPECT_EQ(form.ReportPrintError(), 5);
  // The control's event in words; its own text goes to the log.
  EXPECT_EQ(GetAbortText(), "ERR: 5/(3) - eine Seitendatei kann nicht geschrieben werden\n");
}

TEST_F(InvoiceFormTest, InitPreparesAReusedForm) {
  LLInvoice& form = ReportForm();
  // Every value is set away from its default first, so that a reset Init forgets would be seen.
  FormFields(form).m_sectionIndex[2] = 4;
  FormFields(form).m_sectionCount[2] = 5;
  FormFields(form).m_lTotalRows = 7;
  FormFields(form).m_lSortedCursor = 3;
  form.SetSortServices(1);
  FormFields(form).m_dPrintedSum = 12.5;
  form.SetVariable(u"PAT_CITY", u"Bern");
  form.SetError(6, 1);
  // The arguments 1 and 2 must turn up in m_bResultLine and m_eLayout, and the form must be back
  // in script mode, which ReportForm had switched off.
  form.Init(0, printing_.get(), 1, 2);
  EXPECT_EQ(form.IsLayoutScript(), 1);
  EXPECT_EQ(FormFields(form).m_pOwner, printing_.get());
  EXPECT_EQ(FormFields(form).m_bResultLine, 1);
  EXPECT_EQ(FormFields(form).m_eLayout, 2);
  EXPECT_EQ(FormFields(form).m_sectionIndex[2], 0);
  EXPECT_EQ(FormFields(form).m_sectionCount[2], 0);
  EXPECT_EQ(FormFields(form).m_lTotalRows, 0);
  EXPECT_EQ(FormFields(form).m_lSortedCursor, 0);
  EXPECT_EQ(form.SortServices(), 0);
  EXPECT_EQ(FormFields(form).m_dPrintedSum, 0.0);
  EXPECT_EQ(form.m_dwError, 0u);
  EXPECT_EQ(MapValue(u"PAT_CITY"), "Bern");  // the map is the document's
}

TEST_F(InvoiceFormTest, LogHooksWriteToTheSessionLog) {
  LLInvoice& form = ScriptForm();
  form.LogMessage("PrepareDoc: loaded");
  form.LogScriptLine("mv.Init\n");
  const std::string log = SessionLog();
  EXPECT_NE(log.find("PrepareDoc: loaded"), std::string::npos);
  EXPECT_NE(log.find("mv.Init"), std::string::npos);
  // A form without an owner has no session to log to, so the message must vanish without harm.
  LLInvoice orphan(0, nullptr, 0, 0);
  orphan.LogMessage("nobody hears this");
  EXPECT_EQ(SessionLog().find("nobody hears this"), std::string::npos);
}

}  // namespace
