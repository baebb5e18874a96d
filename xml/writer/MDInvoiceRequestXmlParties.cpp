// The request writer's parties, address blocks, employer and service
// locality, and its two text helpers (phone text, byte budget).
#include <cmath>
#include <string>
#include <string_view>

#include "common/InvoiceBase.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

// Byte budgets of the cut texts.
constexpr int kNameBudget = 35;
// TruncateXmlText applies these limits to characters, not to encoded bytes: an umlaut costs one
// although it takes two bytes in UTF-8.
constexpr int kStateCodeBudget = 9;
constexpr int kCountryCodeBudget = 3;
constexpr int kEMailBudget = 70;
constexpr int kUrlBudget = 100;
constexpr int kZipBudget = 9;
constexpr int kPhoneBudget = 25;
// The schema admits at most three phone numbers per address.
constexpr std::size_t kMaxPhones = 3;

// Whether the key text or the address type asks for the party element.
bool PartyWritten(const AddressRecord& address, const CBstrEx& key) {
  // One of the two is enough, so a party known by its key alone still gets an element, though
  // without an address block. The caller picks the key: the EAN for most parties, the patient ID
  // for the patient, bstrID for the guarantor.
  return address.eAddressType != enAddressUndefined || !key.IsEmpty();
}

// Entries with an empty number do not count. WriteTelecom and the fax message in WriteAddress both
// rely on this test, so the message appears exactly when the block is left out.
bool HasPhone(const AddressRecord& address) {
  for (const PhoneRecord& phone : address.phones)
    if (!phone.bstrNumber.IsEmpty()) return true;
  return false;
}

bool HasAddressBlock(const AddressRecord& address) {
  // The family name is required because it fills the one name element WriteAddress writes without
  // a test: "companyname" for a company, "familyname" for a person.
  return address.eAddressType != enAddressUndefined && !address.bstrFamilyname.IsEmpty();
}

// An EAN that names a party: set and not the placeholder "unknown".
bool HasKnownEan(const CBstrEx& ean) {
  // The comparison ignores case, so "Unknown" is a placeholder too, and WriteEmployer then falls
  // back to the address or the number.
  return !ean.IsEmpty() && ean.CompareNoCase(CBstrEx("unknown")) != 0;
}

void AppendTextElement(xmlDocPtr doc, xmlNodePtr parent, const char* qname, const CBstrEx& text) {
  xmlNodePtr node = xmldom::AppendElement(doc, parent, qname);
  xmldom::SetText(node, text);
}

// A comment text cannot hold "--" nor end in "-": either would end the
// comment early or make the document malformed, and a text such as
// "--><x/>" would add markup. A blank goes between such hyphens and after
// a final one. Returns whether anything was changed.
bool NeutraliseCommentText(std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The blank goes in after a hyphen that is last or has another hyphen behind it. "a-b" stays
    // as it is, "a--b" becomes "a- -b", and "a-" becomes "a- ".
    out.push_back(text[i]);
    if (text[i] == u'-' && (i + 1 == text.size() || text[i + 1] == u'-')) out.push_back(u' ');
  }
  // Characters are only ever added, so comparing the lengths is enough to detect a change.
  const bool changed = out.size() != text.size();
  text.swap(out);
  return changed;
}

}  // namespace

// ---- Parties ------------------------------------------------------------------

