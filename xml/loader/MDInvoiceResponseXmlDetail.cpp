// The loader's readers of the treatment detail, diagnoses and surgeries, the
// law block and the service records.
//
// Records are rebuilt as plain copies and handed to the request's builder:
// no validator is called and no check of the adders runs; ignore-validate
// and obligation come from the document.

#include <iterator>
#include <string>
#include <utility>

#include "common/AsciiText.h"
#include "common/CodeTables.h"
#include "xml/loader/MDInvoiceResponseXml.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

using requestxml::kNamespaceUri;

// Ties each lookup to the request namespace, so an element with the same local name in another
// namespace does not count as a match.
const loadtree::Node* Child(const loadtree::Node* parent, const char* localName) {
  return loadtree::FindChild(parent, kNamespaceUri, localName);
}

CBstrEx Text(std::string_view utf8) { return CBstrEx::FromUtf8(utf8); }
// The view may point into scratch, so the text is built from it while scratch is still alive;
// returning the view itself would leave it dangling.
CBstrEx TextOf(const loadtree::Node* node) {
  std::string scratch;
  return CBstrEx::FromUtf8(loadtree::TextView(node, scratch));
}

// Whether the UTF-8 text is the ASCII name in any letter case (a text with
// any other character is none of the names).
bool IsNameAnyCase(std::string_view utf8, std::u16string_view name) {
  // An ASCII name takes one byte per character, so a different byte count already rules it out.
  // The test also keeps name[i] in range in the loop below.
  if (utf8.size() != name.size()) return false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Only the text is upper-cased, so the names handed in must be in upper case already. Bytes
    // from 0x80 up are parts of a multi-byte character and are refused before the cast, which
    // would otherwise turn each one into a character of its own.
    if (c >= 0x80 || ascii::ToUpper(char16_t(c)) != name[i]) return false;
  }
  return true;
}

// Looks the upper-cased text up in a table of (text, value) pairs; a text
// not in it leaves target as it was.
template <class Enum, size_t N>
void SetFromTable(std::string_view utf8, const std::pair<const char16_t*, LONG> (&table)[N],
                  Enum& target) {
  // The rows are tried in order and the first match ends the search. Because a miss is silent, the
  // record readers set their enum fields to -1 beforehand: "left" turns eSide into 1, while
  // "middle" leaves it at -1.
  for (const auto& [text, value] : table) {
    if (IsNameAnyCase(utf8, text)) {
      target = static_cast<Enum>(value);
      return;
    }
  }
}

// ParseBoolText's verdict on the UTF-8 text as it stands ("1" or "TRUE" in
// any ASCII letter case), without making a text of it for each record.
bool IsTrueText(std::string_view utf8) { return utf8 == "1" || IsNameAnyCase(utf8, u"TRUE"); }

// The sense is reversed here: the document says whether to validate, the record whether to skip
// validation. "true" and "1" give enNo, and every other text, an empty one included, gives enYes.
// If the attribute is absent this is not called and the record keeps the value it was made with.
YesNoType IgnoreValidateOf(std::string_view value) { return IsTrueText(value) ? enNo : enYes; }

// Same sense as the attribute this time: "1" or "true" gives enObligationYes, and anything else,
// such as "yes" or an empty text, gives enObligationNo.
ObligationType ObligationOf(std::string_view value) {
  return IsTrueText(value) ? enObligationYes : enObligationNo;
}

// The texts of this and the following tables must stay in upper case, since IsNameAnyCase raises
// only the document's side before comparing.
constexpr std::pair<const char16_t*, LONG> kDiagnosisTypes[] = {
    {u"ICD10", enDiagnosisICD10}, {u"CANTONAL", 1}, {u"BY_CONTRACT", 2}, {u"FREETEXT", 3},
    {u"BIRTHDEFECT", 4},          {u"ICPC", 5}};
// Kept apart from the diagnosis types because the accepted names differ: "ICD10", "BIRTHDEFECT"
// and "ICPC" are unknown for a surgery and leave its type at -1.
constexpr std::pair<const char16_t*, LONG> kSurgeryTypes[] = {
    {u"CHOP", enSurgeryCHOP}, {u"CANTONAL", 1}, {u"BY_CONTRACT", 2}, {u"FREETEXT", 3}};
