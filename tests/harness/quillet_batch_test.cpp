// quillet in batch form, against the real component and validators
// registered into a store of the test's own: every test invoice gives a
// document the published schema accepts, test 01 carries its values, a
// stored document is written again equal, and every failure gives a non-zero
// exit status with its message on standard error.
#include <locale.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "harness_test_support.h"
#include "tests/HostileDocuments.h"
#include "tests/StoreLock.h"

namespace {

using harness_test::Document;
using harness_test::ReadFile;
using harness_test::Sandbox;

// The system's text of an error in the locale the environment names, as a
// program that takes its locale from there says it.
std::string EnvironmentErrorText(int error) {
  const locale_t named = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!named) return std::strerror(error);
  const std::string text = strerror_l(error, named);
  freelocale(named);
  return text;
}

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

// Whether a test invoice needs no validator: test 01's only service is a
// drug record not to be validated. The others hand services to validators.
constexpr bool kNeedsNoValidator[] = {true, false, false, false, false, false};

class QuilletBatch : public ::testing::TestWithParam<bool> {};

// Installed without validators, a test invoice whose services need them is
// not written with the services that are left: the component's refusals,
// which name the validator and the command that registers it, go to
// standard error and the run exits 1 without a document.
TEST_P(QuilletBatch, EveryTestInvoiceGivesASchemaValidDocument) {
  const bool validators = GetParam();
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(validators));
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("test " + TestArg(n));
    const std::string out = box.dir() + "/t" + TestArg(n) + ".xml";
    std::string err;
    const int status = box.Quillet("--test " + TestArg(n) + " --xml --out '" + out + "'", &err);
    if (!validators && !kNeedsNoValidator[n - 1]) {
      EXPECT_EQ(1, status);
      EXPECT_NE(std::string::npos, err.find("Validator ist nicht installiert")) << err;
      EXPECT_NE(std::string::npos, err.find("Registrieren mit: ")) << err;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    EXPECT_EQ(0, status) << err;
    Document doc(out);
    ASSERT_TRUE(doc.ok());
    EXPECT_TRUE(doc.Valid());
    EXPECT_GT(doc.Count("//invoice:services/*"), 0);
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
  // Load mode 400 keeps the stored time stamp, so nothing may differ.
  const std::string a = ReadFile(first), b = ReadFile(second);
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (diff.first != a.end() || diff.second != b.end()) {
    const size_t at = static_cast<size_t>(diff.first - a.begin());
    const size_t from = at > 60 ? at - 60 : 0;
    ADD_FAILURE() << "the documents differ at byte " << at << ":\n  first:  " << a.substr(from, 120)
                  << "\n  second: " << b.substr(from, 120);
  }
  EXPECT_TRUE(Document(second).Valid());
}

// ---- Written, loaded and written again -------------------------------------------

// The name of an element with its namespace.
std::string QualifiedName(xmlNodePtr node) {
  std::string name = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->href)
    name = "{" + std::string(reinterpret_cast<const char*>(node->ns->href)) + "}" + name;
  return name;
}

std::vector<xmlNodePtr> ChildElements(xmlNodePtr node) {
  std::vector<xmlNodePtr> children;
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) children.push_back(c);
  return children;
}

std::string Content(xmlNodePtr node) {
  xmlChar* text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return out;
}

