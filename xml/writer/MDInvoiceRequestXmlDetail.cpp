// The request writer's treatment part: the detail element with its dates,
// canton and place, the diagnoses and surgeries, the one law element, and
// the service records of the seven tariff families.
//
// Writing the records moves the sign of every unit onto its partner value
// (the scale factor of a Tarmed part, the quantity of the other families)
// in the stored request, so units are never negative in the document; the
// products, and with them every amount, stay as they were.
#include <cmath>
#include <string_view>
#include <vector>

#include "common/CodeTables.h"
#include "common/Identifiers.h"
#include "common/InvoiceBase.h"
#include "comrt/comdef.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "xml/base/XmlDom.h"
#include "xml/writer/MDInvoiceRequestXml.h"

namespace {

// Dates and VAT rates at or below this magnitude count as none.
constexpr double kNearZero = 1e-7;
// The longest record text and record remark the schema admits, for every
// family.
constexpr int kRecordTextBudget = 350;

// Raises E_POINTER as a COM error. The writers run it before they touch the document, so a null
// parent stops them with nothing half built.
void RequireNode(xmlNodePtr node) {
  if (node == nullptr) _com_issue_error(E_POINTER);
}

// An OLE date counts days from 30 December 1899, so 0 doubles as "not set" and leaves the
// attribute out. The absolute value lets earlier dates through: -1.0 is written, 0.0 is not.
void SetDateAttr(xmlNodePtr node, const char* name, DATE date) {
  if (std::fabs(date) > kNearZero)
    xmldom::SetAttr(node, name, std::string_view(MDInvoiceRequestXml::OleDateToXmlDateUtf8(date)));
}

// A stored rate of 1 or more is a percentage already; a smaller one is a
// fraction. A negative percentage is written as 0.
double VatPercent(double rate) {
  // The split at 1 means 7.7 stays 7.7 and 0.077 becomes 7.7. A stored 1.0 is one percent, not one
  // hundred, and a stored 0.5 comes out as 50, so a rate below one percent has to be stored as a
  // fraction.
  if (rate >= 1.0) return rate;
  const double percent = rate * 100.0;
  return percent < 0 ? 0.0 : percent;
}

// Any value other than enObligationNo counts as an obligation, an unexpected one included.
LONG ObligationFlag(ObligationType obligation) { return obligation == enObligationNo ? 0 : 1; }

// The texts of the coded tables; empty for a value outside the table.
std::string_view DiagnosisTypeText(LONG type) {
  // The case numbers are the stored type values. For an unlisted number the empty view makes
  // WriteCodedRecords leave "type" out without an error, so a new type needs its case here.
  switch (type) {
    case 0:
      return "ICD10";
    case 1:
      return "cantonal";
    case 2:
      return "by_contract";
    case 3:
      return "freetext";
    case 4:
      return "birthdefect";
    case 5:
      return "ICPC";
    default:
      return {};
  }
}

std::string_view SurgeryTypeText(LONG type) {
  // Surgeries use the same record type as diagnoses but their own numbering: 0 is "CHOP" here and
  // "ICD10" above, and 4 and 5 have no text. The two tables therefore cannot be merged.
  switch (type) {
    case 0:
      return "CHOP";
    case 1:
      return "cantonal";
    case 2:
      return "by_contract";
    case 3:
      return "freetext";
    default:
      return {};
  }
}

std::string_view BillingRoleText(LONG role) {
  // The stored role 3 gives the text "none", which is written out; an unlisted role gives an empty
  // view, and WriteTarmedRecords then omits the attribute.
  switch (role) {
    case 0:
      return "both";
    case 1:
      return "mt";
    case 2:
      return "tt";
    case 3:
      return "none";
    default:
      return {};
  }
}

std::string_view MedicalRoleText(LONG role) {
  switch (role) {
    case 0:
      return "self_employed";
    case 1:
      return "employee";
    default:
      return {};
  }
}

std::string_view SideText(LONG side) {
  // Unlike the other tables this one has a text for every input: 0 and unlisted values give
  // "none", so the caller can write "body_location" without testing for an empty result.
  switch (side) {
    case 1:
      return "left";
    case 2:
      return "right";
    default:
      return "none";
  }
}

// Shared body of WriteDiagnoses and WriteSurgeries; the function pointer supplies the table that
// turns eType into text. The list order becomes the document order, and a record with no code,
// type or text still yields an empty element.
void WriteCodedRecords(xmlDocPtr doc, xmlNodePtr detail, const std::vector<DiagnosisRecord>& list,
                       const char* elementName, std::string_view (*typeText)(LONG)) {
  RequireNode(detail);
  for (const DiagnosisRecord& record : list) {
    xmlNodePtr element = xmldom::AppendElement(doc, detail, elementName);
    xmldom::SetAttrIfAny(element, "code", record.bstrCode);
    if (const std::string_view type = typeText(record.eType); !type.empty())
      xmldom::SetAttr(element, "type", type);
    if (!record.bstrText.IsEmpty()) xmldom::SetText(element, record.bstrText);
  }
}

// The identifier checks of the manager; the writer cannot decide "ssn" and
// "nif" without them.
const InvoiceBase& Checks(const InvoiceBase* checks) {
  // Raising here is better than a law element that lacks its number unnoticed. The callers fetch
  // the checks before they append the element, so a failure leaves no law element behind.
  if (checks == nullptr) _com_issue_error(E_POINTER);
  return *checks;
}

// "ssn" from the patient's SSN, else from the patient ID, each in the
// non-strict form; nothing when neither gives a number.
void SetSsnAttr(xmlNodePtr law, const CMDInvoiceRequest& request, const InvoiceBase& checks) {
  // A number that is accepted but comes back empty counts as a miss, so the patient ID still gets
  // its turn. WriteParties looks at the same two fields in the opposite order and in the strict
  // form, so "ssn" and the patient's "unique_id" can differ.
  for (const CBstrEx* source :
       {&request.Patient().bstrSsnNumber, &request.Patient().bstrPatientID}) {
    CBstrEx ssn;
    if (checks.NormalizeSsn(*source, ssn, false) && !ssn.IsEmpty()) {
      xmldom::SetAttr(law, "ssn", ssn);
      return;
    }
  }
}

// "nif" from the provider's NIF, else from the biller's.
void SetNifAttr(xmlNodePtr law, const CMDInvoiceRequest& request, const InvoiceBase& checks) {
  // As with the SSN, the result string is new in each round, so nothing from a rejected provider
  // number can reach the biller's attempt.
  for (const CBstrEx* source :
       {&request.Provider().bstrNIFNumber, &request.Biller().bstrNIFNumber}) {
    CBstrEx nif;
    if (checks.NormalizeNif(*source, nif) && !nif.IsEmpty()) {
      xmldom::SetAttr(law, "nif", nif);
      return;
    }
  }
}

// The element and the attributes kvg, vvg and uvg share.
xmlNodePtr WriteLawHead(xmlDocPtr doc, xmlNodePtr detail, const char* elementName,
                        const CMDInvoiceRequest& request) {
  // Returns the new element so that the caller can add its own attributes and the employer.
  // WriteIvg and WriteMvg build their heads themselves, because they write neither a contract
  // number nor the same pair of patient and case numbers.
  RequireNode(detail);
  const auto& law = request.Law();
  xmlNodePtr element = xmldom::AppendElement(doc, detail, elementName);
  xmldom::SetAttrIfAny(element, "reason",
                       MDInvoiceRequestXml::TreatmentReasonText(law.m_eTreatmentReason));
  xmldom::SetAttrIfAny(element, "patient_id", law.m_bstrInsuredID);
  xmldom::SetAttrIfAny(element, "case_id", law.m_bstrLawCaseID);
  SetDateAttr(element, "case_date", law.m_dateCase);
  xmldom::SetAttrIfAny(element, "contract_number", law.m_bstrContractNumber);
  return element;
}

// The callers set the flag when the invoice has a VAT number. The near-zero test is on the
// magnitude, so a rate of -0.05 passes it and is written as 0 by VatPercent.
void SetVatRateIf(xmlNodePtr element, bool vatFlag, double rate) {
  if (vatFlag && std::fabs(rate) > kNearZero)
    xmldom::SetAttrDouble(element, "vat_rate", VatPercent(rate));
}

// What sets one service family apart from the base layout.
struct FamilyLayout {
  const char* elementName;
  bool eansFirst;  // physio: "ean_provider" and "ean_responsible" lead
  bool vatAlways;  // drug: "vat_rate" on every record
};

CBstrEx RecordText(const CBstrEx& text) {
  return MDInvoiceRequestXml::TruncateXmlText(text, kRecordTextBudget);
}

// The records of one list, their signs moved as the document carries them.
void WriteServiceFamily(MDInvoiceRequestXml& writer, xmlDocPtr doc, xmlNodePtr services,
                        ManagerContext& manager, const CMDInvoiceRequest& request,
                        CMDInvoiceRequest::ServiceList family, bool vatFlag,
                        const FamilyLayout& layout) {
  RequireNode(services);
  // Has to run before the loop, which reads units and quantities from the same stored request. A
  // unit of -3 with quantity 2 is read as 3 and -2; the product is -6 either way.
  manager.MoveServiceSigns(family);
  for (const ServiceRecord& record : request.Services(family)) {
    xmlNodePtr element = xmldom::AppendElement(doc, services, layout.elementName);
    // The two EANs are written for layouts with this flag alone; WriteRecordCommon does not add
    // them for the other families.
    if (layout.eansFirst) {
      xmldom::SetAttrIfAny(element, "ean_provider", record.bstrProviderEanParty);
      xmldom::SetAttrIfAny(element, "ean_responsible", record.bstrResponsibleEanParty);
    }
    // Session number 0 stands for no session, so "number" is left out.
    if (record.lSessionNumber != 0) xmldom::SetAttrInt(element, "number", record.lSessionNumber);
    xmldom::SetAttrIfAny(element, "tariff_type", record.bstrTariffType);
    xmldom::SetAttrDouble(element, "unit", record.dUnit);
    xmldom::SetAttrDouble(element, "unit_factor", record.dUnitFactor);
    // A factor of 1 changes nothing and is left out. The comparison is exact, so 0.9999 is still
    // written.
    if (record.dExternalFactor != 1.0)
      xmldom::SetAttrDouble(element, "external_factor", record.dExternalFactor);
    xmldom::SetAttrDouble(element, "amount", record.dAmount);
    // Drug records carry the rate even without a VAT number on the invoice, and a rate of 0 is
    // written as 0.
    if (layout.vatAlways) xmldom::SetAttrDouble(element, "vat_rate", VatPercent(record.dVatRate));
    SetVatRateIf(element, vatFlag, record.dVatRate);
    // Adds the attributes all families share. The quantity passed here already holds the sign
    // taken over from the unit.
    writer.WriteRecordCommon(element, record.eIgnoreValidate, record.dDate, record.dDateEnd,
                             record.bstrCode, record.bstrRemark, record.dQuantity,
                             ObligationFlag(record.eIsObligatory));
    xmldom::SetText(element, RecordText(record.bstrText));
  }
}

}  // namespace