constexpr std::pair<const char16_t*, LONG> kTreatmentReasons[] = {
    {u"DISEASE", 0}, {u"ACCIDENT", 1}, {u"MATERNITY", 2}, {u"PREVENTION", 3}, {u"BIRTHDEFECT", 4}};
constexpr std::pair<const char16_t*, LONG> kTreatmentTypes[] = {
    {u"AMBULATORY", 0}, {u"STATIONARY", 1}, {u"SEMI_STATIONARY", 2}};
constexpr std::pair<const char16_t*, LONG> kBillingRoles[] = {
    {u"BOTH", 0}, {u"MT", 1}, {u"TT", 2}, {u"NONE", 3}};
constexpr std::pair<const char16_t*, LONG> kMedicalRoles[] = {{u"SELF_EMPLOYED", 0},
                                                              {u"EMPLOYEE", 1}};
// NONE is a value of its own, 0. A record that says "none" thus stays distinct from one without
// the attribute, whose side remains -1.
constexpr std::pair<const char16_t*, LONG> kSides[] = {{u"NONE", 0}, {u"LEFT", 1}, {u"RIGHT", 2}};

// The law elements in reading order with their law; the last one present
// wins.
constexpr std::pair<const char*, LawType> kLaws[] = {
    {"kvg", enKVG}, {"vvg", enVVG}, {"uvg", enUVG}, {"ivg", enIVG}, {"mvg", enMVG}};

// The service lists by record element; Tarmed records have their own type.
using Family = RequestBuilder::ServiceList;
// The position of a row doubles as the record kind in ReadServices, which sizes its counters from
// this table. A further list needs only a row here, as long as the builder has a Family for it.
constexpr std::pair<const char*, Family> kRecordElements[] = {
    {"record_cantonal", Family::kCantonal}, {"record_unclassified", Family::kUnclassified},
    {"record_lab", Family::kLab},           {"record_migel", Family::kMigel},
    {"record_physio", Family::kPhysio},     {"record_drug", Family::kDrug}};

// The attributes of the records, as the readers tell them apart.
enum class TarmedField {
  // The enumerators count up from 0, which leaves -1 free for ForEachField to mean an unknown
  // name.
  kRecordId,
  kNumber,
  kTariffType,
  kCode,
  kRefCode,
  kQuantity,
  kDateBegin,
  kUnitMt,
  kUnitTt,
  kUnitFactorMt,
  kUnitFactorTt,
  kExternalFactorMt,
  kExternalFactorTt,
  kScaleFactorMt,
  kScaleFactorTt,
  kAmount,
  kAmountMt,
  kAmountTt,
  kVatRate,
  kValidate,
  kRemark,
  kObligation,
  kEanProvider,
  kEanResponsible,
  kTreatment,
  kBillingRole,
  kMedicalRole,
  kBodyLocation
};
// Each row carries its enumerator, so the order of the rows need not follow the enum. A new
// attribute needs three things: an enumerator, a row here and a case in ReadTarmedRecord; without
// the row the attribute is skipped silently.
constexpr std::pair<std::string_view, TarmedField> kTarmedFields[] = {
    {"record_id", TarmedField::kRecordId},
    {"number", TarmedField::kNumber},
    {"tariff_type", TarmedField::kTariffType},
    {"code", TarmedField::kCode},
    {"ref_code", TarmedField::kRefCode},
    {"quantity", TarmedField::kQuantity},
    {"date_begin", TarmedField::kDateBegin},
    {"unit.mt", TarmedField::kUnitMt},
    {"unit.tt", TarmedField::kUnitTt},
    {"unit_factor.mt", TarmedField::kUnitFactorMt},
    {"unit_factor.tt", TarmedField::kUnitFactorTt},
    {"external_factor.mt", TarmedField::kExternalFactorMt},
    {"external_factor.tt", TarmedField::kExternalFactorTt},
    {"scale_factor.mt", TarmedField::kScaleFactorMt},
    {"scale_factor.tt", TarmedField::kScaleFactorTt},
    {"amount", TarmedField::kAmount},
    {"amount.mt", TarmedField::kAmountMt},
    {"amount.tt", TarmedField::kAmountTt},
    {"vat_rate", TarmedField::kVatRate},
    {"validate", TarmedField::kValidate},
    {"remark", TarmedField::kRemark},
    {"obligation", TarmedField::kObligation},
    {"ean_provider", TarmedField::kEanProvider},
    {"ean_responsible", TarmedField::kEanResponsible},
    {"treatment", TarmedField::kTreatment},
    {"billing_role", TarmedField::kBillingRole},
    {"medical_role", TarmedField::kMedicalRole},
    {"body_location", TarmedField::kBodyLocation}};