// Where two elements first differ, attribute by attribute and text by text,
// as a path; empty when they are the same. Elements that skip() names are
// left out on both sides.
std::string Difference(xmlNodePtr a, xmlNodePtr b, const std::string& path,
                       const std::function<bool(xmlNodePtr)>& skip) {
  const std::string here = path + "/" + reinterpret_cast<const char*>(a->name);
  if (QualifiedName(a) != QualifiedName(b))
    return here + ": element " + QualifiedName(a) + " against " + QualifiedName(b);
  std::map<std::string, std::string> attributes[2];
  for (int side = 0; side < 2; ++side)
    for (xmlAttrPtr attr = (side ? b : a)->properties; attr; attr = attr->next) {
      xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
      attributes[side][reinterpret_cast<const char*>(attr->name)] =
          value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
    }
  for (int side = 0; side < 2; ++side)
    for (const auto& [name, value] : attributes[side]) {
      const auto other = attributes[1 - side].find(name);
      if (other == attributes[1 - side].end())
        return here + "/@" + name + ": '" + value + "' only in the " + (side ? "second" : "first");
      if (other->second != value)
        return here + "/@" + name + ": '" + attributes[0][name] + "' against '" +
               attributes[1][name] + "'";
    }
  std::vector<xmlNodePtr> children[2] = {ChildElements(a), ChildElements(b)};
  for (auto& list : children) std::erase_if(list, skip);
  if (children[0].empty() && children[1].empty()) {
    if (Content(a) != Content(b))
      return here + ": text '" + Content(a) + "' against '" + Content(b) + "'";
    return {};
  }
  if (children[0].size() != children[1].size())
    return here + ": " + std::to_string(children[0].size()) + " against " +
           std::to_string(children[1].size()) + " child elements";
  for (size_t i = 0; i < children[0].size(); ++i) {
    std::string d = Difference(children[0][i], children[1][i], here, skip);
    if (!d.empty()) return d;
  }
  return {};
}

// The first difference of two documents; the prolog's validator elements
// are left out, since a loaded invoice has no validator sessions to name.
std::string DocumentDifference(const std::string& first, const std::string& second) {
  Document a(first), b(second);
  if (!a.ok() || !b.ok()) return "a document did not parse";
  return Difference(
      xmlDocGetRootElement(a.get()), xmlDocGetRootElement(b.get()), "", [](xmlNodePtr n) {
        return std::string_view(reinterpret_cast<const char*>(n->name)) == "validator";
      });
}

// Each test invoice written, loaded and written again gives the same
// document, attribute by attribute.
TEST_P(QuilletBatch, EveryTestInvoiceWrittenAgainIsTheSame) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(GetParam()));
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("test " + TestArg(n));
    const std::string first = box.dir() + "/w" + TestArg(n) + ".xml";
    const std::string second = box.dir() + "/r" + TestArg(n) + ".xml";
    std::string err;
    if (box.Quillet("--test " + TestArg(n) + " --xml --out '" + first + "'", &err) != 0) {
      EXPECT_FALSE(GetParam()) << err;  // without validators 01 and 03 have no services
      continue;
    }
    ASSERT_EQ(0, box.Quillet("--file '" + first + "' --xml --out '" + second + "'", &err)) << err;
    EXPECT_EQ("", DocumentDifference(first, second));
  }
}

// The peers' valid documents: loaded and written, then loaded and written
// again, give the same document.
TEST(QuilletBatchValues, PeerDocumentsWrittenAgainAreTheSame) {
  const std::filesystem::path peers = CORVANTA_PEERS_DIR;
  if (!std::filesystem::exists(peers)) GTEST_SKIP() << "no peer documents at " << peers;
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(peers)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".xml" || name.rfind("invalid_", 0) == 0) continue;
    SCOPED_TRACE(name);
    ++seen;
    const std::string first = box.dir() + "/1_" + name, second = box.dir() + "/2_" + name;
    std::string err;
    ASSERT_EQ(
        0, box.Quillet("--file '" + entry.path().string() + "' --xml --out '" + first + "'", &err))
        << err;
    ASSERT_EQ(0, box.Quillet("--file '" + first + "' --xml --out '" + second + "'", &err)) << err;
    EXPECT_EQ("", DocumentDifference(first, second));
  }
  EXPECT_GT(seen, 0);
}

