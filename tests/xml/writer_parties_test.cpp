// The request writer's parties and address blocks: which party elements
// and blocks are written, attribute and child orders, the byte budgets,
// the phone text, the employer's single child, the service locality and
// the patient-ID comment.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <string_view>

#include "common/ModuleFolder.h"
#include "comrt/atl.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

// Fills the request's records directly, has the XML writer append party elements, address blocks,
// the employer or the service locality to a bare parent element, and compares the markup with
// literal text. The fixture owns one manager and one document per test; the writer borrows the
// manager's context and log by raw pointer. Writes go to the same parent and add up, so a test
// that writes more than once needs the earlier calls to leave nothing, or must clear the parent in
// between. The text helpers for phone numbers and character cuts are static and are checked
// without the fixture.
CBstrEx U(std::string_view utf8) { return CBstrEx::FromUtf8(utf8); }

// Arguments run from the widest part of the number to the narrowest. The extension is stored in
// the record, but the phone cases expect it to be left out of the text: number "987 65 43" with
// extension "12" gives "987 65 43".
PhoneRecord Phone(std::string_view international, std::string_view local, std::string_view number,
                  std::string_view ext = "") {
  PhoneRecord phone;
  phone.bstrInternationalCode = U(international);
  phone.bstrLocalCode = U(local);
  phone.bstrNumber = U(number);
  phone.bstrExt = U(ext);
  return phone;
}

// Sets the type together with the names, because the type selects the block: a record with a name
// but an undefined type writes nothing.
void Person(AddressRecord& a, std::string_view family, std::string_view given) {
  a.eAddressType = enAddressPerson;
  a.bstrFamilyname = U(family);
  a.bstrGivenname = U(given);
}

// A company has no name fields of its own here: the family name holds the company name and the
// given name holds the department, which the writer puts out as companyname and department.
void Company(AddressRecord& a, std::string_view name, std::string_view department) {
  a.eAddressType = enAddressCompany;
  a.bstrFamilyname = U(name);
  a.bstrGivenname = U(department);
}

// A manager with a fresh request and a writer bound to it; each test writes
// into a parent element and reads the parent's markup back.
class WriterParties : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleFolder(CORVANTA_BIN_DIR);
    ASSERT_EQ(S_OK, CComObject<CCorvanta>::CreateInstance(&manager_));
    // CreateInstance hands out an object with a reference count of zero. This reference is the
    // fixture's own, and TearDown gives it back.
    manager_->AddRef();
    IMDInvoiceRequest* request = nullptr;
    CComBSTR package(std::u16string_view(u"Praxis"));
    ASSERT_EQ(S_OK, manager_->get_CreateMDInvoiceRequest(enGerman, package, 400, 1, &request));
    // Gives back the reference that came with the out parameter. The request must live on through
    // the manager, which the next check confirms, because the tests reach it from there.
    request->Release();
    ASSERT_NE(nullptr, ManagerTestAccess::Request(manager_));
    // Both pointers are borrowed from the manager, so the writer can be used only while the
    // manager is alive.
    writer_.m_pManager = &ManagerTestAccess::Context(manager_);
    writer_.m_pLog = ManagerTestAccess::Log(manager_).get();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    // The parent becomes the document's root element, which the test that parses the markup again
    // relies on.
    parent_ = xmldom::AppendElement(doc_, nullptr, "p");
  }
  void TearDown() override {
    // Frees the whole tree, parent_ and the nodes the writer appended included, so none of them is
    // freed singly.
    xmlFreeDoc(doc_);
    manager_->Release();
    SetModuleFolder("");
  }

  // Fetches the request from the manager at each use instead of keeping a pointer. The manager
  // must hold a request, which SetUp has checked.
  CMDInvoiceRequest& R() { return *ManagerTestAccess::Request(manager_); }

  // The markup of the parent's children.
  std::string Children() const {
    std::string text;
    // The children are dumped one by one, so the parent's own tag stays out of the text. Level 0
    // and format 0 add no indentation or line breaks, which lets the tests compare with unbroken
    // literals.
    for (xmlNodePtr child = parent_->children; child != nullptr; child = child->next) {
      xmlBufferPtr buffer = xmlBufferCreate();
      xmlNodeDump(buffer, doc_, child, 0, 0);
      text.append(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
      xmlBufferFree(buffer);
    }
    return text;
  }
  // Returns all that the parent holds, not just what this call added: a second call in one test
  // also shows the elements of the first.
  std::string Parties() {
    writer_.WriteParties(doc_, parent_);
    return Children();
  }
  std::string Address(const AddressRecord& address) {
    writer_.WriteAddress(doc_, parent_, address);
    return Children();
  }

  CComObject<CCorvanta>* manager_ = nullptr;
  MDInvoiceRequestXml writer_;
  xmlDocPtr doc_ = nullptr;
  xmlNodePtr parent_ = nullptr;
};

