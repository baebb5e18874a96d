// The writer's detail part, written into a bare document from the request
// of an in-process manager: element and attribute order, conditions and
// number forms, the law element, and the sign move stored back into the
// request's service records.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "comrt/comdef.hpp"
#include "manager_test_support.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

// A DATE counts days from 1899-12-30, so a whole number is a midnight and kDate + 1 is the next
// one, written as 2023-03-16T00:00:00.
constexpr DATE kDate = 45000.0;  // 2023-03-15
constexpr const char* kDateText = "2023-03-15T00:00:00";

// "name=value" of every attribute, in document order, blank-separated.
std::string Attrs(xmlNodePtr node) {
  std::string text;
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    // The cast works because libxml2 gives attributes and nodes the same leading fields. The
    // returned text is an allocated copy, so each round frees it with xmlFree after copying it
    // into the string.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
    if (!text.empty()) text += ' ';
    text += reinterpret_cast<const char*>(a->name);
    text += '=';
    text += reinterpret_cast<const char*>(value);
    xmlFree(value);
  }
  return text;
}

std::string Attr(xmlNodePtr node, const char* name) {
  std::string value;
  return xmldom::GetAttr(node, name, value) ? value : "<none>";
}

// Text and comment nodes are skipped, so indexes into the list count elements only and keep
// document order.
std::vector<xmlNodePtr> ElementsOf(xmlNodePtr parent) {
  std::vector<xmlNodePtr> list;
  for (xmlNodePtr n = parent->children; n != nullptr; n = n->next)
    if (n->type == XML_ELEMENT_NODE) list.push_back(n);
  return list;
}

std::vector<std::string> NamesOf(xmlNodePtr parent) {
  std::vector<std::string> names;
  // Local names: the writer uses the literal "invoice:" prefix throughout.
  for (xmlNodePtr n : ElementsOf(parent)) {
    // In "invoice:kvg" the colon is at 7, so substr(8) gives "kvg". Without a colon find returns
    // npos, npos + 1 wraps to 0 and the whole name is kept.
    const std::string name = reinterpret_cast<const char*>(n->name);
    names.push_back(name.substr(name.find(':') + 1));
  }
  return names;
}

// Unlike NamesOf, this compares the full stored name, so callers pass the "invoice:" prefix. It
// gives the first match in document order, or null.
xmlNodePtr Child(xmlNodePtr parent, const std::string& name) {
  for (xmlNodePtr n : ElementsOf(parent))
    if (name == reinterpret_cast<const char*>(n->name)) return n;
  return nullptr;
}

// Level and format are both 0, so no indentation is added and two dumps can be compared byte for
// byte.
std::string Dump(xmlDocPtr doc, xmlNodePtr node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, doc, node, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
  return text;
}

CBstrEx Utf8Text(const std::string& utf8) { return CBstrEx::FromUtf8(utf8); }

// Both factors are the neutral 1.0 and the amount is quantity times unit, so ("C1", 2, 10) gives
// 20. Tests then change just the fields they are about; the VAT rate, end date and EANs stay at
// their defaults.
ServiceRecord Service(const char* code, double quantity, double unit) {
  ServiceRecord r;
  r.bstrCode = code;
  r.bstrText = "Leistung";
  r.dQuantity = quantity;
  r.dUnit = unit;
  r.dUnitFactor = 1.0;
  r.dExternalFactor = 1.0;
  r.dAmount = quantity * unit;
  r.dDate = kDate;
  return r;
}

// The total is 10 x 1 for MT plus 5 x 1 for TT, hence 15. The two part amounts are left unset,
// which is why amount.mt and amount.tt are missing unless a test fills them in.
TarmedRecord Tarmed(const char* code) {
  TarmedRecord r;
  r.bstrCode = code;
  r.bstrText = "Konsultation";
  r.dQuantity = 1.0;
  r.dUnitMT = 10.0;
  r.dUnitFactorMT = 1.0;
  r.dUnitInternalScalingFactorMT = 1.0;
  r.dExternalFactorMT = 1.0;
  r.dUnitTT = 5.0;
  r.dUnitFactorTT = 1.0;
  r.dUnitInternalScalingFactorTT = 1.0;
  r.dExternalFactorTT = 1.0;
  r.dAmount = 15.0;
  r.dDate = kDate;
  return r;
}