// ---- Detail -----------------------------------------------------------------

void MDInvoiceRequestXml::WriteDetail(xmlDocPtr doc, xmlNodePtr invoice) {
  RequireNode(invoice);
  const CMDInvoiceRequest& request = Request();
  xmlNodePtr detail = xmldom::AppendElement(doc, invoice, "invoice:detail");
  SetDateAttr(detail, "date_begin", request.Treatment().m_dateBegin);
  SetDateAttr(detail, "date_end", request.Treatment().m_dateEnd);
  xmldom::SetAttrIfAny(detail, "canton", CantonToAbbreviation(request.Treatment().m_eCanton));
  // This attribute tells the kind of place and is left out for any other value. It is separate
  // from the child element of the same name, which WriteServiceLocality adds below.
  if (request.Place() == enPlacePractice)
    xmldom::SetAttr(detail, "service_locality", "practice");
  else if (request.Place() == enPlaceHospital)
    xmldom::SetAttr(detail, "service_locality", "hospital");

  // Each call appends to the end of the detail element, so the order of the calls is the order in
  // the document: locality, diagnoses, surgeries, law, services. Moving a call moves its elements.
  WriteServiceLocality(doc, detail);
  WriteDiagnoses(doc, detail);
  WriteSurgeries(doc, detail);
  // At most one law element is written. A law outside the five cases gives none, and the services
  // still follow.
  switch (static_cast<LONG>(request.Law().m_eLaw)) {
    case enKVG:
      WriteKvg(doc, detail);
      break;
    case enUVG:
      WriteUvg(doc, detail);
      break;
    case enMVG:
      WriteMvg(doc, detail);
      break;
    case enIVG:
      WriteIvg(doc, detail);
      break;
    case enVVG:
      WriteVvg(doc, detail);
      break;
    default:
      break;
  }
  WriteServices(doc, detail);
}

