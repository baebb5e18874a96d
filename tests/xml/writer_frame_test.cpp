// The request document's frame and invoice head: root, header, prolog,
// invoice, balance, VAT, ESR and tiers elements, the write-and-validate
// sequence with its failure values, the version helpers, and the manager's
// MakeXml and GetXmlContent. Documents are written from a manager's request
// and read back with libxml2.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Validators.h"
#include "common/AbortInfo.h"
#include "common/CXmlLogFile.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "request_test_support.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

using request_test::RecordingLog;
using request_test::Text;

constexpr const char* kNs = requestxml::kNamespaceUri;
constexpr const char* kEan = "7601000000004";
constexpr const char* kEan2 = "2099988870014";

// ---- Reading the document back -------------------------------------------------

struct DocFree {
  // unique_ptr calls a deleter only for a non-null pointer, so a failed parse gives a null Doc
  // that needs no special care here.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// The text's characters are the document's UTF-8 bytes.
Doc ParseText(const CBstrEx& text) {
  const std::string bytes = comrt::to_ansi(text.View());
  // xmlReadMemory returns null for text that is empty or not well formed, and the null travels on
  // in the Doc. XML_PARSE_NONET keeps the parser from fetching anything over the network.
  return Doc(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                           XML_PARSE_NONET));
}

// The namespace URI is compared and not the prefix, so an element counts only if it sits in the
// request namespace. One with the right name but no namespace is not found, which makes each
// lookup below a namespace check as well.
bool Is(xmlNodePtr n, const char* local) {
  return n && n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kNs) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

// Gives the first match in document order. A null parent gives null, so lookups can be chained and
// the outcome tested once at the end.
xmlNodePtr Child(xmlNodePtr parent, const char* local) {
  if (!parent) return nullptr;
  for (xmlNodePtr n = parent->children; n; n = n->next)
    if (Is(n, local)) return n;
  return nullptr;
}

// A path of local names below the root, "header/sender".
xmlNodePtr Find(const Doc& doc, const std::string& path) {
  // A null document gives a null node, and the loop below does not run.
  xmlNodePtr node = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  size_t start = 0;
  // For "header/sender" the first pass cuts at index 6, looks up "header" and moves start to 7;
  // the second finds no slash, looks up "sender" and stops. start may equal the path's size after
  // a trailing slash, where substr is still valid and gives an empty name that matches no element.
  while (node && start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
    // A missing step makes node null and ends the loop, so a path that breaks off in the middle
    // gives null and not the last element reached.
    node = Child(node, part.c_str());
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return node;
}

// Text and comment nodes are left out, and the namespace is not looked at, unlike in Child. The
// names keep document order, so a test can compare the whole sequence.
std::vector<std::string> ChildNames(xmlNodePtr parent) {
  std::vector<std::string> names;
  for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) names.emplace_back(reinterpret_cast<const char*>(n->name));
  return names;
}

// The attribute or "<none>".
std::string Attr(xmlNodePtr node, const char* name) {
  if (!node) return "<no element>";
  // Finds only attributes without a namespace, so xsi:schemaLocation has to be read with
  // xmlGetNsProp. The value is a copy that the caller frees.
  xmlChar* v = xmlGetNoNsProp(node, BAD_CAST name);
  if (!v) return "<none>";
  std::string s(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return s;
}

std::string Content(xmlNodePtr node) {
  if (!node) return "<no element>";
  // The content joins the text of all descendants, with entities resolved, so escaped characters
  // are compared in their plain form.
  xmlChar* v = xmlNodeGetContent(node);
  std::string s(v ? reinterpret_cast<const char*>(v) : "");
  xmlFree(v);
  return s;
}

}  // namespace

// Stubs of the validator interfaces: every method answers E_NOTIMPL.
#include "comrt/detail/describe_reset.h"
#undef COMRT_INTERFACE
#undef COMRT_METHOD
#undef COMRT_END_INTERFACE
#undef IN
#undef OUT
// The pasting takes two steps because ## does not expand its operands. The outer macro lets
// COMRT_IFACE turn into the interface's name first; with one step every struct would be called
// COMRT_IFACEStub.
#define COMRT_STUB_NAME_(iface) iface##Stub
#define COMRT_STUB_NAME(iface) COMRT_STUB_NAME_(iface)
// COMRT_IFACE must name the current interface whenever this expands; its value at that point gives
// both the stub's name and its base class. The brace opened here is closed by COMRT_END_INTERFACE.
#define COMRT_INTERFACE(base, guid, help) struct COMRT_STUB_NAME(COMRT_IFACE) : COMRT_IFACE {
// The override keyword ties each stub to the real interface: a description whose parameters differ
// from the declared method stops the build.
#define COMRT_METHOD(dispid, name, help, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return E_NOTIMPL; }
#define COMRT_END_INTERFACE \
  }                         \
  ;
// The direction of a parameter has no meaning for a stub, so IN and OUT both shrink to a plain
// parameter declaration.
#define IN(type, name) type
#define OUT(type, name) type
// clang-format off
#include "Validators.desc.inc"
#include "comrt/detail/describe_reset.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
// clang-format on
#undef COMRT_STUB_NAME
#undef COMRT_STUB_NAME_
#undef IN
#undef OUT
#undef RETVAL