// Calls the writer's steps directly on a document that holds just an invoice element. The writer
// works on pointers borrowed from the manager, so the manager has to stay alive until the last
// write of a test.
class WriterDetailTest : public manager_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    manager_ = NewManager();
    ASSERT_NE(manager_, nullptr);
    // The writer reads the request through this context, so a field changed with Fields(Request())
    // shows in the next write without further wiring.
    writer_.m_pManager = &ManagerTestAccess::Context(manager_);
    writer_.m_pLog = ManagerTestAccess::Log(manager_).get();
    NewDocument();
  }
  void TearDown() override {
    // Freeing the document frees the nodes attached to it, invoice_ among them, so that pointer
    // needs no release of its own.
    xmlFreeDoc(doc_);
    manager_->Release();
    ManagerTest::TearDown();
  }

  // Starts a case afresh: an empty document and the record counter back at 0, so the next record
  // is number 1 again. The request is not touched, so records and fields of an earlier case stay
  // in it, and node pointers taken from the old document become invalid.
  void NewDocument() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    invoice_ = xmldom::AppendElement(doc_, nullptr, "invoice:invoice");
    writer_.m_lRecordId = 0;
  }
  CMDInvoiceRequest& Request() { return *ManagerTestAccess::Request(manager_); }
  // The SSN and NIF switches live in this object, which is the one writer_.m_pLog points to, so
  // setting them here steers the next write.
  InvoiceBase& Checks() { return *ManagerTestAccess::Log(manager_); }

  // The lookup returns the first detail under the invoice. A second write into the same document
  // would therefore hand back the older element, so repeated writes need NewDocument first.
  xmlNodePtr WriteDetail() {
    writer_.WriteDetail(doc_, invoice_);
    return Child(invoice_, "invoice:detail");
  }
  // The services element of a fresh detail element.
  xmlNodePtr WriteServices() {
    // A new detail element is made on each call and searched on its own, so the law, diagnosis and
    // surgery steps do not run and the result holds records only.
    xmlNodePtr detail = xmldom::AppendElement(doc_, invoice_, "invoice:detail");
    writer_.WriteServices(doc_, detail);
    return Child(detail, "invoice:services");
  }
  // The law element of a fresh detail element; null when none was written.
  xmlNodePtr WriteLaw() {
    xmlNodePtr detail = WriteDetail();
    // The first of the five names found wins. The caller gets null if the detail holds none of
    // them.
    for (const char* name :
         {"invoice:kvg", "invoice:uvg", "invoice:mvg", "invoice:ivg", "invoice:vvg"})
      if (xmlNodePtr law = Child(detail, name)) return law;
    return nullptr;
  }

  // Holds the test's own reference, given back in TearDown after the document is freed.
  CComObject<manager_test::CRecordingCorvanta>* manager_ = nullptr;
  MDInvoiceRequestXml writer_;
  xmlDocPtr doc_ = nullptr;
  xmlNodePtr invoice_ = nullptr;
};

// ---- Detail element ---------------------------------------------------------

TEST_F(WriterDetailTest, DetailIsLastChildWithAttributesAndChildrenInOrder) {
  CMDInvoiceRequest& r = Request();
  // A sibling is put in first so that being the last child means something: the detail has to be
  // appended behind what the invoice already holds.
  xmldom::AppendElement(doc_, invoice_, "invoice:balance");
  Fields(r).m_treatment.m_dateBegin = kDate;
  Fields(r).m_treatment.m_dateEnd = kDate + 1;
  Fields(r).m_treatment.m_eCanton = enLiechtenstein;
  Fields(r).m_ePlace = enPlaceHospital;
  Fields(r).m_diagnoses.push_back({0, CBstrEx("J06.9"), CBstrEx("Infekt")});
  Fields(r).m_surgeries.push_back({0, CBstrEx("89.0"), CBstrEx()});
  Fields(r).m_law.m_eLaw = enKVG;
  Fields(r).m_cantonalServices.push_back(Service("c", 1, 1));

  xmlNodePtr detail = WriteDetail();
  ASSERT_NE(detail, nullptr);
  // back() is the newest element child, so this fails if the writer inserts the detail in front of
  // the balance.
  EXPECT_EQ(ElementsOf(invoice_).back(), detail);
  EXPECT_EQ(Attrs(detail), std::string("date_begin=") + kDateText +
                               " date_end=2023-03-16T00:00:00 canton=LI service_locality=hospital");
  EXPECT_EQ(NamesOf(detail), (std::vector<std::string>{"diagnosis", "surgery", "kvg", "services"}));
}

TEST_F(WriterDetailTest, DetailLeavesOutDatesCantonsAndPlacesWithoutAText) {
  // Pins the date tolerance from both sides: 1e-7 and -1e-7 count as no date, while 2e-7 is
  // written and lands on 1899-12-30. Germany, Italy, France and the number 31 give no canton
  // attribute, whereas the first test gets LI for Liechtenstein.
  struct Case {
    DATE begin;
    LONG canton;
    LONG place;
    const char* attrs;
  } cases[] = {
      {1e-7, enGermany, 0, ""},
      {0.0, enCantonUndefined, 3, ""},
      {-1e-7, enItaly, -1, ""},
      {2e-7, enFrance, enPlacePractice, "date_begin=1899-12-30T00:00:00 service_locality=practice"},
      {0.0, 31, enPlacePractice, "service_locality=practice"},
      {0.0, enZH, 0, "canton=ZH"},
  };
  for (const Case& c : cases) {
    NewDocument();
    Fields(Request()).m_treatment.m_dateBegin = c.begin;
    // The cast lets the table hold plain numbers such as 31 for a canton or -1 for a place, which
    // must drop the attribute and not stop the write.
    Fields(Request()).m_treatment.m_eCanton = static_cast<CantonType>(c.canton);
    Fields(Request()).m_ePlace = static_cast<PlaceType>(c.place);
    EXPECT_EQ(Attrs(WriteDetail()), c.attrs) << "canton " << c.canton << " place " << c.place;
  }
}