void MDInvoiceRequestXml::WriteDiagnoses(xmlDocPtr doc, xmlNodePtr detail) {
  WriteCodedRecords(doc, detail, Request().Diagnoses(), "invoice:diagnosis", DiagnosisTypeText);
}

void MDInvoiceRequestXml::WriteSurgeries(xmlDocPtr doc, xmlNodePtr detail) {
  WriteCodedRecords(doc, detail, Request().Surgeries(), "invoice:surgery", SurgeryTypeText);
}

// ---- Law ----------------------------------------------------------------------

void MDInvoiceRequestXml::WriteKvg(xmlDocPtr doc, xmlNodePtr detail) {
  // The kvg element has no "ssn", so this path does not need the identifier checks and works with
  // a null m_pLog; the same holds for WriteVvg.
  xmlNodePtr law = WriteLawHead(doc, detail, "invoice:kvg", Request());
  WriteEmployer(doc, law);
}

void MDInvoiceRequestXml::WriteVvg(xmlDocPtr doc, xmlNodePtr detail) {
  xmlNodePtr law = WriteLawHead(doc, detail, "invoice:vvg", Request());
  WriteEmployer(doc, law);
}

void MDInvoiceRequestXml::WriteUvg(xmlDocPtr doc, xmlNodePtr detail) {
  const CMDInvoiceRequest& request = Request();
  // Taken before WriteLawHead, so a null m_pLog raises its error while the detail element still
  // has no uvg child.
  const InvoiceBase& checks = Checks(m_pLog);
  xmlNodePtr law = WriteLawHead(doc, detail, "invoice:uvg", request);
  SetSsnAttr(law, request, checks);
  WriteEmployer(doc, law);
}