// The plain services have one unit, factor and amount where Tarmed splits them into mt and tt, and
// they add an end date. The numbers do not agree with those of TarmedField: 4 is the quantity here
// and the reference code there.
enum class ServiceField {
  kRecordId,
  kNumber,
  kTariffType,
  kCode,
  kQuantity,
  kDateBegin,
  kDateEnd,
  kUnit,
  kUnitFactor,
  kExternalFactor,
  kAmount,
  kVatRate,
  kValidate,
  kObligation,
  kRemark,
  kEanProvider,
  kEanResponsible
};
// Works as kTarmedFields does: a name missing from this table never reaches the switch in
// ReadServiceRecord.
constexpr std::pair<std::string_view, ServiceField> kServiceFields[] = {
    {"record_id", ServiceField::kRecordId},
    {"number", ServiceField::kNumber},
    {"tariff_type", ServiceField::kTariffType},
    {"code", ServiceField::kCode},
    {"quantity", ServiceField::kQuantity},
    {"date_begin", ServiceField::kDateBegin},
    {"date_end", ServiceField::kDateEnd},
    {"unit", ServiceField::kUnit},
    {"unit_factor", ServiceField::kUnitFactor},
    {"external_factor", ServiceField::kExternalFactor},
    {"amount", ServiceField::kAmount},
    {"vat_rate", ServiceField::kVatRate},
    {"validate", ServiceField::kValidate},
    {"obligation", ServiceField::kObligation},
    {"remark", ServiceField::kRemark},
    {"ean_provider", ServiceField::kEanProvider},
    {"ean_responsible", ServiceField::kEanResponsible}};

// Calls fn(field, value) for every attribute of the element that is one of
// fields, in document order; attributes in a namespace and unknown names
// are skipped.
template <class Field, std::size_t N, class Fn>
void ForEachField(const loadtree::Node* element, MDInvoiceResponseXml::FieldPlaces& places,
                  const std::pair<std::string_view, Field> (&fields)[N], Fn&& fn) {
  // Walks the table for a local name. It is passed to places together with the attribute's
  // position and name, and its int result is what comes back as the field.
  const auto lookup = [&](std::string_view local) {
    for (const auto& [name, field] : fields)
      if (name == local) return static_cast<int>(field);
    // No enumerator is negative, so the test for field >= 0 below drops exactly the names that are
    // not in the table.
    return -1;
  };
  loadtree::Attributes attributes(element);
  loadtree::Attribute a{};
  // The position counts every attribute the iterator delivers, also those skipped, so it stays the
  // attribute's place within the element and not its place among the known fields.
  for (std::size_t place = 0; attributes.Next(a); ++place)
    if (const int field = places.Field(place, a.name, lookup); field >= 0)
      fn(static_cast<Field>(field), a.value);
}

}  // namespace