namespace {

// A Tarmed validator component that answers its name, versions and date.
class FakeOlvane : public CComObjectRootEx<CComSingleThreadModel>, public IOlvaneStub {
 public:
  // Only IOlvane is listed in the map. The IDispatch methods are defined further down so that the
  // class is not abstract and CComObject can create it.
  BEGIN_COM_MAP(FakeOlvane)
  COM_INTERFACE_ENTRY(IOlvane)
  END_COM_MAP()
  std::u16string name = u"Tarmed validator";
  // Read as version 103 and build 27. The validator test expects version_software "103", and finds
  // the build again in the id 1027090915, which is 1, then 027, then the date 090915.
  std::u16string software = u"1.03.027";
  std::u16string data = u"01.05";
  DATE date = 40071.0;  // 2009-09-15

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }
  // The string answers are new BSTRs at each call. By the COM rule for out parameters the caller
  // owns and frees them, so handing out the member's own buffer would not do.
  HRESULT STDMETHODCALLTYPE GetDataVersion(BSTR* v) override {
    *v = SysAllocString(data.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVersionDate(DATE* d) override {
    *d = date;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSoftwareVersion(BSTR* v) override {
    *v = SysAllocString(software.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* v) override {
    *v = SysAllocString(name.c_str());
    return S_OK;
  }
};

// ---- Fixture ---------------------------------------------------------------------

// A manager with a complete tiers-garant invoice of one laboratory service,
// in the folder where the build staged the schema.
class WriterFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFolder(CORVANTA_BIN_DIR);
    ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager_));
    // CreateInstance returns an object with a reference count of zero. This reference belongs to
    // the fixture and is given back in TearDown.
    manager_->AddRef();
    // The trace texts are recorded instead of written.
    saved_ = InvoiceBase::s_sessionLog;
    InvoiceBase::s_sessionLog = &recorder_;
    IMDInvoiceRequest* raw = nullptr;
    ASSERT_EQ(S_OK, manager_->get_CreateMDInvoiceRequest(enGerman, Text("pravon"), 400, 77, &raw));
    // Attach takes over the reference that came with the out pointer. A plain assignment would add
    // a second one that nobody releases.
    request_.Attach(raw);
    BuildInvoice(enPaymentGarant, enPurposeInvoice, 0);
    // The abort text is shared by the whole process, so whatever building the invoice left there
    // is dropped before a test reads it.
    ClearAbortInfo();
  }
  void TearDown() override {
    // The log pointer is static and points at recorder_, a member of the fixture, so it has to be
    // put back before the fixture is destroyed.
    InvoiceBase::s_sessionLog = saved_;
    request_.Release();
    // TearDown also runs after a failed SetUp, when manager_ may still be null.
    if (manager_) manager_->Release();
    SetModuleFolder("");
  }

  // The concrete object the manager holds, where request_ is the interface it handed out. Tests
  // fill the invoice through the interface, then finalise it or change its fields through this
  // one.
  CMDInvoiceRequest& R() { return *ManagerTestAccess::Request(manager_); }

  // The ok flags of the setters are not checked here, so a refused field shows up only later, in
  // the setter that takes the address or in the document.
  CComPtr<IAddress> Person(const char* family, const char* given) {
    IAddress* raw = nullptr;
    EXPECT_EQ(S_OK, request_->get_CreateAddress(&raw));
    CComPtr<IAddress> a;
    a.Attach(raw);
    VARIANT_BOOL ok = VARIANT_FALSE;
    a->SetPerson(Text(family), Text(given), Text("Herr"), Text(""), &ok);
    a->SetPostal(Text("Bahnhofstrasse 1"), Text(""), Text("8000"), Text("Zürich"), Text("ZH"),
                 Text("CH"), &ok);
    return a;
  }
  CComPtr<IAddress> Company(const char* name) {
    IAddress* raw = nullptr;
    EXPECT_EQ(S_OK, request_->get_CreateAddress(&raw));
    CComPtr<IAddress> a;
    a.Attach(raw);
    VARIANT_BOOL ok = VARIANT_FALSE;
    a->SetCompany(Text(name), Text(""), &ok);
    a->SetPostal(Text("Seeweg 2"), Text(""), Text("3000"), Text("Bern"), Text("BE"), Text("CH"),
                 &ok);
    return a;
  }

  // Starts with Initialize, so a test can call it again to switch the payment mode or purpose. A
  // failed ASSERT ends only this helper, and the caller goes on.
  void BuildInvoice(PaymentModeType mode, PurposeType purpose, LONG annulment) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(S_OK, request_->Initialize(mode, purpose, annulment, &ok));
    ASSERT_EQ(S_OK, request_->SetHeader(Text(kEan), Text(""), Text(kEan2), enNo, &ok));
    ASSERT_EQ(S_OK, request_->SetInvoice(Text("INV-1"), 40071.0, 0, Text(""), 0.0, Text(""),
                                         Text(""), &ok));
    ASSERT_EQ(S_OK,
              request_->SetESR(en9to16or27, Text("010123453"), Text("000000000000000000000000000"),
                               Text("01-12345-3"), nullptr, Company("Bank"), 30, &ok));
    ASSERT_EQ(S_OK, request_->SetBiller(Text(kEan), Text("P123456"), Text(""),
                                        Person("Muster", "Hans"), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetProvider(Text(kEan), Text("P123456"), Text(""),
                                          Person("Muster", "Hans"), Text(""), &ok));
    ASSERT_EQ(S_OK, request_->SetInsurance(Text(kEan2), Company("Kasse"), &ok));
    ASSERT_EQ(S_OK, request_->SetPatient(Person("Meier", "Anna"), enFemale, 25000.0, Text(""),
                                         Text("P-1"), &ok));
    ASSERT_EQ(S_OK, request_->SetGuarantor(Person("Meier", "Anna"), Text(""), &ok));
    // The treatment runs from 2009-09-04 (40060) to 2009-09-14 (40070). The service below is dated
    // 40065, 2009-09-09, inside that span, and the invoice date 40071 follows one day after its
    // end.
    ASSERT_EQ(S_OK, request_->SetTreatment(40060.0, 40070.0, enZH, enAmbulatory, &ok));
    ASSERT_EQ(S_OK, request_->SetKVG(enDisease, Text(""), 0.0, Text(""), Text(""), &ok));
    LONG status = 0;
    // One unit at 10.0 gives an amount of 10.0 without VAT. The balance test relies on it: "10" is
    // expected there as amount, amount_unclassified and amount_obligations.
    ASSERT_EQ(S_OK, request_->AddUnclassifiedService(Text("999"), Text("01.11"), 1.0, 1, 40065.0,
                                                     Text("Beratung"), 10.0, 1.0, 1.0, 10.0, 0.0,
                                                     enObligationYes, Text(""), Text(""), enNo, 0,
                                                     &status, &ok));
  }