void MDInvoiceRequestXml::WriteIvg(xmlDocPtr doc, xmlNodePtr detail) {
  RequireNode(detail);
  const CMDInvoiceRequest& request = Request();
  const InvoiceBase& checks = Checks(m_pLog);
  // Built without WriteLawHead: there is no patient or contract number here, and the case number
  // goes through its own normalisation first.
  xmlNodePtr law = xmldom::AppendElement(doc, detail, "invoice:ivg");
  xmldom::SetAttrIfAny(law, "reason", TreatmentReasonText(request.Law().m_eTreatmentReason));
  if (!request.Law().m_bstrLawCaseID.IsEmpty()) {
    // The normalised digits when the number passes, else the stored text.
    CBstrEx caseId;
    // On a rejected number the output is overwritten with the stored text, so whatever the
    // normaliser left in it cannot reach the document.
    if (!NormalizeIvgCaseId(request.Law().m_bstrLawCaseID, caseId))
      caseId = request.Law().m_bstrLawCaseID;
    xmldom::SetAttr(law, "case_id", caseId);
  }
  SetDateAttr(law, "case_date", request.Law().m_dateCase);
  SetSsnAttr(law, request, checks);
  SetNifAttr(law, request, checks);
  WriteEmployer(doc, law);
}

void MDInvoiceRequestXml::WriteMvg(xmlDocPtr doc, xmlNodePtr detail) {
  RequireNode(detail);
  const CMDInvoiceRequest& request = Request();
  const InvoiceBase& checks = Checks(m_pLog);
  // The mvg element gets no "case_id"; the stored case id goes out as "patient_id" instead, which
  // is why WriteLawHead does not fit.
  xmlNodePtr law = xmldom::AppendElement(doc, detail, "invoice:mvg");
  xmldom::SetAttrIfAny(law, "reason", TreatmentReasonText(request.Law().m_eTreatmentReason));
  // The MVG setter stores the insured's number as the case id.
  xmldom::SetAttrIfAny(law, "patient_id", request.Law().m_bstrLawCaseID);
  SetDateAttr(law, "case_date", request.Law().m_dateCase);
  SetSsnAttr(law, request, checks);
  WriteEmployer(doc, law);
}

