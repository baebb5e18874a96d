// The request loader: stored documents read back into the manager's request
// through get_CreateMDInvoiceRequest, in every load mode; refused documents;
// the same document under another prefix or the default namespace; and the
// round trip loader -> writer -> loader. The stored document of our own in
// tests/xml/fixtures serves every test; the documents of another program
// (CORVANTA_PEERS_DIR) are the subject of the PeerLoader tests, which skip
// without them.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/HostileDocuments.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/base/XmlBase.h"
#include "xml/loader/MDInvoiceResponseXml.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

namespace fs = std::filesystem;

fs::path PeerDir() { return fs::path(CORVANTA_PEERS_DIR); }

// Test invoice 02 as the component wrote it, its dates and time stamp fixed.
const fs::path kStored = fs::path(CORVANTA_SOURCE_DIR) / "tests/xml/fixtures/stored_request.xml";
constexpr LONG kStoredStamp = 1741942800;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> Peers(bool valid) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PeerDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".xml") continue;
    if ((name.rfind("invalid_", 0) == 0) != valid) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

std::string D(double v) { return comrt::format("%.15g", v); }
std::string S(const CBstrEx& t) { return t.ToUtf8(); }

std::string Address(const AddressRecord& a) {
  std::string s = comrt::format("type=%d", static_cast<int>(a.eAddressType));
  for (const CBstrEx* t : {&a.bstrSalutation, &a.bstrTitle, &a.bstrFamilyname, &a.bstrGivenname,
                           &a.bstrLastname, &a.bstrFirstname, &a.bstrCompanyname, &a.bstrDepartment,
                           &a.bstrStreet, &a.bstrPoBox, &a.bstrZip, &a.bstrCity, &a.bstrStateCode,
                           &a.bstrCountryCode, &a.fax.bstrNumber, &a.bstrEMail, &a.bstrUrl})
    s += "|" + S(*t);
  for (const PhoneRecord& p : a.phones) s += "|phone " + S(p.bstrNumber);
  return s;
}

std::string Party(const PartyRecord& p) {
  return Address(p) + "|" + S(p.bstrEanParty) + "|" + S(p.bstrZsrNumber) + "|" +
         S(p.bstrSpecialty) + "|" + S(p.bstrID);
}

std::string Service(const ServiceRecord& r) {
  return S(r.bstrTariffType) + " " + S(r.bstrCode) + " q=" + D(r.dQuantity) + " d=" + D(r.dDate) +
         " u=" + D(r.dUnit) + " f=" + D(r.dUnitFactor) + " x=" + D(r.dExternalFactor) +
         " a=" + D(r.dAmount) + " v=" + D(r.dVatRate) + " " + S(r.bstrText) + " " +
         S(r.bstrProviderEanParty) + " " + S(r.bstrResponsibleEanParty);
}

// What the loader must keep of a request: parties, addresses, services and
// amounts. Record ids, the Tarmed treatment type and the time stamps are
// left out (the writer numbers records anew and writes no treatment type).
std::string Snapshot(const CMDInvoiceRequest& r) {
  std::ostringstream s;
  s << "header " << S(r.Header().m_bstrSenderEanParty) << " "
    << S(r.Header().m_bstrRecipientEanParty) << " mode " << r.Header().m_ePaymentMode << "\n";
  s << "invoice " << S(r.Invoice().m_bstrInvoiceID) << " " << D(r.Invoice().m_dateInvoice)
    << " prepaid " << D(r.Invoice().m_dPrepaidAmount) << "\n";
  const EsrRecord& e = r.Esr().m_esr;
  s << "esr " << e.eEsrType << " " << S(e.bstrBankAccount) << " " << S(e.bstrReferenceNumber) << " "
    << S(e.bstrParticipantNumber) << " " << Address(e) << " period " << r.Esr().m_lPaymentPeriod
    << "\n";
  s << "biller " << Party(r.Biller()) << "\nprovider " << Party(r.Provider()) << "\ninsurance "
    << Party(r.Insurance()) << "\nguarantor " << Party(r.Guarantor()) << "\nreferrer "
    << Party(r.Referrer()) << "\nemployer " << Party(r.Employer()) << "\n";
  s << "patient " << Address(r.Patient()) << " " << r.Patient().eSex << " "
    << D(r.Patient().dBirthdate) << " " << S(r.Patient().bstrSsnNumber) << "\n";
  s << "treatment " << D(r.Treatment().m_dateBegin) << " " << D(r.Treatment().m_dateEnd) << " "
    << r.Treatment().m_eCanton << " place " << r.Place() << "\n";
  s << "law " << r.Law().m_eLaw << " " << r.Law().m_eTreatmentReason << " "
    << S(r.Law().m_bstrInsuredID) << " " << S(r.Law().m_bstrLawCaseID) << "\n";
  for (const DiagnosisRecord& d : r.Diagnoses())
    s << "diagnosis " << d.eType << " " << S(d.bstrCode) << " " << S(d.bstrText) << "\n";
  for (const TarmedRecord& t : r.TarmedServices())
    s << "tarmed " << S(t.bstrCode) << " q=" << D(t.dQuantity) << " d=" << D(t.dDate)
      << " mt=" << D(t.dUnitMT) << "/" << D(t.dUnitFactorMT) << "/"
      << D(t.dUnitInternalScalingFactorMT) << "/" << D(t.dExternalFactorMT) << "/" << D(t.dAmountMT)
      << " tt=" << D(t.dUnitTT) << "/" << D(t.dUnitFactorTT) << "/"
      << D(t.dUnitInternalScalingFactorTT) << "/" << D(t.dExternalFactorTT) << "/" << D(t.dAmountTT)
      << " a=" << D(t.dAmount) << " v=" << D(t.dVatRate) << " " << S(t.bstrProviderEanParty) << "#"
      << t.lProviderEanIndex << " " << S(t.bstrResponsibleEanParty) << "#" << t.lResponsibleEanIndex
      << " " << t.eBillingRole << t.eMedicalRole << t.eSide << " " << S(t.bstrText) << "\n";
  const std::pair<const char*, const std::vector<ServiceRecord>*> families[] = {
      {"cantonal", &r.CantonalServices()}, {"lab", &r.LabServices()},
      {"drug", &r.DrugServices()},         {"migel", &r.MigelServices()},
      {"physio", &r.PhysioServices()},     {"unclassified", &r.UnclassifiedServices()}};
  for (const auto& [name, list] : families)
    for (const ServiceRecord& record : *list) s << name << " " << Service(record) << "\n";
  for (const CBstrEx& ean : r.EanParties()) s << "ean " << S(ean) << "\n";
  return s.str();
}

size_t ServiceCount(const CMDInvoiceRequest& r) {
  return r.TarmedServices().size() + r.CantonalServices().size() + r.LabServices().size() +
         r.DrugServices().size() + r.MigelServices().size() + r.PhysioServices().size() +
         r.UnclassifiedServices().size();
}

// Calls fn(element) for every element of the document, in document order.
void ForEachElement(const std::string& bytes, const std::function<void(xmlNodePtr)>& fn) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET);
  if (doc == nullptr) return;
  std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    for (xmlNodePtr c = n->last; c != nullptr; c = c->prev)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    fn(n);
  }
  xmlFreeDoc(doc);
}

std::string AttrOf(xmlNodePtr n, const char* name) {
  xmlChar* a = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string value = a ? reinterpret_cast<const char*>(a) : "<none>";
  xmlFree(a);
  return value;
}

bool IsRecord(xmlNodePtr n) {
  return std::string_view(reinterpret_cast<const char*>(n->name)).rfind("record_", 0) == 0;
}