  // Finalises, lets change() adjust the request, and writes.
  struct Written {
    // The first three are CreateXml's return value and numeric outputs. doc is null when the text
    // could not be parsed, and since it is a unique_ptr a Written can be moved but not copied.
    LONG result = 0;
    LONG timestamp = 0;
    LONG validation = 0;
    CBstrEx text;
    Doc doc;
  };
  // The change runs between finalisation and writing, so finalisation can neither refuse nor
  // recompute what it sets in this call. That allows values the setters might not accept, such as
  // an enum of -1. The changes are made in the shared request and are not undone, so a later Write
  // in the same test starts from them.
  Written Write(const std::function<void(CMDInvoiceRequest&)>& change = {}) {
    const YesNoType force = enYes;
    // Zero or more counts as accepted here; a refusal prints the abort text. The test goes on all
    // the same, and the writer still runs.
    EXPECT_LE(0, R().FinalizeInvoice(&force)) << GetAbortText();
    if (change) change(R());
    Written w;
    MDInvoiceRequestXml writer;
    // Each call uses a new writer, so nothing but the request and the manager carries over from
    // one document to the next.
    w.result = writer.CreateXml(&ManagerTestAccess::Context(manager_), &w.timestamp, &w.text,
                                &w.validation);
    w.doc = ParseText(w.text);
    return w;
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  CComPtr<IMDInvoiceRequest> request_;
  RecordingLog recorder_;
  CXmlLogFile* saved_ = nullptr;
};

// ---- Root and header ---------------------------------------------------------------

TEST_F(WriterFrame, RootAttributesStandInSetOrderAndRoleFollowsModus) {
  // Modus 1 and 2 give the role "test", while 0 and 3 give "production".
  const std::pair<LONG, const char*> cases[] = {
      {0, "production"}, {1, "test"}, {2, "test"}, {3, "production"}};
  for (const auto& [modus, role] : cases) {
    ManagerTestAccess::Modus(manager_) = static_cast<ModusType>(modus);
    Written w = Write();
    ASSERT_TRUE(w.doc) << "modus " << modus;
    xmlNodePtr root = xmlDocGetRootElement(w.doc.get());
    EXPECT_EQ(role, Attr(root, "role")) << "modus " << modus;
    // The raw text shows the attributes in the order they were set.
    const std::string bytes = comrt::to_ansi(w.text.View());
    // The quote in xmlns=" keeps the search from stopping at xmlns:xsi or xmlns:invoice. A missing
    // attribute gives npos, the largest value, and breaks the chain for the first four; a missing
    // role has already failed the Attr check above.
    const size_t a = bytes.find("xmlns:xsi="), b = bytes.find("xsi:schemaLocation="),
                 c = bytes.find("xmlns=\""), d = bytes.find("xmlns:invoice="),
                 e = bytes.find("role=");
    EXPECT_TRUE(a < b && b < c && c < d && d < e) << bytes.substr(0, 400);
    // Position 0 means that nothing, not even a byte order mark, comes before the declaration. Its
    // single quotes are part of the expected text.
    EXPECT_EQ(0u, bytes.find("<?xml version='1.0' encoding='UTF-8' standalone='no'?>"))
        << bytes.substr(0, 80);
    xmlChar* location =
        xmlGetNsProp(root, BAD_CAST "schemaLocation", BAD_CAST requestxml::kSchemaInstanceUri);
    EXPECT_STREQ(requestxml::kSchemaLocation, reinterpret_cast<const char*>(location));
    xmlFree(location);
  }
}

TEST_F(WriterFrame, HeaderDefaultsAndUnknownRecipient) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The defaults of SetHeader: no sender, the default intermediate, "unknown".
  request_->SetHeader(Text(""), Text(""), Text(""), enNo, &ok);
  Written w = Write();
  EXPECT_EQ("<none>", Attr(Find(w.doc, "header/sender"), "ean_party"));
  EXPECT_EQ("2000000000000", Attr(Find(w.doc, "header/intermediate"), "ean_party"));
  EXPECT_EQ("unknown", Attr(Find(w.doc, "header/recipient"), "ean_party"));

  // An empty recipient: "unknown" under tiers garant, nothing under tiers payant.
  w = Write([](CMDInvoiceRequest& r) { Fields(r).m_header.m_bstrRecipientEanParty = CBstrEx(); });
  EXPECT_EQ("unknown", Attr(Find(w.doc, "header/recipient"), "ean_party"));
  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_header.m_bstrRecipientEanParty = CBstrEx();
    Fields(r).m_header.m_ePaymentMode = enPaymentPayant;
  });
  // Asserted first, so that the next check is about an element that exists but has no ean_party.
  ASSERT_TRUE(Find(w.doc, "header/recipient"));
  EXPECT_EQ("<none>", Attr(Find(w.doc, "header/recipient"), "ean_party"));
}

// ---- Prolog --------------------------------------------------------------------------

TEST_F(WriterFrame, PackageNameIsCutAndOnlyThePrintOutPackageCarriesThePrintOutId) {
  // 6 letters, a space and 33 more make 40 characters, and the name is cut at the space to
  // "Abcdef". The 40 characters without a space are cut to the first 29 instead. The 36 characters
  // that begin with a space are expected back whole.
  const std::string forty6 = "Abcdef" + std::string(" ") + std::string(33, 'x');
  const std::string forty = std::string(40, 'q');
  const struct {
    std::string name;
    std::string text;
    std::string id;
  } cases[] = {
      {"pravon", "pravon", "1"},
      {"PRAVON Suite", "PRAVON Suite", "1"},
      // Names that merely sort after it keep their software id.
      {"Zeta Praxis", "Zeta Praxis", "77"},
      {"pravonix", "pravonix", "77"},
      {"Alpha", "Alpha", "77"},
      {forty6, "Abcdef", "77"},
      {forty, std::string(29, 'q'), "77"},
      {" " + std::string(35, 'b'), " " + std::string(35, 'b'), "77"},
  };
  for (const auto& c : cases) {
    // Print-out is on and the software id is 77 in every case, so the name alone decides between
    // id 1 and 77. The cases show the match ignores case and wants a whole word: a further word
    // after a space still matches, further letters do not.
    Written w = Write([&](CMDInvoiceRequest& r) {
      Fields(r).m_bstrSoftwarePackage = CBstrEx::FromUtf8(c.name);
      Fields(r).m_lSoftwareVersion = 5;
      Fields(r).m_lSoftwareID = 77;
      Fields(r).m_header.m_ePrintOut = enYes;
    });
    xmlNodePtr package = Find(w.doc, "prolog/package");
    EXPECT_EQ(c.text, Content(package)) << c.name;
    EXPECT_EQ("5", Attr(package, "version")) << c.name;
    EXPECT_EQ(c.id, Attr(package, "id")) << c.name;
  }
  // An empty name drops the package element but leaves the rest of the prolog in place.
  Written w = Write([](CMDInvoiceRequest& r) { Fields(r).m_bstrSoftwarePackage = CBstrEx(); });
  EXPECT_FALSE(Find(w.doc, "prolog/package"));
  EXPECT_TRUE(Find(w.doc, "prolog/generator"));
}