TEST_F(WriterDetailTest, EmptyRequestGivesOnlyAnEmptyServicesElement) {
  xmlNodePtr detail = WriteDetail();
  EXPECT_EQ(NamesOf(detail), std::vector<std::string>{"services"});
  // The services element is written even with no record to hold, and it has no child at all, not
  // even an empty text node.
  EXPECT_EQ(Child(detail, "invoice:services")->children, nullptr);
}

TEST_F(WriterDetailTest, DiagnosesAndSurgeriesWithTheirTypeTables) {
  CMDInvoiceRequest& r = Request();
  // Runs types 0 to 6 through both lists, past the last type that has a text in either table.
  for (LONG type = 0; type <= 6; ++type) {
    Fields(r).m_diagnoses.push_back({type, CBstrEx("D"), CBstrEx("text")});
    Fields(r).m_surgeries.push_back({type, CBstrEx("S"), CBstrEx()});
  }
  // An eighth diagnosis with neither code nor text: type 0 still gives type=ICD10, but the code
  // attribute and the text node are left out.
  Fields(r).m_diagnoses.push_back({0, CBstrEx(), CBstrEx()});
  xmlNodePtr detail = WriteDetail();

  // The index is the type number and nullptr marks a type without a text. For those the type
  // attribute is dropped while the code stays, as with diagnosis type 6 and surgery types 4 to 6.
  const char* diagnosisTypes[] = {"ICD10",       "cantonal", "by_contract", "freetext",
                                  "birthdefect", "ICPC",     nullptr};
  const char* surgeryTypes[] = {"CHOP",  "cantonal", "by_contract", "freetext",
                                nullptr, nullptr,    nullptr};
  std::vector<xmlNodePtr> diagnoses, surgeries;
  for (xmlNodePtr n : ElementsOf(detail)) {
    // The node name holds the prefix as plain text in this document, so the comparison needs
    // "invoice:diagnosis" in full.
    if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>("invoice:diagnosis")))
      diagnoses.push_back(n);
    if (xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>("invoice:surgery")))
      surgeries.push_back(n);
  }
  ASSERT_EQ(diagnoses.size(), 8u);
  ASSERT_EQ(surgeries.size(), 7u);
  for (int i = 0; i <= 6; ++i) {
    EXPECT_EQ(Attrs(diagnoses[i]),
              diagnosisTypes[i] ? std::string("code=D type=") + diagnosisTypes[i] : "code=D");
    EXPECT_EQ(xmldom::GetText(diagnoses[i]), "text");
    EXPECT_EQ(Attrs(surgeries[i]),
              surgeryTypes[i] ? std::string("code=S type=") + surgeryTypes[i] : "code=S");
    EXPECT_EQ(surgeries[i]->children, nullptr) << "no text node for an empty text";
  }
  EXPECT_EQ(Attrs(diagnoses[7]), "type=ICD10");
  EXPECT_EQ(diagnoses[7]->children, nullptr);
}

// ---- Law ------------------------------------------------------------------------

TEST_F(WriterDetailTest, OneLawElementPerLawWithItsAttributeRow) {
  CMDInvoiceRequest& r = Request();
  Fields(r).m_law.m_eTreatmentReason = enAccident;
  Fields(r).m_law.m_dateCase = kDate;
  Fields(r).m_law.m_bstrLawCaseID = "123.456.789";
  Fields(r).m_law.m_bstrInsuredID = "INS-1";
  Fields(r).m_law.m_bstrContractNumber = "K7";
  // The dots go on writing: 756.1234.5678.97 comes out as 7561234567897 in the laws that carry an
  // ssn.
  Fields(r).m_patient.bstrSsnNumber = "756.1234.5678.97";
  Fields(r).m_provider.bstrNIFNumber = "12345678";
  Fields(r).m_employer.bstrID = "REG-9";
  const std::string tail = std::string("case_date=") + kDateText;
  // The rows show where the laws differ for one and the same input. IVG strips the dots from the
  // case ID and writes the NIF 12345678 as 1234567. MVG puts the case ID, dots included, into
  // patient_id, and neither INS-1 nor a case_id appears. Only UVG, IVG and MVG carry the ssn.
  struct Case {
    LONG law;
    const char* element;
    std::string attrs;
  } cases[] = {
      {enKVG, "kvg",
       "reason=accident patient_id=INS-1 case_id=123.456.789 " + tail + " contract_number=K7"},
      {enVVG, "vvg",
       "reason=accident patient_id=INS-1 case_id=123.456.789 " + tail + " contract_number=K7"},
      {enUVG, "uvg",
       "reason=accident patient_id=INS-1 case_id=123.456.789 " + tail +
           " contract_number=K7 ssn=7561234567897"},
      {enIVG, "ivg",
       "reason=accident case_id=123456789 " + tail + " ssn=7561234567897 nif=1234567"},
      {enMVG, "mvg", "reason=accident patient_id=123.456.789 " + tail + " ssn=7561234567897"},
  };
  for (const Case& c : cases) {
    NewDocument();
    // The law number is the one field that changes between rounds, so a difference between the
    // rows comes from the law alone.
    Fields(r).m_law.m_eLaw = static_cast<LawType>(c.law);
    xmlNodePtr detail = WriteDetail();
    EXPECT_EQ(NamesOf(detail), (std::vector<std::string>{c.element, "services"}));
    xmlNodePtr law = Child(detail, std::string("invoice:") + c.element);
    ASSERT_NE(law, nullptr);
    EXPECT_EQ(Attrs(law), c.attrs) << c.element;
    EXPECT_EQ(NamesOf(law), std::vector<std::string>{"employer"}) << c.element;
  }
  // The numbers just outside the five laws write no law element, and the rest of the detail still
  // goes through without an error.
  for (LONG law : {-1, 5}) {
    NewDocument();
    Fields(r).m_law.m_eLaw = static_cast<LawType>(law);
    EXPECT_EQ(WriteLaw(), nullptr) << law;
  }
}