CBstrEx MDInvoiceRequestXml::TreatmentReasonText(LONG reason) {
  // An unlisted reason gives an empty string, and SetAttrIfAny in the law writers then leaves
  // "reason" out.
  switch (reason) {
    case enDisease:
      return CBstrEx("disease");
    case enAccident:
      return CBstrEx("accident");
    case enMaternity:
      return CBstrEx("maternity");
    case enPrevention:
      return CBstrEx("prevention");
    case enBirthdefect:
      return CBstrEx("birthdefect");
    default:
      return CBstrEx();
  }
}

// ---- Services -------------------------------------------------------------------

void MDInvoiceRequestXml::WriteServices(xmlDocPtr doc, xmlNodePtr detail) {
  RequireNode(detail);
  const CMDInvoiceRequest& request = Request();
  // The services element is written even when all seven lists are empty.
  xmlNodePtr services = xmldom::AppendElement(doc, detail, "invoice:services");
  // The order of these calls also fixes the record numbers, since WriteRecordCommon counts on
  // through all families: two Tarmed records and one lab record get three consecutive ids, the lab
  // record the last. An empty family is skipped whole, its sign move included.
  if (!request.TarmedServices().empty()) WriteTarmedRecords(doc, services);
  if (!request.CantonalServices().empty()) WriteCantonalRecords(doc, services);
  if (!request.UnclassifiedServices().empty()) WriteUnclassifiedRecords(doc, services);
  if (!request.LabServices().empty()) WriteLabRecords(doc, services);
  if (!request.MigelServices().empty()) WriteMigelRecords(doc, services);
  if (!request.DrugServices().empty()) WriteDrugRecords(doc, services);
  if (!request.PhysioServices().empty()) WritePhysioRecords(doc, services);
}

void MDInvoiceRequestXml::WriteTarmedRecords(xmlDocPtr doc, xmlNodePtr services) {
  RequireNode(services);
  const CMDInvoiceRequest& request = Request();
  const bool vatFlag = !request.Invoice().m_bstrVatNumber.IsEmpty();
  // Must precede the loop. In a Tarmed record each part passes its sign to its own scale factor:
  // unit.mt -10 with scale factor 1 is read as 10 and -1, while the quantity keeps its value.
  m_pManager->MoveTarmedSigns();
  for (const TarmedRecord& record : request.TarmedServices()) {
    xmlNodePtr element = xmldom::AppendElement(doc, services, "invoice:record_tarmed");
    if (record.lSessionNumber != 0) xmldom::SetAttrInt(element, "number", record.lSessionNumber);
    xmldom::SetAttrIfAny(element, "ref_code", record.bstrReferenceCode);
    xmldom::SetAttrIfAny(element, "ean_provider", record.bstrProviderEanParty);
    xmldom::SetAttrIfAny(element, "ean_responsible", record.bstrResponsibleEanParty);
    if (const std::string_view role = BillingRoleText(record.eBillingRole); !role.empty())
      xmldom::SetAttr(element, "billing_role", role);
    if (const std::string_view role = MedicalRoleText(record.eMedicalRole); !role.empty())
      xmldom::SetAttr(element, "medical_role", role);
    xmldom::SetAttr(element, "body_location", SideText(record.eSide));
    xmldom::SetAttrDouble(element, "unit.mt", record.dUnitMT);
    xmldom::SetAttrDouble(element, "unit_factor.mt", record.dUnitFactorMT);
    xmldom::SetAttrDouble(element, "scale_factor.mt", record.dUnitInternalScalingFactorMT);
    if (record.dExternalFactorMT != 1.0)
      xmldom::SetAttrDouble(element, "external_factor.mt", record.dExternalFactorMT);
    // The amount of a part is left out when it is exactly 0, for instance when a service has no
    // technical share; the total "amount" below is written even at 0.
    if (record.dAmountMT != 0.0) xmldom::SetAttrDouble(element, "amount.mt", record.dAmountMT);
    xmldom::SetAttrDouble(element, "unit.tt", record.dUnitTT);
    xmldom::SetAttrDouble(element, "unit_factor.tt", record.dUnitFactorTT);
    xmldom::SetAttrDouble(element, "scale_factor.tt", record.dUnitInternalScalingFactorTT);
    if (record.dExternalFactorTT != 1.0)
      xmldom::SetAttrDouble(element, "external_factor.tt", record.dExternalFactorTT);
    if (record.dAmountTT != 0.0) xmldom::SetAttrDouble(element, "amount.tt", record.dAmountTT);
    xmldom::SetAttrDouble(element, "amount", record.dAmount);
    SetVatRateIf(element, vatFlag, record.dVatRate);
    // The 0.0 is the end date: SetDateAttr treats it as none, so Tarmed records carry "date_begin"
    // without "date_end".
    WriteRecordCommon(element, record.eIgnoreValidate, record.dDate, 0.0, record.bstrCode,
                      record.bstrRemark, record.dQuantity, ObligationFlag(record.eIsObligatory));
    xmldom::SetText(element, RecordText(record.bstrText));
  }
}