TEST_F(WriterFrame, GeneratorCarriesModuleVersionAndBuild) {
  Written w = Write();
  xmlNodePtr software = Find(w.doc, "prolog/generator/software");
  EXPECT_EQ("400", Attr(software, "version"));
  // A find result of 0 means "starts with". The id is 1, the build 012 of "4.00.012" and six
  // digits of a date; only the prefix and the length of 10 are checked, not the date.
  EXPECT_EQ(0u, Attr(software, "id").find("1012")) << Attr(software, "id");
  EXPECT_EQ(10u, Attr(software, "id").size());
  EXPECT_EQ("MDInvoiceRequest4.00.012 ATL Module", Content(software));
}

TEST_F(WriterFrame, ValidatorElementOnlyWithComponentAndServices) {
  // The new object has no references yet; the CComPtr below adds the first and keeps the raw
  // pointer usable while the test runs.
  CComObject<FakeOlvane>* fake = nullptr;
  ASSERT_EQ(S_OK, CComObject<FakeOlvane>::CreateInstance(&fake));
  CComPtr<IOlvane> component(fake);
  fake->name = u"Tarmed " + std::u16string(400, u'v');

  // A component alone is not enough: without a Tarmed service no validator element is written.
  Written w = Write([&](CMDInvoiceRequest& r) { r.m_spOlvane = component; });
  EXPECT_FALSE(Find(w.doc, "prolog/validator"));

  w = Write([&](CMDInvoiceRequest& r) {
    r.m_spOlvane = component;
    // The record is added after this call's finalisation, so only the writer sees it.
    TarmedRecord record;
    record.dQuantity = 1.0;
    Fields(r).m_tarmedServices.push_back(record);
  });
  xmlNodePtr validator = Find(w.doc, "prolog/validator");
  ASSERT_TRUE(validator);
  EXPECT_EQ("tarmed", Attr(validator, "focus"));
  EXPECT_EQ("103", Attr(validator, "version_software"));
  EXPECT_EQ("105", Attr(validator, "version_db"));
  EXPECT_EQ("1027090915", Attr(validator, "id"));
  // The name set above is 407 characters long and is cut at its space, leaving "Tarmed".
  EXPECT_EQ("Tarmed", Content(validator));
  // Takes the component and the record out of the request again, so that teardown works with
  // neither.
  R().m_spOlvane.Release();
  Fields(R()).m_tarmedServices.clear();
}

TEST(WriterVersions, VersionTextsAndSoftwareIds) {
  const std::pair<const char*, LONG> numbers[] = {{"4.00.012", 400012},
                                                  {"4.0", 400},
                                                  {"4.0.1", 400100},
                                                  {"5", 500},
                                                  {"", 0},
                                                  {"1.2.3.4", 1234},
                                                  {"v4.1", 410},
                                                  {"99", 9900},
                                                  {"12345678901234567890", INT32_MAX},
                                                  {"9.99999999999.1", INT32_MAX}};
  for (const auto& [text, number] : numbers)
    EXPECT_EQ(number, MDInvoiceRequestXml::VersionTextToNumber(text)) << text;

  // Starting from -1 shows that both outputs are written, also when the text has no third part and
  // the build is 0.
  LONG version = -1, build = -1;
  MDInvoiceRequestXml::SplitVersionText("4.00.012", &version, &build);
  EXPECT_EQ(400, version);
  EXPECT_EQ(12, build);
  MDInvoiceRequestXml::SplitVersionText("4.0.1", &version, &build);
  EXPECT_EQ(400, version);
  EXPECT_EQ(100, build);
  MDInvoiceRequestXml::SplitVersionText("5", &version, &build);
  EXPECT_EQ(500, version);
  EXPECT_EQ(0, build);

  // 1,000,000,000 plus 12 times 1,000,000 plus 090915 for 2009-09-15 gives 1012090915. A build of
  // 123456 would take the sum far past 32 bits, so the next case expects INT32_MAX.
  EXPECT_EQ(1012090915, MDInvoiceRequestXml::MakeSoftwareId(40071.0, 12));
  EXPECT_EQ(INT32_MAX, MDInvoiceRequestXml::MakeSoftwareId(40071.0, 123456));

  // 40071.75 is 18:00 on that day, but the time of day is dropped. An OLE date of 0 means no date
  // and gives an empty text, as does a value far outside the calendar.
  EXPECT_EQ(u"2009-09-15T00:00:00", MDInvoiceRequestXml::OleDateToXmlDate(40071.75).View());
  EXPECT_TRUE(MDInvoiceRequestXml::OleDateToXmlDate(0.0).IsEmpty());
  EXPECT_TRUE(MDInvoiceRequestXml::OleDateToXmlDate(1e12).IsEmpty());
  // 1253052000 is 22:00 UTC on 2009-09-15, already the 16th two hours east of it, so the day must
  // be taken in UTC. Unlike the OLE date, a time of 0 is a real day here, 1970-01-01.
  EXPECT_EQ(u"2009-09-15T00:00:00", MDInvoiceRequestXml::TimeToXmlDate(1253052000).View());
  EXPECT_EQ(u"1970-01-01T00:00:00", MDInvoiceRequestXml::TimeToXmlDate(0).View());
}

// ---- Invoice head --------------------------------------------------------------------

TEST_F(WriterFrame, AnnulmentGetsAFreshTimestampKeptInTheRequest) {
  BuildInvoice(enPaymentPayant, enPurposeAnnulment, 0);
  const LONG before = static_cast<LONG>(std::time(nullptr));
  Written w = Write([](CMDInvoiceRequest& r) { Fields(r).m_lTimestamp = 0; });
  const LONG after = static_cast<LONG>(std::time(nullptr));
  xmlNodePtr invoice = Find(w.doc, "invoice");
  const LONG stamp = std::stol(Attr(invoice, "invoice_timestamp"));
  EXPECT_GE(stamp, before);
  // The stamps this process drew before (construction, Initialize) may hold
  // the next seconds already.
  EXPECT_LE(stamp, after + 3);
  // The same stamp must appear in three places: the invoice attribute, CreateXml's output and the
  // request, which keeps it after the write.
  EXPECT_EQ(stamp, w.timestamp);
  EXPECT_EQ(stamp, R().Timestamp());
  EXPECT_EQ("annulment", Attr(Find(w.doc, "invoice/tiers_payant"), "purpose"));

  // The clock's second already taken: one more.
  w = Write([&](CMDInvoiceRequest& r) {
    Fields(r).m_lTimestamp = static_cast<LONG>(std::time(nullptr));
  });
  EXPECT_GT(w.timestamp, before);
  EXPECT_EQ(std::to_string(w.timestamp), Attr(Find(w.doc, "invoice"), "invoice_timestamp"));

  // A given annulment time stamp is taken as it stands.
  w = Write([](CMDInvoiceRequest& r) { Fields(r).m_header.m_lAnnulmentTimestamp = 1234567; });
  EXPECT_EQ(1234567, w.timestamp);
}