TEST_F(WriterDetailTest, ReasonTextsAndEmptyLawValues) {
  // The position in the array is the number of the reason, so the order here has to follow the
  // enumeration.
  const char* texts[] = {"disease", "accident", "maternity", "prevention", "birthdefect"};
  for (LONG reason = 0; reason < 5; ++reason)
    EXPECT_EQ(MDInvoiceRequestXml::TreatmentReasonText(reason).ToUtf8(), texts[reason]);
  EXPECT_TRUE(MDInvoiceRequestXml::TreatmentReasonText(5).IsEmpty());
  EXPECT_TRUE(MDInvoiceRequestXml::TreatmentReasonText(-1).IsEmpty());

  // Nothing set: no attribute at all, a case date of 1e-7 counts as none.
  Fields(Request()).m_law.m_eLaw = enKVG;
  Fields(Request()).m_law.m_dateCase = 1e-7;
  // An empty list also shows that reason is missing: the reason of an untouched request gives no
  // attribute.
  EXPECT_EQ(Attrs(WriteLaw()), "");
}

TEST_F(WriterDetailTest, SsnAndNifFollowTheSourcesAndTheCheckSwitches) {
  CMDInvoiceRequest& r = Request();
  Fields(r).m_law.m_eLaw = enIVG;
  struct Case {
    const char* ssn;
    const char* patientId;
    const char* providerNif;
    const char* billerNif;
    int checkSsn;
    int checkNif;
    const char* ssnOut;
    const char* nifOut;
  } cases[] = {
      {"7561234567897", "80123456789", "7654321", "1111111", 1, 1, "7561234567897", "7654321"},
      {"0123", "801.234.567.89", "", "1.111.111", 1, 1, "80123456789", "1111111"},
      {"0123", "12", "x", "y", 1, 1, "<none>", "<none>"},
      {"7561234567897", "80123456789", "7654321", "1111111", 0, 1, "<none>", "7654321"},
      {"7561234567897", "80123456789", "7654321", "1111111", 1, 0, "7561234567897", "<none>"},
  };
  for (const Case& c : cases) {
    NewDocument();
    Fields(r).m_patient.bstrSsnNumber = c.ssn;
    Fields(r).m_patient.bstrPatientID = c.patientId;
    Fields(r).m_provider.bstrNIFNumber = c.providerNif;
    Fields(r).m_biller.bstrNIFNumber = c.billerNif;
    Checks().m_bCheckSsn = c.checkSsn;
    Checks().m_bCheckNif = c.checkNif;
    xmlNodePtr law = WriteLaw();
    EXPECT_EQ(Attr(law, "ssn"), c.ssnOut) << c.ssn << " / " << c.patientId;
    EXPECT_EQ(Attr(law, "nif"), c.nifOut) << c.providerNif << " / " << c.billerNif;
  }
  // uvg and mvg take the same rule and the same switch.
  for (LawType law : {enUVG, enMVG}) {
    // The patient fields still hold the last row of the table, so 7561234567897 is the number
    // expected when the switch is on.
    Fields(r).m_law.m_eLaw = law;
    Checks().m_bCheckSsn = 1;
    NewDocument();
    EXPECT_EQ(Attr(WriteLaw(), "ssn"), "7561234567897");
    Checks().m_bCheckSsn = 0;
    NewDocument();
    EXPECT_EQ(Attr(WriteLaw(), "ssn"), "<none>");
  }
}

TEST_F(WriterDetailTest, IvgCaseIdIsNormalisedWhenTheRuleAcceptsIt) {
  Fields(Request()).m_law.m_eLaw = enIVG;
  // Nine digits with dots lose the dots, eight digits are written just as stored, and an empty ID
  // gives no attribute.
  const std::pair<const char*, const char*> cases[] = {
      {"123.456.789", "123456789"}, {"12345678", "12345678"}, {"", "<none>"}};
  for (const auto& [stored, written] : cases) {
    NewDocument();
    Fields(Request()).m_law.m_bstrLawCaseID = stored;
    EXPECT_EQ(Attr(WriteLaw(), "case_id"), written) << stored;
  }
}

// ---- Records -------------------------------------------------------------------