void MDInvoiceRequestXml::WriteParties(xmlDocPtr doc, xmlNodePtr tiers) {
  const CMDInvoiceRequest& request = Request();
  // The writer's own log comes first, then the one held by the request. Both may be null; the
  // parties are still written, but without the strict numbers and without messages.
  InvoiceBase* log = m_pLog != nullptr ? m_pLog : request.SharedLog().get();
  // The strict social security number; empty when the rule (or its switch)
  // gives none.
  auto strictSsn = [log](const CBstrEx& text) {
    CBstrEx out;
    // Returns a new empty string on failure instead of the output, so a partial result of a
    // rejected number is not used.
    if (log == nullptr || !log->NormalizeSsn(text, out, true)) return CBstrEx();
    return out;
  };

  struct ProviderLike {
    const char* qname;
    const PartyRecord* party;
  };
  // Biller and provider carry the same attributes, so one loop serves both; the list order puts
  // the biller first in the document.
  for (const ProviderLike& entry : {ProviderLike{"invoice:biller", &request.Biller()},
                                    ProviderLike{"invoice:provider", &request.Provider()}}) {
    const PartyRecord& party = *entry.party;
    // Skips this party alone; a biller that is not written does not hold back the provider.
    if (!PartyWritten(party, party.bstrEanParty)) continue;
    xmlNodePtr node = xmldom::AppendElement(doc, tiers, entry.qname);
    xmldom::SetAttrIfAny(node, "ean_party", party.bstrEanParty);
    xmldom::SetAttrIfAny(node, "zsr", party.bstrZsrNumber);
    xmldom::SetAttrIfAny(node, "specialty", party.bstrSpecialty);
    if (HasAddressBlock(party)) WriteAddress(doc, node, party);
  }

  const PartyRecord& insurance = request.Insurance();
  if (PartyWritten(insurance, insurance.bstrEanParty)) {
    xmlNodePtr node = xmldom::AppendElement(doc, tiers, "invoice:insurance");
    xmldom::SetAttrIfAny(node, "ean_party", insurance.bstrEanParty);
    if (HasAddressBlock(insurance)) WriteAddress(doc, node, insurance);
  }

  const PatientRecord& patient = request.Patient();
  if (PartyWritten(patient, patient.bstrPatientID)) {
    xmlNodePtr node = xmldom::AppendElement(doc, tiers, "invoice:patient");
    // Any other value leaves "gender" out rather than guessing one.
    if (patient.eSex == enMale)
      xmldom::SetAttr(node, "gender", std::string_view("male"));
    else if (patient.eSex == enFemale)
      xmldom::SetAttr(node, "gender", std::string_view("female"));
    if (std::fabs(patient.dBirthdate) > 1e-7)
      xmldom::SetAttr(node, "birthdate", OleDateToXmlDate(patient.dBirthdate));
    // The patient ID has priority and the SSN field is the fallback. If neither passes the strict
    // check, "unique_id" is left out, but the ID still goes into the comment below.
    CBstrEx uniqueId = strictSsn(patient.bstrPatientID);
    if (uniqueId.IsEmpty()) uniqueId = strictSsn(patient.bstrSsnNumber);
    xmldom::SetAttrIfAny(node, "unique_id", uniqueId);
    if (HasAddressBlock(patient)) WriteAddress(doc, node, patient);

    // The loader takes the patient ID back from this comment.
    std::u16string id(patient.bstrPatientID.View());
    // The call stands to the left of the && so that the text is made fit for a comment even when
    // there is no log; with the operands swapped, a null log would skip the change.
    if (NeutraliseCommentText(id) && log != nullptr)
      log->LogMessage(
          "patient ID holds \"--\" or ends in \"-\": written with blanks between "
          "the hyphens in the patientID comment",
          0);
    // Written for every patient element, even with an empty ID, and placed after the address
    // block.
    xmldom::AppendComment(doc, node,
                          "patientID=" + xmldom::XmlSafeUtf8(CBstrEx(std::u16string_view(id))));
  }

  const PartyRecord& guarantor = request.Guarantor();
  if (PartyWritten(guarantor, guarantor.bstrID)) {
    xmlNodePtr node = xmldom::AppendElement(doc, tiers, "invoice:guarantor");
    // The guarantor's ID appears only in its strict form. An ID that fails still causes the
    // element to be written, just without "unique_id".
    xmldom::SetAttrIfAny(node, "unique_id", strictSsn(guarantor.bstrID));
    if (HasAddressBlock(guarantor)) WriteAddress(doc, node, guarantor);
  }

  const PartyRecord& referrer = request.Referrer();
  if (PartyWritten(referrer, referrer.bstrEanParty)) {
    xmlNodePtr node = xmldom::AppendElement(doc, tiers, "invoice:referrer");
    xmldom::SetAttrIfAny(node, "ean_party", referrer.bstrEanParty);
    xmldom::SetAttrIfAny(node, "zsr", referrer.bstrZsrNumber);
    if (HasAddressBlock(referrer)) WriteAddress(doc, node, referrer);
  }

  // These early returns end the whole method, so the demand has to remain the last part: anything
  // added below would be skipped for invoices without one.
  if (request.Header().m_ePaymentMode != enPaymentGarant ||
      request.Esr().m_esr.bstrTCToken.IsEmpty())
    return;
  // The code "01" asks for no coding line of the caller's own; a demand
  // without one would carry an empty token, which no reader accepts, and
  // the element is optional: then there is none.
  const CBstrEx codingLine = m_pManager->GetEsrCodingLine();
  if (codingLine.IsEmpty()) return;
  xmlNodePtr node = xmldom::AppendElement(doc, tiers, "invoice:demand");
  xmldom::SetAttrInt(node, "tc_demand_id", 0);
  // The stored token only decides whether a demand is wanted; the value written is the coding line
  // obtained from the manager.
  xmldom::SetAttr(node, "tc_token", codingLine);
  // The demand date is the request's own timestamp, not the time of writing, so writing the same
  // request later gives the same date.
  xmldom::SetAttr(node, "insurance_demand_date",
                  TimeToXmlDate(static_cast<time_t>(request.Timestamp())));
}

