// Whole request documents: invoices built through the interfaces (the
// manager, its request, the address objects and the service adders), then
// written by ICorvanta::GetXmlContent. Each valid invoice must pass the
// published schema; its values are checked against ones worked out by hand
// from the writer's rules. The text is the document's UTF-8 bytes carried
// as Windows-1252 characters.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/c_locale.hpp"
#include "comrt/codepage.h"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/BstrText.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

constexpr const char* kBillerEan = "7601000000004";
constexpr const char* kProviderEan = "7601000000011";
constexpr const char* kInsuranceEan = "7601003000016";
constexpr const char* kReferrerEan = "7601000000028";
constexpr const char* kEmployerEan = "7601000000035";
constexpr const char* kLocationEan = "7601000000042";
constexpr const char* kParticipant = "010123453";
constexpr const char* kReference = "000000000000000000000000000";
constexpr DATE kTreatmentBegin = 45292.0;  // 2024-01-01
// Eight days after the begin, 2024-01-09. BuildBase hands the same day to SetInvoice.
constexpr DATE kTreatmentEnd = 45300.0;
constexpr DATE kBirthdate = 29221.0;  // 1980-01-01

// The texts of the address parts; every invoice uses the same shape, the
// umlaut invoice other words.
struct Words {
  // Both constants and the tables below fill this by position, so the order of the eight members
  // must not change.
  std::string family, given, street, city, company, department, salutation, title;
};
const Words kPlain{"Meier",   "Anna", "Bahnhofstrasse 1", "Zurich", "Praxis am See",
                   "Empfang", "Frau", "Dr. med."};
// The "Á" puts the byte 0x81 into the UTF-8 text, a value to which Windows-1252 assigns no
// character, so the way back to bytes is tested at its weakest spot.
const Words kAccented{
    "Müller-Ärzteé", "Jérôme Àè", "Überlandstrasse 5", "Zürich", "Gemeinschaftspraxis Öl",
    "Abteilung Á",   "Frau",      "Dr. méd."};

// What GetXmlContent handed out.
struct Written {
  // The starting values are those of a failure, so a call that returns without setting its outputs
  // cannot pass for a success.
  HRESULT hr = E_FAIL;
  VARIANT_BOOL status = VARIANT_FALSE;
  LONG validation = -1;
  LONG timestamp = 0;
  std::u16string text;  // as handed out: 1252 characters
  std::string bytes;    // the same mapped back through 1252: the UTF-8 document
  std::string abort;
};

// A parsed document with XPath lookups under the prefix "invoice".
class Document {
 public:
  // The parser takes the encoding from the XML declaration and may not use the network. If it
  // fails, both pointers stay null and ok() is false; tests ask that before relying on the
  // lookups.
  explicit Document(const std::string& bytes)
      : doc_(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                           XML_PARSE_NONET)) {
    if (doc_ == nullptr) return;
    ctx_ = xmlXPathNewContext(doc_);
    // XPath 1.0 has no default namespace, so elements in the invoice namespace are found only
    // through a registered prefix. It belongs to the queries and need not be the one the document
    // uses.
    xmlXPathRegisterNs(ctx_, reinterpret_cast<const xmlChar*>("invoice"),
                       reinterpret_cast<const xmlChar*>(requestxml::kNamespaceUri));
  }
  ~Document() {
    // The context refers to the document, so it goes first.
    if (ctx_) xmlXPathFreeContext(ctx_);
    if (doc_) xmlFreeDoc(doc_);
  }
  // A copy would hold the same two pointers and free them a second time.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  bool ok() const { return doc_ != nullptr; }

  // The nodes of an XPath expression.
  std::vector<xmlNodePtr> Nodes(const std::string& path) const {
    std::vector<xmlNodePtr> nodes;
    // A null result, as from a malformed expression, reads as no nodes.
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(path.c_str()), ctx_);
    if (result == nullptr) return nodes;
    if (result->nodesetval)
      for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.push_back(result->nodesetval->nodeTab[i]);
    // This frees the result and its array, not the nodes. They belong to the document, so the
    // returned pointers are good only while this object lives.
    xmlXPathFreeObject(result);
    return nodes;
  }
  size_t Count(const std::string& path) const { return Nodes(path).size(); }
  // The text of the first node (an attribute's value); "<none>" when there
  // is none.
  std::string Value(const std::string& path) const {
    const std::vector<xmlNodePtr> nodes = Nodes(path);
    if (nodes.empty()) return "<none>";
    xmlChar* content = xmlNodeGetContent(nodes.front());
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    // The content is an allocated copy and has been taken over into the string by now.
    xmlFree(content);
    return text;
  }
  // The names of an element's attributes, in document order.
  std::string AttributeNames(const std::string& path) const {
    const std::vector<xmlNodePtr> nodes = Nodes(path);
    if (nodes.empty()) return "<none>";
    std::string names;
    // libxml2 keeps namespace declarations apart from the attributes, so an xmlns entry does not
    // turn up in this list.
    for (xmlAttrPtr a = nodes.front()->properties; a != nullptr; a = a->next) {
      if (!names.empty()) names += ' ';
      names += reinterpret_cast<const char*>(a->name);
    }
    return names;
  }

 private:
  xmlDocPtr doc_ = nullptr;
  xmlXPathContextPtr ctx_ = nullptr;
};

// The verdict of the published schema on the bytes, compiled and parsed
// here on their own, as xmllint would: "" when valid, else the first
// message.
std::string PublishedSchemaVerdict(const std::string& bytes) {
  const comrt::CLocaleScope numbers;
  // Compiled on the first call and kept for the rest of the process. The path is fixed to the
  // binary folder, so a test that points the module at some other schema with SetModuleFolder
  // still gets its verdict from the published one.
  static xmlSchemaPtr schema = [] {
    const std::string path = std::string(CORVANTA_BIN_DIR) + "/" + requestxml::kSchemaFile;
    xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(path.c_str());
    xmlSchemaPtr compiled = pctxt ? xmlSchemaParse(pctxt) : nullptr;
    if (pctxt) xmlSchemaFreeParserCtxt(pctxt);
    return compiled;
  }();
  if (schema == nullptr) return "no published schema";
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
  if (doc == nullptr) return "not well formed";
  std::string first;
  xmlSchemaValidCtxtPtr vctxt = xmlSchemaNewValidCtxt(schema);
  // The callback is a plain C function pointer, so the lambda captures nothing and gets the string
  // through the data pointer.
  xmlSchemaSetValidStructuredErrors(
      vctxt,
      [](void* data, xmlErrorPtr e) {
        auto* text = static_cast<std::string*>(data);
        // Later messages often follow from the first, so only that one is kept.
        if (text->empty() && e != nullptr && e->message != nullptr) *text = e->message;
      },
      &first);
  const int rc = xmlSchemaValidateDoc(vctxt, doc);
  xmlSchemaFreeValidCtxt(vctxt);
  xmlFreeDoc(doc);
  // "invalid" stands in when the validator rejects without a message; otherwise a rejected
  // document would return the empty text that means valid.
  return rc == 0 ? std::string() : (first.empty() ? "invalid" : first);
}