// The amount attributes of the document's records, by record element.
std::map<std::string, std::vector<double>> RecordAmounts(const std::string& bytes) {
  std::map<std::string, std::vector<double>> amounts;
  ForEachElement(bytes, [&](xmlNodePtr n) {
    if (!IsRecord(n)) return;
    const std::string a = AttrOf(n, "amount");
    // Read as the document writes it, whatever the process's locale is.
    double amount = 0.0;
    if (a != "<none>") std::from_chars(a.data(), a.data() + a.size(), amount);
    amounts[reinterpret_cast<const char*>(n->name)].push_back(amount);
  });
  return amounts;
}

std::map<std::string, std::vector<double>> LoadedAmounts(const CMDInvoiceRequest& r) {
  std::map<std::string, std::vector<double>> amounts;
  for (const TarmedRecord& t : r.TarmedServices()) amounts["record_tarmed"].push_back(t.dAmount);
  const std::pair<const char*, const std::vector<ServiceRecord>*> families[] = {
      {"record_cantonal", &r.CantonalServices()},
      {"record_lab", &r.LabServices()},
      {"record_drug", &r.DrugServices()},
      {"record_migel", &r.MigelServices()},
      {"record_physio", &r.PhysioServices()},
      {"record_unclassified", &r.UnclassifiedServices()}};
  for (const auto& [name, list] : families)
    for (const ServiceRecord& s : *list) amounts[name].push_back(s.dAmount);
  return amounts;
}

// The "number" of each record element, "<none>" where it has none.
std::vector<std::string> RecordNumbers(const std::string& bytes) {
  std::vector<std::string> numbers;
  ForEachElement(bytes, [&](xmlNodePtr n) {
    if (IsRecord(n)) numbers.push_back(AttrOf(n, "number"));
  });
  return numbers;
}

// Every date attribute of the document as element@attribute=value, in
// document order.
std::vector<std::string> DateAttributes(const std::string& bytes) {
  std::vector<std::string> dates;
  ForEachElement(bytes, [&](xmlNodePtr n) {
    for (const char* name : {"invoice_date", "birthdate", "date_begin", "date_end", "case_date"}) {
      const std::string value = AttrOf(n, name);
      if (value != "<none>")
        dates.push_back(std::string(reinterpret_cast<const char*>(n->name)) + "@" + name + "=" +
                        value);
    }
  });
  return dates;
}

// The record elements' numbers set in document order: an empty text removes
// the attribute. The stored document gives every record a "number".
std::string WithRecordNumbers(std::string text, const std::vector<std::string>& numbers) {
  size_t p = 0;
  for (const std::string& number : numbers) {
    p = text.find("<invoice:record_", p);
    if (p == std::string::npos) return "";
    const size_t at = text.find(" number=\"", p);
    if (at == std::string::npos || at > text.find('>', p)) return "";
    const size_t end = text.find('"', at + 9);
    text.replace(at, end + 1 - at, number.empty() ? "" : " number=\"" + number + "\"");
    p = at;
  }
  return text;
}

// The session numbers of the request's records in the writer's order:
// Tarmed, cantonal, unclassified, lab, MiGeL, drug, physio.
std::vector<std::string> SessionNumbers(const CMDInvoiceRequest& r) {
  std::vector<std::string> numbers;
  for (const TarmedRecord& t : r.TarmedServices())
    numbers.push_back(std::to_string(t.lSessionNumber));
  for (const auto* list : {&r.CantonalServices(), &r.UnclassifiedServices(), &r.LabServices(),
                           &r.MigelServices(), &r.DrugServices(), &r.PhysioServices()})
    for (const ServiceRecord& s : *list) numbers.push_back(std::to_string(s.lSessionNumber));
  return numbers;
}

// The ESR block of a tiers garant document with an ESR 9 slip: the bank
// account under participant_number, the reference without its blanks, the
// participant number cut from the coding line, the bank's company.
struct GarantEsr {
  const char* bankAccount;
  const char* reference;
  const char* participant;
  const char* bank;
  LONG paymentPeriod;
};

void ExpectGarantEsr(const CMDInvoiceRequest& r, const GarantEsr& expected) {
  const EsrRecord& e = r.Esr().m_esr;
  EXPECT_EQ(en9to16or27, e.eEsrType);
  EXPECT_EQ(expected.bankAccount, S(e.bstrBankAccount));
  EXPECT_EQ(expected.reference, S(e.bstrReferenceNumber));
  EXPECT_EQ(expected.participant, S(e.bstrParticipantNumber));
  EXPECT_EQ(enAddressCompany, e.eAddressType);
  EXPECT_EQ(expected.bank, S(e.bstrCompanyname));
  EXPECT_EQ(expected.paymentPeriod, r.Esr().m_lPaymentPeriod);
  EXPECT_EQ(enPaymentGarant, r.Header().m_ePaymentMode);
}

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFolder(CORVANTA_BIN_DIR);
    SetErrorInfo(0, nullptr);
    ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager_));
    manager_->AddRef();
  }
  void TearDown() override {
    manager_->Release();
    SetModuleFolder("");
  }
  static std::string Stored() {
    const std::string text = ReadFile(kStored);
    EXPECT_FALSE(text.empty()) << kStored;
    return text;
  }
  // The stored document under its prefix only: our writer declares the
  // default namespace too.
  static std::string StoredPrefixed() {
    return Replace(Stored(), " xmlns=\"http://www.xmlData.ch/xmlInvoice/XSD\"", "");
  }
  static std::string Peer(const char* name) { return ReadFile(PeerDir() / name); }

  // Loads a UTF-8 document through the manager; the request handed out is
  // released again (the manager keeps it).
  HRESULT Load(const std::string& utf8, LONG mode) {
    const std::u16string text = comrt::from_utf8(utf8);
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    IMDInvoiceRequest* handedOut = nullptr;
    const HRESULT hr = manager_->get_CreateMDInvoiceRequest(enGerman, bstr, mode, 0, &handedOut);
    SysFreeString(bstr);
    handedOut_ = handedOut != nullptr;
    if (handedOut) handedOut->Release();
    return hr;
  }
  // The document GetXmlContent writes of the current request, as UTF-8.
  std::string Write(LONG* validation) {
    BSTR xml = nullptr;
    LONG stamp = 0;
    VARIANT_BOOL status = VARIANT_FALSE;
    const HRESULT hr = manager_->GetXmlContent(&xml, validation, &stamp, nullptr, &status);
    EXPECT_EQ(S_OK, hr) << GetAbortText();
    // The text carries the document's UTF-8 bytes as 1252 characters.
    std::string bytes = comrt::to_ansi(std::u16string_view(xml ? xml : u"", SysStringLen(xml)));
    SysFreeString(xml);
    return bytes;
  }
  static std::string GetAbortText() { return ::GetAbortText(); }
  CMDInvoiceRequest& Request() { return *ManagerTestAccess::Request(manager_); }

  // Each document is refused with the schema's report, and the request
  // loaded before is emptied, under a new time stamp.
  void ExpectRefused(const std::vector<std::pair<std::string, std::string>>& documents) {
    const std::string ok = Stored();
    for (const auto& [name, text] : documents) {
      SCOPED_TRACE(name);
      ASSERT_EQ(0, Load(ok, 400)) << GetAbortText();
      const LONG before = Request().Timestamp();
      EXPECT_EQ(626, Load(text, 400));
      EXPECT_TRUE(handedOut_);  // a positive code still hands the request out
      const std::string abort = GetAbortText();
      EXPECT_NE(std::string::npos, abort.find("ERR=")) << abort;
      EXPECT_NE(std::string::npos, abort.find("errorCode")) << abort;
      const CMDInvoiceRequest& r = Request();
      EXPECT_EQ(0u, ServiceCount(r));
      EXPECT_TRUE(r.Biller().bstrEanParty.IsEmpty());
      EXPECT_EQ(enAddressUndefined, r.Patient().eAddressType);
      EXPECT_TRUE(r.EanParties().empty());
      EXPECT_TRUE(r.Invoice().m_bstrInvoiceID.IsEmpty());
      EXPECT_GT(r.Timestamp(), before);
    }
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  bool handedOut_ = false;
};