// ---- Text helpers ------------------------------------------------------------------

TEST(WriterPartiesText, FormatXmlPhone) {
  struct Case {
    PhoneRecord phone;
    const char* expected;
  };
  // A foreign code gets a "+" unless it already starts with "+" or "00", and the area code then
  // loses its leading zero: 49 and 0761 give "+49 761". The Swiss code as 41, +41 or 0041 is
  // dropped and the area code keeps its zero, as in "061 987 65 43". An empty part leaves no
  // double space: 49 without an area code gives "+49 123".
  const Case cases[] = {
      {Phone("49", "0761", "123456"), "+49 761 123456"},
      {Phone("0049", "0761", "123456"), "0049 761 123456"},
      {Phone("+33", "01", "4567"), "+33 1 4567"},
      {Phone("41", "061", "987 65 43"), "061 987 65 43"},
      {Phone("+41", "061", "987 65 43"), "061 987 65 43"},
      {Phone("0041", "061", "987 65 43"), "061 987 65 43"},
      {Phone("4141", "", "987 65 43"), "987 65 43"},
      {Phone("", "", "987 65 43", "12"), "987 65 43"},
      {Phone("", "061", "987 65 43"), "061 987 65 43"},
      {Phone("49", "761", "123"), "+49 761 123"},
      {Phone("49", "", "123"), "+49 123"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, MDInvoiceRequestXml::FormatXmlPhone(c.phone).ToUtf8())
        << c.phone.bstrInternationalCode.ToUtf8() << "|" << c.phone.bstrLocalCode.ToUtf8();
}

// The budget counts Unicode characters, neither UTF-8 bytes nor UTF-16 units, and a cut must not
// split a surrogate pair.
TEST(WriterPartiesText, TruncateXmlTextCountsCharactersWhateverTheirSize) {
  // 44 characters, three umlauts among the first 35: 35 characters fit, as
  // the schema counts them.
  const std::string longName = "Müllerä Schöner-Abcdefghijklmnopqrstuvwxyz01";
  ASSERT_EQ(44, U(longName).Length());
  // Typographic quotes, an en dash and the euro sign take three bytes each;
  // an emoji takes two UTF-16 units and is one character.
  const std::string threeBytes = "\u201EA\u201C \u2013 5\u20AC";
  struct Case {
    std::string text;
    int budget;
    std::string expected;
  };
  // threeBytes has 8 characters, so 27 of the 40 x's still fit a budget of 35, and a budget of 5
  // ends with the en dash. "ab", the emoji and "cd" cut at 3 keep the whole emoji, although that
  // takes four UTF-16 units; cut at 2, nothing of it remains.
  const Case cases[] = {
      {"abc", 35, "abc"},
      {"äöü", 3, "äöü"},
      {"äbcd", 3, "äbc"},
      {"", 35, ""},
      {"DEUX", 3, "DEU"},
      {"DEU", 3, "DEU"},
      {"abc", 0, ""},
      {longName, 35, U(longName).Left(35).ToUtf8()},
      {threeBytes, 5, "\u201EA\u201C \u2013"},
      {threeBytes + std::string(40, 'x'), 35, threeBytes + std::string(27, 'x')},
      {"ab\U0001F600cd", 3, "ab\U0001F600"},
      {"ab\U0001F600cd", 2, "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, MDInvoiceRequestXml::TruncateXmlText(U(c.text), c.budget).ToUtf8())
        << c.text << " / " << c.budget;
  // The result is dropped on purpose: the cut must work on a copy and leave the caller's string at
  // its full length.
  const CBstrEx stored = U(longName);
  MDInvoiceRequestXml::TruncateXmlText(stored, 35);
  EXPECT_EQ(longName, stored.ToUtf8());
}

// ---- Parties -------------------------------------------------------------------------

TEST_F(WriterParties, PartyElementsByTheWrittenWhenRule) {
  // The records show different triggers for an element: an EAN for the biller and the referrer,
  // the address type alone for the insurance. Records left empty, such as patient and guarantor,
  // give no element. The provider's empty department gives no department element either.
  Fields(R()).m_biller.bstrEanParty = U("7601000000004");
  Fields(R()).m_biller.bstrZsrNumber = U("A123456");
  Fields(R()).m_biller.bstrSpecialty = U("Innere Medizin");
  Company(Fields(R()).m_provider, "Praxis Süd", "");
  // Company type without a name: the element, but no block.
  Fields(R()).m_insurance.eAddressType = enAddressCompany;
  Fields(R()).m_referrer.bstrEanParty = U("2099988870014");
  Fields(R()).m_referrer.bstrZsrNumber = U("B654321");
  EXPECT_EQ(
      "<invoice:biller ean_party=\"7601000000004\" zsr=\"A123456\" specialty=\"Innere Medizin\"/>"
      "<invoice:provider><invoice:company><invoice:companyname>Praxis Süd</invoice:companyname>"
      "</invoice:company></invoice:provider>"
      "<invoice:insurance/>"
      "<invoice:referrer ean_party=\"2099988870014\" zsr=\"B654321\"/>",
      Parties());
}

TEST_F(WriterParties, NoPartiesForEmptyRecords) { EXPECT_EQ("", Parties()); }

// The patient ID has 13 digits once its dots are dropped, so it becomes the unique_id and wins
// over the SSN, which would qualify too. The XML comment keeps the ID as entered, dots included.
TEST_F(WriterParties, PatientAttributesBlockAndComment) {
  PatientRecord& p = Fields(R()).m_patient;
  Person(p, "Meier", "Anna");
  p.eSex = enFemale;
  p.dBirthdate = 25569.0;  // 1970-01-01
  p.bstrPatientID = U("123.4567.8901.23");
  p.bstrSsnNumber = U("7561234567897");
  // The expected date comes from the writer's own conversion. The check below pins its calendar
  // day, so the comparison does not rest on that conversion alone.
  const std::string date = MDInvoiceRequestXml::OleDateToXmlDate(25569.0).ToUtf8();
  ASSERT_EQ(0u, date.find("1970-01-01"));
  EXPECT_EQ("<invoice:patient gender=\"female\" birthdate=\"" + date +
                "\" unique_id=\"1234567890123\"><invoice:person><invoice:familyname>Meier"
                "</invoice:familyname><invoice:givenname>Anna</invoice:givenname>"
                "</invoice:person><!--patientID=123.4567.8901.23--></invoice:patient>",
            Parties());
}

// Tries the sources of unique_id in turn: the patient ID, then the SSN, then no attribute. The XML
// comment with the raw ID is expected in every case.
TEST_F(WriterParties, PatientUniqueIdChoices) {
  struct Case {
    const char* what;
    SexType sex;
    const char* id;
    const char* ssn;
    bool check;
    const char* expected;
  };
  // In the first case the ID has 11 digits, so the SSN without its dots is taken. In the second
  // the SSN has 13 digits but starts with a zero and is still refused. In the third the ID would
  // qualify, but the switched-off check suppresses the attribute. A sex of -1 and a birthdate of
  // 0.0 leave out their attributes.
  const Case cases[] = {
      {"ID of 11 digits: the SSN's digits", enMale, "12345678901", "756.1234.5678.97", true,
       "<invoice:patient gender=\"male\" unique_id=\"7561234567897\"><!--patientID=12345678901-->"
       "</invoice:patient>"},
      {"neither has 13 digits", static_cast<SexType>(-1), "X1", "0123456789012", true,
       "<invoice:patient><!--patientID=X1--></invoice:patient>"},
      {"check switched off", static_cast<SexType>(-1), "1234567890123", "", false,
       "<invoice:patient><!--patientID=1234567890123--></invoice:patient>"},
  };
  for (const Case& c : cases) {
    PatientRecord& p = Fields(R()).m_patient;
    p.eSex = c.sex;
    p.dBirthdate = 0.0;
    p.bstrPatientID = U(c.id);
    p.bstrSsnNumber = U(c.ssn);
    // The writer's m_pLog points to this same object, so the switch takes effect on the next
    // write.
    ManagerTestAccess::Log(manager_)->m_bCheckSsn = c.check ? 1 : 0;
    // Empties the parent, since otherwise the patient of the previous case would appear in front
    // of this one.
    xmlNodePtr old = parent_->children;
    while (old != nullptr) {
      // The successor must be read before the node is freed.
      xmlNodePtr next = old->next;
      // xmlFreeNode does not detach a node; without the unlink the parent would keep a pointer to
      // freed memory.
      xmlUnlinkNode(old);
      xmlFreeNode(old);
      old = next;
    }
    EXPECT_EQ(c.expected, Parties()) << c.what;
  }
}

// The address type alone brings the element, and the XML comment is then written even though there
// is no ID to put in it.
TEST_F(WriterParties, PatientWithTypeButNoIdStillGetsTheComment) {
  Fields(R()).m_patient.eAddressType = enAddressPerson;  // no name: no block
  EXPECT_EQ("<invoice:patient><!--patientID=--></invoice:patient>", Parties());
}

TEST_F(WriterParties, PatientIdCannotBreakOutOfTheComment) {
  Fields(R()).m_patient.bstrPatientID = U("x--><evil/><!--");
  // The markup uses the prefix "invoice", which has to be bound for the strict parse below to
  // accept it. The other tests compare text and do without the declaration.
  xmlNewNs(parent_, reinterpret_cast<const xmlChar*>(requestxml::kNamespaceUri),
           reinterpret_cast<const xmlChar*>("invoice"));
  writer_.WriteParties(doc_, parent_);
  xmlChar* bytes = nullptr;
  int size = 0;
  // Dumps the whole document, not just the children, so that the namespace declaration on the root
  // is part of what is parsed. libxml2 allocates the buffer, and xmlFree releases it.
  xmlDocDumpMemory(doc_, &bytes, &size);
  const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  xmlFree(bytes);

  // Strict parse: any error or warning fails the test.
  xmlDocPtr reread =
      xmlReadMemory(text.data(), size, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_PEDANTIC);
  ASSERT_NE(nullptr, reread) << text;
  xmlNodePtr patient = xmlDocGetRootElement(reread)->children;
  ASSERT_NE(nullptr, patient);
  int elements = 0;
  xmlNodePtr comment = nullptr;
  for (xmlNodePtr n = patient->children; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) ++elements;
    if (n->type == XML_COMMENT_NODE) comment = n;
  }
  // Had the ID closed the comment early, "evil" would be counted here as an element of the
  // patient.
  EXPECT_EQ(0, elements);
  ASSERT_NE(nullptr, comment);
  // XML allows neither "--" inside a comment nor a hyphen at its end. A space therefore parts
  // neighbouring hyphens, "--" becoming "- -", and another follows the last hyphen.
  EXPECT_STREQ("patientID=x- -><evil/><!- - ", reinterpret_cast<const char*>(comment->content));
  EXPECT_EQ(nullptr, patient->next);
  xmlFreeDoc(reread);
  // The stored ID is left as it was.
  EXPECT_EQ("x--><evil/><!--", R().Patient().bstrPatientID.ToUtf8());
}

TEST_F(WriterParties, GuarantorUniqueId) {
  // 3 + 4 + 4 + 2 digits make 13 without the dots, so the guarantor's own ID qualifies as
  // unique_id.
  Fields(R()).m_guarantor.bstrID = U("756.1234.5678.97");
  Person(Fields(R()).m_guarantor, "Meier", "Hans");
  EXPECT_EQ(
      "<invoice:guarantor unique_id=\"7561234567897\"><invoice:person><invoice:familyname>"
      "Meier</invoice:familyname><invoice:givenname>Hans</invoice:givenname>"
      "</invoice:person></invoice:guarantor>",
      Parties());
}

TEST_F(WriterParties, GuarantorWithoutStrictIdHasNoUniqueId) {
  // 11 digits are too few for a unique_id, yet an ID that is not empty still brings the element.
  Fields(R()).m_guarantor.bstrID = U("12345678901");
  EXPECT_EQ("<invoice:guarantor/>", Parties());
}

TEST_F(WriterParties, DemandUnderTiersGarantCarriesTheOwnCodingLine) {
  Fields(R()).m_esrBlock.m_esr.bstrTCToken = U("04");
  Fields(R()).m_lTimestamp = 1200000000;
  Fields(R()).m_header.m_ePaymentMode = enPaymentPayant;
  // With the other payment mode there is no demand. Nothing is appended, so the second call below
  // starts from an empty parent.
  EXPECT_EQ("", Parties());

  Fields(R()).m_header.m_ePaymentMode = enPaymentGarant;
  const std::string date = MDInvoiceRequestXml::TimeToXmlDate(1200000000).ToUtf8();
  // The timestamp is 21:20 UTC on 10 January 2008, which is already the 11th in zones far enough
  // east. The check therefore stops before the last digit of the day.
  ASSERT_EQ(0u, date.find("2008-01-1"));
  std::string line;
  // The serializer writes ">" in an attribute value as "&gt;", so the coding line is escaped the
  // same way before the comparison.
  for (char c : ManagerTestAccess::Context(manager_).GetEsrCodingLine().ToUtf8())
    line += c == '>' ? "&gt;" : std::string(1, c);
  // Makes sure a coding line with the code set above exists; with an empty one the comparison
  // would prove little.
  ASSERT_EQ(0u, line.find("04"));
  EXPECT_EQ("<invoice:demand tc_demand_id=\"0\" tc_token=\"" + line +
                "\" insurance_demand_date=\"" + date + "\"/>",
            Parties());
}

// Without a coding line of its own (no code, or "01") the demand would carry
// an empty token, which the schema refuses: there is none.
TEST_F(WriterParties, NoDemandWithoutOwnCodingLine) {
  Fields(R()).m_header.m_ePaymentMode = enPaymentGarant;
  for (const char* token : {"", "01"}) {
    Fields(R()).m_esrBlock.m_esr.bstrTCToken = U(token);
    EXPECT_EQ("", Parties()) << token;
  }
}

// ---- Address blocks -------------------------------------------------------------------

TEST_F(WriterParties, PersonBlockInFullOrder) {
  AddressRecord a;
  Person(a, "Müller", "Hans");
  a.bstrSalutation = U("Herr");
  a.bstrTitle = U("Dr. med.");
  // Must not appear in the expected markup: the block takes its name from bstrFamilyname.
  a.bstrLastname = U("not written");
  a.bstrPoBox = U("Postfach 12");
  a.bstrStreet = U("Bahnhofstrasse 1");
  a.bstrZip = U("8000");
  a.bstrCity = U("Zürich");
  a.bstrStateCode = U("ZH");
  a.bstrCountryCode = U("CH");
  // The second entry formats to an empty text and must leave no empty phone element between the
  // other two. The third is foreign and loses the zero of its area code.
  a.phones = {Phone("", "044", "111 22 33"), Phone("", "", ""), Phone("49", "0761", "5")};
  a.fax = Phone("", "044", "111 22 34");
  a.bstrEMail = U("hans@example.ch");
  a.bstrUrl = U("http://example.ch");
  EXPECT_EQ(
      "<invoice:person salutation=\"Herr\" title=\"Dr. med.\">"
      "<invoice:familyname>Müller</invoice:familyname><invoice:givenname>Hans</invoice:givenname>"
      "<invoice:postal><invoice:pobox>Postfach 12</invoice:pobox>"
      "<invoice:street>Bahnhofstrasse 1</invoice:street>"
      "<invoice:zip statecode=\"ZH\" countrycode=\"CH\">8000</invoice:zip>"
      "<invoice:city>Zürich</invoice:city></invoice:postal>"
      "<invoice:telecom><invoice:phone>044 111 22 33</invoice:phone>"
      "<invoice:phone>+49 761 5</invoice:phone><invoice:fax>044 111 22 34</invoice:fax>"
      "</invoice:telecom>"
      "<invoice:online><invoice:email>hans@example.ch</invoice:email>"
      "<invoice:url>http://example.ch</invoice:url></invoice:online></invoice:person>",
      Address(a));
}

TEST_F(WriterParties, CompanyBlockWithCutsAndDotZip) {
  AddressRecord a;
  // The values exceed their budgets on purpose: 40 characters of name are cut to 35, 11 of state
  // code to 9, 4 of country code to 3 and 80 of e-mail to 70. The zip is left empty; the city
  // alone brings the postal block, where "." stands in as the zip's text and the element still
  // carries both codes.
  Company(a, std::string(40, 'C'), "Abteilung Nord");
  a.bstrCity = U("Bern");
  a.bstrCountryCode = U("DEUX");
  a.bstrStateCode = U("ABCDEFGHIJK");
  a.fax = Phone("", "", "031 000 00 00");
  a.bstrEMail = U(std::string(80, 'e'));
  EXPECT_EQ("<invoice:company><invoice:companyname>" + std::string(35, 'C') +
                "</invoice:companyname><invoice:department>Abteilung Nord</invoice:department>"
                "<invoice:postal><invoice:zip statecode=\"ABCDEFGHI\" countrycode=\"DEU\">."
                "</invoice:zip><invoice:city>Bern</invoice:city></invoice:postal>"
                // A fax without a phone has no place in the schema's telecom block.
                "<invoice:online><invoice:email>" +
                std::string(70, 'e') + "</invoice:email></invoice:online></invoice:company>",
            Address(a));
}

TEST_F(WriterParties, UndefinedOrUnknownTypeWritesNothing) {
  AddressRecord a;
  a.bstrFamilyname = U("Meier");
  EXPECT_EQ("", Address(a));
  // A value outside the named types is treated like the undefined one: no block, even with a name
  // set.
  a.eAddressType = static_cast<AddressType>(7);
  EXPECT_EQ("", Address(a));
}

TEST_F(WriterParties, PersonWithNameOnlyHasNoContactBlocks) {
  AddressRecord a;
  Person(a, "Meier", "");
  // Codes without a number do not make a phone, so no telecom block is opened for this entry.
  a.phones = {Phone("41", "044", "")};
  a.bstrStateCode = U("ZH");  // no postal without pobox, street, zip or city
  EXPECT_EQ("<invoice:person><invoice:familyname>Meier</invoice:familyname></invoice:person>",
            Address(a));
}

// ---- Employer and service locality -------------------------------------------------

TEST_F(WriterParties, EmployerWritesExactlyOneChild) {
  struct Case {
    const char* what;
    const char* ean;
    bool address;
    const char* number;
    const char* expected;
  };
  // The order of choice is EAN, then address, then registration number, and the first usable one
  // shuts out the rest. An EAN of "unknown", in lower or upper case, counts as none. With nothing
  // usable the employer element itself is missing.
  const Case cases[] = {
      {"nothing", "", false, "", ""},
      {"unknown EAN only", "unknown", false, "", ""},
      {"EAN first", "7601000000004", true, "R1",
       "<invoice:employer><invoice:ean_party>7601000000004</invoice:ean_party></invoice:employer>"},
      {"unknown EAN, address and number: the address", "unknown", true, "R1",
       "<invoice:employer><invoice:company><invoice:companyname>Bau AG</invoice:companyname>"
       "</invoice:company></invoice:employer>"},
      {"UNKNOWN EAN and number: the number", "UNKNOWN", false, "R1",
       "<invoice:employer><invoice:reg_number>R1</invoice:reg_number></invoice:employer>"},
  };
  for (const Case& c : cases) {
    // Each case gets its own writer and document, so no output carries over from the case before.
    MDInvoiceRequestXml writer;
    writer.m_pManager = &ManagerTestAccess::Context(manager_);
    writer.m_pLog = ManagerTestAccess::Log(manager_).get();
    PartyRecord& e = Fields(R()).m_employer;
    // The record belongs to the shared request. Without the reset, the company type and name of
    // one case would still be set in the next.
    e.Clear();
    e.bstrEanParty = U(c.ean);
    if (c.address) Company(e, "Bau AG", "");
    e.bstrID = U(c.number);
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr law = xmldom::AppendElement(doc, nullptr, "law");
    writer.WriteEmployer(doc, law);
    std::string text;
    // Without an employer there is no child to dump and the text stays empty. Otherwise the dump
    // covers the employer's whole subtree, so a second child inside it would show in the
    // comparison.
    if (law->children) {
      xmlBufferPtr buffer = xmlBufferCreate();
      xmlNodeDump(buffer, doc, law->children, 0, 0);
      text = reinterpret_cast<const char*>(xmlBufferContent(buffer));
      xmlBufferFree(buffer);
    }
    xmlFreeDoc(doc);
    EXPECT_EQ(c.expected, text) << c.what;
  }
}

// The three writes share one parent. The first two must leave it empty, or the last comparison
// would find their elements as well.
TEST_F(WriterParties, ServiceLocalityChoices) {
  ServiceLocationRecord& s = Fields(R()).m_serviceLocation;
  writer_.WriteServiceLocality(doc_, parent_);
  EXPECT_EQ("", Children());

  s.bstrEanParty = U("Unknown");
  writer_.WriteServiceLocality(doc_, parent_);
  EXPECT_EQ("", Children());

  // The company name must not show up: a company gets no address block here, unlike the person in
  // the next test. The EAN is still "Unknown" and is left out, so the ZSR number is the one
  // attribute.
  Company(s, "Klinik", "");
  s.bstrZsrNumber = U("C111111");
  writer_.WriteServiceLocality(doc_, parent_);
  EXPECT_EQ("<invoice:service_locality zsr=\"C111111\"/>", Children());
}

TEST_F(WriterParties, ServiceLocalityWithEanZsrAndPerson) {
  ServiceLocationRecord& s = Fields(R()).m_serviceLocation;
  s.bstrEanParty = U("7601000000004");
  s.bstrZsrNumber = U("C111111");
  Person(s, "Keller", "Eva");
  // The city without a zip brings the postal block with "." as its zip, as in a party's address.
  s.bstrCity = U("Basel");
  writer_.WriteServiceLocality(doc_, parent_);
  EXPECT_EQ(
      "<invoice:service_locality ean_party=\"7601000000004\" zsr=\"C111111\">"
      "<invoice:person><invoice:familyname>Keller</invoice:familyname>"
      "<invoice:givenname>Eva</invoice:givenname><invoice:postal><invoice:zip>.</invoice:zip>"
      "<invoice:city>Basel</invoice:city></invoice:postal></invoice:person>"
      "</invoice:service_locality>",
      Children());
}

}  // namespace