TEST_F(WriterDetailTest, RecordsAreNumberedAcrossFamiliesInTheFamilyOrder) {
  CMDInvoiceRequest& r = Request();
  // Filled in the reverse of the document order.
  Fields(r).m_physioServices.push_back(Service("p", 1, 1));
  Fields(r).m_drugServices.push_back(Service("d", 1, 1));
  Fields(r).m_migelServices.push_back(Service("m", 1, 1));
  Fields(r).m_labServices.push_back(Service("l", 1, 1));
  Fields(r).m_unclassifiedServices.push_back(Service("u", 1, 1));
  Fields(r).m_cantonalServices.push_back(Service("c", 1, 1));
  Fields(r).m_tarmedServices.push_back(Tarmed("t1"));
  Fields(r).m_tarmedServices.push_back(Tarmed("t2"));

  xmlNodePtr services = WriteServices();
  EXPECT_EQ(NamesOf(services),
            (std::vector<std::string>{"record_tarmed", "record_tarmed", "record_cantonal",
                                      "record_unclassified", "record_lab", "record_migel",
                                      "record_drug", "record_physio"}));
  // One counter runs through the families, so the expected number goes up by one with each record
  // and does not restart at a new family.
  int expected = 0;
  for (xmlNodePtr record : ElementsOf(services))
    EXPECT_EQ(Attr(record, "record_id"), std::to_string(++expected));
  // The counter is left at the last number handed out, so it equals the count of records written.
  EXPECT_EQ(writer_.m_lRecordId, 8);
  // Element names cannot tell the two tarmed records apart; the code shows that records within a
  // family keep their stored order.
  EXPECT_EQ(Attr(ElementsOf(services)[1], "code"), "t2");
}

TEST_F(WriterDetailTest, TarmedRecordAttributesInOrder) {
  CMDInvoiceRequest& r = Request();
  // Without a VAT number the base rule drops vat_rate. With it, the 0.025 set below comes out as
  // 2.5 percent.
  Fields(r).m_invoice.m_bstrVatNumber = "123456";
  TarmedRecord t = Tarmed("00.0010");
  t.lSessionNumber = 3;
  t.bstrReferenceCode = "00.0005";
  t.bstrProviderEanParty = "7601000000004";
  t.bstrResponsibleEanParty = "2099988870014";
  t.eBillingRole = enBillingRoleMT;
  t.eMedicalRole = enMedicalRoleSelfEmployed;
  t.eSide = enSideRight;
  // The minus moves to the scale factor: -2.5 with a factor of 1 is written as 2.5 and -1. On the
  // TT side -3 with -0.5 becomes 3 and 0.5, since the two signs cancel.
  t.dUnitMT = -2.5;
  t.dUnitFactorMT = 0.95;
  t.dExternalFactorMT = 1.0000001;
  t.dAmountMT = 2.37;
  t.dUnitTT = -3.0;
  t.dUnitInternalScalingFactorTT = -0.5;
  t.dAmount = 9.57;
  t.dVatRate = 0.025;
  // The attribute is the reverse of the field: enNo gives validate=1, and enYes in the second
  // record gives validate=0.
  t.eIgnoreValidate = enNo;
  t.bstrRemark = "r";
  t.eIsObligatory = enObligationAutomatic;
  Fields(r).m_tarmedServices.push_back(t);
  // Values outside the tables, an unset session and no EANs.
  TarmedRecord u = Tarmed("00.0020");
  // A session of -1 is still written as number=-1. The two role numbers below have no text and
  // lose their attributes, while side 7 falls back to body_location=none.
  u.lSessionNumber = -1;
  u.eBillingRole = static_cast<BillingRoleType>(4);
  u.eMedicalRole = static_cast<MedicalRoleType>(2);
  u.eSide = static_cast<SideType>(7);
  u.eIgnoreValidate = enYes;
  u.eIsObligatory = enObligationNo;
  u.dDate = 0.0;
  Fields(r).m_tarmedServices.push_back(u);

  xmlNodePtr services = WriteServices();
  const auto records = ElementsOf(services);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Attrs(records[0]),
            std::string("number=3 ref_code=00.0005 ean_provider=7601000000004 "
                        "ean_responsible=2099988870014 billing_role=mt medical_role=self_employed "
                        "body_location=right unit.mt=2.5 unit_factor.mt=0.95 scale_factor.mt=-1 "
                        "external_factor.mt=1.0000001 amount.mt=2.37 unit.tt=3 unit_factor.tt=1 "
                        "scale_factor.tt=0.5 amount=9.57 vat_rate=2.5 record_id=1 validate=1 "
                        "obligation=1 date_begin=") +
                kDateText + " code=00.0010 remark=r quantity=1");
  EXPECT_EQ(xmldom::GetText(records[0]), "Konsultation");
  EXPECT_EQ(Attrs(records[1]),
            "number=-1 body_location=none unit.mt=10 unit_factor.mt=1 scale_factor.mt=1 unit.tt=5 "
            "unit_factor.tt=1 scale_factor.tt=1 amount=15 record_id=2 validate=0 obligation=0 "
            "code=00.0020 quantity=1");
}