// ---- Detail ------------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadDetail(const loadtree::Node* detail) {
  RequestBuilder fill = Fill();
  CMDInvoiceRequest::TreatmentBlock treatment;
  // These defaults go to the builder before the null check, so that a request without a detail
  // element still gets a defined treatment: both dates 0.0, canton -1 and ambulatory. The same
  // block is then filled from the attributes and set a second time.
  treatment.m_dateBegin = 0.0;
  treatment.m_dateEnd = 0.0;
  treatment.m_eCanton = static_cast<CantonType>(-1);
  // The document carries no treatment type at this level.
  treatment.m_eTreatmentType = enAmbulatory;
  fill.SetTreatment(treatment);
  if (detail == nullptr) return E_POINTER;

  // Practice is the starting value and stands when the attribute is missing.
  PlaceType place = enPlacePractice;
  // The attribute service_locality gives only the kind of place; the child element of the same
  // name, read further down, gives the address. The test for an empty value is needed because
  // CompareNoCase counts an empty side as equal: without it service_locality="" would become a
  // hospital.
  loadtree::ForEachAttr(detail, [&](std::string_view name, std::string_view value) {
    if (name == "date_begin")
      treatment.m_dateBegin = ToDate(value);
    else if (name == "date_end")
      treatment.m_dateEnd = ToDate(value);
    else if (name == "canton")
      treatment.m_eCanton = static_cast<CantonType>(AbbreviationToCanton(Text(value)));
    else if (name == "service_locality")
      place = Text(value).CompareNoCase(CBstrEx(u"hospital")) == 0 && !value.empty()
                  ? enPlaceHospital
                  : enPlacePractice;
  });
  // Cleared first because it is set even when the element is missing; the builder then gets the
  // place with an empty location. The status of ReadServiceLocality is not used.
  ServiceLocationRecord location;
  location.Clear();
  if (const loadtree::Node* locality = Child(detail, "service_locality"))
    ReadServiceLocality(locality, location);
  // Replaces the defaults set above, now that all attributes have been seen. Attributes may come
  // in any order, so the block is complete only after the loop.
  fill.SetTreatment(treatment);
  fill.SetServiceLocation(place, location);

  // Diagnoses are added in document order. ReadDiagnosis fails only on a null element, so each
  // element found here is added, even one without a code or with an unknown type, which then
  // carries -1.
  for (const loadtree::Node* n = Child(detail, "diagnosis"); n != nullptr;
       n = loadtree::FindNext(n, kNamespaceUri, "diagnosis")) {
    DiagnosisRecord record;
    if (ReadDiagnosis(n, record, true) == 0) fill.AddDiagnosis(record);
  }
  // Surgeries share the record type and the reader with the diagnoses; the false picks the surgery
  // table for the type attribute.
  for (const loadtree::Node* n = Child(detail, "surgery"); n != nullptr;
       n = loadtree::FindNext(n, kNamespaceUri, "surgery")) {
    DiagnosisRecord record;
    if (ReadDiagnosis(n, record, false) == 0) fill.AddSurgery(record);
  }

  // The law's status counts only while there is no services element; otherwise the result of
  // ReadServices replaces it. A detail with no law but with one service record therefore returns
  // 0, and one with a law and an empty services element returns E_POINTER.
  HRESULT status = ReadLaw(detail);
  // The request was reset before the document was read: its EAN list is
  // empty, and only the services below fill it.
  if (const loadtree::Node* services = Child(detail, "services")) status = ReadServices(services);
  return status;
}

// Fills the location from the element's attributes, then from its person block. The caller must
// have cleared the record, as nothing is reset on the way to the E_FAIL return; the EAN and ZSR
// number read by then stay in it.
HRESULT MDInvoiceResponseXml::ReadServiceLocality(const loadtree::Node* locality,
                                                  ServiceLocationRecord& location) {
  if (locality == nullptr) return E_POINTER;
  loadtree::ForEachAttr(locality, [&](std::string_view name, std::string_view value) {
    if (name == "ean_party")
      location.bstrEanParty = Text(value);
    else if (name == "zsr")
      location.bstrZsrNumber = Text(value);
  });
  // The writer gives the service location a person block only.
  if (Child(locality, "person") == nullptr) return E_FAIL;
  return ReadPerson(locality, location);
}

// Resets the record and fills code and type from the attributes and the text from the element's
// content. The flag chooses which table explains the type. The status is 0 for every element that
// is not null, whatever it lacks.
HRESULT MDInvoiceResponseXml::ReadDiagnosis(const loadtree::Node* element, DiagnosisRecord& record,
                                            bool diagnosis) {
  // The -1 remains when the type attribute is missing or its text is not in the chosen table.
  record = DiagnosisRecord{-1, CBstrEx(), CBstrEx()};
  if (element == nullptr) return E_POINTER;
  loadtree::ForEachAttr(element, [&](std::string_view name, std::string_view value) {
    if (name == "code") {
      record.bstrCode = Text(value);
    } else if (name == "type") {
      if (diagnosis)
        SetFromTable(value, kDiagnosisTypes, record.eType);
      else
        SetFromTable(value, kSurgeryTypes, record.eType);
    }
  });
  // The description is the content of the element, not an attribute, so it is read apart from the
  // loop above.
  record.bstrText = TextOf(element);
  return 0;
}