// The documents of another program, when their folder is there.
class PeerLoader : public Loader {
 protected:
  void SetUp() override {
    Loader::SetUp();
    if (!fs::exists(PeerDir() / "test_ok1.xml"))
      GTEST_SKIP() << "no documents of another program in " << PeerDir()
                   << " (set CORVANTA_PEERS_DIR to run these tests)";
  }
};

// ---- Load modes ------------------------------------------------------------------

TEST_F(Loader, LoadModesSetStampResendAndAnnulment) {
  constexpr LONG kDocStamp = kStoredStamp;
  enum Stamp { kDocument, kNow, kReset };
  struct Case {
    LONG mode;
    bool resendInDocument;
    Stamp stamp;
    bool resend;  // m_lResendID then equals the chosen stamp
    bool annulment;
  };
  const Case cases[] = {
      {1, true, kDocument, false, false},  {2, false, kDocument, true, false},
      {3, true, kNow, true, false},        {3, false, kNow, false, false},
      {4, true, kNow, false, false},       {5, false, kNow, true, false},
      {6, true, kReset, false, true},      {7, false, kReset, true, true},
      {400, true, kDocument, true, false}, {400, false, kDocument, false, false},
      {0, true, kDocument, true, false},   {-1, false, kDocument, false, false},
      {8, true, kDocument, true, false},
  };
  const std::string original = Stored();
  for (const Case& c : cases) {
    SCOPED_TRACE(comrt::format("mode %d, resend %d", c.mode, c.resendInDocument ? 1 : 0));
    const std::string doc =
        c.resendInDocument ? Replace(original, "resend=\"false\"", "resend=\"true\"") : original;
    const LONG before = Request().Timestamp();
    const LONG start = static_cast<LONG>(std::time(nullptr));
    ASSERT_EQ(0, Load(doc, c.mode)) << GetAbortText();
    const LONG end = static_cast<LONG>(std::time(nullptr));
    const CMDInvoiceRequest& r = Request();
    switch (c.stamp) {
      case kDocument:
        EXPECT_EQ(kDocStamp, r.Timestamp());
        break;
      case kNow:
        EXPECT_GE(r.Timestamp(), start);
        EXPECT_LE(r.Timestamp(), end);
        break;
      case kReset:
        // The unique stamp of the reset: past the one held before.
        EXPECT_GT(r.Timestamp(), before);
        EXPECT_GE(r.Timestamp(), start);
        break;
    }
    EXPECT_EQ(c.resend ? r.Timestamp() : 0, r.Invoice().m_lResendID);
    EXPECT_EQ(kDocStamp, r.Invoice().m_lXmlTimestamp);
    EXPECT_EQ(c.annulment ? enPurposeAnnulment : static_cast<PurposeType>(-1),
              r.Header().m_ePurpose);
    EXPECT_EQ(c.annulment ? r.Timestamp() : 0, r.Header().m_lAnnulmentTimestamp);
  }
}

TEST_F(Loader, AnnulmentModesNegateQuantitiesAndAmountsOnly) {
  const std::string doc = Stored();
  ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
  struct Lists {
    std::vector<TarmedRecord> m_tarmedServices;
    std::vector<ServiceRecord> m_drugServices, m_labServices, m_cantonalServices, m_migelServices,
        m_physioServices, m_unclassifiedServices;
  };
  const CMDInvoiceRequest& loaded = Request();
  const Lists plain{loaded.TarmedServices(),      loaded.DrugServices(),  loaded.LabServices(),
                    loaded.CantonalServices(),    loaded.MigelServices(), loaded.PhysioServices(),
                    loaded.UnclassifiedServices()};
  const size_t plainCount = ServiceCount(loaded);
  for (LONG mode : {6, 7}) {
    ASSERT_EQ(0, Load(doc, mode)) << GetAbortText();
    const CMDInvoiceRequest& r = Request();
    ASSERT_EQ(plainCount, ServiceCount(r));
    ASSERT_GT(ServiceCount(r), 0u);
    for (size_t i = 0; i < r.TarmedServices().size(); ++i) {
      const TarmedRecord& a = plain.m_tarmedServices[i];
      const TarmedRecord& b = r.TarmedServices()[i];
      EXPECT_EQ(-a.dQuantity, b.dQuantity);
      EXPECT_EQ(-a.dAmount, b.dAmount);
      EXPECT_EQ(-a.dAmountMT, b.dAmountMT);
      EXPECT_EQ(-a.dAmountTT, b.dAmountTT);
      EXPECT_EQ(a.dUnitMT, b.dUnitMT);
      EXPECT_EQ(a.dUnitFactorTT, b.dUnitFactorTT);
      EXPECT_EQ(a.dUnitInternalScalingFactorMT, b.dUnitInternalScalingFactorMT);
      EXPECT_EQ(a.dExternalFactorTT, b.dExternalFactorTT);
    }
    const std::pair<const std::vector<ServiceRecord>*, const std::vector<ServiceRecord>*> lists[] =
        {{&plain.m_drugServices, &r.DrugServices()},
         {&plain.m_labServices, &r.LabServices()},
         {&plain.m_cantonalServices, &r.CantonalServices()},
         {&plain.m_migelServices, &r.MigelServices()},
         {&plain.m_physioServices, &r.PhysioServices()},
         {&plain.m_unclassifiedServices, &r.UnclassifiedServices()}};
    for (const auto& [pa, pb] : lists) {
      for (size_t i = 0; i < pa->size(); ++i) {
        EXPECT_EQ(-(*pa)[i].dQuantity, (*pb)[i].dQuantity);
        EXPECT_EQ(-(*pa)[i].dAmount, (*pb)[i].dAmount);
        EXPECT_EQ((*pa)[i].dUnit, (*pb)[i].dUnit);
        EXPECT_EQ((*pa)[i].dUnitFactor, (*pb)[i].dUnitFactor);
      }
    }
  }
}

// ---- Refused documents ---------------------------------------------------------------

TEST_F(Loader, InvalidDocumentsAreRefusedAndLeaveAnEmptyRequest) {
  const std::string ok = Stored();
  ExpectRefused({
      // Not well formed: the document cut in the middle.
      {"cut", ok.substr(0, ok.size() / 2)},
      // Well formed, not valid: an element the schema does not know, a
      // required attribute left out, a value outside its enumeration.
      {"unknown element", Replace(ok, "<invoice:header>", "<invoice:header><invoice:x/>")},
      {"no invoice id", Replace(ok, " invoice_id=\"200001001\"", "")},
      {"unknown gender", Replace(ok, "gender=\"male\"", "gender=\"unknown\"")},
  });
}