TEST_F(WriterDetailTest, ServiceRecordAttributesInOrderPerFamily) {
  CMDInvoiceRequest& r = Request();
  Fields(r).m_invoice.m_bstrVatNumber = "123456";
  ServiceRecord s = Service("C1", 2.0, 10.0);
  s.lSessionNumber = 2;
  s.bstrTariffType = "590";
  // The contract name and the provider EAN index appear in none of the expected lists. The EANs
  // show up on the physio record only.
  s.bstrContractName = "not written";
  s.dUnitFactor = 0.9;
  s.dExternalFactor = 1.0000001;
  s.dAmount = 18.0;
  s.dVatRate = 0.076;
  s.dDateEnd = kDate + 1;
  s.bstrRemark = "rem";
  s.eIsObligatory = enObligationYes;
  s.bstrProviderEanParty = "7601000000004";
  s.bstrResponsibleEanParty = "2099988870014";
  s.lProviderEanIndex = 4;
  // The lists stand in document order, so records[i] below belongs to the i-th list. Each list
  // gets its own copy, and the sign move in one cannot reach another.
  for (auto* list :
       {&Fields(r).m_cantonalServices, &Fields(r).m_unclassifiedServices, &Fields(r).m_labServices,
        &Fields(r).m_migelServices, &Fields(r).m_drugServices, &Fields(r).m_physioServices})
    list->push_back(s);

  const std::string base =
      "number=2 tariff_type=590 unit=10 unit_factor=0.9 external_factor=1.0000001 amount=18 "
      "vat_rate=7.6 ";
  auto common = [](int id) {
    return "record_id=" + std::to_string(id) + " validate=1 obligation=1 date_begin=" + kDateText +
           " date_end=2023-03-16T00:00:00 code=C1 remark=rem quantity=2";
  };
  const auto records = ElementsOf(WriteServices());
  ASSERT_EQ(records.size(), 6u);
  // The first five families share one attribute list and differ in the record number alone.
  // Physio, checked last, puts the two EANs in front of the same list.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Attrs(records[i]), base + common(i + 1)) << i;
  EXPECT_EQ(Attrs(records[5]),
            "ean_provider=7601000000004 ean_responsible=2099988870014 " + base + common(6));
}

TEST_F(WriterDetailTest, VatRateAsPercentOnlyWithVatNumberExceptOnDrugs) {
  // A rate below 1 is taken as a fraction and multiplied by 100, so 0.076 gives 7.6; from 1 on it
  // is already a percentage, so 1.0 gives 1. A negative rate is written as 0. The drug column has
  // a value in each row, even without a VAT number, and 1e-7 shows there as 1E-05.
  struct Case {
    const char* vatNumber;
    double rate;
    const char* cantonal;
    const char* drug;
  } cases[] = {
      {"123456", 0.076, "7.6", "7.6"}, {"123456", 7.6, "7.6", "7.6"},
      {"123456", 1.0, "1", "1"},       {"123456", -0.02, "0", "0"},
      {"123456", 0.0, "<none>", "0"},  {"123456", 1e-7, "<none>", "1E-05"},
      {"", 0.076, "<none>", "7.6"},    {"", 0.0, "<none>", "0"},
  };
  for (const Case& c : cases) {
    NewDocument();
    Fields(Request()).m_invoice.m_bstrVatNumber = c.vatNumber;
    // assign replaces the list, because NewDocument keeps the request; push_back would leave the
    // records of the earlier rows in front.
    Fields(Request()).m_cantonalServices.assign(1, Service("c", 1, 1));
    Fields(Request()).m_drugServices.assign(1, Service("d", 1, 1));
    Fields(Request()).m_cantonalServices[0].dVatRate = c.rate;
    Fields(Request()).m_drugServices[0].dVatRate = c.rate;
    const auto records = ElementsOf(WriteServices());
    EXPECT_EQ(Attr(records[0], "vat_rate"), c.cantonal) << c.rate << " '" << c.vatNumber << "'";
    EXPECT_EQ(Attr(records[1], "vat_rate"), c.drug) << c.rate << " '" << c.vatNumber << "'";
    // The drug's rate stands once, right after the amount.
    EXPECT_NE(Attrs(records[1]).find(std::string("amount=1 vat_rate=") + c.drug + " record_id="),
              std::string::npos);
  }
  // Tarmed follows the base rule.
  NewDocument();
  Fields(Request()).m_invoice.m_bstrVatNumber = "";
  Fields(Request()).m_tarmedServices.assign(1, Tarmed("t"));
  Fields(Request()).m_tarmedServices[0].dVatRate = 0.076;
  // The cantonal and drug records of the last row are still in the request. Index 0 is the new
  // record because tarmed comes first in the document.
  EXPECT_EQ(Attr(ElementsOf(WriteServices())[0], "vat_rate"), "<none>");
}