// ---- Address blocks -----------------------------------------------------------

void MDInvoiceRequestXml::WriteAddress(xmlDocPtr doc, xmlNodePtr parent,
                                       const AddressRecord& address) {
  xmlNodePtr block = nullptr;
  // A company reuses the person fields: the family name becomes the company name and the given
  // name the department. Salutation and title are not written for it.
  if (address.eAddressType == enAddressCompany) {
    block = xmldom::AppendElement(doc, parent, "invoice:company");
    AppendTextElement(doc, block, "invoice:companyname",
                      TruncateXmlText(address.bstrFamilyname, kNameBudget));
    if (!address.bstrGivenname.IsEmpty())
      AppendTextElement(doc, block, "invoice:department",
                        TruncateXmlText(address.bstrGivenname, kNameBudget));
  } else if (address.eAddressType == enAddressPerson) {
    block = xmldom::AppendElement(doc, parent, "invoice:person");
    if (!address.bstrSalutation.IsEmpty())
      xmldom::SetAttr(block, "salutation", TruncateXmlText(address.bstrSalutation, kNameBudget));
    if (!address.bstrTitle.IsEmpty())
      xmldom::SetAttr(block, "title", TruncateXmlText(address.bstrTitle, kNameBudget));
    AppendTextElement(doc, block, "invoice:familyname",
                      TruncateXmlText(address.bstrFamilyname, kNameBudget));
    if (!address.bstrGivenname.IsEmpty())
      AppendTextElement(doc, block, "invoice:givenname",
                        TruncateXmlText(address.bstrGivenname, kNameBudget));
  } else {
    // Other address types add nothing, and the messages below are not reached either.
    return;
  }
  // All three append to the company or person element after the names, so this order is the
  // document order. Each one decides for itself whether its block is needed.
  WritePostal(doc, block, address);
  WriteTelecom(doc, block, address);
  WriteOnline(doc, block, address);
  // The schema has a telecom block only with a phone and an online block
  // only with an e-mail address; a fax or web address alone is left out.
  if (m_pLog == nullptr) return;
  if (!HasPhone(address) && !address.fax.bstrNumber.IsEmpty())
    m_pLog->LogMessage("fax without phone number: the fax is left out of the document", 0);
  if (address.bstrEMail.IsEmpty() && !address.bstrUrl.IsEmpty())
    m_pLog->LogMessage("web address without e-mail address: it is left out of the document", 0);
}

