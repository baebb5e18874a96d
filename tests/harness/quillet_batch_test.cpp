// quillet in batch form, against the real component and validators
// registered into a store of the test's own: every test invoice gives a
// document the published schema accepts, test 01 carries its values, a
// stored document is written again equal, and every failure gives a non-zero
// exit status with its message on standard error.
#include <algorithm>
#include <ctime>

#include "harness_test_support.h"

namespace {

using harness_test::Document;
using harness_test::ReadFile;
using harness_test::Sandbox;

std::string TestArg(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

// The local date n days from today, "YYYY-MM-DD".
std::string LocalDate(int days) {
  std::time_t t = std::time(nullptr) + days * 86400;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

// Services the document holds, per test, with no validator installed.
constexpr int kServicesWithoutValidators[] = {0, 1, 0, 1, 1, 1};

class QuilletBatch : public ::testing::TestWithParam<bool> {};

TEST_P(QuilletBatch, EveryTestInvoiceGivesASchemaValidDocument) {
  const bool validators = GetParam();
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(validators));
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("test " + TestArg(n));
    const std::string out = box.dir() + "/t" + TestArg(n) + ".xml";
    std::string err;
    const int status = box.Quillet("--test " + TestArg(n) + " --xml --out '" + out + "'", &err);
    if (!validators && kServicesWithoutValidators[n - 1] == 0) {
      // Tests 01 and 03 add services only through validators. Without
      // services the VAT table stays empty, and the schema wants at least
      // one VAT rate: the validation refuses the document, and nothing is
      // written.
      EXPECT_NE(0, status);
      EXPECT_NE(std::string::npos, err.find("errorCode")) << err;
      EXPECT_TRUE(ReadFile(out).empty());
      continue;
    }
    EXPECT_EQ(0, status) << err;
    Document doc(out);
    ASSERT_TRUE(doc.ok());
    EXPECT_TRUE(doc.Valid());
    const int services = doc.Count("//invoice:services/*");
    if (validators)
      EXPECT_GT(services, 0);
    else
      EXPECT_EQ(kServicesWithoutValidators[n - 1], services);
  }
}

INSTANTIATE_TEST_SUITE_P(Validators, QuilletBatch, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "All" : "None"; });

TEST(QuilletBatchValues, Test01CarriesItsAmountsEsrAndDrugRecord) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const std::string out = box.dir() + "/t01.xml";
  std::string err;
  ASSERT_EQ(0, box.Quillet("--test 01 --xml --out '" + out + "'", &err)) << err;
  Document doc(out);
  ASSERT_TRUE(doc.Valid());

  EXPECT_EQ("200001001", doc.Text("//invoice:invoice/@invoice_id"));
  EXPECT_EQ("1/1", doc.Text("//invoice:invoice/@case_id"));
  EXPECT_EQ("2000000000000", doc.Text("//invoice:header/invoice:sender/@ean_party"));
  EXPECT_EQ("2000000000000", doc.Text("//invoice:header/invoice:recipient/@ean_party"));

  for (const char* amount : {"amount", "amount_due", "amount_obligations", "amount_drug"})
    EXPECT_DOUBLE_EQ(1.6, doc.Number(std::string("//invoice:balance/@") + amount)) << amount;
  EXPECT_DOUBLE_EQ(0.04, doc.Number("//invoice:balance/invoice:vat/@vat"));
  EXPECT_EQ("12345678", doc.Text("//invoice:balance/invoice:vat/@vat_number"));
  EXPECT_EQ(1, doc.Count("//invoice:vat/invoice:vat_rate"));
  EXPECT_DOUBLE_EQ(2.4, doc.Number("//invoice:vat_rate/@vat_rate"));
  EXPECT_DOUBLE_EQ(1.6, doc.Number("//invoice:vat_rate/@amount"));

  EXPECT_EQ("16or27", doc.Text("//invoice:esr9/@type"));
  EXPECT_EQ("12 34562 00001 88888 88888 88885", doc.Text("//invoice:esr9/@reference_number"));
  EXPECT_EQ("0100000001608>123456200001888888888888885+ 010123453>",
            doc.Text("//invoice:esr9/@coding_line"));

  EXPECT_EQ("invoice", doc.Text("//invoice:tiers_payant/@purpose"));
  EXPECT_EQ("BL", doc.Text("//invoice:detail/@canton"));
  EXPECT_EQ(2, doc.Count("//invoice:diagnosis[@type='by_contract']"));
  EXPECT_EQ("Insured ID", doc.Text("//invoice:kvg/@patient_id"));

  ASSERT_EQ(1, doc.Count("//invoice:services/*"));
  const std::string drug = "//invoice:services/invoice:record_drug";
  EXPECT_EQ("7634567890123", doc.Text(drug + "/@code"));
  EXPECT_EQ("402", doc.Text(drug + "/@tariff_type"));
  EXPECT_DOUBLE_EQ(0.0417, doc.Number(drug + "/@quantity"));
  EXPECT_DOUBLE_EQ(38.45, doc.Number(drug + "/@unit"));
  EXPECT_DOUBLE_EQ(1.6, doc.Number(drug + "/@amount"));
  EXPECT_DOUBLE_EQ(2.4, doc.Number(drug + "/@vat_rate"));
  EXPECT_EQ("1", doc.Text(drug + "/@record_id"));
  const std::string validate = doc.Text(drug + "/@validate");
  EXPECT_TRUE(validate == "0" || validate == "false") << validate;
  const std::string obligation = doc.Text(drug + "/@obligation");
  EXPECT_TRUE(obligation == "1" || obligation == "true") << obligation;
  EXPECT_EQ(LocalDate(-3), doc.Text(drug + "/@date_begin").substr(0, 10));
  EXPECT_EQ("Asp\xC3\xA9gic Forte 20 Sach. 1000 mg", doc.Text(drug));
}