// A stored document never needs a document type declaration: one is refused
// at its name, before any entity is declared or expanded, by text and by
// path, with a text of its own in the caller's language; the request loaded
// before is emptied.
TEST_F(Loader, DocumentTypeDeclarationsAreRefusedAtOnce) {
  const std::string ok = Stored();
  const std::string laughs =
      hostile::WithDeclaration(ok, hostile::LaughsDeclaration("invoice:request"));
  const std::string withEntity = Replace(
      hostile::WithDeclaration(ok, hostile::LargeEntityDeclaration("invoice:request", 50 * 1024)),
      "<invoice:remark>", "<invoice:remark>" + hostile::EntityReferences(20000));
  const std::string external =
      hostile::WithDeclaration(ok, "<!DOCTYPE invoice:request SYSTEM 'http://127.0.0.1:9/r.dtd'>");
  const fs::path folder =
      fs::path(CORVANTA_TEST_DIR) / ("loader-doctype-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "laughs.xml", std::ios::binary) << laughs;
  const struct {
    const char* what;
    std::string argument;
    LanguageType language;
    std::string text;
  } cases[] = {
      {"billion laughs", laughs, enGerman,
       "Das XML-Dokument enth\u00e4lt eine Dokumenttyp-Deklaration (<!DOCTYPE>): ein "
       "MDInvoiceRequest-Dokument braucht keine, es wird nicht geladen!\n"},
      {"one large entity referenced 20,000 times", withEntity, enFrench,
       "Le document XML contient une d\u00e9claration de type de document (<!DOCTYPE>) : un "
       "document MDInvoiceRequest n'en a pas besoin, il n'est pas charg\u00e9.\n"},
      {"an external subset", external, enItalian,
       "Il documento XML contiene una dichiarazione del tipo di documento (<!DOCTYPE>): un "
       "documento MDInvoiceRequest non ne ha bisogno, non viene caricato.\n"},
      {"billion laughs by path", (folder / "laughs.xml").string(), enGerman,
       "Das XML-Dokument enth\u00e4lt eine Dokumenttyp-Deklaration (<!DOCTYPE>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, manager_->put_ModuleLanguage(enGerman));
    ASSERT_EQ(0, Load(ok, 400)) << GetAbortText();
    ASSERT_EQ(S_OK, manager_->put_ModuleLanguage(c.language));
    EXPECT_EQ(128 + 0x201, Load(c.argument, 400));
    // The abort text is in the system's code page.
    EXPECT_EQ(0, GetAbortText().rfind(c.text, 0)) << GetAbortText();
    const CMDInvoiceRequest& r = Request();
    EXPECT_EQ(0u, ServiceCount(r));
    EXPECT_TRUE(r.Invoice().m_bstrInvoiceID.IsEmpty());
    EXPECT_EQ(enAddressUndefined, r.Patient().eAddressType);
  }
  fs::remove_all(folder);
}

// A stored document the schema refuses is told first in the caller's words:
// the party, the field and its value as the document has it, Greek and
// Polish letters too; the refusal with the parser's report follows.
TEST_F(Loader, SchemaRefusalsOfAStoredDocumentSayWhatAndWhere) {
  const std::string ok = Stored();
  const struct {
    LanguageType language;
    const char* from;
    const char* to;
    const char* said;
  } cases[] = {
      {enGerman, "zsr=\"H121111\"", "zsr=\"Ζ121111\"",
       "Rechnungssteller: Der Wert 'Ζ121111' im Feld 'zsr' wird nicht angenommen: er hat nicht "
       "die verlangte Form!\n"},
      {enFrench, "zsr=\"P123456\"", "zsr=\"Ł123456\"",
       "Fournisseur de prestations : la valeur 'Ł123456' du champ 'zsr' n'est pas acceptée : elle "
       "n'a pas la "
       "forme requise.\n"},
      {enItalian, "zsr=\"R234567\"", "zsr=\"Ż234567\"",
       "Committente: il valore 'Ż234567' del campo 'zsr' non è accettato: non ha la forma "
       "richiesta!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    ASSERT_NE(std::string::npos, ok.find(c.from));
    ASSERT_EQ(S_OK, manager_->put_ModuleLanguage(c.language));
    EXPECT_EQ(626, Load(Replace(ok, c.from, c.to), 400));
    const std::string abort = GetAbortText();
    EXPECT_EQ(0u, abort.find(c.said)) << abort;
    EXPECT_NE(std::string::npos, abort.find("ERR=", std::strlen(c.said))) << abort;
    // The parser's reason and the excerpt after it keep the value's letters.
    const std::string value = std::string(c.to).substr(5, std::strlen(c.to) - 6);
    const std::size_t reason = abort.find("reason: ", std::strlen(c.said));
    ASSERT_NE(std::string::npos, reason) << abort;
    EXPECT_NE(std::string::npos, abort.find("The value '" + value + "'", reason)) << abort;
    EXPECT_NE(std::string::npos, abort.find("srcText: '<invoice:", reason)) << abort;
    EXPECT_NE(std::string::npos, abort.find("zsr=\"" + value + "\"", abort.find("srcText: ")))
        << abort;
  }
}

// A document with more attributes or namespace declarations on one element
// than the standard holds is refused before it is parsed, and the abort text
// says which bound it passed.
// The limit holds for the document's UTF-8 bytes, whether the caller's text
// is longer than it in characters or only in bytes: a document of exactly
// the limit loads, one byte more is refused saying how large it is.
TEST_F(Loader, TextsAreHeldToTheDocumentLimitInTheirBytes) {
  const std::string ok = Stored();
  const std::size_t declaration = ok.find("?>") + 2;
  // Comments of at most 8 MB each (the parser takes none beyond 10 MB)
  // after the declaration, the last bytes padded with blanks.
  auto filled = [&](std::size_t total, const std::string& unit) {
    std::string fill;
    for (std::size_t left = total - ok.size(); left > 0;) {
      std::size_t body = std::min<std::size_t>(left - 7, 8u << 20);
      if (const std::size_t rest = left - body - 7; rest > 0 && rest < 7) body -= 7;
      const std::size_t units = body / unit.size();
      fill += "<!--";
      for (std::size_t i = 0; i < units; ++i) fill += unit;
      fill.append(body - units * unit.size(), ' ');
      fill += "-->";
      left -= body + 7;
    }
    return ok.substr(0, declaration) + fill + ok.substr(declaration);
  };
  const std::size_t limit = XmlBase::kMaxDocumentBytes;
  const std::string atLimit = filled(limit, "x");
  ASSERT_EQ(limit, atLimit.size());
  EXPECT_EQ(0, Load(atLimit, 400)) << GetAbortText();
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"more characters than the limit", filled(limit + 1, "x")},
      {"fewer characters than bytes", filled(limit + 1, "\xC3\xA9")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(limit + 1, c.text.size());
    EXPECT_EQ(626, Load(c.text, 400));
    const std::string abort = GetAbortText();
    EXPECT_NE(std::string::npos,
              abort.find("document text too large: " + std::to_string(limit + 1) +
                         " bytes, at most " + std::to_string(limit)))
        << abort.substr(0, 400);
  }
}

TEST_F(Loader, DocumentsBeyondWhatTheSchemaHoldsAreRefusedSayingWhy) {
  const std::string ok = Stored();
  const struct {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"100,000 attributes", hostile::InStartTag(ok, hostile::ManyAttributes(100000)),
       "element invoice:request has more than 33 attributes"},
      {"1,000 namespace declarations",
       hostile::InStartTag(ok, hostile::ManyNamespaceDeclarations(1000), "<invoice:invoice "),
       "element invoice:invoice has more than 32 namespace declarations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused({{c.what, c.text}});
    const std::string abort = GetAbortText();
    EXPECT_NE(std::string::npos, abort.find(std::to_string(XmlBase::kBeyondSchemaCode))) << abort;
    EXPECT_NE(std::string::npos, abort.find(c.reason)) << abort;
  }
}

TEST_F(PeerLoader, InvalidPeerDocumentsAreRefused) {
  std::vector<std::pair<std::string, std::string>> documents;
  for (const fs::path& p : Peers(false)) documents.emplace_back(p.filename().string(), ReadFile(p));
  ASSERT_FALSE(documents.empty());
  ExpectRefused(documents);
}

// ---- Peers ------------------------------------------------------------------------------

TEST_F(PeerLoader, EveryValidPeerLoadsWithAddressesServicesAndAmounts) {
  const std::vector<fs::path> peers = Peers(true);
  ASSERT_GE(peers.size(), 5u);
  for (const fs::path& path : peers) {
    SCOPED_TRACE(path.filename().string());
    const std::string doc = ReadFile(path);
    ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
    const CMDInvoiceRequest& r = Request();
    for (const PartyRecord* p : {&r.Biller(), &r.Provider()}) {
      EXPECT_NE(enAddressUndefined, p->eAddressType);
      EXPECT_FALSE(p->bstrFamilyname.IsEmpty());
      EXPECT_FALSE(p->bstrCity.IsEmpty());
      EXPECT_FALSE(p->bstrZip.IsEmpty());
    }
    EXPECT_EQ(enAddressPerson, r.Patient().eAddressType);
    EXPECT_FALSE(r.Patient().bstrFamilyname.IsEmpty());
    EXPECT_EQ(RecordAmounts(doc), LoadedAmounts(r));
  }
}

TEST_F(PeerLoader, PeerFieldsLandInTheirMembers) {
  ASSERT_EQ(0, Load(Peer("test_ok1.xml"), 400)) << GetAbortText();
  const CMDInvoiceRequest& r = Request();
  EXPECT_EQ(enProduction, ManagerTestAccess::Modus(manager_));
  EXPECT_EQ("7600000000005", S(r.Header().m_bstrSenderEanParty));
  EXPECT_EQ("Elexis", S(r.SoftwarePackage()));
  EXPECT_EQ(216, r.SoftwareVersion());
  EXPECT_EQ("000001000077", S(r.Invoice().m_bstrInvoiceID));
  ExpectGarantEsr(r, {"01-200000-7", "000000000000000000010000775", "012000007", "TestKasse", 30});
  // The biller, a person with postal, telecom and online parts; its country
  // code CH is kept.
  const PartyRecord& b = r.Biller();
  EXPECT_EQ(
      "type=1||Dr. med.|Muster|Franz|Muster|Franz|||Specimengasse 99||9999|Musterhausen||CH|"
      "033 123 45 99|dev@medshare.net|www.specimen.ch|phone 033 123 45 66",
      Address(b));
  EXPECT_EQ("U890030", S(b.bstrZsrNumber));
  EXPECT_EQ(enAddressCompany, r.Insurance().eAddressType);
  EXPECT_EQ("Testbank", S(r.Insurance().bstrFamilyname));
  EXPECT_EQ(enMale, r.Patient().eSex);
  EXPECT_EQ(enAddressPerson, r.Guarantor().eAddressType);
  // Detail, law and services.
  EXPECT_EQ(enAmbulatory, r.Treatment().m_eTreatmentType);
  EXPECT_EQ(enPlacePractice, r.Place());
  EXPECT_EQ(enKVG, r.Law().m_eLaw);
  EXPECT_EQ("56465", S(r.Law().m_bstrInsuredID));
  ASSERT_EQ(1u, r.Diagnoses().size());
  EXPECT_EQ(enDiagnosisICD10, r.Diagnoses()[0].eType);
  ASSERT_EQ(2u, r.TarmedServices().size());
  EXPECT_EQ(1u, r.EanParties().size());
  for (const TarmedRecord& t : r.TarmedServices()) {
    EXPECT_EQ(0, t.lProviderEanIndex);
    EXPECT_EQ(0, t.lResponsibleEanIndex);
    EXPECT_EQ(enAmbulatory, t.eTreatmentType);
    EXPECT_EQ(0.86, t.dUnitFactorMT);
  }
}

TEST_F(Loader, StoredFieldsLandInTheirMembers) {
  ASSERT_EQ(0, Load(Stored(), 400)) << GetAbortText();
  const CMDInvoiceRequest& r = Request();
  EXPECT_EQ(enProduction, ManagerTestAccess::Modus(manager_));
  EXPECT_EQ("2000000000000", S(r.Header().m_bstrSenderEanParty));
  EXPECT_EQ("Pravon", S(r.SoftwarePackage()));
  EXPECT_EQ(400, r.SoftwareVersion());
  EXPECT_EQ("200001001", S(r.Invoice().m_bstrInvoiceID));
  EXPECT_EQ(45730.0, r.Invoice().m_dateInvoice);
  ExpectGarantEsr(r,
                  {"01-12345-3", "1234562000010015", "010123453", "Kantonalbank Basel-Land", 35});
  // The biller a company (its country code CH kept), the provider a person.
  EXPECT_EQ(
      "type=2|||Praxisgemeinschaft Sonnenhof|Abteilung Kasse|||Praxisgemeinschaft Sonnenhof|"
      "Abteilung Kasse|Kasernenstrasse 3||4410|Liestal||CH|061 921 11 23|kasse@sonnenhof.example||"
      "phone 061 921 11 22",
      Address(r.Biller()));
  EXPECT_EQ("H121111", S(r.Biller().bstrZsrNumber));
  EXPECT_EQ("7634567890111", S(r.Provider().bstrEanParty));
  EXPECT_EQ("FMH Innere Medizin", S(r.Provider().bstrSpecialty));
  EXPECT_EQ(enAddressPerson, r.Provider().eAddressType);
  EXPECT_EQ("Hans", S(r.Provider().bstrGivenname));
  EXPECT_EQ(enAddressCompany, r.Guarantor().eAddressType);
  EXPECT_EQ("R&D", S(r.Guarantor().bstrDepartment));
  EXPECT_EQ("2034567890222", S(r.Insurance().bstrEanParty));
  EXPECT_EQ(enMale, r.Patient().eSex);
  EXPECT_EQ(22753.0, r.Patient().dBirthdate);
  EXPECT_EQ("P-0815", S(r.Patient().bstrPatientID));
  // Detail, law and services; the two EAN numbers of the services listed
  // once each.
  EXPECT_EQ(enPlacePractice, r.Place());
  EXPECT_EQ(enMVG, r.Law().m_eLaw);
  EXPECT_EQ(enAccident, r.Law().m_eTreatmentReason);
  EXPECT_EQ(2u, r.Diagnoses().size());
  ASSERT_EQ(3u, r.TarmedServices().size());
  EXPECT_EQ(1u, r.LabServices().size());
  EXPECT_EQ(1u, r.MigelServices().size());
  EXPECT_EQ(1u, r.DrugServices().size());
  EXPECT_EQ(1u, r.UnclassifiedServices().size());
  ASSERT_EQ(2u, r.EanParties().size());
  EXPECT_EQ("7634567890111", S(r.EanParties()[0]));
  EXPECT_EQ("7634567890333", S(r.EanParties()[1]));
  for (const TarmedRecord& t : r.TarmedServices()) {
    EXPECT_EQ(0, t.lProviderEanIndex);
    EXPECT_EQ(1, t.lResponsibleEanIndex);
  }
  EXPECT_EQ(RecordAmounts(Stored()), LoadedAmounts(r));
}

// Many records whose codes, amounts, dates and texts change from one to the
// next (more of them than the loader keeps of what it read last), with
// their attributes in changing orders: each record keeps its own values.
TEST_F(Loader, RecordsKeepTheirOwnValuesInAnyOrderOfTheirAttributes) {
  const std::string stored = Stored();
  const std::string open = "<invoice:record_unclassified ";
  const std::string close = "</invoice:record_unclassified>";
  const std::size_t at = stored.find(open);
  ASSERT_NE(std::string::npos, at);
  const std::size_t end = stored.find(close, at) + close.size();
  constexpr int kRecords = 150;
  const auto dateOf = [](int i) {
    return "2025-0" + std::to_string(1 + i / 28) + "-" + (i % 28 < 9 ? "0" : "") +
           std::to_string(1 + i % 28) + "T00:00:00";
  };
  std::string records;
  for (int i = 0; i < kRecords; ++i) {
    std::vector<std::string> attributes = {"record_id=\"" + std::to_string(i + 1) + "\"",
                                           "tariff_type=\"999\"",
                                           "code=\"C" + std::to_string(i) + "\"",
                                           "unit=\"" + std::to_string(i % 7 + 1) + ".5\"",
                                           "amount=\"" + std::to_string(i) + ".25\"",
                                           "quantity=\"" + std::to_string(i % 3 + 1) + "\"",
                                           "date_begin=\"" + dateOf(i) + "\"",
                                           "validate=\"0\"",
                                           "obligation=\"1\""};
    if (i % 2 == 1) std::reverse(attributes.begin(), attributes.end());
    if (i % 3 == 2) std::rotate(attributes.begin(), attributes.begin() + 4, attributes.end());
    records += open;
    for (const std::string& a : attributes) records += a + " ";
    records += ">Text " + std::to_string(i % 70) + close + "\n";
  }
  const std::string doc = stored.substr(0, at) + records + stored.substr(end);
  ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
  const std::vector<ServiceRecord>& services = Request().UnclassifiedServices();
  ASSERT_EQ(static_cast<std::size_t>(kRecords), services.size());
  XmlBase dates;
  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    const ServiceRecord& s = services[static_cast<std::size_t>(i)];
    EXPECT_EQ(i + 1, s.lRecordID);
    EXPECT_EQ("999", S(s.bstrTariffType));
    EXPECT_EQ("C" + std::to_string(i), S(s.bstrCode));
    EXPECT_EQ(i % 7 + 1.5, s.dUnit);
    EXPECT_EQ(i + 0.25, s.dAmount);
    EXPECT_EQ(i % 3 + 1.0, s.dQuantity);
    DATE date = 0.0;
    ASSERT_TRUE(dates.ParseXsdDateTime(dateOf(i), date));
    EXPECT_EQ(date, s.dDate);
    if (i > 0) {
      EXPECT_LT(services[static_cast<std::size_t>(i) - 1].dDate, s.dDate);
    }
    EXPECT_EQ("Text " + std::to_string(i % 70), S(s.bstrText));
  }
}

TEST_F(Loader, DocumentEditsReachTheirMembers) {
  const std::string doc = Stored();
  struct Case {
    const char* what;
    std::string from, to;
    std::function<std::string(const CMDInvoiceRequest&)> member;
    std::string expected;
  };
  const Case cases[] = {
      {"payment period of zero days", "payment_periode=\"P35D\"", "payment_periode=\"P0D\"",
       [](const CMDInvoiceRequest& r) { return std::to_string(r.Esr().m_lPaymentPeriod); }, "0"},
      {"a country other than CH is kept", "countrycode=\"CH\"", "countrycode=\"DE\"",
       [](const CMDInvoiceRequest& r) { return S(r.Biller().bstrCountryCode); }, "DE"},
      {"given names joined by one blank", "<invoice:givenname>Hans</invoice:givenname>",
       "<invoice:givenname>Anna</invoice:givenname>\n<invoice:givenname>Maria</invoice:givenname>",
       [](const CMDInvoiceRequest& r) {
         return S(r.Provider().bstrFirstname) + "|" + S(r.Provider().bstrGivenname);
       },
       "Anna Maria|Anna Maria"},
      {"enum texts in lower case", "billing_role=\"both\"", "billing_role=\"mt\"",
       [](const CMDInvoiceRequest& r) {
         return std::to_string(r.TarmedServices().at(0).eBillingRole);
       },
       "1"},
      {"body location left", "body_location=\"none\"", "body_location=\"left\"",
       [](const CMDInvoiceRequest& r) { return std::to_string(r.TarmedServices().at(1).eSide); },
       "1"},
      {"hospital in capitals", "service_locality=\"practice\"", "service_locality=\"hospital\"",
       [](const CMDInvoiceRequest& r) { return std::to_string(r.Place()); }, "2"},
      // Indentation after the closing comment does not hide the patient ID.
      {"patient ID comment", "<!--patientID=P-0815-->", "<!--patientID=P-17-->",
       [](const CMDInvoiceRequest& r) { return S(r.Patient().bstrPatientID); }, "P-17"},
      {"a resend document", "resend=\"false\"", "resend=\"1\"",
       [](const CMDInvoiceRequest& r) { return std::to_string(r.Invoice().m_lResendID); },
       std::to_string(kStoredStamp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string edited = Replace(doc, c.from, c.to);
    ASSERT_NE(doc, edited);
    ASSERT_EQ(0, Load(edited, 400)) << GetAbortText();
    EXPECT_EQ(c.expected, c.member(Request()));
  }
}

TEST_F(Loader, PrefixAndDefaultNamespaceDoNotMatter) {
  const std::string doc = StoredPrefixed();
  ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
  const std::string expected = Snapshot(Request());
  ASSERT_GT(ServiceCount(Request()), 0u);
  const std::string rebound =
      Replace(Replace(doc, "xmlns:invoice=", "xmlns:zz="), "invoice:", "zz:");
  ASSERT_EQ(0, Load(rebound, 400)) << GetAbortText();
  EXPECT_EQ(expected, Snapshot(Request()));
  const std::string defaulted = Replace(Replace(doc, "xmlns:invoice=", "xmlns="), "invoice:", "");
  ASSERT_EQ(0, Load(defaulted, 400)) << GetAbortText();
  EXPECT_EQ(expected, Snapshot(Request()));
}

TEST_F(Loader, RoleSwitchesTheManagersModus) {
  const std::string doc = Stored();
  ASSERT_EQ(0, Load(Replace(doc, "role=\"production\"", "role=\"test\""), 400));
  EXPECT_EQ(enTest, ManagerTestAccess::Modus(manager_));
  ASSERT_EQ(0, Load(doc, 400));
  EXPECT_EQ(enProduction, ManagerTestAccess::Modus(manager_));
}

TEST_F(Loader, ZoneOffsetsKeepTheWrittenDay) {
  const std::string doc = Stored();
  ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
  const std::string plain = Snapshot(Request());
  // Every date of the document (invoice, birth, treatment, case, services).
  for (const char* offset : {"+01:00", "-01:00", "+14:00", "-14:00", "Z"}) {
    SCOPED_TRACE(offset);
    const std::string shifted =
        Replace(doc, "T00:00:00\"", std::string("T00:00:00") + offset + "\"");
    ASSERT_NE(doc, shifted);
    ASSERT_EQ(0, Load(shifted, 400)) << GetAbortText();
    EXPECT_EQ(plain, Snapshot(Request()));
  }
  // Late in the evening east of Greenwich is still that day.
  ASSERT_EQ(0, Load(Replace(doc, "T00:00:00\"", "T23:30:00+01:00\""), 400)) << GetAbortText();
  EXPECT_EQ(45730.0, std::floor(Request().TarmedServices().at(0).dDate));  // 2025-03-14
  EXPECT_EQ(22753.0, std::floor(Request().Patient().dBirthdate));          // 1962-04-17
}

TEST_F(Loader, DocumentsOfOtherProgramsAreRecognisedByTheirRootElement) {
  const std::string doc = StoredPrefixed();
  ASSERT_EQ(0, Load(doc, 400)) << GetAbortText();
  const std::string expected = Snapshot(Request());
  const std::string bare = Replace(
      doc.substr(doc.find("?>") + 2),
      " xsi:schemaLocation=\"http://www.xmlData.ch/xmlInvoice/XSD MDInvoiceRequest_400.xsd\"", "");
  ASSERT_EQ(std::string::npos, bare.find("MDInvoiceRequest_400"));
  EXPECT_EQ(0, Load(bare, 400)) << GetAbortText();
  EXPECT_EQ(expected, Snapshot(Request()));
  // Under the default namespace, behind a comment.
  EXPECT_EQ(0, Load("<!-- stored -->" +
                        Replace(Replace(bare, "xmlns:invoice=", "xmlns="), "invoice:", ""),
                    400))
      << GetAbortText();
  EXPECT_EQ(expected, Snapshot(Request()));

  // Stored files: UTF-16 with a byte-order mark, and UTF-8 without either
  // declaration or schema location.
  const fs::path folder =
      fs::path(CORVANTA_TEST_DIR) / ("loader-files-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::u16string wide = comrt::from_utf8(Replace(doc, "encoding=\"UTF-8\"", "encoding=\"UTF-16\""));
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : wide) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const std::pair<const char*, std::string> files[] = {{"utf16.xml", utf16}, {"bare.xml", bare}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::ofstream(folder / name, std::ios::binary) << bytes;
    EXPECT_EQ(0, Load((folder / name).string(), 400)) << GetAbortText();
    EXPECT_EQ(expected, Snapshot(Request()));
  }
  // A byte that is no UTF-8 is refused, with its position.
  std::ofstream(folder / "latin.xml", std::ios::binary) << Replace(bare, "Liestal", "M\xFCnster");
  EXPECT_EQ(626, Load((folder / "latin.xml").string(), 400));
  EXPECT_FALSE(handedOut_);
  EXPECT_NE(std::string::npos, GetAbortText().find("byte 0xFC")) << GetAbortText();
  EXPECT_NE(std::string::npos, GetAbortText().find("filepos: '")) << GetAbortText();
  fs::remove_all(folder);
}

TEST_F(Loader, OnlyThePrintOutPackageReadsItsIdAsThePrintOutChoice) {
  const std::string doc = Stored();
  const struct {
    const char* name;
    LONG printOut;
  } cases[] = {{"pravon", 1}, {"PRAVON Praxis", 1}, {"Zeta Praxis", -1}, {"Alpha", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string edited = Replace(doc, "id=\"0\">Pravon", std::string("id=\"1\">") + c.name);
    ASSERT_NE(doc, edited);
    ASSERT_EQ(0, Load(edited, 400)) << GetAbortText();
    EXPECT_EQ(c.printOut, Request().Header().m_ePrintOut);
    EXPECT_EQ(1, Request().SoftwareID());
  }
}

// ---- Value conversions ---------------------------------------------------------------------

TEST(LoaderConversions, NumbersIntegersRatesAndTokens) {
  using L = MDInvoiceResponseXml;
  EXPECT_EQ(0, L::ToInteger(""));
  EXPECT_EQ(-42, L::ToInteger("  -42abc"));
  EXPECT_EQ(2147483647, L::ToInteger("99999999999999999999"));
  EXPECT_EQ(-2147483647 - 1, L::ToInteger("-99999999999"));
  EXPECT_EQ(1234.5, L::ToNumber("1234.5"));
  EXPECT_EQ(-0.01, L::ToNumber(" -1e-2x"));
  // Both number forms: the writer's (15 digits, an exponent from 1E+15 and
  // below 1E-04) and the shortest one that reads back.
  EXPECT_EQ(1.5e-5, L::ToNumber("1.5E-05"));
  EXPECT_EQ(1e15, L::ToNumber("1E+15"));
  EXPECT_EQ(16.3392, L::ToNumber("16.3392"));
  EXPECT_EQ(16.339199999999998, L::ToNumber("16.339199999999998"));
  EXPECT_EQ(0.0, L::ToNumber("INF"));
  EXPECT_EQ(0.0, L::ToNumber("NaN"));
  EXPECT_EQ(0.0, L::ToNumber("1e999"));
  EXPECT_EQ(0.0, L::ToNumber("abc"));
  // Plain decimals read as the full conversion reads them, to the last bit,
  // up to the digits a double holds and beyond.
  for (const char* text : {"0",
                           "-0",
                           "0.00",
                           "7",
                           "12.35",
                           "-12.35",
                           "0.1",
                           "0.3",
                           "5.",
                           ".5",
                           "-.25",
                           "1.005",
                           "99999999.99",
                           "123456789012345",
                           "12345678901234.5",
                           "0.000000000000001",
                           "1234567890123456",
                           "0.1234567890123456789",
                           "2.5e3",
                           "3.14abc",
                           "-",
                           ".",
                           "+-1",
                           "1.2.3",
                           " 8.05 "}) {
    SCOPED_TRACE(text);
    const std::string_view t(text);
    std::size_t at = t.find_first_not_of(' ');
    if (at != std::string_view::npos && t[at] == '+') ++at;
    double expected = 0.0;
    if (at != std::string_view::npos) {
      const auto r = std::from_chars(t.data() + at, t.data() + t.size(), expected);
      if (r.ec != std::errc()) expected = 0.0;
    }
    const double read = L::ToNumber(text);
    EXPECT_EQ(0, std::memcmp(&expected, &read, sizeof read)) << read << " against " << expected;
  }
  EXPECT_DOUBLE_EQ(0.076, L::ToRate("7.6"));
  EXPECT_DOUBLE_EQ(0.01, L::ToRate("1"));
  EXPECT_EQ(0.5, L::ToRate("0.5"));
  EXPECT_EQ(0.0, L::ToRate("-2"));
  // The transaction code stands where the coding line of each ESR type
  // carries it; a text that is no coding line reads as a number.
  const struct {
    const char* token;
    LONG esrType;
    const char* code;
  } tokens[] = {
      {"000123", en9to16or27, "123"},
      {"abc", en5to15, "0"},
      {"0300000123456>000000000000000000000000000+ 010123453>", en9to16or27, "03"},
      {"047>000000000000000000000000000+ 010123453>", en9to16or27plus, "04"},
      {"<08150100011520> 000000000000000000000000000+ 010123453>", en5to15, "15"},
      {"000000000000000000000000000+ 010123453>", en5to15plus,
       "000000000000000000000000000+ 010123453>"},
  };
  for (const auto& t : tokens)
    EXPECT_EQ(t.code, L::TcTokenText(t.token, t.esrType).ToUtf8()) << t.token;
}

// ---- Round trip -------------------------------------------------------------------------------

TEST_F(PeerLoader, PeersWrittenAgainPassTheSchemaAndLoadTheSame) {
  for (const fs::path& path : Peers(true)) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_EQ(0, Load(ReadFile(path), 400)) << GetAbortText();
    const std::string loaded = Snapshot(Request());
    LONG validation = -1;
    const std::string written = Write(&validation);
    EXPECT_EQ(0, validation) << GetAbortText();
    ASSERT_FALSE(written.empty());
    // The participant is written as the peer wrote it.
    const auto participant = [](const std::string& document) {
      const size_t at = document.find("participant_number=\"");
      return at == std::string::npos ? std::string("<none>")
                                     : document.substr(at, document.find('"', at + 20) - at);
    };
    EXPECT_EQ(participant(ReadFile(path)), participant(written));
    // Loading validates against the schema again.
    ASSERT_EQ(0, Load(written, 400)) << GetAbortText();
    EXPECT_EQ(loaded, Snapshot(Request()));
    // Our own document loads and writes back equal.
    LONG again = -1;
    EXPECT_EQ(written, Write(&again));
    EXPECT_EQ(0, again);
  }
}

// Valid documents of our own, edited as other programs write them, load and
// are written again as valid documents with the values they carry: record
// numbers kept, a record without one taken as the schema's default 1, and
// the day 1899-12-30 kept as that day (the model's 0.0 means no date).
TEST_F(Loader, ValidDocumentsAreWrittenAgainWithTheirNumbersAndDates) {
  const std::string stored = Stored();
  // Our own document with two session-0 services: the writer leaves their
  // "number" out, as the schema admits no 0.
  ASSERT_EQ(0, Load(stored, 400)) << GetAbortText();
  Fields(Request()).m_tarmedServices.at(1).lSessionNumber = 0;
  Fields(Request()).m_drugServices.at(0).lSessionNumber = 0;
  LONG validation = -1;
  const std::string sessionZero = Write(&validation);
  ASSERT_EQ(0, validation) << GetAbortText();
  ASSERT_EQ((std::vector<std::string>{"1", "<none>", "1", "1", "1", "1", "<none>"}),
            RecordNumbers(sessionZero));

  std::string dayZero = stored;
  for (const char* attribute : {"invoice_date=", "birthdate=", "detail date_begin=", "case_date=",
                                "record_id=\"1\" validate=\"1\" obligation=\"1\" date_begin="}) {
    const size_t at = dayZero.find(attribute);
    ASSERT_NE(std::string::npos, at) << attribute;
    const size_t value = at + std::strlen(attribute) + 1;
    dayZero.replace(value, dayZero.find('"', value) - value, "1899-12-30T00:00:00");
  }
  // An end date on that day too.
  dayZero = Replace(dayZero, "record_id=\"5\" validate=\"1\" obligation=\"1\"",
                    "record_id=\"5\" validate=\"1\" obligation=\"1\" "
                    "date_end=\"1899-12-30T00:00:00\"");

  const struct Case {
    const char* what;
    std::string document;
    std::vector<std::string> numbers;  // of the records written again
  } cases[] = {
      {"every record numbered",
       WithRecordNumbers(stored, {"1", "2", "3", "9", "4", "12", "7"}),
       {"1", "2", "3", "9", "4", "12", "7"}},
      {"no record numbered",
       WithRecordNumbers(stored, {"", "", "", "", "", "", ""}),
       {"1", "1", "1", "1", "1", "1", "1"}},
      {"some records numbered",
       WithRecordNumbers(stored, {"3", "", "2", "", "5", "", "1"}),
       {"3", "1", "2", "1", "5", "1", "1"}},
      {"session-0 services", sessionZero, {"1", "1", "1", "1", "1", "1", "1"}},
      {"dates on 1899-12-30", dayZero, {"1", "1", "1", "1", "1", "1", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.document.empty());
    ASSERT_EQ(0, Load(c.document, 400)) << GetAbortText();
    EXPECT_EQ(c.numbers, SessionNumbers(Request()));
    const std::string loaded = Snapshot(Request());
    validation = -1;
    const std::string written = Write(&validation);
    EXPECT_EQ(0, validation) << GetAbortText();
    EXPECT_EQ(c.numbers, RecordNumbers(written));
    // Every date is written as the document had it.
    EXPECT_EQ(DateAttributes(c.document), DateAttributes(written));
    // Our own document loads the same again.
    ASSERT_EQ(0, Load(written, 400)) << GetAbortText();
    EXPECT_EQ(loaded, Snapshot(Request()));
    EXPECT_EQ(c.numbers, SessionNumbers(Request()));
  }
  // The day itself is a date in the model, not the 0.0 of no date.
  ASSERT_EQ(0, Load(dayZero, 400)) << GetAbortText();
  const CMDInvoiceRequest& r = Request();
  for (DATE date :
       {r.Invoice().m_dateInvoice, r.Patient().dBirthdate, r.Treatment().m_dateBegin,
        r.Law().m_dateCase, r.TarmedServices().at(0).dDate, r.LabServices().at(0).dDateEnd}) {
    EXPECT_GT(date, 1e-7);
    EXPECT_EQ(0.0, std::trunc(date));
  }
}

TEST_F(Loader, EveryEsrTypeKeepsItsTransactionCodeThroughWriteAndLoad) {
  struct Case {
    EsrType type;
    const char* bankAccount;
    const char* reference;
    const char* participant;
  };
  const Case cases[] = {
      {en9to16or27, "01-200000-7", "000000000000000000010000775", "012000007"},
      {en9to16or27plus, "01-200000-7", "000000000000000000010000775", "012000007"},
      {en5to15, "12345", "123456789012345", "12345"},
      {en5to15plus, "12345", "123456789012345", "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(0, Load(Stored(), 400)) << GetAbortText();
    EsrRecord& esr = Fields(Request()).m_esrBlock.m_esr;
    esr.eEsrType = c.type;
    esr.bstrBankAccount = CBstrEx(c.bankAccount);
    esr.bstrReferenceNumber = CBstrEx(c.reference);
    esr.bstrParticipantNumber = CBstrEx(c.participant);
    esr.bstrTCToken = CBstrEx(u"15");
    LONG validation = -1;
    const std::string first = Write(&validation);
    ASSERT_EQ(0, validation) << GetAbortText();
    const CBstrEx line = ManagerTestAccess::Context(manager_).GetEsrCodingLine();
    ASSERT_EQ(0, Load(first, 400)) << GetAbortText();
    // The coding line of ESR-5 "15plus" carries no code: its text stands in.
    EXPECT_EQ(c.type == en5to15plus ? line.ToUtf8() : std::string("15"),
              S(Request().Esr().m_esr.bstrTCToken));
    // The re-sent document and the payment slip carry the same line.
    EXPECT_EQ(S(line), S(ManagerTestAccess::Context(manager_).GetEsrCodingLine()));
    EXPECT_EQ(first, Write(&validation));
  }
}

TEST_F(Loader, TheEmployerKeepsItsEanNumberOrAddress) {
  const struct {
    const char* what;
    const char* ean;
    const char* number;
    bool address;
  } cases[] = {
      {"EAN", "7601000000035", "", false},
      {"registration number", "", "REG-4711", false},
      {"company address", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, Load(Stored(), 400)) << GetAbortText();
    PartyRecord& employer = Fields(Request()).m_employer;
    employer.bstrEanParty = CBstrEx(c.ean);
    employer.bstrID = CBstrEx(c.number);
    if (c.address) {
      employer.eAddressType = enAddressCompany;
      employer.bstrFamilyname = employer.bstrCompanyname = CBstrEx("Bau AG");
      employer.bstrZip = CBstrEx("3000");
      employer.bstrCity = CBstrEx("Bern");
    }
    const std::string before = Party(employer);
    LONG validation = -1;
    const std::string written = Write(&validation);
    ASSERT_EQ(0, validation) << GetAbortText();
    ASSERT_EQ(0, Load(written, 400)) << GetAbortText();
    EXPECT_EQ(before, Party(Request().Employer()));
  }
}

}  // namespace