TEST_F(WriterFrame, InvoiceAttributesRemarkBudgetAndCreditInfo) {
  Written w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_invoice.m_lResendID = 3;
    Fields(r).m_invoice.m_bstrCaseID = CBstrEx("C-9");
    Fields(r).m_invoice.m_bstrRemark = CBstrEx(std::string(400, 'r'));
    Fields(r).m_bstrCreditInfoID = CBstrEx("CR-1");
    Fields(r).m_lCreditInfoTimestamp = 1111;
  });
  xmlNodePtr invoice = Find(w.doc, "invoice");
  EXPECT_EQ("INV-1", Attr(invoice, "invoice_id"));
  EXPECT_EQ("2009-09-15T00:00:00", Attr(invoice, "invoice_date"));
  // The resend id was 3, yet the attribute is "1": it tells that the invoice is a resend, not
  // which one.
  EXPECT_EQ("1", Attr(invoice, "resend"));
  EXPECT_EQ("C-9", Attr(invoice, "case_id"));
  EXPECT_EQ(std::string(350, 'r'), Content(Find(w.doc, "invoice/remark")));
  EXPECT_EQ("CR-1", Attr(Find(w.doc, "invoice/creditInfo"), "response_id"));
  EXPECT_EQ("1111", Attr(Find(w.doc, "invoice/creditInfo"), "response_timestamp"));
  // Compares names and order together, so an element that is added, lost or moved fails here.
  EXPECT_EQ((std::vector<std::string>{"remark", "creditInfo", "balance", "esr9", "tiers_garant",
                                      "detail"}),
            ChildNames(invoice));

  // The schema counts characters, whatever their UTF-8 size: 300 characters
  // with 100 umlauts stay whole. The text carries each UTF-8 byte as one
  // character.
  std::string remark;
  // The remark has 300 characters but 400 UTF-8 bytes, so a limit of 350 counted in bytes would
  // cut it.
  for (int i = 0; i < 100; ++i) remark += "ä";
  remark += std::string(200, 'a');
  w = Write([&](CMDInvoiceRequest& r) {
    Fields(r).m_invoice.m_bstrRemark = CBstrEx::FromUtf8(remark);
    Fields(r).m_invoice.m_lResendID = 0;
    Fields(r).m_invoice.m_dateInvoice = 0.0;
    Fields(r).m_lCreditInfoTimestamp = 0;
  });
  const std::string written = Content(Find(w.doc, "invoice/remark"));
  EXPECT_EQ(CBstrEx::FromUtf8(written).Length(), 300);
  // One "ä" is the bytes C3 A4, and each byte stands as its own character in the returned text, so
  // two of them read C3 A4 C3 A4.
  EXPECT_NE(std::u16string_view::npos, w.text.View().find(u"\u00C3\u00A4\u00C3\u00A4"));
  // The bytes that Windows-1252 leaves undefined survive as their C1 characters.
  w = Write(
      [](CMDInvoiceRequest& r) { Fields(r).m_invoice.m_bstrRemark = CBstrEx::FromUtf8("ÁÍÏÐÝ"); });
  EXPECT_NE(std::u16string_view::npos,
            w.text.View().find(u"\u00C3\u0081\u00C3\u008D\u00C3\u008F\u00C3\u0090\u00C3\u009D"));
  EXPECT_EQ("ÁÍÏÐÝ", Content(Find(w.doc, "invoice/remark")));
  // These checks read the third document. Its write changed only the remark, so the zeros set for
  // the second one are still in the request, and each zero leaves its attribute or element out.
  EXPECT_EQ("<none>", Attr(Find(w.doc, "invoice"), "resend"));
  EXPECT_EQ("<none>", Attr(Find(w.doc, "invoice"), "invoice_date"));
  EXPECT_FALSE(Find(w.doc, "invoice/creditInfo"));
}

TEST_F(WriterFrame, BalanceAndVat) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  request_->SetInvoice(Text("INV-1"), 40071.0, 0, Text("123456"), 25.0, Text(""), Text(""), &ok);
  Written w = Write([](CMDInvoiceRequest& r) {
    // Each entry is a rate, its VAT and the amount it applies to. The two VAT values add up to the
    // total of 2.21 set below. They are put in after finalisation because the fixture's service
    // carries no VAT.
    Fields(r).m_vatTable.entries = {{0.076, 0.71, 10.0}, {8.0, 1.5, 19.99999999}};
    Fields(r).m_totals.m_dAmountVat = 2.21;
  });
  xmlNodePtr balance = Find(w.doc, "invoice/balance");
  EXPECT_EQ("CHF", Attr(balance, "currency"));
  EXPECT_EQ("10", Attr(balance, "amount"));
  EXPECT_EQ("25", Attr(balance, "amount_prepaid"));
  // 10 less the 25 already paid would be -15, and the attribute stops at 0.
  EXPECT_EQ("0", Attr(balance, "amount_due"));  // negative due
  EXPECT_EQ("10", Attr(balance, "amount_unclassified"));
  EXPECT_EQ("0", Attr(balance, "amount_tarmed"));
  EXPECT_EQ("10", Attr(balance, "amount_obligations"));
  std::vector<std::string> names;
  // Walks the attribute list itself, since looking up names one by one would not show their order.
  for (xmlAttrPtr a = balance->properties; a; a = a->next)
    names.emplace_back(reinterpret_cast<const char*>(a->name));
  EXPECT_EQ((std::vector<std::string>{"currency", "amount", "amount_prepaid", "amount_due",
                                      "amount_tarmed", "amount_tarmed.mt", "amount_tarmed.tt",
                                      "unit_tarmed.mt", "unit_tarmed.tt", "amount_cantonal",
                                      "amount_unclassified", "amount_lab", "amount_migel",
                                      "amount_physio", "amount_drug", "amount_obligations"}),
            names);
  xmlNodePtr vat = Find(w.doc, "invoice/balance/vat");
  EXPECT_EQ("2.21", Attr(vat, "vat"));
  EXPECT_EQ("123456", Attr(vat, "vat_number"));
  xmlNodePtr rate = Child(vat, "vat_rate");
  // A rate given as a fraction is written as a percentage, 0.076 as 7.6, while 8.0 is taken as a
  // percentage already. The amount 19.99999999 is rounded to 20.
  EXPECT_EQ("7.6", Attr(rate, "vat_rate"));
  EXPECT_EQ("0.71", Attr(rate, "vat"));
  rate = rate ? rate->next : nullptr;
  EXPECT_EQ("8", Attr(rate, "vat_rate"));
  EXPECT_EQ("20", Attr(rate, "amount"));

  // No VAT number: "vat" 0, no number, the entries still written.
  request_->SetInvoice(Text("INV-1"), 40071.0, 0, Text(""), 0.0, Text(""), Text(""), &ok);
  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_vatTable.entries = {{0.025, 0.24, 10.0}};
    Fields(r).m_totals.m_dAmountVat = 0.24;
  });
  vat = Find(w.doc, "invoice/balance/vat");
  EXPECT_EQ("0", Attr(vat, "vat"));
  EXPECT_EQ("<none>", Attr(vat, "vat_number"));
  EXPECT_EQ("2.5", Attr(Child(vat, "vat_rate"), "vat_rate"));
  // With nothing prepaid the attribute is left out, not written as 0, and the amount due is the
  // full 10.
  EXPECT_EQ("<none>", Attr(Find(w.doc, "invoice/balance"), "amount_prepaid"));
  EXPECT_EQ("10", Attr(Find(w.doc, "invoice/balance"), "amount_due"));
}