TEST_F(WriterDetailTest, OptionalFactorsAmountsAndDatesAreLeftOutExactly) {
  CMDInvoiceRequest& r = Request();
  ServiceRecord s = Service("c", 1, 1);
  s.dDate = 0.0;
  s.dDateEnd = 1e-7;
  Fields(r).m_cantonalServices.push_back(s);
  // Factors are compared with 1 exactly, so 0.9999999 is written, unlike dates, which have a
  // tolerance. The first copy of s is already stored with the neutral factor and is not affected.
  s.dExternalFactor = 0.9999999;
  s.dDate = -2e-7;
  Fields(r).m_cantonalServices.push_back(s);
  TarmedRecord t = Tarmed("t");
  t.dExternalFactorTT = 1.0000001;
  // Negative zero equals zero, so amount.tt is left out, while 1e-300 is not zero and is written
  // however small it is.
  t.dAmountTT = -0.0;
  t.dAmountMT = 1e-300;
  Fields(r).m_tarmedServices.push_back(t);

  const auto records = ElementsOf(WriteServices());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Attr(records[0], "external_factor.mt"), "<none>");
  EXPECT_EQ(Attr(records[0], "external_factor.tt"), "1.0000001");
  EXPECT_EQ(Attr(records[0], "amount.tt"), "<none>");
  EXPECT_NE(Attr(records[0], "amount.mt"), "<none>");
  EXPECT_EQ(Attr(records[1], "external_factor"), "<none>");
  EXPECT_EQ(Attr(records[1], "date_begin"), "<none>");
  EXPECT_EQ(Attr(records[1], "date_end"), "<none>");
  EXPECT_EQ(Attr(records[2], "external_factor"), "0.9999999");
  EXPECT_EQ(Attr(records[2], "date_begin"), "1899-12-30T00:00:00");
}

// A service date before 1899-12-30 is written on its own day (the whole part
// of the date); a time that rounds up to midnight gives the day after.
TEST_F(WriterDetailTest, DatesBeforeTheEpochAreWrittenOnTheirDay) {
  CMDInvoiceRequest& r = Request();
  // In a negative DATE the whole part is the day and the fraction the time forward from its
  // midnight. -1.25 is day -1 at 06:00, so 1899-12-29; -2.5 is day -2 at noon, so 1899-12-28.
  // -1.99999999999 is day -1 just short of midnight and rounds up to 1899-12-30.
  const std::pair<double, const char*> cases[] = {{-1.99999999999, "1899-12-30T00:00:00"},
                                                  {-1.25, "1899-12-29T00:00:00"},
                                                  {-2.5, "1899-12-28T00:00:00"}};
  for (const auto& [date, text] : cases) {
    ServiceRecord s = Service("c", 1, 1);
    s.dDate = date;
    Fields(r).m_cantonalServices.push_back(s);
  }
  const auto records = ElementsOf(WriteServices());
  ASSERT_EQ(records.size(), std::size(cases));
  for (size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(Attr(records[i], "date_begin"), cases[i].second) << cases[i].first;
}

TEST_F(WriterDetailTest, EveryRecordTextAndRemarkIsCutToTheSchemasLength) {
  // The schema admits 350 characters in every family, whatever their UTF-8
  // size: ten umlauts and 390 letters keep their first 350 characters.
  const std::string ascii(400, 'a');
  std::string mixed;
  // Two bytes to one character: the text has 400 characters but 410 bytes, so a cut made in bytes
  // would show.
  for (int i = 0; i < 10; ++i) mixed += "\xC3\xA4";  // ä
  mixed += std::string(390, 'b');
  const CBstrEx asciiText = Utf8Text(ascii);
  const CBstrEx mixedText = Utf8Text(mixed);
  CMDInvoiceRequest& r = Request();
  for (auto* list : {&Fields(r).m_cantonalServices, &Fields(r).m_unclassifiedServices,
                     &Fields(r).m_labServices, &Fields(r).m_drugServices}) {
    list->push_back(Service("x", 1, 1));
    list->back().bstrText = asciiText;
    list->push_back(Service("y", 1, 1));
    list->back().bstrText = mixedText;
    list->back().bstrRemark = mixedText;
  }
  Fields(r).m_tarmedServices.push_back(Tarmed("00.0010"));
  Fields(r).m_tarmedServices.back().bstrText = mixedText;
  const auto records = ElementsOf(WriteServices());
  ASSERT_EQ(records.size(), 9u);
  const std::string cutAscii = ascii.substr(0, 350);
  // The ten umlauts take 20 bytes and 340 letters follow, so 350 characters are 360 bytes.
  const std::string cutMixed = mixed.substr(0, 20 + 340);  // 350 characters
  // The single tarmed record comes first, then each of the four families gives its plain text
  // followed by its mixed one: 1 + 4 x 2 = 9.
  const std::string expected[] = {cutMixed, cutAscii, cutMixed, cutAscii, cutMixed,
                                  cutAscii, cutMixed, cutAscii, cutMixed};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(xmldom::GetText(records[i]), expected[i]) << i;
  std::string remark;
  xmldom::GetAttr(records[2], "remark", remark);
  EXPECT_EQ(cutMixed, remark);
  EXPECT_EQ(r.LabServices()[0].bstrText, asciiText) << "the stored text stays";
  EXPECT_EQ(r.LabServices()[1].bstrText, mixedText);
}

TEST_F(WriterDetailTest, RecordWithoutTextHasAnEmptyElementText) {
  Fields(Request()).m_migelServices.push_back(Service("m", 1, 1));
  Fields(Request()).m_migelServices[0].bstrText = CBstrEx();
  EXPECT_EQ(xmldom::GetText(ElementsOf(WriteServices())[0]), "");
}

// ---- Sign transfer ------------------------------------------------------------------

TEST_F(WriterDetailTest, UnitSignsMoveOntoPartnersAndStayInTheRequest) {
  CMDInvoiceRequest& r = Request();
  TarmedRecord t = Tarmed("t");
  t.dUnitMT = -2.5;
  t.dUnitInternalScalingFactorMT = 1.0;
  t.dUnitTT = -4.0;
  t.dUnitInternalScalingFactorTT = -0.5;
  Fields(r).m_tarmedServices.push_back(t);
  // The quantity takes the sign of the product and the unit ends up without one: (2, -10) becomes
  // -2 and 10, (-2, -10) becomes 2 and 10.
  struct Case {
    double quantity, unit;
    const char* quantityOut;
    const char* unitOut;
  } cases[] = {
      {2, -10, "-2", "10"},
      {-2, -10, "2", "10"},
      {-2, 10, "-2", "10"},
      {2, 10, "2", "10"},
      // A zero product has no sign to move; no "-0" appears.
      {-2, 0, "-2", "0"},
      {0, -5, "0", "5"},
      {-0.0, 5, "0", "5"},
  };
  for (const Case& c : cases) {
    ServiceRecord s = Service("c", c.quantity, c.unit);
    Fields(r).m_cantonalServices.push_back(s);
    Fields(r).m_physioServices.push_back(s);
  }

  xmlNodePtr services = WriteServices();
  const std::string first = Dump(doc_, services);
  const auto records = ElementsOf(services);
  EXPECT_EQ(Attr(records[0], "unit.mt"), "2.5");
  EXPECT_EQ(Attr(records[0], "scale_factor.mt"), "-1");
  EXPECT_EQ(Attr(records[0], "unit.tt"), "4");
  EXPECT_EQ(Attr(records[0], "scale_factor.tt"), "0.5");
  EXPECT_EQ(r.TarmedServices()[0].dUnitMT, 2.5);
  EXPECT_EQ(r.TarmedServices()[0].dUnitInternalScalingFactorMT, -1.0);
  EXPECT_EQ(r.TarmedServices()[0].dUnitTT, 4.0);
  EXPECT_EQ(r.TarmedServices()[0].dUnitInternalScalingFactorTT, 0.5);
  const std::size_t n = std::size(cases);
  for (std::size_t i = 0; i < n; ++i) {
    // Index 0 is the tarmed record, the next n are cantonal and the n after those physio, so both
    // families are checked against the same row.
    for (xmlNodePtr record : {records[1 + i], records[1 + n + i]}) {
      EXPECT_EQ(Attr(record, "quantity"), cases[i].quantityOut) << i;
      EXPECT_EQ(Attr(record, "unit"), cases[i].unitOut) << i;
    }
    const ServiceRecord& stored = r.CantonalServices()[i];
    EXPECT_EQ(stored.dQuantity * stored.dUnit, cases[i].quantity * cases[i].unit) << i;
    // signbit also catches a unit of -0.0, which a comparison with zero would let pass.
    EXPECT_FALSE(std::signbit(stored.dUnit)) << i;
    EXPECT_EQ(r.PhysioServices()[i].dQuantity, stored.dQuantity) << i;
  }
  EXPECT_EQ(first.find("\"-0\""), std::string::npos);

  // A second write finds the records in their final form.
  const std::vector<ServiceRecord> afterFirst = r.CantonalServices();
  NewDocument();
  // Equal text proves the move does nothing the second time: a sign shifted again would differ.
  // The record numbers match because NewDocument has reset the counter.
  EXPECT_EQ(Dump(doc_, WriteServices()), first);
  EXPECT_EQ(r.TarmedServices()[0].dUnitInternalScalingFactorMT, -1.0);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(r.CantonalServices()[i].dQuantity, afterFirst[i].dQuantity) << i;
    EXPECT_EQ(r.CantonalServices()[i].dUnit, afterFirst[i].dUnit) << i;
  }
}