// ---- Law -----------------------------------------------------------------------------------

namespace {
// Assigning a new block resets every field at once, so nothing read from an earlier law element is
// carried into the block of a later one.
void ClearLaw(CMDInvoiceRequest::LawBlock& law) { law = CMDInvoiceRequest::LawBlock{}; }
}  // namespace

// Reads the law elements into one block and sets it once at the end. The builder gets a block in
// every case, an empty one when detail is null or holds none of the elements.
HRESULT MDInvoiceResponseXml::ReadLaw(const loadtree::Node* detail) {
  CMDInvoiceRequest::LawBlock law;
  ClearLaw(law);
  if (detail == nullptr) {
    Fill().SetLaw(law);
    return E_POINTER;
  }
  // Stands when none of the elements in kLaws is present.
  HRESULT status = E_FAIL;
  // The loop has no break and follows the table, not the document. With both kvg and ivg present,
  // ivg is read second and clears what kvg left in the block, even if it comes first in the
  // document.
  for (const auto& [name, type] : kLaws) {
    const loadtree::Node* element = Child(detail, name);
    if (element == nullptr) continue;
    status = ReadLawElement(element, law);
    // Must come after ReadLawElement, which clears the whole block and would wipe a law set before
    // it.
    law.m_eLaw = type;
    if (type == enMVG) {
      // The MVG setter keeps the case id where the patient id was read.
      law.m_bstrLawCaseID = law.m_bstrInsuredID;
      // Has to follow the copy above, or the number would be lost. An mvg with patient_id="123"
      // ends with case ID 123 and no insured ID; a case_id read from the same element is
      // overwritten.
      law.m_bstrInsuredID = CBstrEx();
    }
  }
  Fill().SetLaw(law);
  return status;
}

// Fills the law block from the attributes of one law element. The biller's NIF and the employer do
// not belong to that block and go straight to the builder from here.
HRESULT MDInvoiceResponseXml::ReadLawElement(const loadtree::Node* element,
                                             CMDInvoiceRequest::LawBlock& law) {
  ClearLaw(law);
  if (element == nullptr) return E_POINTER;
  // A reason that is not in the table leaves the treatment reason as ClearLaw set it; attributes
  // not named here are passed over.
  loadtree::ForEachAttr(element, [&](std::string_view name, std::string_view value) {
    if (name == "reason")
      SetFromTable(value, kTreatmentReasons, law.m_eTreatmentReason);
    else if (name == "patient_id")
      law.m_bstrInsuredID = Text(value);
    else if (name == "case_id")
      law.m_bstrLawCaseID = Text(value);
    else if (name == "case_date")
      law.m_dateCase = ToDate(value);
    else if (name == "contract_number")
      law.m_bstrContractNumber = Text(value);
    else if (name == "nif")
      Fill().SetBillerNif(Text(value));
  });
  // The employer is optional. Without one the method returns 0 and the request's employer is not
  // touched.
  const loadtree::Node* employer = Child(element, "employer");
  if (employer == nullptr) return 0;
  PartyRecord record;
  // ReadParty clears the record before filling it, so the child elements can be read only after
  // this call. An employer whose first child element is ean_party has no address block; ReadParty
  // then returns 0 and leaves the address empty.
  const HRESULT status = ReadParty(employer, record);
  // The writer gives the employer one child: its EAN or its registration
  // number stand as elements, not as attributes.
  if (const loadtree::Node* ean = Child(employer, "ean_party")) record.bstrEanParty = TextOf(ean);
  if (const loadtree::Node* number = Child(employer, "reg_number")) record.bstrID = TextOf(number);
  Fill().SetParty(RequestBuilder::Party::kEmployer, record);
  return status;
}

// ---- Services --------------------------------------------------------------------------------