TEST_F(WriterFrame, EsrElementByType) {
  Written w = Write();
  EXPECT_EQ("16or27", Attr(Find(w.doc, "invoice/esr9"), "type"));
  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_esrBlock.m_esr.eEsrType = en5to15;
    Fields(r).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx();
  });
  xmlNodePtr esr = Find(w.doc, "invoice/esr5");
  EXPECT_EQ("15", Attr(esr, "type"));
  EXPECT_EQ("", Attr(esr, "reference_number"));
  // The bank account as given, not the participant number of the coding line.
  EXPECT_EQ("01-12345-3", Attr(esr, "participant_number"));
  EXPECT_NE("<none>", Attr(esr, "coding_line"));
  EXPECT_TRUE(Child(esr, "bank"));

  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_esrBlock.m_esr.eEsrType = en9to16or27plus;
    Fields(r).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx("123456789012");
  });
  EXPECT_EQ("16or27plus", Attr(Find(w.doc, "invoice/esr9"), "type"));
  // Grouped in fives from the right, so the 12 digits split into 2, 5 and 5.
  EXPECT_EQ("12 34567 89012", Attr(Find(w.doc, "invoice/esr9"), "reference_number"));

  w = Write(
      [](CMDInvoiceRequest& r) { Fields(r).m_esrBlock.m_esr.eEsrType = static_cast<EsrType>(-1); });
  // A type outside the enum gives no ESR element of either kind, rather than a default one.
  EXPECT_FALSE(Find(w.doc, "invoice/esr5"));
  EXPECT_FALSE(Find(w.doc, "invoice/esr9"));
}

TEST_F(WriterFrame, TiersElementByPaymentMode) {
  Written w = Write();
  // The 30 days passed to SetESR, written as an XML duration.
  EXPECT_EQ("P30D", Attr(Find(w.doc, "invoice/tiers_garant"), "payment_periode"));

  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_header.m_ePaymentMode = enPaymentPayantAllowModification;
    Fields(r).m_header.m_ePurpose = enPurposeCreditAdvice;
  });
  xmlNodePtr tiers = Find(w.doc, "invoice/tiers_payant");
  EXPECT_EQ("1", Attr(tiers, "invoice_modification"));
  EXPECT_EQ("creditAdvice", Attr(tiers, "purpose"));

  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_header.m_ePaymentMode = enPaymentPayant;
    Fields(r).m_header.m_ePurpose = static_cast<PurposeType>(-1);
  });
  EXPECT_EQ("<none>", Attr(Find(w.doc, "invoice/tiers_payant"), "invoice_modification"));
  // An unknown purpose falls back to "invoice", and invoice_modification is left out unless the
  // payment mode allows changes.
  EXPECT_EQ("invoice", Attr(Find(w.doc, "invoice/tiers_payant"), "purpose"));

  // Mode 2: no tiers element; the schema check reports the missing parties
  // and the text comes back all the same.
  ClearAbortInfo();
  w = Write([](CMDInvoiceRequest& r) {
    Fields(r).m_header.m_ePaymentMode = static_cast<PaymentModeType>(2);
  });
  ASSERT_TRUE(w.doc);
  EXPECT_FALSE(Find(w.doc, "invoice/tiers_garant"));
  EXPECT_FALSE(Find(w.doc, "invoice/tiers_payant"));
  EXPECT_NE(0, w.validation);
  // A rejected document is not a failed write: the result is S_FALSE, the validation code is
  // non-zero, and the text and time stamp are still handed back.
  EXPECT_EQ(S_FALSE, w.result);
  EXPECT_EQ(w.timestamp, R().Timestamp());
  EXPECT_NE(std::string::npos, GetAbortText().find("errorCode")) << GetAbortText();
}

// ---- Failure values ------------------------------------------------------------------

TEST_F(WriterFrame, WriteThatThrowsGivesEmptyStreamAbort) {
  const YesNoType force = enYes;
  R().FinalizeInvoice(&force);
  // Without a request every element writer fails.
  CComObject<CMDInvoiceRequest>* request = ManagerTestAccess::Request(manager_);
  ManagerTestAccess::Request(manager_) = nullptr;
  MDInvoiceRequestXml writer;
  // The outputs start with values the call must replace, so the checks show that a failed write
  // resets the time stamp and the text instead of leaving them alone.
  LONG timestamp = 7, validation = 7;
  CBstrEx text("left over");
  const LONG result =
      writer.CreateXml(&ManagerTestAccess::Context(manager_), &timestamp, &text, &validation);
  // Put back before any check, since the rest of the test and the teardown expect the manager to
  // have its request.
  ManagerTestAccess::Request(manager_) = request;
  EXPECT_EQ(626, result);
  EXPECT_EQ(-4242, validation);
  EXPECT_EQ(0, timestamp);
  EXPECT_TRUE(text.IsEmpty());
  const std::string abort = GetAbortText();
  EXPECT_NE(std::string::npos, abort.find("ERR=-4242 - empty XML stream due to unknown reasons"))
      << abort;
}