// ---- Failures -----------------------------------------------------------------------

TEST_F(WriterDetailTest, MissingParentOrChecksRaisePointerErrors) {
  // Turns a thrown _com_error into its HRESULT so that it can be compared; S_OK means the call
  // came back normally.
  auto code = [](auto&& call) -> HRESULT {
    try {
      call();
    } catch (const _com_error& e) {
      return e.Error();
    }
    return S_OK;
  };
  EXPECT_EQ(code([&] { writer_.WriteDetail(doc_, nullptr); }), E_POINTER);
  EXPECT_EQ(code([&] { writer_.WriteServices(doc_, nullptr); }), E_POINTER);
  EXPECT_EQ(code([&] { writer_.WriteRecordCommon(nullptr, 0, 0, 0, CBstrEx(), CBstrEx(), 1, 1); }),
            E_POINTER);
  Fields(Request()).m_law.m_eLaw = enUVG;
  // UVG asks for the SSN switch, which sits behind this pointer, so the write has to stop with an
  // error once it is null.
  writer_.m_pLog = nullptr;
  EXPECT_EQ(code([&] { writer_.WriteDetail(doc_, invoice_); }), E_POINTER);
  // None of the failed calls got as far as numbering a record.
  EXPECT_EQ(writer_.m_lRecordId, 0);
}

}  // namespace