TEST(QuilletBatchValues, StoredDocumentIsWrittenAgainEqual) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const std::string first = box.dir() + "/first.xml";
  const std::string second = box.dir() + "/second.xml";
  std::string err;
  ASSERT_EQ(0, box.Quillet("--test 01 --xml --out '" + first + "'", &err)) << err;
  ASSERT_EQ(0, box.Quillet("--file '" + first + "' --xml --out '" + second + "'", &err)) << err;
  // Load mode 400 keeps the stored time stamp, so nothing may differ but
  // the domestic country code: the loader reads "CH" as no country code,
  // which the schema's default supplies, so the second document leaves it
  // out.
  auto withoutDomesticCountry = [](std::string text) {
    const std::string domestic = " countrycode=\"CH\"";
    for (size_t at; (at = text.find(domestic)) != std::string::npos;)
      text.erase(at, domestic.size());
    return text;
  };
  const std::string a = withoutDomesticCountry(ReadFile(first)), b = ReadFile(second);
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (diff.first != a.end() || diff.second != b.end()) {
    const size_t at = static_cast<size_t>(diff.first - a.begin());
    const size_t from = at > 60 ? at - 60 : 0;
    ADD_FAILURE() << "the documents differ at byte " << at << ":\n  first:  " << a.substr(from, 120)
                  << "\n  second: " << b.substr(from, 120);
  }
  EXPECT_TRUE(Document(second).Valid());
}

TEST(QuilletBatchFailures, EachFailureGivesANonZeroStatusAndItsMessage) {
  Sandbox registered;
  ASSERT_TRUE(registered.RegisterComponent(true));
  Sandbox empty;  // no component registered
  const std::string missingDir = registered.dir() + "/no/such/folder/out.xml";
  const std::string notXml = registered.dir() + "/not.xml";
  std::ofstream(notXml) << "this is not a document";
  struct Case {
    const Sandbox* box;
    std::string args;
    int status;
    const char* message;  // part of standard error
    std::string absent;   // a file that must not be written
  };
  const Case cases[] = {
      {&empty, "--test 01 --xml --out '" + empty.dir() + "/x.xml'", 1,
       "Version 0 of Corvanta not implemented", empty.dir() + "/x.xml"},
      // What the build then throws is reported by the common base's loggers.
      {&empty, "--test 01 --xml --out '" + empty.dir() + "/x.xml'", 1,
       "Unidentified Exception thrown\n\tFile: CQuilletDlg.cpp\n\tLine: #", ""},
      {&registered, "--test 09 --xml --out '" + registered.dir() + "/x.xml'", 1, "no test 09",
       registered.dir() + "/x.xml"},
      {&registered, "--test 01 --xml --out '" + missingDir + "'", 1, "could not be written",
       missingDir},
      {&registered, "--file '" + notXml + "' --xml --out '" + registered.dir() + "/y.xml'", 1, "",
       registered.dir() + "/y.xml"},
      {&registered, "--test 01", 2, "usage", ""},
      {&registered, "--test 01 --xml --bogus", 2, "usage", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_EQ(c.status, c.box->Quillet(c.args, &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    if (c.status == 1) {
      EXPECT_FALSE(err.empty());
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(std::filesystem::exists(c.absent));
    }
  }
}

}  // namespace