// Builds invoices through the COM interfaces as a caller would and reads them back from the
// manager's output text. Some tests also run TearDown and SetUp between their cases, so the pair
// must leave the members ready for another round.
class WriterDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager takes its schema from the module folder, so the folder is set before a write can
    // happen. TearDown sets it to an empty text again.
    SetModuleFolder(CORVANTA_BIN_DIR);
    // Clears an error object left on this thread by an earlier test.
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager_));
    // CreateInstance returns an object with a count of zero, so the test takes its own reference
    // here and TearDown gives it back.
    manager_->AddRef();
    IMDInvoiceRequest* raw = nullptr;
    ASSERT_EQ(S_OK,
              manager_->get_CreateMDInvoiceRequest(enGerman, Text("Praxis 2000"), 400, 7, &raw));
    // The getter has already counted this reference. Attach takes it over without adding another,
    // which would keep the request from being freed.
    request_.Attach(raw);
  }
  void TearDown() override {
    // The request goes before the manager that made it, and the smart pointer is empty afterwards,
    // so the next SetUp can attach to it again.
    request_.Release();
    manager_->Release();
    SetModuleFolder("");
  }

  CComPtr<IAddress> Person(const Words& w, bool withPhone = false) {
    CComPtr<IAddress> a = NewAddress();
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The helpers that return a value use EXPECT, because a fatal ASSERT can only stand in a
    // function returning void.
    EXPECT_EQ(S_OK,
              a->SetPerson(Text(w.family), Text(w.given), Text(w.salutation), Text(w.title), &ok));
    EXPECT_EQ(S_OK, a->SetPostal(Text(w.street), Text(""), Text("8000"), Text(w.city), Text("ZH"),
                                 Text("CH"), &ok));
    // The number, area code and country code are set apart; the document later shows them as "044
    // 123 45 67".
    if (withPhone) {
      EXPECT_EQ(S_OK, a->AddPhone(Text("123 45 67"), Text("044"), Text("41"), Text(""), &ok));
      EXPECT_EQ(S_OK, a->SetFax(Text("123 45 68"), Text("044"), Text("41"), Text(""), &ok));
      EXPECT_EQ(S_OK, a->SetOnline(Text("praxis@example.ch"), Text("http://example.ch"), &ok));
    }
    return a;
  }
  CComPtr<IAddress> Company(const Words& w) {
    CComPtr<IAddress> a = NewAddress();
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(S_OK, a->SetCompany(Text(w.company), Text(w.department), &ok));
    // Unlike Person, this address has a post office box, and its postal code and canton differ, so
    // a mix-up of the two shapes would show in the document.
    EXPECT_EQ(S_OK, a->SetPostal(Text(w.street), Text("Postfach 3"), Text("3000"), Text(w.city),
                                 Text("BE"), Text("CH"), &ok));
    return a;
  }
  CComPtr<IAddress> NewAddress() {
    IAddress* raw = nullptr;
    EXPECT_EQ(S_OK, request_->get_CreateAddress(&raw));
    CComPtr<IAddress> a;
    // Takes over the reference from the getter. Had the call failed, raw would be null and the
    // caller would get an empty pointer.
    a.Attach(raw);
    return a;
  }

  // The parts every invoice needs: header, invoice, ESR, biller, provider,
  // insurance, patient, guarantor, treatment, KVG, one diagnosis.
  void BuildBase(PaymentModeType mode, PurposeType purpose, const Words& w = kPlain,
                 const char* token = "99") {
    // A failing ASSERT leaves this method only. The calling test goes on, so its later messages
    // may just be the result of a request that was half built.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, request_->Initialize(mode, purpose, 0, &ok));
    ASSERT_EQ(S_OK,
              request_->SetHeader(Text(kBillerEan), Text(""), Text(kInsuranceEan), enNo, &ok));
    ASSERT_EQ(S_OK, request_->SetInvoice(Text("R-2024-1"), kTreatmentEnd, 0, Text(""), 0.0,
                                         Text(""), Text("Bemerkung " + w.family), &ok));
    ASSERT_EQ(S_OK, request_->SetESR(en9to16or27, Text(kParticipant), Text(kReference),
                                     Text("01-12345-3"), Text(token), Company(w), 30, &ok));
    // The biller is a person with phone, fax and e-mail, while the provider and the insurance are
    // companies, so one invoice exercises both address forms.
    ASSERT_EQ(S_OK, request_->SetBiller(Text(kBillerEan), Text("A123456"), Text(""),
                                        Person(w, true), Text("Allgemeine Medizin"), &ok));
    ASSERT_EQ(S_OK, request_->SetProvider(Text(kProviderEan), Text("B123456"), Text(""), Company(w),
                                          Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetInsurance(Text(kInsuranceEan), Company(w), &ok));
    // The SSN and the patient ID take different ways: the first becomes unique_id, the second ends
    // up in a comment inside the patient element.
    ASSERT_EQ(S_OK, request_->SetPatient(Person(w), enFemale, kBirthdate, Text("7561234567897"),
                                         Text("P-4711"), &ok));
    ASSERT_EQ(S_OK, request_->SetGuarantor(Person(w), Text(""), &ok));
    ASSERT_EQ(S_OK,
              request_->SetTreatment(kTreatmentBegin, kTreatmentEnd, enZH, enAmbulatory, &ok));
    ASSERT_EQ(S_OK,
              request_->SetKVG(enDisease, Text("80756"), kTreatmentBegin, Text(""), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->AddDiagnosis(enDiagnosisICD10, Text("J45"), Text(""), &ok));
  }

  // One lab service: 2 x 10 x 0.5 = 10 francs.
  void AddLab(std::string_view text = "Blutbild") {
    LONG status = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The enYes asks to ignore validation, and the record therefore shows validate=0. Each call
    // appends one more record, so repeated calls make a longer invoice.
    ASSERT_EQ(S_OK, request_->AddLabService(Text("1020.00"), 2.0, 1, kTreatmentBegin, Text(text),
                                            10.0, 0.5, 1.0, 10.0, 0.0, enObligationYes, Text(""),
                                            enYes, 0, &status, &ok));
  }

  Written Write() {
    Written w;
    BSTR xml = nullptr;
    IMDInvoiceResult* result = nullptr;
    // Leaves the text, the validation code, the timestamp and the status in one struct, so a test
    // can compare what the call said with what the document holds.
    w.hr = manager_->GetXmlContent(&xml, &w.validation, &w.timestamp, &result, &w.status);
    // The tests do not look at the result object, but its reference still has to be given back.
    if (result) result->Release();
    // The length comes from the BSTR and not from a terminator, and it is 0 for a null one, so a
    // failed call gives an empty text.
    w.text.assign(xml ? xml : u"", SysStringLen(xml));
    SysFreeString(xml);
    bool lossy = false;
    // Each character of the text stands for one byte of the document, so going back through
    // Windows-1252 gives the UTF-8 bytes. A character outside that code page would set lossy and
    // fail the test.
    w.bytes = comrt::to_ansi(w.text, &lossy);
    EXPECT_FALSE(lossy) << "a character outside Windows-1252";
    // The bytes are the UTF-8 document; mapping them back gives the text.
    EXPECT_TRUE(comrt::is_valid_utf8(w.bytes));
    EXPECT_EQ(w.text, comrt::from_ansi(w.bytes));
    BSTR abort = nullptr;
    VARIANT_BOOL abortStatus = VARIANT_FALSE;
    // Read straight after the write, so that no other call can replace the message in between.
    manager_->GetAbortInfo(&abort, &abortStatus);
    w.abort = TakeUtf8(abort);
    return w;
  }

  // A write that must pass the schema.
  void ExpectValid(const Written& w) {
    // The abort text goes out with a failure, since it says why the manager refused the document.
    EXPECT_EQ(S_OK, w.hr) << w.abort;
    EXPECT_EQ(VARIANT_TRUE, w.status) << w.abort;
    EXPECT_EQ(0, w.validation) << w.abort << "\n" << w.bytes;
    EXPECT_FALSE(w.bytes.empty());
    // find must return 0: the declaration has to be the very start, with nothing before it.
    EXPECT_EQ(0u, w.bytes.find("<?xml version='1.0' encoding='UTF-8' standalone='no'?>"))
        << w.bytes.substr(0, 80);
    // A second opinion: the manager has validated the document already, and this compiles and
    // checks on its own, so an error in the manager's validation cannot hide a bad document.
    EXPECT_EQ("", PublishedSchemaVerdict(w.bytes));
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  CComPtr<IMDInvoiceRequest> request_;
};

// ---- Payment modes and purposes ------------------------------------------------------

TEST_F(WriterDocuments, EachPaymentModeAndPurposeGivesAValidDocument) {
  struct Case {
    const char* what;
    PaymentModeType mode;
    PurposeType purpose;
    const char* tiers;
    const char* purposeText;  // null: no purpose attribute (tiers garant)
  };
  const Case cases[] = {
      {"tiers garant", enPaymentGarant, enPurposeInvoice, "tiers_garant", nullptr},
      {"tiers payant", enPaymentPayant, enPurposeInvoice, "tiers_payant", "invoice"},
      {"payant allowing modification", enPaymentPayantAllowModification, enPurposeInvoice,
       "tiers_payant", "invoice"},
      {"annulment", enPaymentPayant, enPurposeAnnulment, "tiers_payant", "annulment"},
      {"credit advice", enPaymentPayant, enPurposeCreditAdvice, "tiers_payant", "creditAdvice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case a new manager and a new request, so that no payment mode, party or service
    // of the case before is left over.
    TearDown();
    SetUp();
    BuildBase(c.mode, c.purpose);
    AddLab();
    const Written w = Write();
    ExpectValid(w);
    Document d(w.bytes);
    ASSERT_TRUE(d.ok());
    const std::string tiers = "/invoice:request/invoice:invoice/invoice:" + std::string(c.tiers);
    ASSERT_EQ(1u, d.Count(tiers));
    if (c.purposeText != nullptr) {
      EXPECT_EQ(c.purposeText, d.Value(tiers + "/@purpose"));
    }
    // Modes with and without the right to modify share the tiers_payant element; this attribute is
    // what tells them apart.
    EXPECT_EQ(c.mode == enPaymentPayantAllowModification ? "1" : "<none>",
              d.Value(tiers + "/@invoice_modification"));
    // 2 x 10 x 0.5 = 10 francs, nothing prepaid.
    EXPECT_EQ("10", d.Value("//invoice:balance/@amount"));
    EXPECT_EQ("10", d.Value("//invoice:balance/@amount_due"));
    EXPECT_EQ("10", d.Value("//invoice:record_lab/@amount"));
    EXPECT_EQ("1", d.Value("//invoice:record_lab/@record_id"));
    // 0 because AddLab asks to ignore validation.
    EXPECT_EQ("0", d.Value("//invoice:record_lab/@validate"));
    // The timestamp handed to the caller has to be the one in the text, or the two could not be
    // matched later.
    EXPECT_EQ(std::to_string(w.timestamp), d.Value("//invoice:invoice/@invoice_timestamp"));
    // Parties in order; the insurance carries its EAN.
    EXPECT_EQ(c.mode == enPaymentGarant ? "biller provider insurance patient guarantor demand"
                                        : "biller provider insurance patient guarantor",
              [&] {
                std::string names;
                for (xmlNodePtr n : d.Nodes(tiers + "/*")) {
                  if (!names.empty()) names += ' ';
                  names += reinterpret_cast<const char*>(n->name);
                }
                return names;
              }());
    EXPECT_EQ(kInsuranceEan, d.Value(tiers + "/invoice:insurance/@ean_party"));
    // The patient's unique id comes from the SSN; the comment keeps the ID.
    EXPECT_EQ("7561234567897", d.Value(tiers + "/invoice:patient/@unique_id"));
    EXPECT_EQ("patientID=P-4711", d.Value(tiers + "/invoice:patient/comment()"));
    EXPECT_EQ("gender birthdate unique_id", d.AttributeNames(tiers + "/invoice:patient"));
    // Loaded again, the document gives back its payment mode and purpose.
    IMDInvoiceRequest* loaded = nullptr;
    // The second argument is the document itself, where SetUp passes a short name. It goes in as
    // real Unicode text decoded from UTF-8, not in the one-character-per-byte form that
    // GetXmlContent returned.
    EXPECT_EQ(S_OK, manager_->get_CreateMDInvoiceRequest(
                        enGerman, CComBSTR(comrt::from_utf8(w.bytes).c_str()), 400, 0, &loaded))
        << GetAbortText();
    if (loaded) loaded->Release();
    // The header is read from the manager's current request, which is the loaded one by now, so it
    // does not matter that loaded has been released.
    const CMDInvoiceRequest::HeaderBlock& header = ManagerTestAccess::Request(manager_)->Header();
    EXPECT_EQ(c.mode, header.m_ePaymentMode);
    // Tiers garant writes no purpose, so there is nothing in the document from which it could be
    // read back.
    if (c.purposeText != nullptr) {
      EXPECT_EQ(c.purpose, header.m_ePurpose);
    }
  }
}

// ---- Every service family and every party ----------------------------------------------

TEST_F(WriterDocuments, EveryFamilyAndEveryParty) {
  BuildBase(enPaymentGarant, enPurposeInvoice, kPlain);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(S_OK, request_->SetReferrer(Text(kReferrerEan), Text("C123456"), Text(""),
                                        Person(kPlain), Text(""), &ok));
  // "unknown" in place of an EAN is accepted by the setter and must not reach the document as an
  // attribute.
  ASSERT_EQ(S_OK, request_->SetEmployer(Text("unknown"), Company(kPlain), Text("REG-1"), &ok));
  ASSERT_EQ(S_OK, request_->SetServiceLocation(Text(kLocationEan), Text("D123456"), Person(kPlain),
                                               enPlacePractice, &ok));
  (void)kEmployerEan;

  LONG status = 0;
  // Added out of document order: the document orders by family.
  ASSERT_EQ(S_OK,
            request_->AddPhysioService(Text("7301"), 1.0, 1, kTreatmentBegin, Text(kProviderEan),
                                       Text(kBillerEan), Text("Physio"), 48.0, 1.0, 1.0, 48.0, 0.0,
                                       enObligationYes, Text(""), enYes, 0, &status, &ok));
  ASSERT_EQ(S_OK, request_->AddDrugService(enDrug400, Text("1234567"), 1.0, 1, kTreatmentBegin,
                                           Text("Tabletten"), 12.5, 1.0, 1.0, 12.5, 0.025,
                                           enObligationYes, Text(""), enYes, 0, &status, &ok));
  ASSERT_EQ(S_OK, request_->AddMigelService(enMigel452, Text("99.01.01.00.1"), 2.0, 1,
                                            kTreatmentBegin, Text("Binde"), 3.0, 1.0, 1.0, 6.0, 0.0,
                                            enObligationYes, Text(""), enYes, 0, &status, &ok));
  AddLab();
  // The one record with enObligationNo, so that obligation=0 is seen as well as 1.
  ASSERT_EQ(S_OK, request_->AddUnclassifiedService(Text("999"), Text("U1"), 1.0, 1, kTreatmentBegin,
                                                   Text("Bericht"), 20.0, 1.0, 1.0, 20.0, 0.0,
                                                   enObligationNo, Text(""), Text("Vertrag"), enYes,
                                                   0, &status, &ok));
  // A negative unit: the sign moves onto the quantity, the amount stays.
  ASSERT_EQ(S_OK, request_->AddCantonalService(Text("410"), Text("K1"), 2.0, 1, kTreatmentBegin,
                                               Text("Kantonal"), -10.0, 1.0, 1.0, -20.0, 0.0,
                                               enObligationYes, Text(""), enYes, 0, &status, &ok));
  CComPtr<ITarmedInput> input;
  {
    ITarmedInput* raw = nullptr;
    ASSERT_EQ(S_OK, request_->get_CreateTarmedInput(&raw));
    // As with the request, the getter's reference is taken over and not counted again.
    input.Attach(raw);
  }
  ASSERT_EQ(S_OK, input->SetPhysician(enMedicalRoleSelfEmployed, enBillingRoleBoth,
                                      Text(kProviderEan), Text(kBillerEan), &ok));
  // MT: 10 tax points x 0.9 x 1.0 = 9 francs; TT: 5 x 0.9 x 1.0 = 4.5.
  ASSERT_EQ(S_OK, request_->AddTarmedServiceEx(input, Text("00.0010"), Text(""), 1.0, 1,
                                               kTreatmentBegin, enSideNone, Text("Konsultation"),
                                               10.0, 0.9, 1.0, 9.0, 5.0, 0.9, 1.0, 4.5, 13.5, 0.0,
                                               enObligationYes, Text(""), enYes, 0, &status, &ok));

  const Written w = Write();
  ExpectValid(w);
  Document d(w.bytes);
  ASSERT_TRUE(d.ok());

  // Families in document order with one global record counter.
  const char* order[] = {"record_tarmed", "record_cantonal", "record_unclassified", "record_lab",
                         "record_migel",  "record_drug",     "record_physio"};
  const std::vector<xmlNodePtr> records = d.Nodes("//invoice:services/*");
  ASSERT_EQ(7u, records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_STREQ(order[i], reinterpret_cast<const char*>(records[i]->name));
    // XPath positions start at 1, and so does the record number, hence i + 1 in both places.
    EXPECT_EQ(std::to_string(i + 1),
              d.Value("//invoice:services/*[" + std::to_string(i + 1) + "]/@record_id"));
  }
  EXPECT_EQ("9", d.Value("//invoice:record_tarmed/@amount.mt"));
  EXPECT_EQ("4.5", d.Value("//invoice:record_tarmed/@amount.tt"));
  EXPECT_EQ("13.5", d.Value("//invoice:record_tarmed/@amount"));
  EXPECT_EQ("none", d.Value("//invoice:record_tarmed/@body_location"));
  EXPECT_EQ("-2", d.Value("//invoice:record_cantonal/@quantity"));
  EXPECT_EQ("10", d.Value("//invoice:record_cantonal/@unit"));
  EXPECT_EQ("-20", d.Value("//invoice:record_cantonal/@amount"));
  // The moved sign stays in the stored record.
  EXPECT_EQ(-2.0, ManagerTestAccess::Request(manager_)->CantonalServices().at(0).dQuantity);
  EXPECT_EQ(10.0, ManagerTestAccess::Request(manager_)->CantonalServices().at(0).dUnit);
  EXPECT_EQ("0", d.Value("//invoice:record_unclassified/@obligation"));
  // Drug records carry the rate always, in percent.
  EXPECT_EQ("2.5", d.Value("//invoice:record_drug/@vat_rate"));
  // The lab record has a rate of 0 and the invoice has no VAT number; either alone is enough to
  // leave the attribute out.
  EXPECT_EQ("<none>", d.Value("//invoice:record_lab/@vat_rate"));
  // The two names and the blank between them are 12 + 1 + 15 = 28 characters, so this looks only
  // at how the list begins.
  EXPECT_EQ("ean_provider ean_responsible",
            d.AttributeNames("//invoice:record_physio").substr(0, 28));
  // 13.5 - 20 + 20 + 10 + 6 + 12.5 + 48 = 90.
  EXPECT_EQ("90", d.Value("//invoice:balance/@amount"));

  // Every party.
  const std::string tiers = "/invoice:request/invoice:invoice/invoice:tiers_garant";
  // The biller was given a specialty. The referrer further down was given an empty one and shows
  // just ean_party and zsr.
  EXPECT_EQ("ean_party zsr specialty", d.AttributeNames(tiers + "/invoice:biller"));
  EXPECT_EQ("Frau", d.Value(tiers + "/invoice:biller/invoice:person/@salutation"));
  EXPECT_EQ("044 123 45 67", d.Value(tiers + "/invoice:biller//invoice:phone"));
  EXPECT_EQ("044 123 45 68", d.Value(tiers + "/invoice:biller//invoice:fax"));
  EXPECT_EQ("praxis@example.ch", d.Value(tiers + "/invoice:biller//invoice:email"));
  EXPECT_EQ("Praxis am See",
            d.Value(tiers + "/invoice:provider/invoice:company/invoice:companyname"));
  EXPECT_EQ("Postfach 3", d.Value(tiers + "/invoice:insurance//invoice:pobox"));
  EXPECT_EQ("ean_party zsr", d.AttributeNames(tiers + "/invoice:referrer"));
  EXPECT_EQ("Meier", d.Value(tiers + "/invoice:guarantor/invoice:person/invoice:familyname"));
  EXPECT_EQ("tc_demand_id tc_token insurance_demand_date",
            d.AttributeNames(tiers + "/invoice:demand"));
  // BuildBase passes "99" as the token, but the demand carries the coding line the manager works
  // out. The check for a non-empty text keeps two empty values from counting as a match.
  const std::string codingLine = ManagerTestAccess::Context(manager_).GetEsrCodingLine().ToUtf8();
  EXPECT_FALSE(codingLine.empty());
  EXPECT_EQ(codingLine, d.Value(tiers + "/invoice:demand/@tc_token"));
  EXPECT_EQ("0", d.Value(tiers + "/invoice:demand/@tc_demand_id"));
  EXPECT_EQ("Praxis am See", d.Value("//invoice:bank/invoice:company/invoice:companyname"));
  // The employer with the EAN unknown: its company block only.
  EXPECT_EQ(1u, d.Count("//invoice:kvg/invoice:employer/*"));
  EXPECT_EQ(1u, d.Count("//invoice:kvg/invoice:employer/invoice:company"));
  EXPECT_EQ("ean_party zsr", d.AttributeNames("//invoice:service_locality"));
  EXPECT_EQ("Meier", d.Value("//invoice:service_locality/invoice:person/invoice:familyname"));
}

// ---- Umlauts and accents -------------------------------------------------------------

TEST_F(WriterDocuments, UmlautsAndAccentsSurviveInEveryText) {
  BuildBase(enPaymentPayant, enPurposeInvoice, kAccented);
  AddLab("Hämatologie ÄÖÜ éàè Á");
  const Written w = Write();
  ExpectValid(w);
  // "Á" is C3 81 in UTF-8: its 0x81 travels as U+0081.
  EXPECT_NE(std::u16string::npos, w.text.find(u"\u00C3\u0081"));
  EXPECT_NE(std::string::npos, w.bytes.find("Abteilung Á"));
  Document d(w.bytes);
  ASSERT_TRUE(d.ok());
  const std::string tiers = "/invoice:request/invoice:invoice/invoice:tiers_payant";
  // The values are read by a parser from the bytes and compared with the UTF-8 source text, so a
  // character encoded twice or lost on the way would differ.
  EXPECT_EQ(kAccented.family, d.Value(tiers + "/invoice:patient//invoice:familyname"));
  EXPECT_EQ(kAccented.given, d.Value(tiers + "/invoice:patient//invoice:givenname"));
  EXPECT_EQ(kAccented.street, d.Value(tiers + "/invoice:patient//invoice:street"));
  EXPECT_EQ(kAccented.city, d.Value(tiers + "/invoice:patient//invoice:city"));
  EXPECT_EQ(kAccented.title, d.Value(tiers + "/invoice:biller/invoice:person/@title"));
  EXPECT_EQ("Abteilung Á", d.Value(tiers + "/invoice:insurance//invoice:department"));
  EXPECT_EQ("Bemerkung " + kAccented.family, d.Value("//invoice:remark"));
  EXPECT_EQ("Hämatologie ÄÖÜ éàè Á", d.Value("//invoice:record_lab"));
}

TEST_F(WriterDocuments, LongAccentedNamesAreCutToTheSchemasLength) {
  // 40 characters, ten of them umlauts: the first 35, as the schema counts.
  Words w = kPlain;
  // Ten two-byte umlauts and 30 one-byte characters make 40 characters in 50 bytes.
  w.family = "ÄÄÄÄÄÄÄÄÄÄabcdefghijklmnopqrstuvwxyz0123";
  BuildBase(enPaymentPayant, enPurposeInvoice, w);
  AddLab();
  const Written written = Write();
  ExpectValid(written);
  Document d(written.bytes);
  // Ten umlauts and 25 letters, up to the y. A cut at 35 bytes would keep only 15 letters after
  // the umlauts.
  EXPECT_EQ("ÄÄÄÄÄÄÄÄÄÄabcdefghijklmnopqrstuvwxy",
            d.Value("//invoice:tiers_payant/invoice:patient//invoice:familyname"));
}

// ---- Documents the schema rejects ----------------------------------------------------

// ---- Ordinary input the schema must accept ---------------------------------------------

TEST_F(WriterDocuments, OrdinaryInputAlwaysGivesADocumentThePublishedSchemaAccepts) {
  // Typographic quotes, an en dash and the euro sign: three UTF-8 bytes each.
  const std::string q = "\u201E\u201C\u2013\u20AC";
  // Each round adds five characters, the four signs and an x, so twelve rounds reach 60. The long
  // text below grows by nine at a time and stops at 405.
  std::string longWord;
  while (CBstrEx::FromUtf8(longWord).Length() < 60) longWord += q + "x";
  Words wide{longWord, longWord, longWord, longWord, longWord, longWord, longWord, longWord};
  std::string longText;
  while (CBstrEx::FromUtf8(longText).Length() < 400) longText += q + "Text ";
  // Two, three and four UTF-8 bytes, none of them in Windows-1252: 60 and
  // 400 characters, and the 35 and 350 the schema admits.
  const std::string mixed = "\u0141\u0436\u738B\U00020BB7";  // Łж王𠮷
  std::string mixedWord, mixedWord35, mixedText, mixedText350;
  // Fifteen rounds of four characters give the 60; the expected name is eight rounds plus the
  // first three, 8 x 4 + 3 = 35.
  for (int i = 0; i < 15; ++i) mixedWord += mixed;
  for (int i = 0; i < 8; ++i) mixedWord35 += mixed;
  // In UTF-16 this text takes 43 units, since the last sign of each round needs two. The expected
  // cut thus counts characters, not units, and never splits a pair.
  mixedWord35 += "\u0141\u0436\u738B";
  for (int i = 0; i < 80; ++i) mixedText += mixed + "-";
  // Five characters a round: 80 rounds give the 400 characters that go in and 70 the 350 that are
  // left.
  for (int i = 0; i < 70; ++i) mixedText350 += mixed + "-";
  Words mixedWords{mixedWord, mixedWord, mixedWord, mixedWord,
                   mixedWord, mixedWord, mixedWord, mixedWord};
  struct Case {
    const char* what;
    Words words;
    // edit changes a request that BuildBase and AddLab have already filled, and check looks at the
    // parsed document after it has passed the schema.
    std::function<void(IMDInvoiceRequest*)> edit;
    std::function<void(const Document&)> check;
  };
  const Case cases[] = {
      {"a practice with a fax and no phone", kPlain,
       [this](IMDInvoiceRequest* r) {
         CComPtr<IAddress> biller = Person(kPlain);
         VARIANT_BOOL ok = VARIANT_FALSE;
         // A fax without a phone and a web address without an e-mail: the check expects neither a
         // telecom nor an online block for the biller, and the document is still valid.
         biller->SetFax(Text("123 45 68"), Text("044"), Text(""), Text(""), &ok);
         biller->SetOnline(Text(""), Text("http://praxis.example.ch"), &ok);
         r->SetBiller(Text(kBillerEan), Text("A123456"), Text(""), biller, Text(""), &ok);
       },
       [](const Document& d) {
         EXPECT_EQ(0u, d.Count("//invoice:biller//invoice:telecom"));
         EXPECT_EQ(0u, d.Count("//invoice:biller//invoice:online"));
       }},
      {"a VAT number in the UID form", kPlain,
       [](IMDInvoiceRequest* r) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         // The prefix, the dots and the suffix go, and CHE-123.456.789 MWST is written as
         // 123456789.
         r->SetInvoice(Text("R-2024-1"), kTreatmentEnd, 0, Text("CHE-123.456.789 MWST"), 0.0,
                       Text(""), Text(""), &ok);
       },
       [](const Document& d) { EXPECT_EQ("123456789", d.Value("//invoice:vat/@vat_number")); }},
      {"three-byte characters in every budgeted text", wide,
       [&](IMDInvoiceRequest* r) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         r->SetInvoice(Text("R-2024-1"), kTreatmentEnd, 0, Text(""), 0.0, Text(""), Text(longText),
                       &ok);
       },
       [&](const Document& d) {
         EXPECT_EQ(CBstrEx::FromUtf8(longWord).Left(35).ToUtf8(),
                   d.Value("//invoice:patient//invoice:familyname"));
         // Counted in characters: the 350 signs here take far more bytes, so a limit kept in bytes
         // would give a shorter remark.
         EXPECT_EQ(350, CBstrEx::FromUtf8(d.Value("//invoice:remark")).Length());
       }},
      {"texts longer than the schema admits in a cantonal record", kPlain,
       [&](IMDInvoiceRequest* r) {
         LONG status = 0;
         VARIANT_BOOL ok = VARIANT_FALSE;
         // The same long text goes in twice, as the record's text and as its remark, and each has
         // to be cut on its own.
         r->AddCantonalService(Text("410"), Text("K1"), 1.0, 1, kTreatmentBegin, Text(longText),
                               5.0, 1.0, 1.0, 5.0, 0.0, enObligationYes, Text(longText), enYes, 0,
                               &status, &ok);
       },
       [](const Document& d) {
         EXPECT_EQ(350, CBstrEx::FromUtf8(d.Value("//invoice:record_cantonal")).Length());
         EXPECT_EQ(350, CBstrEx::FromUtf8(d.Value("//invoice:record_cantonal/@remark")).Length());
       }},
      {"characters outside Windows-1252 of two, three and four bytes", mixedWords,
       [&](IMDInvoiceRequest* r) {
         VARIANT_BOOL ok = VARIANT_FALSE;
         r->SetInvoice(Text("R-2024-1"), kTreatmentEnd, 0, Text(""), 0.0, Text(""), Text(mixedText),
                       &ok);
       },
       [&](const Document& d) {
         EXPECT_EQ(mixedWord35, d.Value("//invoice:patient//invoice:familyname"));
         EXPECT_EQ(mixedWord35, d.Value("//invoice:biller//invoice:street"));
         EXPECT_EQ(mixedText350, d.Value("//invoice:remark"));
       }},
      // The setters refuse what no XML document carries, so the document
      // keeps the texts set before.
      {"a NUL and control characters in names and remark", kPlain,
       [this](IMDInvoiceRequest* r) {
         // Starts as true, so the false expected below shows that the setter really wrote its
         // answer.
         VARIANT_BOOL ok = VARIANT_TRUE;
         CComPtr<IAddress> patient = NewAddress();
         // The NUL is added as a single character because a string literal would end at it; the
         // std::string keeps it in the middle of the name.
         EXPECT_EQ(135 + 0x201, patient->SetPerson(Text(std::string("Mei\x01") + '\0' + "er"),
                                                   Text("Anna"), Text(""), Text(""), &ok));
         EXPECT_EQ(VARIANT_FALSE, ok);
         EXPECT_EQ(135 + 0x201,
                   r->SetInvoice(Text("R-2024-1"), kTreatmentEnd, 0, Text(""), 0.0, Text(""),
                                 Text(std::string("vor\x1B") + '\0' + "nach"), &ok));
       },
       [](const Document& d) {
         EXPECT_EQ("Meier", d.Value("//invoice:patient//invoice:familyname"));
         EXPECT_EQ("Bemerkung Meier", d.Value("//invoice:remark"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    BuildBase(enPaymentPayant, enPurposeInvoice, c.words);
    AddLab();
    // Runs after the base parts are set, so what it sets takes the place of theirs and the rest of
    // the invoice stays ordinary.
    c.edit(request_);
    const Written w = Write();
    ExpectValid(w);
    Document d(w.bytes);
    ASSERT_TRUE(d.ok());
    c.check(d);
  }
}

// ---- Documents the schema rejects ----------------------------------------------------

// The manager reserves a text for what its last text took a service: an
// invoice whose services grew longer since overruns that and must still
// come back whole.
TEST_F(WriterDocuments, AWriteAfterAShorterOneComesBackWhole) {
  BuildBase(enPaymentPayant, enPurposeInvoice);
  // Twenty records with a one-letter text keep the size per service small, and so also what the
  // manager expects of the next write.
  for (int i = 0; i < 20; ++i) AddLab("B");
  const Written shorter = Write();
  ExpectValid(shorter);
  // 9 + 300 + 5 = 314 characters, below the limit of 350, so the text is not shortened and its
  // ending can be searched for.
  const std::string longText = "Blutbild " + std::string(300, 'x') + " Ende";
  for (int i = 0; i < 40; ++i) AddLab(longText);
  const Written longer = Write();
  ExpectValid(longer);
  // Makes sure the second text really outgrows the first by a wide margin; otherwise the test
  // would say nothing.
  EXPECT_GT(longer.bytes.size(), 3 * shorter.bytes.size());
  Document d(longer.bytes);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(60u, d.Count("//invoice:record_lab"));
  size_t longTexts = 0;
  // Counts whole occurrences in the raw bytes, from the first letter to "Ende", so a text lost or
  // damaged at a buffer edge would be missing from the 40.
  for (size_t at = longer.bytes.find(longText); at != std::string::npos;
       at = longer.bytes.find(longText, at + 1))
    ++longTexts;
  EXPECT_EQ(40u, longTexts);
  // And the same invoice written again gives the same text.
  EXPECT_EQ(longer.bytes, Write().bytes);
}

TEST_F(WriterDocuments, RejectedDocumentsComeBackWithTheirTextAndPositionedReport) {
  // Payment mode 2 writes no tiers element, so the parties are missing.
  BuildBase(static_cast<PaymentModeType>(2), enPurposeInvoice);
  AddLab();
  const Written w = Write();
  EXPECT_EQ(VARIANT_FALSE, w.status);
  EXPECT_NE(0, w.validation);
  ASSERT_FALSE(w.bytes.empty());
  EXPECT_NE("", PublishedSchemaVerdict(w.bytes));
  // Rejected by the schema but still well formed: the detail is in place and only the tiers
  // element is absent.
  Document d(w.bytes);
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(1u, d.Count("/invoice:request/invoice:invoice/invoice:detail"));
  EXPECT_EQ(0u, d.Count("//invoice:tiers_payant"));
  // The text comes back; the abort info says what is missing where in the
  // caller's words, then gives the parser's report with the validation
  // code, and the call answers S_FALSE.
  EXPECT_EQ(S_FALSE, w.hr);
  // The code returned by the call, the one kept in AbortInfo and the one printed in the message
  // have to be the same number.
  EXPECT_EQ(w.validation, AbortInfo::lastCode);
  char code[32];
  std::snprintf(code, sizeof code, "errorCode: '0x%08x'", static_cast<unsigned>(w.validation));
  const std::string words =
      "Rechnung: Das Feld 'tiers_garant / tiers_payant' fehlt, das Dokument verlangt es!\n";
  // Position 0 for both pieces joined means that the words open the message and the error code
  // follows directly after their line break.
  EXPECT_EQ(0u, w.abort.find(words + code)) << w.abort;
  EXPECT_NE(std::string::npos, w.abort.find("reason: '")) << w.abort;
  // The error is placed in the text: the position counts the text's
  // characters (one per byte), and the excerpt is the detail's start tag.
  const size_t at = w.abort.find("filepos: '");
  ASSERT_NE(std::string::npos, at) << w.abort;
  EXPECT_NE(std::string::npos, w.abort.find("line: '")) << w.abort;
  // The marker "filepos: '" is ten characters long, so the digits begin at + 10, and stol stops at
  // the closing quote.
  const long filepos = std::stol(w.abort.substr(at + 10));
  ASSERT_GT(filepos, 0);
  ASSERT_LE(static_cast<size_t>(filepos), w.bytes.size());
  // rfind searches backwards from the reported position, so the detail's start tag must begin at
  // or before it.
  EXPECT_NE(std::string::npos, w.bytes.rfind("<invoice:detail", filepos));
  EXPECT_NE(std::string::npos, w.abort.find("srcText: '<invoice:detail")) << w.abort;
}

// The slip's participant goes into participant_number in its type's form,
// whatever account the practice bills to; the account stays the slip's.
TEST_F(WriterDocuments, TheParticipantIsWrittenInItsTypesFormWhateverTheAccount) {
  // Five digits are written as they are. Nine digits are split into two, six and one, and the
  // middle part loses its leading zeros: 01 000162 8 becomes 01-162-8, and 01 012345 3 becomes
  // 01-12345-3.
  struct Case {
    EsrType type;
    const char* participant;
    const char* reference;
    const char* account;
    const char* element;
    const char* written;
  };
  const char* const kShort = "123456789012347";
  const Case cases[] = {
      {en5to15, "12347", kShort, "CH93 0076 2011 6238 5295 7", "esr5", "12347"},
      {en5to15plus, "12347", kShort, "16 00.123.456-7", "esr5", "12347"},
      {en5to15, "12347", kShort, "01-162-8", "esr5", "12347"},
      {en9to16or27, "010001628", kReference, "CH9300762011623852957", "esr9", "01-162-8"},
      {en9to16or27plus, "010123453", kReference, "", "esr9", "01-12345-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.participant) + " " + c.account);
    BuildBase(enPaymentGarant, enPurposeInvoice);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // Replaces the slip that BuildBase has set, so the type, participant and account of the row
    // are what the writer sees.
    ASSERT_EQ(S_OK, request_->SetESR(c.type, Text(c.participant), Text(c.reference),
                                     Text(c.account), Text(""), Company(kPlain), 30, &ok));
    AddLab();
    const Written w = Write();
    ExpectValid(w);
    Document d(w.bytes);
    const std::string esr = std::string("//invoice:") + c.element;
    EXPECT_EQ(c.written, d.Value(esr + "/@participant_number"));
    // The coding line keeps the participant's bare digits behind "+ ", even where the attribute
    // shows the form with hyphens.
    EXPECT_NE(std::string::npos,
              d.Value(esr + "/@coding_line").find(std::string("+ ") + c.participant))
        << d.Value(esr + "/@coding_line");
    const CMDInvoiceRequest* request = ManagerTestAccess::Request(manager_);
    // The account must read back just as it was given, blanks and dots included; the writer may
    // not put the participant in its place.
    EXPECT_EQ(c.account, request->Esr().m_esr.bstrBankAccount.ToUtf8());
  }
}

// A refusal of the schema names the field, the party and the value exactly
// as written, in the module's language; the parser's report follows.
TEST_F(WriterDocuments, SchemaRefusalsSayWhatAndWhereInTheCallersLanguage) {
  // One row for each language. The addresses have no @ sign and mix in Greek, Polish and markup
  // characters, so the message must carry the value through both the encoding and the XML escaping
  // unharmed.
  struct Case {
    LanguageType language;
    const char* email;
    const char* said;
  };
  const Case cases[] = {
      {enGerman, "Ελένη.Παπαδοπούλου",
       "Rechnungssteller: Der Wert 'Ελένη.Παπαδοπούλου' im Feld 'email' wird nicht angenommen: er "
       "hat nicht die verlangte Form!\n"},
      {enFrench, "Łukasz.Żółć-Gęś",
       "Auteur facture : la valeur 'Łukasz.Żółć-Gęś' du champ 'email' n'est pas acceptée : elle "
       "n'a pas "
       "la forme requise.\n"},
      {enItalian, "Zoë & «Ψ»",
       "Fatturante: il valore 'Zoë & «Ψ»' del campo 'email' non è accettato: non ha la forma "
       "richiesta!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.email);
    manager_->put_ModuleLanguage(c.language);
    BuildBase(enPaymentGarant, enPurposeInvoice);
    CComPtr<IAddress> biller = Person(kPlain, true);
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The setter accepts the address. The refusal comes from the schema at the time of writing.
    ASSERT_EQ(S_OK, biller->SetOnline(Text(c.email), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetBiller(Text(kBillerEan), Text("A123456"), Text(""), biller,
                                        Text(""), &ok));
    AddLab();
    const Written w = Write();
    EXPECT_EQ(VARIANT_FALSE, w.status);
    EXPECT_EQ(0u, w.abort.find(c.said)) << w.abort;
    // The parser's detail follows, with the value as it stands too.
    const std::size_t detail = w.abort.find("\nerrorCode: '0x");
    ASSERT_NE(std::string::npos, detail) << w.abort;
    // The search starts at the parser's part, so the value quoted in the opening words cannot
    // satisfy it.
    EXPECT_NE(std::string::npos, w.abort.find(c.email, detail)) << w.abort;
  }
  // A field of a service record names the record by its number.
  manager_->put_ModuleLanguage(enGerman);
  BuildBase(enPaymentGarant, enPurposeInvoice);
  AddLab();
  // AddLabService takes no tariff type, so the value goes straight into the stored record.
  Fields(*ManagerTestAccess::Request(manager_)).m_labServices.at(0).bstrTariffType =
      CBstrEx(u"3-6");
  const Written record = Write();
  EXPECT_EQ(0u, record.abort.find("Leistung 1: Der Wert '3-6' im Feld 'tariff_type' wird nicht "
                                  "angenommen: er hat nicht die verlangte Form!\n"))
      << record.abort;
  // A part the document lacks: the slip of a request whose ESR was never set.
  BuildBase(enPaymentGarant, enPurposeInvoice);
  // -1 is neither slip type, so the document gets neither esr5 nor esr9, and the message has to
  // name both as the possible fields.
  Fields(*ManagerTestAccess::Request(manager_)).m_esrBlock.m_esr.eEsrType =
      static_cast<EsrType>(-1);
  AddLab();
  const Written w = Write();
  EXPECT_EQ(VARIANT_FALSE, w.status);
  EXPECT_EQ(0u, w.abort.find("Rechnung: Das Feld '")) << w.abort;
  EXPECT_NE(std::string::npos, w.abort.find("esr5 / esr9")) << w.abort;
}

TEST_F(WriterDocuments, WithoutAUsableSchemaTheTextComesBackButIsNeverValid) {
  // The process number in the name keeps test runs at the same time out of each other's folders.
  const std::filesystem::path folder = std::filesystem::path(CORVANTA_TEST_DIR) /
                                       ("writer-schema-folders-" + std::to_string(::getpid()));
  // A leftover folder would make mkfifo and create_symlink fail on files that already exist.
  std::filesystem::remove_all(folder);
  const std::string schema = std::string(CORVANTA_BIN_DIR) + "/" + requestxml::kSchemaFile;
  // stage puts something, or nothing, where the module expects its schema. refusal is null where
  // the test does not check a particular wording.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> stage;
    bool valid;
    // The refusal in the caller's language, for a file the user cannot trust.
    const char* refusal = nullptr;
  };
  // A schema that would take anything of the right namespace.
  const auto lax = [](const std::filesystem::path& file) {
    // Under this schema an invoice would pass, so a false status in the cases that use it shows
    // that the file was refused for its owner or its permissions and not for its content.
    std::ofstream(file) << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                           "targetNamespace='http://www.xmlData.ch/xmlInvoice/XSD'>"
                           "<xs:element name='request'><xs:complexType><xs:sequence>"
                           "<xs:any processContents='lax' minOccurs='0' maxOccurs='unbounded'/>"
                           "</xs:sequence><xs:anyAttribute processContents='lax'/>"
                           "</xs:complexType></xs:element></xs:schema>";
  };
  // A FIFO with no writer blocks whoever opens it for reading, so that case would hang if the file
  // were opened in the ordinary way before its kind was known.
  std::vector<Case> cases = {
      {"missing", [](const std::filesystem::path&) {}, false},
      {"a FIFO",
       [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }, false,
       "es ist keine gewöhnliche Datei"},
      {"a link to the schema",
       [&](const std::filesystem::path& file) { std::filesystem::create_symlink(schema, file); },
       false, "es ist ein Link"},
      {"a lax schema others may write",
       [&](const std::filesystem::path& file) {
         lax(file);
         std::filesystem::permissions(file, std::filesystem::perms::others_write,
                                      std::filesystem::perm_options::add);
       },
       false, "andere Benutzer dürfen es ändern"},
      {"broken",
       [](const std::filesystem::path& file) { std::ofstream(file) << "<xs:schema><oops"; }, false},
      {"another namespace",
       [](const std::filesystem::path& file) {
         std::ofstream(file) << "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
                                "targetNamespace='urn:other'/>";
       },
       false},
      {"present",
       [&](const std::filesystem::path& file) { std::filesystem::copy_file(schema, file); }, true},
  };
  // Only root may give a file to another user, so the case is left out in an ordinary run.
  if (::geteuid() == 0)
    cases.push_back({"another user's lax schema",
                     [&](const std::filesystem::path& file) {
                       lax(file);
                       ASSERT_EQ(::chown(file.c_str(), 4321, 4321), 0);
                     },
                     false, "es gehört einem anderen Benutzer"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path dir = folder / c.what;
    std::filesystem::create_directories(dir);
    c.stage(dir / requestxml::kSchemaFile);
    TearDown();
    SetUp();
    BuildBase(enPaymentPayant, enPurposeInvoice);
    AddLab();
    // Has to come after SetUp, which sets the folder to the one with the real schema.
    SetModuleFolder((dir.string() + "/").c_str());
    const Written w = Write();
    ASSERT_FALSE(w.bytes.empty());
    // The text itself is right in each case; what is missing is only the module's means of
    // confirming it.
    EXPECT_EQ("", PublishedSchemaVerdict(w.bytes));
    if (c.valid) {
      ExpectValid(w);
      continue;
    }
    EXPECT_EQ(S_FALSE, w.hr);
    EXPECT_EQ(VARIANT_FALSE, w.status);
    // One code covers a missing, refused, broken or foreign schema, so the abort text has to tell
    // which file it was.
    EXPECT_EQ(XmlBase::kNoSchemaCode, w.validation);
    EXPECT_NE(std::string::npos, w.abort.find((dir / requestxml::kSchemaFile).string())) << w.abort;
    if (c.refusal != nullptr) {
      EXPECT_NE(std::string::npos, w.abort.find(c.refusal)) << w.abort;
    }
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