TEST_F(WriterFrame, WholeDocumentValidates) {
  // Tiers garant with the default transaction code has no demand element.
  for (PaymentModeType mode : {enPaymentPayant, enPaymentGarant}) {
    SCOPED_TRACE(mode);
    BuildInvoice(mode, enPurposeInvoice, 0);
    Written w = Write();
    EXPECT_EQ(0, w.validation) << GetAbortText();
    EXPECT_EQ(0, w.result);
    EXPECT_EQ(R().Timestamp(), w.timestamp);
    if (mode == enPaymentGarant) {
      EXPECT_NE(nullptr, Find(w.doc, "invoice/tiers_garant"));
    }
    EXPECT_EQ(nullptr, Find(w.doc, "invoice/tiers_garant/demand"));
  }
}

// The text is written out element by element as the writer builds it; the
// whole tree, built, checked and saved, must give the same text, verdict,
// result and report, with or without the export mark, for valid and
// rejected documents and for texts that need escaping or lose characters.
TEST_F(WriterFrame, TextWrittenAsBuiltIsTheWholeTreesText) {
  // mode is set only after finalisation, and markCode counts only if markExport is set.
  struct Case {
    const char* name;
    PaymentModeType mode;
    const char* family;  // the patient's
    const char* remark;
    const char* invoiceId;  // an attribute's value
    bool markExport;
    LONG markCode;
  };
  const Case cases[] = {
      {"valid", enPaymentPayant, "Meier", "", "INV-1", false, 0},
      {"valid, marked", enPaymentPayant, "Meier", "", "INV-1", true, 0},
      {"valid, marked with a code", enPaymentGarant, "Meier", "", "INV-1", true, 0x1234},
      {"escapes", enPaymentPayant, "M\xc3\xbcller & <S\xc3\xb6hne> \"\u20ac\" 'x'\t\r\ny",
       "a & b < c > d \" e ' f\r\ng\th \xe6\xbc\xa2 \x01 end",
       "\xc3\xbc&#38;<\"'\t\r\n>\xe2\x82\xac", true, 0},
      {"four-byte characters, empty remark", enPaymentPayant,
       "\xf0\x9f\x98\x80 M\xc3\xbcller \xf0\x90\x8d\x88", "", "\xf0\x9f\x98\x80&\xf0\x9f\x98\x80",
       true, 0},
      {"rejected", static_cast<PaymentModeType>(2), "Meier", "", "INV-1", false, 0},
      {"rejected, marked", static_cast<PaymentModeType>(2), "M\xc3\xa9ier & Co",
       "r\xc3\xa9sum\xc3\xa9", "\xc3\xa9 & \xc3\xa8", true, 0},
      {"rejected, marked with a code", static_cast<PaymentModeType>(2), "Meier", "", "INV-1", true,
       0x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildInvoice(enPaymentPayant, enPurposeInvoice, 0);
    VARIANT_BOOL ok = VARIANT_FALSE;
    request_->SetInvoice(Text(c.invoiceId), 40071.0, 0, Text(""), 0.0, Text(""), Text(c.remark),
                         &ok);
    request_->SetPatient(Person(c.family, "Anna"), enFemale, 25000.0, Text(""), Text("P-1"), &ok);
    const YesNoType force = enYes;
    EXPECT_LE(0, R().FinalizeInvoice(&force)) << GetAbortText();
    // Finalisation sees an ordinary tiers-payant invoice in every case. Only the writer meets the
    // case's mode, which is how mode 2 gets as far as being rejected by the schema.
    Fields(R()).m_header.m_ePaymentMode = c.mode;
    struct Out {
      LONG result = 0, timestamp = 0, validation = 0;
      CBstrEx text;
      std::string abort;
    };
    // Both writes use the same finalised request, and each clears the abort text first, so the two
    // reports can be compared. The whole-tree choice and the mark have to be set before CreateXml
    // is called.
    const auto write = [&](bool wholeTree) {
      ClearAbortInfo();
      MDInvoiceRequestXml writer;
      if (wholeTree) writer.WriteWholeTree();
      if (c.markExport) writer.MarkExport(c.markCode);
      Out o;
      o.result = writer.CreateXml(&ManagerTestAccess::Context(manager_), &o.timestamp, &o.text,
                                  &o.validation);
      o.abort = GetAbortText();
      return o;
    };
    const Out tree = write(true), built = write(false);
    EXPECT_EQ(tree.result, built.result);
    EXPECT_EQ(tree.validation, built.validation);
    EXPECT_EQ(tree.timestamp, built.timestamp);
    EXPECT_EQ(tree.abort, built.abort);
    // Without this, two empty texts would pass as equal.
    ASSERT_FALSE(built.text.IsEmpty());
    EXPECT_EQ(tree.text.ToUtf8(), built.text.ToUtf8());
    // Both sides are true or false: the document must validate exactly when the mode is one of the
    // two valid ones.
    EXPECT_EQ(c.mode == enPaymentPayant || c.mode == enPaymentGarant, built.validation == 0);
  }
}

// The text the write escapes itself is the one libxml2's save of a tree
// gives in a UTF-8 document, for every byte the two escape, for text beyond
// ASCII and for empty values.
TEST(WriterEscapes, AreThoseOfTheLibrarysSave) {
  std::string all;  // every byte but NUL
  // From 0x80 on these bytes in sequence are not valid UTF-8, so the two ways must also agree on
  // malformed input.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::string texts[] = {
      "",
      "plain",
      "<>&\"'\t\r\n",
      "&amp; &#38; ]]> <!-- x -->",
      "\r\n\r",
      "\xc3\xbc\xc3\xa9 \xe2\x82\xac \xe6\xbc\xa2 \xf0\x9f\x98\x80\xf0\x90\x8d\x88",
      all,
      std::string("before\0after", 12),
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    Doc doc(xmlNewDoc(BAD_CAST "1.0"));
    // xmlFreeDoc frees the encoding name with the document, so it has to be a copy from libxml2's
    // allocator and not the literal.
    doc->encoding = xmlStrdup(BAD_CAST "UTF-8");
    xmlNodePtr root = xmldom::AppendElement(doc.get(), nullptr, "x");
    xmldom::SetAttr(root, "a", std::string_view(t));
    // The save shortens an element without children to <x a=""/>. The text built by hand has a
    // separate end tag, so for the empty value the two agree only if setting an empty text still
    // leaves a node.
    xmldom::SetText(root, std::string_view(t));
    std::string saved;
    // The callback collects the output in the string passed as its context, and returning n
    // reports every byte as written. No close callback is needed, as there is nothing to close.
    xmlSaveCtxtPtr save = xmlSaveToIO(
        [](void* out, const char* data, int n) {
          static_cast<std::string*>(out)->append(data, static_cast<std::size_t>(n));
          return n;
        },
        nullptr, &saved, "UTF-8", XML_SAVE_NO_DECL);
    ASSERT_NE(save, nullptr);
    xmlSaveTree(save, root);
    // The output is buffered, so saved is complete only after the close has flushed it. A negative
    // value reports a failed save.
    ASSERT_GE(xmlSaveClose(save), 0);
    std::string own = "<x a=\"";
    xmldom::AppendEscapedAttribute(own, t);
    own += "\">";
    xmldom::AppendEscapedText(own, t);
    own += "</x>";
    EXPECT_EQ(saved, own);
  }
}

