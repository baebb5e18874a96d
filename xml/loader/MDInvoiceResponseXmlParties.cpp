// The loader's readers of the tiers element, the parties and their address
// blocks.

#include <string>

#include "common/CodeTables.h"
#include "xml/base/XmlBase.h"
#include "xml/loader/MDInvoiceResponseXml.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

using requestxml::kNamespaceUri;

// Turns the payment period, parsed into seconds, into the whole days that the ESR block holds.
constexpr LONG kSecondsPerDay = 86400;

const loadtree::Node* Child(const loadtree::Node* parent, const char* localName) {
  return loadtree::FindChild(parent, kNamespaceUri, localName);
}

// Continues from a node found by Child, so the two together visit the repeated elements of one
// name, such as givenname or phone.
const loadtree::Node* Next(const loadtree::Node* node, const char* localName) {
  return loadtree::FindNext(node, kNamespaceUri, localName);
}

CBstrEx Text(std::string_view utf8) { return CBstrEx::FromUtf8(utf8); }
CBstrEx TextOf(const loadtree::Node* node) {
  std::string scratch;
  return CBstrEx::FromUtf8(loadtree::TextView(node, scratch));
}

// Appends text to joined, one blank apart when joined has text already.
void AppendJoined(CBstrEx& joined, const CBstrEx& text) {
  // The blank depends only on what is joined already, so the first part gets none in front: "A"
  // followed by "B" gives "A B".
  if (!joined.IsEmpty()) joined += CBstrEx(u" ");
  joined += text;
}

}  // namespace

// ---- Tiers ---------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadTiers(const loadtree::Node* invoice,
                                        CMDInvoiceRequest::EsrBlock& esr) {
  // Chooses between the two forms of the tiers element. The garant form is looked for first and
  // wins if both are present. Only that form receives esr; with payant the block stays as the
  // caller passed it. Neither present gives E_FAIL.
  if (invoice == nullptr) return E_POINTER;
  if (const loadtree::Node* garant = Child(invoice, "tiers_garant"))
    return ReadTiersGarant(garant, esr);
  if (const loadtree::Node* payant = Child(invoice, "tiers_payant")) return ReadTiersPayant(payant);
  return E_FAIL;
}

// Sets payment mode, parties and patient in the request and puts the payment period and the
// demand's token into esr.
HRESULT MDInvoiceResponseXml::ReadTiersGarant(const loadtree::Node* tiers,
                                              CMDInvoiceRequest::EsrBlock& esr) {
  using P = RequestBuilder::Party;
  // Set before the null check, so the mode is right even when the call returns E_POINTER.
  Fill().SetPaymentMode(enPaymentGarant);
  if (tiers == nullptr) return E_POINTER;
  std::string periode;
  // Without the attribute, or with a duration that is not positive, the period in esr is left
  // alone. The division drops the rest of a day: P30D is 2592000 seconds and gives 30, while PT36H
  // is 129600 seconds and gives 1.
  if (loadtree::GetAttr(tiers, "payment_periode", periode)) {
    const LONG seconds = XmlBase::ParseXsdDuration(periode);
    if (seconds > 0) esr.m_lPaymentPeriod = seconds / kSecondsPerDay;
  }
  // A missing biller or provider is passed on as null, which makes ReadParty set an empty party
  // for that role. The insurance below is optional here and is left untouched when absent.
  ReadParty(Child(tiers, "biller"), P::kBiller);
  ReadParty(Child(tiers, "provider"), P::kProvider);
  if (const loadtree::Node* insurance = Child(tiers, "insurance"))
    ReadParty(insurance, P::kInsurance);
  // The patient is set whether or not the element was found; ReadPatient clears the record first,
  // so a missing one gives an empty patient.
  PatientRecord patient;
  ReadPatient(Child(tiers, "patient"), patient);
  Fill().SetPatient(patient);
  // The status starts with the guarantor and is replaced by the referrer's and then the demand's
  // when those are present. A tiers element without a guarantor returns E_POINTER, but 0 if it has
  // a demand. The results of the other parties are not used.
  HRESULT status = ReadParty(Child(tiers, "guarantor"), P::kGuarantor);
  if (const loadtree::Node* referrer = Child(tiers, "referrer"))
    status = ReadParty(referrer, P::kReferrer);
  if (const loadtree::Node* demand = Child(tiers, "demand")) status = ReadDemand(demand, esr.m_esr);
  return status;
}