void MDInvoiceRequestXml::WritePostal(xmlDocPtr doc, xmlNodePtr parent,
                                      const AddressRecord& address) {
  // State and country code do not count here: they are attributes of the zip element and do not
  // justify a postal block on their own.
  if (address.bstrPoBox.IsEmpty() && address.bstrStreet.IsEmpty() && address.bstrZip.IsEmpty() &&
      address.bstrCity.IsEmpty())
    return;
  xmlNodePtr postal = xmldom::AppendElement(doc, parent, "invoice:postal");
  if (!address.bstrPoBox.IsEmpty())
    AppendTextElement(doc, postal, "invoice:pobox",
                      TruncateXmlText(address.bstrPoBox, kNameBudget));
  if (!address.bstrStreet.IsEmpty())
    AppendTextElement(doc, postal, "invoice:street",
                      TruncateXmlText(address.bstrStreet, kNameBudget));
  xmlNodePtr zip = xmldom::AppendElement(doc, postal, "invoice:zip");
  if (!address.bstrStateCode.IsEmpty())
    xmldom::SetAttr(zip, "statecode", TruncateXmlText(address.bstrStateCode, kStateCodeBudget));
  if (!address.bstrCountryCode.IsEmpty())
    xmldom::SetAttr(zip, "countrycode",
                    TruncateXmlText(address.bstrCountryCode, kCountryCodeBudget));
  // The zip element is part of every postal block, so an address with only a street or a city gets
  // "." in place of an empty text.
  if (address.bstrZip.IsEmpty())
    xmldom::SetText(zip, std::string_view("."));
  else
    xmldom::SetText(zip, TruncateXmlText(address.bstrZip, kZipBudget));
  if (!address.bstrCity.IsEmpty())
    AppendTextElement(doc, postal, "invoice:city", TruncateXmlText(address.bstrCity, kNameBudget));
}

void MDInvoiceRequestXml::WriteTelecom(xmlDocPtr doc, xmlNodePtr parent,
                                       const AddressRecord& address) {
  if (!HasPhone(address)) return;
  xmlNodePtr telecom = xmldom::AppendElement(doc, parent, "invoice:telecom");
  std::size_t written = 0;
  for (const PhoneRecord& phone : address.phones) {
    // Only numbers actually written count towards the limit: with the entries empty, A, B, C, D
    // the document gets A, B and C, and D is dropped without a message.
    if (phone.bstrNumber.IsEmpty() || written == kMaxPhones) continue;
    WritePhone(doc, telecom, "invoice:phone", phone);
    ++written;
  }
  // The fax follows the phones and does not use up one of the three places.
  if (!address.fax.bstrNumber.IsEmpty()) WritePhone(doc, telecom, "invoice:fax", address.fax);
}

void MDInvoiceRequestXml::WriteOnline(xmlDocPtr doc, xmlNodePtr parent,
                                      const AddressRecord& address) {
  // Without an e-mail address the web address is dropped as well; WriteAddress logs that case.
  if (address.bstrEMail.IsEmpty()) return;
  xmlNodePtr online = xmldom::AppendElement(doc, parent, "invoice:online");
  if (!address.bstrEMail.IsEmpty())
    AppendTextElement(doc, online, "invoice:email",
                      TruncateXmlText(address.bstrEMail, kEMailBudget));
  if (!address.bstrUrl.IsEmpty())
    AppendTextElement(doc, online, "invoice:url", TruncateXmlText(address.bstrUrl, kUrlBudget));
}

void MDInvoiceRequestXml::WritePhone(xmlDocPtr doc, xmlNodePtr parent, const char* elementName,
                                     const PhoneRecord& phone) {
  // Cutting comes after formatting, so the codes and the blanks between the parts count towards
  // the 25 characters, and a number that is too long loses its last digits.
  AppendTextElement(doc, parent, elementName, TruncateXmlText(FormatXmlPhone(phone), kPhoneBudget));
}

// ---- Employer and service locality ----------------------------------------------