HRESULT MDInvoiceResponseXml::ReadServices(const loadtree::Node* services) {
  // Walks the children twice, first to count the records of each kind so that the lists can be
  // reserved, then to read them and hand them over. Both passes must sort the children by the same
  // kindOf, or the counts would not fit what is added.
  RequestBuilder fill = Fill();
  if (services == nullptr || services->firstChild == nullptr) return E_POINTER;
  // What a child is: a Tarmed record, the record of a list of
  // kRecordElements (its index) or none. The tree keeps each name once, so
  // a run of records of one name is matched once.
  constexpr int kNone = -1;
  // One past the last index of kRecordElements. With its six rows, kinds 0 to 5 are the plain
  // lists, 6 is Tarmed and counts has seven places.
  constexpr int kTarmed = static_cast<int>(std::size(kRecordElements));
  const loadtree::Name* lastName = nullptr;
  int lastKind = kNone;
  const auto kindOf = [&](const loadtree::Node* n) {
    // Text and comments are turned away before the remembered name is touched, so indentation
    // between two records does not break a run of the same name.
    if (n->kind != loadtree::Kind::kElement) return kNone;
    // Compares pointers, not characters, which is enough because equal names share one Name
    // object. A name that turned out to be no record is remembered as well, as kNone.
    if (n->name == lastName) return lastKind;
    lastName = n->name;
    lastKind = kNone;
    if (loadtree::IsElement(n, kNamespaceUri, "record_tarmed")) {
      lastKind = kTarmed;
    } else {
      for (int i = 0; i < kTarmed; ++i)
        if (loadtree::IsElement(n, kNamespaceUri, kRecordElements[i].first)) lastKind = i;
    }
    return lastKind;
  };
  // Each list takes its records at once: grown record by record, a list of
  // many services would be copied into a block twice its size again and
  // again, each large block mapped afresh.
  std::size_t counts[kTarmed + 1] = {};
  // Three record_lab and two record_tarmed children give counts[2] = 3 and counts[6] = 2; the
  // other places stay 0.
  for (const loadtree::Node* n = services->firstChild; n != nullptr; n = n->next)
    if (const int kind = kindOf(n); kind != kNone) ++counts[kind];
  // Both reserves must precede the first Add, since afterwards they would save no copying.
  fill.ReserveTarmedServices(counts[kTarmed]);
  for (int i = 0; i < kTarmed; ++i) fill.ReserveServices(kRecordElements[i].second, counts[i]);

  // Stands when no child is a known record. Otherwise the status is that of the last record read.
  HRESULT status = E_FAIL;
  // One object for each table, each used for all records of its kind. They must not be shared, as
  // the ints they return are cast to different enums.
  FieldPlaces tarmedPlaces, servicePlaces;
  // Records are added in document order, so each list keeps the order its own records had, however
  // the kinds are mixed.
  for (const loadtree::Node* n = services->firstChild; n != nullptr; n = n->next) {
    const int kind = kindOf(n);
    // A record made afresh for each (its texts start empty, nothing to
    // give back): the builder takes it whole.
    if (kind == kTarmed) {
      TarmedRecord tarmed;
      status = ReadTarmedRecord(n, tarmed, tarmedPlaces);
      // The record is given away here and must not be used afterwards; its status was taken on the
      // line before.
      fill.AddTarmedService(std::move(tarmed));
    } else if (kind != kNone) {
      ServiceRecord service;
      status = ReadServiceRecord(n, service, servicePlaces);
      // The kind is the row number in kRecordElements, and the row names the list the record goes
      // to.
      fill.AddService(kRecordElements[kind].second, std::move(service));
    }
  }
  return status;
}