void MDInvoiceRequestXml::WriteCantonalRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  // The braces fill FamilyLayout in member order: element name, eansFirst, vatAlways. With both
  // flags false the records get the base layout, as they do for the unclassified, lab and Migel
  // families.
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kCantonal,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_cantonal", false, false});
}

void MDInvoiceRequestXml::WriteUnclassifiedRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kUnclassified,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_unclassified", false, false});
}

void MDInvoiceRequestXml::WriteLabRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kLab,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_lab", false, false});
}

void MDInvoiceRequestXml::WriteMigelRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kMigel,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_migel", false, false});
}

void MDInvoiceRequestXml::WriteDrugRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  // The last flag is vatAlways, which makes WriteServiceFamily write the rate whether or not the
  // invoice has a VAT number.
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kDrug,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_drug", false, true});
}

void MDInvoiceRequestXml::WritePhysioRecords(xmlDocPtr doc, xmlNodePtr services) {
  const CMDInvoiceRequest& request = Request();
  // The first flag is eansFirst, so the provider and responsible EANs lead each physio record.
  WriteServiceFamily(
      *this, doc, services, *m_pManager, request, CMDInvoiceRequest::ServiceList::kPhysio,
      !request.Invoice().m_bstrVatNumber.IsEmpty(), {"invoice:record_physio", true, false});
}

void MDInvoiceRequestXml::WriteRecordCommon(xmlNodePtr record, LONG eIgnoreValidate, DATE dateBegin,
                                            DATE dateEnd, const CBstrEx& code,
                                            const CBstrEx& remark, double quantity,
                                            LONG obligation) {
  RequireNode(record);
  // The counter is a member and is raised before use, so the ids stay distinct and ascending
  // across the families of one services element. Calling this twice for one record would use up
  // two ids.
  xmldom::SetAttrInt(record, "record_id", ++m_lRecordId);
  // The meaning turns round here: the request stores "ignore validation", the document says
  // "validate". Any value but enNo therefore gives 0.
  xmldom::SetAttrInt(record, "validate", eIgnoreValidate == enNo ? 1 : 0);
  xmldom::SetAttrInt(record, "obligation", obligation);
  SetDateAttr(record, "date_begin", dateBegin);
  // Families without an end date pass 0, and the attribute is left out.
  SetDateAttr(record, "date_end", dateEnd);
  xmldom::SetAttrIfAny(record, "code", code);
  xmldom::SetAttrIfAny(record, "remark", TruncateXmlText(remark, kRecordTextBudget));
  // For the families other than Tarmed this may be negative, as it carries the sign of the unit.
  xmldom::SetAttrDouble(record, "quantity", quantity);
}