// A number no invoice can hold, which the schema's double admits, refuses
// the document with a text naming the attribute, rather than loading as 0.
TEST(QuilletBatchFailures, ADocumentWithAnInfiniteOrNaNNumberIsRefused) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const std::string written = box.dir() + "/t02.xml";
  std::string err;
  ASSERT_EQ(0, box.Quillet("--test 02 --xml --out '" + written + "'", &err)) << err;
  const std::string text = ReadFile(written);
  for (const char* number : {"INF", "NaN", "1e999"}) {
    SCOPED_TRACE(number);
    std::string changed = text;
    const std::string from = " unit=\"";
    const size_t at = changed.find(from);
    ASSERT_NE(std::string::npos, at);
    const size_t end = changed.find('"', at + from.size());
    changed.replace(at + from.size(), end - at - from.size(), number);
    const std::string in = box.dir() + "/in.xml", out = box.dir() + "/out.xml";
    std::ofstream(in, std::ios::binary) << changed;
    EXPECT_EQ(1, box.Quillet("--file '" + in + "' --xml --out '" + out + "'", &err));
    EXPECT_NE(std::string::npos,
              err.find(std::string("Attribut 'unit' die ung\u00fcltige Zahl '") + number + "'"))
        << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(QuilletBatchFailures, EachFailureGivesANonZeroStatusAndItsMessage) {
  Sandbox registered;
  ASSERT_TRUE(registered.RegisterComponent(true));
  Sandbox empty;  // no component registered
  const std::string missingDir = registered.dir() + "/no/such/folder/out.xml";
  const std::string notXml = registered.dir() + "/not.xml";
  std::ofstream(notXml) << "this is not a document";
  const std::string pdf = registered.dir() + "/out.pdf";
  // A store without the component is named, with the command that
  // registers it; so is a store with the validators but without it. The
  // component's own abort text for the print and preview control it needs
  // says the same in the caller's language.
  Sandbox withoutComponent;
  Sandbox withPdf;  // the component and the PDF component, no layout engine
  ASSERT_TRUE(withPdf.RegisterComponent(true));
  ASSERT_TRUE(withPdf.Register("libPagewright.so"));
  for (const char* v : harness_test::kValidators)
    ASSERT_TRUE(withoutComponent.Register(std::string("lib") + v + ".so"));
  const auto notRegisteredIn = [](const Sandbox& box, const std::string& library, bool german) {
    const std::string command = std::string(CORVANTA_BIN_DIR) + "/regsvr --store " + box.store() +
                                " " + CORVANTA_BIN_DIR + "/" + library + "\n";
    return german ? "Die Komponente '" + library + "' ist im Registry-Speicher '" + box.store() +
                        "' nicht registriert. Registrieren mit: " + command
                  : "The component '" + library + "' is not registered in the registry store '" +
                        box.store() + "'. Register it with: " + command;
  };
  const std::string notRegistered = notRegisteredIn(empty, "libCorvanta400.so", false);
  struct Case {
    const Sandbox* box;
    std::string args;
    int status;
    std::string message;  // part of standard error
    std::string absent;   // a file that must not be written
  };
  const Case cases[] = {
      {&empty, "--test 01 --xml --out '" + empty.dir() + "/x.xml'", 1, notRegistered,
       empty.dir() + "/x.xml"},
      // What the build then throws is reported by the common base's loggers.
      {&empty, "--test 01 --xml --out '" + empty.dir() + "/x.xml'", 1,
       "Unidentified Exception thrown\n\tFile: CQuilletDlg.cpp\n\tLine: #", ""},
      {&registered, "--test 09 --xml --out '" + registered.dir() + "/x.xml'", 1, "no test 09",
       registered.dir() + "/x.xml"},
      {&registered, "--test 01 --xml --out '" + missingDir + "'", 1, "could not be written",
       missingDir},
      {&registered, "--file '" + notXml + "' --xml --out '" + registered.dir() + "/y.xml'", 1,
       "Das XML-File '" + notXml + "' ist nicht vom Type 'msInvoiceRequest400'!",
       registered.dir() + "/y.xml"},
      // A stored file without the component is not dropped without a word.
      {&empty, "--file '" + notXml + "' --xml --out '" + empty.dir() + "/y.xml'", 1, notRegistered,
       empty.dir() + "/y.xml"},
      {&registered,
       "--file '" + registered.dir() + "/none.xml' --xml --out '" + registered.dir() + "/z.xml'", 1,
       "none.xml was not found", registered.dir() + "/z.xml"},
      {&registered,
       "--file '" + registered.dir() + "' --xml --out '" + registered.dir() + "/z.xml'", 1,
       "'" + registered.dir() + "' ist keine gew\u00f6hnliche Datei", registered.dir() + "/z.xml"},
      {&registered, "--test 01", 2, "usage", ""},
      {&registered, "--test 01 --xml --bogus", 2, "usage", ""},
      {&registered, "--test 01 --xml --print ''", 2, "usage", ""},
      // The print checks its forms folder, its layout and its targets first.
      {&registered, "--test 01 --print 'patSummary' --forms '" + registered.dir() + "/none'", 1,
       "the forms folder " + registered.dir() + "/none was not found", ""},
      {&registered,
       "--test 01 --print 'patSummary(PDF_NOPRINT=" + pdf + ")=none.mvs' --forms '" +
           registered.dir() + "'",
       1, "the layout " + registered.dir() + "/none.mvs was not found", pdf},
      {&registered, "--test 01 --print 'hcDetail(PDF_NOPRINT=" + notXml + ")'", 1,
       "the PDF " + notXml + " is there already", ""},
      // A relative target is quillet's to refuse too, its key found by
      // ASCII case rules under any host locale (tr_TR lowers "I" otherwise).
      {&registered, "--test 01 --print 'patSummary(PDF_NOPRINT=relative.pdf)'", 1,
       "the PDF relative.pdf was not written", ""},
      // A print the component refuses (an unknown print key) writes nothing.
      {&registered, "--test 01 --print 'summary(PDF_NOPRINT=" + pdf + ")'", 1,
       "the PDF " + pdf + " was not written", pdf},
      {&empty, "--test 01 --print 'patSummary(PDF_NOPRINT=" + pdf + ")'", 1, notRegistered, pdf},
      {&withoutComponent, "--test 02 --xml --out '" + withoutComponent.dir() + "/x.xml'", 1,
       notRegisteredIn(withoutComponent, "libCorvanta400.so", false),
       withoutComponent.dir() + "/x.xml"},
      // The PDF component is asked for before anything prints; with it,
      // the print and preview control is the one that is missing.
      {&registered, "--test 01 --print 'patSummary(PDF_NOPRINT=" + pdf + ")'", 1,
       notRegisteredIn(registered, "libPagewright.so", true), pdf},
      {&withPdf, "--test 01 --print 'patSummary(PDF_NOPRINT=" + withPdf.dir() + "/out.pdf)'", 1,
       notRegisteredIn(withPdf, "libLayoutEngine.so", true), withPdf.dir() + "/out.pdf"},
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
  EXPECT_EQ("this is not a document", ReadFile(notXml));
}

// The partial PDF a killed export left beside its target (patient data) is
// removed by the next print into that folder, also one that is refused
// before anything prints (here: no PDF component registered); a live
// process's is left.
TEST(QuilletBatchFailures, ARefusedPrintStillSweepsWhatAKilledExportLeft) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = box.dir() + "/t.pdf.partial." + std::to_string(child) + "-AbCdEf";
  const std::string live = box.dir() + "/u.pdf.partial." + std::to_string(getpid()) + "-AbCdEf";
  for (const std::string& path : {dead, live}) {
    std::ofstream(path) << "Keller";
    ASSERT_EQ(0, chmod(path.c_str(), 0600));
  }
  std::string err;
  EXPECT_EQ(
      1, box.Quillet("--test 01 --print 'patSummary(PDF_NOPRINT=" + box.dir() + "/v.pdf)'", &err));
  EXPECT_NE(std::string::npos, err.find("libPagewright.so")) << err;
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(live));
}