// Fills one Tarmed record from the attributes and the content of its element. The record must be
// newly made: only the fields with a special default are set first, and the others, among them
// quantity, amounts and texts, keep their initial values when the attribute is missing.
HRESULT MDInvoiceResponseXml::ReadTarmedRecord(const loadtree::Node* element, TarmedRecord& record,
                                               FieldPlaces& places) {
  record.lRecordID = -1;
  // "number" is optional; written again, the record carries the number
  // the schema reads without it.
  record.lSessionNumber = kDefaultSessionNumber;
  // Here and below, -1 marks a value the document did not give. Zero would not do, as it is a real
  // entry in the tables: AMBULATORY, BOTH, SELF_EMPLOYED and NONE all have the value 0.
  record.eTreatmentType = static_cast<TreatmentType>(-1);
  // This reader never sets the indexes; the two EANs are kept as text in the record.
  record.lProviderEanIndex = record.lResponsibleEanIndex = -1;
  record.eBillingRole = static_cast<BillingRoleType>(-1);
  record.eMedicalRole = static_cast<MedicalRoleType>(-1);
  record.eSide = static_cast<SideType>(-1);
  // No attribute in kTarmedFields supplies canton, settlement, law or sex, so these four leave
  // this reader as -1.
  record.eCanton = static_cast<CantonType>(-1);
  record.eSettlement = static_cast<SettlementType>(-1);
  record.eLaw = static_cast<LawType>(-1);
  record.eSex = static_cast<SexType>(-1);
  // The tariff type a record without one carries, made only then.
  bool tariffType = false;
  // A factor of 1.0 leaves a product unchanged, so a missing scale or external factor has no
  // effect on a price.
  record.dUnitInternalScalingFactorMT = record.dUnitInternalScalingFactorTT = 1.0;
  record.dExternalFactorMT = record.dExternalFactorTT = 1.0;
  if (element == nullptr) {
    record.bstrTariffType = CBstrEx(u"001");
    return E_POINTER;
  }

  // The direction is applied to quantity and amounts, not to units, factors or the VAT rate. If it
  // is -1, quantity 2, unit 10 and amount 20 become -2, 10 and -20, and quantity times unit still
  // gives the amount. Turning the unit as well would cancel the sign.
  const double sign = m_lDirection;
  ForEachField(element, places, kTarmedFields, [&](TarmedField field, std::string_view value) {
    switch (field) {
      case TarmedField::kRecordId:
        record.lRecordID = ToInteger(value);
        break;
      case TarmedField::kNumber:
        record.lSessionNumber = ToInteger(value);
        break;
      case TarmedField::kTariffType:
        record.bstrTariffType = RecordText(value);
        // Set by the presence of the attribute, not by its content: tariff_type="" keeps its empty
        // text and does not become "001".
        tariffType = true;
        break;
      case TarmedField::kCode:
        record.bstrCode = RecordText(value);
        break;
      case TarmedField::kRefCode:
        record.bstrReferenceCode = RecordText(value);
        break;
      case TarmedField::kQuantity:
        record.dQuantity = Number("quantity", value) * sign;
        break;
      case TarmedField::kDateBegin:
        record.dDate = ToDate(value);
        break;
      case TarmedField::kUnitMt:
        record.dUnitMT = Number("unit.mt", value);
        break;
      case TarmedField::kUnitTt:
        record.dUnitTT = Number("unit.tt", value);
        break;
      case TarmedField::kUnitFactorMt:
        record.dUnitFactorMT = Number("unit_factor.mt", value);
        break;
      case TarmedField::kUnitFactorTt:
        record.dUnitFactorTT = Number("unit_factor.tt", value);
        break;
      case TarmedField::kExternalFactorMt:
        record.dExternalFactorMT = Number("external_factor.mt", value);
        break;
      case TarmedField::kExternalFactorTt:
        record.dExternalFactorTT = Number("external_factor.tt", value);
        break;
      case TarmedField::kScaleFactorMt:
        record.dUnitInternalScalingFactorMT = Number("scale_factor.mt", value);
        break;
      case TarmedField::kScaleFactorTt:
        record.dUnitInternalScalingFactorTT = Number("scale_factor.tt", value);
        break;
      case TarmedField::kAmount:
        record.dAmount = Number("amount", value) * sign;
        break;
      case TarmedField::kAmountMt:
        record.dAmountMT = Number("amount.mt", value) * sign;
        break;
      case TarmedField::kAmountTt:
        record.dAmountTT = Number("amount.tt", value) * sign;
        break;
      case TarmedField::kVatRate:
        // A rate is a proportion and not an amount, so it is read with Rate and takes no direction
        // sign.
        record.dVatRate = Rate("vat_rate", value);
        break;
      case TarmedField::kValidate:
        record.eIgnoreValidate = IgnoreValidateOf(value);
        break;
      case TarmedField::kRemark:
        record.bstrRemark = RecordText(value);
        break;
      case TarmedField::kObligation:
        record.eIsObligatory = ObligationOf(value);
        break;
      case TarmedField::kEanProvider:
        record.bstrProviderEanParty = RecordText(value);
        break;
      case TarmedField::kEanResponsible:
        record.bstrResponsibleEanParty = RecordText(value);
        break;
      case TarmedField::kTreatment:
        // In this and the next three cases a text that is not in the table leaves the -1 set
        // above.
        SetFromTable(value, kTreatmentTypes, record.eTreatmentType);
        break;
      case TarmedField::kBillingRole:
        SetFromTable(value, kBillingRoles, record.eBillingRole);
        break;
      case TarmedField::kMedicalRole:
        SetFromTable(value, kMedicalRoles, record.eMedicalRole);
        break;
      case TarmedField::kBodyLocation:
        SetFromTable(value, kSides, record.eSide);
        break;
    }
  });
  // Decided only after the loop, because attributes come in any order and tariff_type may be the
  // last one.
  if (!tariffType) record.bstrTariffType = RecordText("001");
  std::string scratch;
  record.bstrText = RecordText(loadtree::TextView(element, scratch));
  return 0;
}