// The writer's number texts are Automation's (comrt::number_text) for the
// values it makes at once (few places) and for all others: halves and
// hundredths, binary remainders of sums, the edges of the fixed form, and
// many values drawn at random.
TEST(WriterNumbers, AreAutomationsTexts) {
  // Among them are 16.339199999999998, just below 16.3392, and 0.1 + 0.2, whose stored value is
  // not exactly 0.3. The last integer, 9007199254740993, has no exact double and is stored as
  // ...992. Negative zero, the smallest denormal, NaN and the infinities are compared too.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                15.5,
                                16.3392,
                                16.339199999999998,
                                0.1 + 0.2,
                                1234.5,
                                12.35,
                                0.0100001,
                                0.0001,
                                0.00009999,
                                1e-5,
                                999999999999999.0,
                                1e15,
                                1e15 + 2,
                                123456789012.3456,
                                12345678901234.56,
                                0.1234567890123456,
                                2.675,
                                1.005,
                                4.35 * 100,
                                1e300,
                                5e-324,
                                9007199254740993.0,
                                std::nan(""),
                                HUGE_VAL,
                                -HUGE_VAL};
  // The fixed seed makes each run draw the same values, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  unsigned seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    // From 0.00 to 99999.99 with alternating sign. Each round adds three more values: one below 10
    // with up to four places, the cents times 1.07, which leaves binary remainders, and a product
    // with many digits.
    const double cents = static_cast<double>(next() % 10000000) / 100.0;
    values.push_back(i % 2 == 0 ? cents : -cents);
    values.push_back(static_cast<double>(next() % 100000) / 10000.0);
    values.push_back(cents * 1.07);
    values.push_back(static_cast<double>(next()) * 1e-9 * static_cast<double>(next() % 1000));
  }
  for (double v : values) EXPECT_EQ(comrt::number_text(v), xmldom::FormatDouble(v)) << v;
}

// ---- The manager ---------------------------------------------------------------------

TEST_F(WriterFrame, MakeXmlStopsOnARefusedFinalisation) {
  // An amount beyond what can be rounded: finalisation refuses with the
  // abort of message 173.
  LONG status = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  request_->AddUnclassifiedService(Text("999"), Text("01.11"), 1.0, 2, 40065.0, Text("Gross"), 1e9,
                                   1.0, 1.0, 1e9, 0.0, enObligationYes, Text(""), Text(""), enNo, 0,
                                   &status, &ok);
  LONG timestamp = 0, validation = 0;
  CBstrEx text;
  // MakeXml finalises the request itself, so the test does not call FinalizeInvoice. The message
  // number comes back offset by 0x201, 686 in all. The validation code -4243 tells this apart from
  // the -4242 of a write that produced no text.
  EXPECT_EQ(173 + 0x201,
            ManagerTestAccess::Document(manager_)->MakeXml(&timestamp, &text, &validation));
  EXPECT_EQ(-4243, validation);
  EXPECT_TRUE(text.IsEmpty());
}

TEST_F(WriterFrame, GetXmlContentMarksTheSoftwareElementOnly) {
  ManagerTestAccess::Log(manager_)->m_bLogging = 1;
  BuildInvoice(enPaymentPayant, enPurposeInvoice, 0);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // The remark repeats the software element's text word for word, so a mark placed by searching
  // the finished text could hit the wrong spot.
  request_->SetInvoice(Text("INV-1"), 40071.0, 0, Text(""), 0.0, Text(""),
                       Text("MDInvoiceRequest4.00.012 ATL Module"), &ok);
  BSTR xml = nullptr;
  LONG validation = -1, timestamp = -1;
  IMDInvoiceResult* result = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  const HRESULT hr = manager_->GetXmlContent(&xml, &validation, &timestamp, &result, &status);
  const CBstrEx text(xml, false);
  ASSERT_FALSE(text.IsEmpty()) << GetAbortText();
  EXPECT_EQ(VARIANT_TRUE, status);
  EXPECT_EQ(S_OK, hr) << GetAbortText();
  EXPECT_EQ(0, validation);
  EXPECT_EQ(R().Timestamp(), timestamp);
  ASSERT_NE(nullptr, result);
  // The result object came with a reference that belongs to the caller.
  result->Release();
  EXPECT_EQ(0, ManagerTestAccess::Busy(manager_));

  Doc doc = ParseText(text);
  // The mark takes 17 characters and the name is cut after 31, 48 in all, so "dule" is lost. The
  // remark checked next must keep its full text.
  EXPECT_EQ("export(err=0x0): MDInvoiceRequest4.00.012 ATL Mo",
            Content(Find(doc, "prolog/generator/software")));
  EXPECT_EQ("MDInvoiceRequest4.00.012 ATL Module", Content(Find(doc, "invoice/remark")));

  ASSERT_FALSE(recorder_.traces.empty());
  const std::string& trace = recorder_.traces.back();
  // Only the part up to the last tab is compared; what follows it is left open. A trace without a
  // tab would give an empty string here and fail.
  EXPECT_EQ(
      comrt::format("%d\tICorvanta\tGetXmlContent\t####\t%d\t%d\t", hr, validation, timestamp),
      trace.substr(0, trace.rfind('\t') + 1));
}

}  // namespace