// --help prints the usage on standard output and succeeds, whatever store.
TEST(QuilletBatchFailures, HelpPrintsTheUsageOnStandardOutput) {
  Sandbox box;
  const std::string out = box.dir() + "/help.txt";
  EXPECT_EQ(0, harness_test::Run("QT_QPA_PLATFORM=offscreen '" + harness_test::kBin +
                                 "/quillet' --help >'" + out + "' 2>/dev/null"));
  EXPECT_EQ(0u, ReadFile(out).rfind("usage: quillet ", 0)) << ReadFile(out);
}

// A stored file that is no document is refused with the component's text in
// the chosen language, naming the file, rather than as an invoice without
// services; a FIFO or device is never read, and nothing is written.
TEST(QuilletBatchFailures, AStoredFileThatIsNoDocumentIsRefusedWithItsReason) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const std::string good = box.dir() + "/t02.xml";
  std::string err;
  ASSERT_EQ(0, box.Quillet("--test 02 --xml --out '" + good + "'", &err)) << err;
  const std::string text = ReadFile(good);
  const auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = box.dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string fifo = box.dir() + "/fifo.xml";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string zero = box.dir() + "/zero.xml";
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string large = write("large.xml", text);
  ASSERT_EQ(0, truncate(large.c_str(), 65 * 1024 * 1024));
  const std::string entity =
      hostile::WithDeclaration(text, hostile::LargeEntityDeclaration("invoice:request", 50000));
  const struct {
    std::string path;
    const char* language;
    std::string message;
  } cases[] = {
      {write("empty.xml", ""), "german", "Die Datei '" + box.dir() + "/empty.xml' ist leer"},
      {write("text.xml", "Rechnung\n"), "french",
       "Le fichier de XML '" + box.dir() + "/text.xml 'n'est pas du type"},
      {fifo, "italian", "'" + fifo + "' non \u00e8 un file normale"},
      {zero, "german", "'" + zero + "' ist keine gew\u00f6hnliche Datei"},
      {large, "french", "Le fichier '" + large + "' est trop volumineux (68157440 octets"},
      {write("entity.xml", entity), "german",
       "Das XML-Dokument enth\u00e4lt eine Dokumenttyp-Deklaration (<!DOCTYPE>)"},
  };
  const std::string out = box.dir() + "/out.xml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(1, box.Quillet(std::string("--language ") + c.language + " --file '" + c.path +
                                 "' --xml --out '" + out + "'",
                             &err));
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_EQ(std::string::npos, err.find("keine Leistung")) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The package name of the test invoices names a file of the working
  // folder: the component takes it for a stored document and refuses it,
  // and the build says so rather than give an invoice without services.
  const std::string work = box.dir() + "/work";
  std::filesystem::create_directory(work);
  std::ofstream(work + "/Pravon");
  EXPECT_EQ(1, box.Quillet("--test 02 --xml --out '" + out + "'", &err, "cd '" + work + "' && "));
  EXPECT_NE(std::string::npos, err.find("Die Datei 'Pravon' ist leer")) << err;
  EXPECT_EQ(std::string::npos, err.find("keine Leistung")) << err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A registry store held locked by another process is named with its path