// Differs from the garant form in that the payment mode and purpose depend on attributes, the
// insurance is always set and no demand is read.
HRESULT MDInvoiceResponseXml::ReadTiersPayant(const loadtree::Node* tiers) {
  using P = RequestBuilder::Party;
  RequestBuilder fill = Fill();
  fill.SetPaymentMode(enPaymentPayant);
  if (tiers == nullptr) return E_POINTER;
  loadtree::ForEachAttr(tiers, [&](std::string_view name, std::string_view value) {
    if (name == "invoice_modification") {
      // Only a true value changes the mode; with false or no attribute the plain payant mode set
      // above remains.
      if (ParseBoolText(Text(value))) fill.SetPaymentMode(enPaymentPayantAllowModification);
    } else if (name == "purpose") {
      // CompareNoCase counts an empty side as equal, so an empty purpose
      // reads as an annulment.
      const CBstrEx purpose = Text(value);
      // An unknown text is read as an invoice. Without the attribute SetPurpose is not called at
      // all, so the request keeps the purpose it had.
      if (purpose.CompareNoCase(CBstrEx(u"annulment")) == 0)
        fill.SetPurpose(enPurposeAnnulment);
      else if (purpose.CompareNoCase(CBstrEx(u"creditadvice")) == 0)
        fill.SetPurpose(enPurposeCreditAdvice);
      else
        fill.SetPurpose(enPurposeInvoice);
    }
  });
  ReadParty(Child(tiers, "biller"), P::kBiller);
  ReadParty(Child(tiers, "provider"), P::kProvider);
  // Set in every case: without an insurance element the role gets an empty party, unlike in the
  // garant form.
  ReadParty(Child(tiers, "insurance"), P::kInsurance);
  PatientRecord patient;
  ReadPatient(Child(tiers, "patient"), patient);
  fill.SetPatient(patient);
  HRESULT status = ReadParty(Child(tiers, "guarantor"), P::kGuarantor);
  if (const loadtree::Node* referrer = Child(tiers, "referrer"))
    status = ReadParty(referrer, P::kReferrer);
  return status;
}

// A demand without a token is no error: the text in esr stays as it was and the status is 0.
HRESULT MDInvoiceResponseXml::ReadDemand(const loadtree::Node* demand, EsrRecord& esr) {
  if (demand == nullptr) return E_POINTER;
  std::string token;
  if (loadtree::GetAttr(demand, "tc_token", token))
    esr.bstrTCToken = TcTokenText(token, esr.eEsrType);
  return 0;
}

// ---- Parties ---------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadParty(const loadtree::Node* party, RequestBuilder::Party role) {
  // The record is handed over even if reading failed. As the other overload clears it before its
  // null check, a missing element puts an empty party in the role.
  PartyRecord record;
  const HRESULT status = ReadParty(party, record);
  Fill().SetParty(role, record);
  return status;
}

// Reads the identifying attributes, then the address block the element holds.
HRESULT MDInvoiceResponseXml::ReadParty(const loadtree::Node* party, PartyRecord& record) {
  record.Clear();
  if (party == nullptr) return E_POINTER;
  loadtree::ForEachAttr(party, [&](std::string_view name, std::string_view value) {
    if (name == "ean_party")
      record.bstrEanParty = Text(value);
    else if (name == "zsr")
      record.bstrZsrNumber = Text(value);
    else if (name == "specialty")
      record.bstrSpecialty = Text(value);
    else if (name == "unique_id")
      record.bstrID = Text(value);
  });
  // The first child element decides which block is read. A party with neither person nor company,
  // for example one known by its EAN alone, is accepted with status 0.
  switch (GetAddressKind(party)) {
    case enAddressPerson:
      return ReadPerson(party, record);
    case enAddressCompany:
      return ReadCompany(party, record);
    default:
      return 0;
  }
}