// Counterpart of ReadTarmedRecord for the plain lists. It too needs a newly made record. A missing
// tariff type gets no default here, so bstrTariffType then stays as the record was made.
HRESULT MDInvoiceResponseXml::ReadServiceRecord(const loadtree::Node* element,
                                                ServiceRecord& record, FieldPlaces& places) {
  record.lRecordID = -1;
  record.lSessionNumber = kDefaultSessionNumber;
  record.lProviderEanIndex = record.lResponsibleEanIndex = -1;
  // A missing factor counts as 1, so that it does not bring a price to zero.
  record.dUnitFactor = record.dExternalFactor = 1.0;
  if (element == nullptr) return E_POINTER;

  // As for Tarmed, only quantity and amount take the sign; the unit and its factors stay as
  // written.
  const double sign = m_lDirection;
  ForEachField(element, places, kServiceFields, [&](ServiceField field, std::string_view value) {
    switch (field) {
      case ServiceField::kRecordId:
        record.lRecordID = ToInteger(value);
        break;
      case ServiceField::kNumber:
        record.lSessionNumber = ToInteger(value);
        break;
      case ServiceField::kTariffType:
        record.bstrTariffType = RecordText(value);
        break;
      case ServiceField::kCode:
        record.bstrCode = RecordText(value);
        break;
      case ServiceField::kQuantity:
        record.dQuantity = Number("quantity", value) * sign;
        break;
      case ServiceField::kDateBegin:
        record.dDate = ToDate(value);
        break;
      case ServiceField::kDateEnd:
        record.dDateEnd = ToDate(value);
        break;
      case ServiceField::kUnit:
        record.dUnit = Number("unit", value);
        break;
      case ServiceField::kUnitFactor:
        record.dUnitFactor = Number("unit_factor", value);
        break;
      case ServiceField::kExternalFactor:
        record.dExternalFactor = Number("external_factor", value);
        break;
      case ServiceField::kAmount:
        record.dAmount = Number("amount", value) * sign;
        break;
      case ServiceField::kVatRate:
        record.dVatRate = Rate("vat_rate", value);
        break;
      case ServiceField::kValidate:
        record.eIgnoreValidate = IgnoreValidateOf(value);
        break;
      case ServiceField::kObligation:
        record.eIsObligatory = ObligationOf(value);
        break;
      case ServiceField::kRemark:
        record.bstrRemark = RecordText(value);
        break;
      case ServiceField::kEanProvider:
        record.bstrProviderEanParty = RecordText(value);
        break;
      case ServiceField::kEanResponsible:
        record.bstrResponsibleEanParty = RecordText(value);
        break;
    }
  });
  std::string scratch;
  // The description is the element's content. The view may lie in scratch, so scratch has to live
  // until the text has been made.
  record.bstrText = RecordText(loadtree::TextView(element, scratch));
  return 0;
}