// instead of a version that is not implemented, and nothing is written.
TEST(QuilletBatchFailures, ALockedRegistryStoreIsNamed) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(false));
  StoreLock lock(box.store());
  ASSERT_TRUE(lock.held());
  std::string err;
  EXPECT_EQ(1, box.Quillet("--test 01 --xml --out '" + box.dir() + "/x.xml'", &err));
  EXPECT_NE(std::string::npos,
            err.find("registry store " + box.store() + " is locked by another process"))
      << err;
  EXPECT_EQ(std::string::npos, err.find("not implemented")) << err;
  EXPECT_FALSE(std::filesystem::exists(box.dir() + "/x.xml"));
}

// The files of a folder, by name.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Faults injected into the write of the document: the run fails with the
// cause on standard error, and the previous document stays as it was, with
// no temporary file beside it. A document written is its owner's only.
TEST(QuilletBatchFailures, AFailedWriteKeepsThePreviousDocument) {
  Sandbox box;
  ASSERT_TRUE(box.RegisterComponent(true));
  const std::string folder = box.dir() + "/out";
  std::filesystem::create_directory(folder);
  const std::string out = folder + "/t01.xml";
  std::string err;
  ASSERT_EQ(0, box.Quillet("--test 01 --xml --out '" + out + "'", &err)) << err;
  // A stored document of 300 drug records, about 100 KB, bigger than the
  // file-size limit below, which the registry's files stay under.
  std::string text = ReadFile(out);
  const size_t begin = text.find("<invoice:record_drug");
  const std::string end = "</invoice:record_drug>";
  const size_t stop = text.find(end, begin);
  ASSERT_NE(std::string::npos, stop);
  const std::string record = text.substr(begin, stop + end.size() - begin);
  std::string records;
  for (int i = 1; i <= 300; ++i) {
    std::string r = record;
    const size_t id = r.find("record_id=\"1\"");
    ASSERT_NE(std::string::npos, id);
    r.replace(id, 13, "record_id=\"" + std::to_string(i) + "\"");
    records += r;
  }
  text.replace(begin, record.size(), records);
  const std::string big = box.dir() + "/big.xml";
  std::ofstream(big, std::ios::binary) << text;
  const std::string args = "--file '" + big + "' --xml --out '" + out + "'";
  ASSERT_EQ(0, box.Quillet(args, &err)) << err;
  struct stat st {};
  ASSERT_EQ(0, stat(out.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string previous = ReadFile(out);
  ASSERT_GT(previous.size(), 100000u);

  // A folder that even root cannot write into: immutable as well.
  const bool root = geteuid() == 0;
  const std::string lock =
      "chmod 500 '" + folder + "'" + (root ? " && chattr +i '" + folder + "' 2>/dev/null" : "");
  const std::string unlock =
      (root ? "chattr -i '" + folder + "' 2>/dev/null; " : "") + "chmod 700 '" + folder + "'";
  struct Case {
    const char* fault;
    std::string before, prefix, after;
    std::string message;
  } cases[] = {
      // A full disk: a file-size limit of 80 blocks (40 or 80 KB, as the
      // shell counts), with SIGXFSZ ignored.
      // The system's text, in the language the program speaks: that of
      // its environment's locale.
      {"a full disk", "", "ulimit -f 80; trap '' XFSZ; ", "", EnvironmentErrorText(EFBIG)},
      {"an unwritable folder", lock, "", unlock, "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    if (!c.before.empty()) {
      ASSERT_EQ(0, harness_test::Run(c.before));
    }
    EXPECT_EQ(1, box.Quillet(args, &err, c.prefix));
    if (!c.after.empty()) {
      ASSERT_EQ(0, harness_test::Run(c.after));
    }
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_NE(std::string::npos, err.find(out)) << err;
    EXPECT_EQ(previous, ReadFile(out));
    EXPECT_EQ(std::vector<std::string>{"t01.xml"}, Files(folder));
  }
}

// With no schema beside the component, the document cannot be checked: the
// run shows the component's message, which names the schema file, exits 1
// and writes nothing.
TEST(QuilletBatchFailures, AMissingSchemaIsReportedAndNothingWritten) {
  Sandbox box;
  // A copy of the component in a folder of its own, without the schema.
  const std::string lib = box.dir() + "/component";
  std::filesystem::create_directory(lib);
  std::filesystem::copy_file(harness_test::kBin + "/libCorvanta400.so", lib + "/libCorvanta400.so");
  std::filesystem::create_symlink(harness_test::kBin + "/libcomrt.so", lib + "/libcomrt.so");
  std::filesystem::create_symlink(harness_test::kBin + "/libcomrt_ui.so", lib + "/libcomrt_ui.so");
  ASSERT_EQ(0, harness_test::Run(harness_test::kBin + "/regsvr --store '" + box.store() + "' '" +
                                 lib + "/libCorvanta400.so' >/dev/null 2>&1"));
  ASSERT_TRUE(box.Register("libRostiva.so"));
  const std::string out = box.dir() + "/t01.xml";
  std::string err;
  EXPECT_EQ(1, box.Quillet("--test 01 --xml --out '" + out + "'", &err));
  EXPECT_NE(std::string::npos, err.find("MDInvoiceRequest_400.xsd")) << err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