HRESULT MDInvoiceResponseXml::ReadPatient(const loadtree::Node* patient, PatientRecord& record) {
  record.ClearAddress();
  // Stays -1 unless gender is exactly "male" or "female"; the comparison heeds letter case, so
  // "Male" is not recognised.
  record.eSex = static_cast<SexType>(-1);
  record.dBirthdate = 0.0;
  record.bstrSsnNumber = CBstrEx();
  record.bstrPatientID = CBstrEx();
  if (patient == nullptr) return E_POINTER;
  loadtree::ForEachAttr(patient, [&](std::string_view name, std::string_view value) {
    if (name == "gender") {
      if (value == "male")
        record.eSex = enMale;
      else if (value == "female")
        record.eSex = enFemale;
    } else if (name == "birthdate") {
      record.dBirthdate = ToDate(value);
    } else if (name == "unique_id") {
      // The writer puts the social security number there.
      record.bstrSsnNumber = Text(value);
    }
  });

  // A patient needs an address: with neither person nor company this stays the result, whereas
  // ReadParty returns 0 in that case. The patient ID is still looked for afterwards.
  HRESULT status = E_POINTER;
  switch (GetAddressKind(patient)) {
    case enAddressPerson:
      status = ReadPerson(patient, record);
      break;
    case enAddressCompany:
      status = ReadCompany(patient, record);
      break;
    default:
      break;
  }

  // The patient ID travels in a closing comment; indentation after it does
  // not hide it.
  const loadtree::Node* last = nullptr;
  // Finds the last child that is not mere white space. The comment counts only in that place; any
  // element or other text after it means that no ID is read.
  for (const loadtree::Node* n = patient->firstChild; n != nullptr; n = n->next)
    if (!loadtree::IsWhiteSpaceText(n)) last = n;
  if (last != nullptr && last->kind == loadtree::Kind::kComment) {
    CBstrEx comment = TextOf(last);
    // The marker tells the ID from any other closing comment, which is ignored. "patientID=42"
    // leaves "42"; only the marker is removed, and the remaining text is kept as it stands.
    if (comment.Find(u"patientID=") >= 0) {
      comment.Replace(u"patientID=", u"");
      record.bstrPatientID = comment;
    }
  }
  return status;
}

// Looks at the first child element only. A person or company behind another element gives
// enAddressUndefined, and the callers then read no address.
LONG MDInvoiceResponseXml::GetAddressKind(const loadtree::Node* party) {
  const loadtree::Node* first = loadtree::FirstElementChild(party);
  if (loadtree::IsElement(first, kNamespaceUri, "person")) return enAddressPerson;
  if (loadtree::IsElement(first, kNamespaceUri, "company")) return enAddressCompany;
  return enAddressUndefined;
}

// ---- Address blocks ----------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadPerson(const loadtree::Node* parent, AddressRecord& address) {
  // Cleared before the person is looked up, so an early return leaves no old address behind.
  address.ClearAddress();
  const loadtree::Node* person = Child(parent, "person");
  if (person == nullptr) return E_POINTER;
  loadtree::ForEachAttr(person, [&](std::string_view name, std::string_view value) {
    if (name == "salutation")
      address.bstrSalutation = Text(value);
    else if (name == "title")
      address.bstrTitle = Text(value);
  });
  // The address type is set only when there is a family name. The name is kept twice, as the last
  // name of a person and in the field that also takes a company's name.
  if (const loadtree::Node* family = Child(person, "familyname")) {
    address.eAddressType = enAddressPerson;
    address.bstrLastname = TextOf(family);
    address.bstrFamilyname = address.bstrLastname;
  }
  // Several given names are joined with blanks in document order, and the copy is renewed after
  // each one.
  for (const loadtree::Node* given = Child(person, "givenname"); given != nullptr;
       given = Next(given, "givenname")) {
    AppendJoined(address.bstrFirstname, TextOf(given));
    address.bstrGivenname = address.bstrFirstname;
  }
  // The results of the postal and telecom readers are dropped, and ReadOnline returns 0 on every
  // path, so a person without a postal address still counts as read.
  ReadPostal(person, address);
  ReadTelecom(person, address);
  return ReadOnline(person, address);
}