void MDInvoiceRequestXml::WriteEmployer(xmlDocPtr doc, xmlNodePtr parent) {
  const PartyRecord& employer = Request().Employer();
  const bool hasEan = HasKnownEan(employer.bstrEanParty);
  const bool hasAddress = HasAddressBlock(employer);
  const bool hasNumber = !employer.bstrID.IsEmpty();
  if (!hasEan && !hasAddress && !hasNumber) return;
  xmlNodePtr node = xmldom::AppendElement(doc, parent, "invoice:employer");
  // Exactly one child is chosen, in the order EAN, address, registration number. An employer with
  // both a known EAN and an address is written with the EAN alone.
  if (hasEan)
    AppendTextElement(doc, node, "invoice:ean_party", employer.bstrEanParty);
  else if (hasAddress)
    WriteAddress(doc, node, employer);
  else
    AppendTextElement(doc, node, "invoice:reg_number", employer.bstrID);
}

void MDInvoiceRequestXml::WriteServiceLocality(xmlDocPtr doc, xmlNodePtr parent) {
  const ServiceLocationRecord& location = Request().ServiceLocation();
  const bool hasEan = HasKnownEan(location.bstrEanParty);
  const bool hasZsr = !location.bstrZsrNumber.IsEmpty();
  const bool hasPerson = location.eAddressType == enAddressPerson;
  // Unlike the employer, the locality can carry all three at once: EAN and ZSR number as
  // attributes and the person's address as content. A company address alone does not produce the
  // element.
  if (!hasEan && !hasZsr && !hasPerson) return;
  xmlNodePtr node = xmldom::AppendElement(doc, parent, "invoice:service_locality");
  if (hasEan) xmldom::SetAttr(node, "ean_party", location.bstrEanParty);
  if (hasZsr) xmldom::SetAttr(node, "zsr", location.bstrZsrNumber);
  if (hasPerson) WriteAddress(doc, node, location);
}

// ---- Text helpers --------------------------------------------------------------

CBstrEx MDInvoiceRequestXml::FormatXmlPhone(const PhoneRecord& phone) {
  std::u16string result;
  const std::u16string_view international = phone.bstrInternationalCode.View();
  // A code containing "41" is treated as domestic and left out. Any other code gets a "+" unless
  // it already begins with "+" or "00": "49" becomes "+49", "0049" stays.
  if (!international.empty() && international.find(u"41") == std::u16string_view::npos) {
    if (!international.starts_with(u"+") && !international.starts_with(u"00")) result += u'+';
    result += international;
  }
  const std::u16string_view local = phone.bstrLocalCode.View();
  if (!local.empty()) {
    // An empty result means no international code was written, so the local code keeps its leading
    // 0. After an international code one leading 0 is dropped: "49", "030" and "1234" give "+49 30
    // 1234", while "41", "044" and "1234" give "044 1234".
    if (result.empty()) {
      result += local;
    } else {
      result += u' ';
      result += local.starts_with(u"0") ? local.substr(1) : local;
    }
  }
  // The blank is added only when a code precedes the number, so a bare number does not start with
  // one.
  if (!result.empty()) result += u' ';
  result += phone.bstrNumber.View();
  return CBstrEx(std::u16string_view(result));
}

CBstrEx MDInvoiceRequestXml::TruncateXmlText(const CBstrEx& text, int budget) {
  // The schema's lengths count characters, whatever their UTF-8 size; a
  // surrogate pair is one character and is never split.
  const std::u16string_view units = text.View();
  if (budget <= 0) return CBstrEx();
  std::size_t end = 0;
  // Here end counts UTF-16 units and chars counts characters. With a budget of 2, a text of "a",
  // one surrogate pair and "b" stops at end 3 and keeps the pair whole. A surrogate without its
  // partner counts as one character.
  for (int chars = 0; end < units.size() && chars < budget; ++chars) {
    const bool pair = units[end] >= 0xD800 && units[end] <= 0xDBFF && end + 1 < units.size() &&
                      units[end + 1] >= 0xDC00 && units[end + 1] <= 0xDFFF;
    end += pair ? 2 : 1;
  }
  // The loop reached the end of the text, so it fits, and the text is returned as it came in.
  if (end == units.size()) return text;
  return CBstrEx(units.substr(0, end));
}