// Mirrors ReadPerson for a company. The company name is copied to bstrFamilyname and the joined
// departments to bstrGivenname, so those two fields are filled for both kinds of address.
HRESULT MDInvoiceResponseXml::ReadCompany(const loadtree::Node* parent, AddressRecord& address) {
  address.ClearAddress();
  const loadtree::Node* company = Child(parent, "company");
  if (company == nullptr) return E_POINTER;
  if (const loadtree::Node* name = Child(company, "companyname")) {
    address.eAddressType = enAddressCompany;
    address.bstrCompanyname = TextOf(name);
    address.bstrFamilyname = address.bstrCompanyname;
  }
  for (const loadtree::Node* department = Child(company, "department"); department != nullptr;
       department = Next(department, "department")) {
    AppendJoined(address.bstrDepartment, TextOf(department));
    address.bstrGivenname = address.bstrDepartment;
  }
  ReadPostal(company, address);
  ReadTelecom(company, address);
  return ReadOnline(company, address);
}

// Fills only the parts that are present; the others keep the cleared state the caller gave them.
// Neither caller uses the E_POINTER for a missing block.
HRESULT MDInvoiceResponseXml::ReadPostal(const loadtree::Node* parent, AddressRecord& address) {
  const loadtree::Node* postal = Child(parent, "postal");
  if (postal == nullptr) return E_POINTER;
  if (const loadtree::Node* pobox = Child(postal, "pobox")) address.bstrPoBox = TextOf(pobox);
  if (const loadtree::Node* street = Child(postal, "street")) address.bstrStreet = TextOf(street);
  if (const loadtree::Node* city = Child(postal, "city")) address.bstrCity = TextOf(city);
  // State and country are attributes of the zip element, so without a zip neither of them is read.
  if (const loadtree::Node* zip = Child(postal, "zip")) {
    address.bstrZip = TextOf(zip);
    loadtree::ForEachAttr(zip, [&](std::string_view name, std::string_view value) {
      if (name == "statecode")
        address.bstrStateCode = Text(value);
      else if (name == "countrycode")  // "CH" too: written again, it is there again
        address.bstrCountryCode = Text(value);
    });
  }
  return 0;
}

// The block is optional, hence 0 when it is missing. All phone elements are kept in document
// order, but just one fax.
HRESULT MDInvoiceResponseXml::ReadTelecom(const loadtree::Node* parent, AddressRecord& address) {
  const loadtree::Node* telecom = Child(parent, "telecom");
  if (telecom == nullptr) return 0;
  for (const loadtree::Node* phone = Child(telecom, "phone"); phone != nullptr;
       phone = Next(phone, "phone")) {
    // The composed phone text comes back whole as the number.
    PhoneRecord record;
    record.bstrNumber = TextOf(phone);
    address.phones.push_back(record);
  }
  if (const loadtree::Node* fax = Child(telecom, "fax")) address.fax.bstrNumber = TextOf(fax);
  return 0;
}

// Optional like the telecom block. Its 0 becomes the result of ReadPerson and ReadCompany, so a
// missing online block does not make an address fail.
HRESULT MDInvoiceResponseXml::ReadOnline(const loadtree::Node* parent, AddressRecord& address) {
  const loadtree::Node* online = Child(parent, "online");
  if (online == nullptr) return 0;
  if (const loadtree::Node* email = Child(online, "email")) address.bstrEMail = TextOf(email);
  if (const loadtree::Node* url = Child(online, "url")) address.bstrUrl = TextOf(url);
  return 0;
}
