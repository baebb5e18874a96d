// The request XML writer: turns the manager's current (finalised) request
// into an MDInvoiceRequest 4.00 document, returns its text and validates it
// against the standard's schema.
//
// One object is built on the stack of one write and used once. The element
// writers are split by subject over three files:
//   MDInvoiceRequestXml.cpp         the write itself, root, header, prolog,
//                                   invoice head, balance, VAT, ESR, tiers
//   MDInvoiceRequestXmlParties.cpp  parties, address blocks, employer,
//                                   service locality, phone and text helpers
//   MDInvoiceRequestXmlDetail.cpp   detail, diagnoses, surgeries, law,
//                                   service records
// The loader reads this layout back; the two share no tables.
#ifndef CORVANTA_XML_MDINVOICEREQUESTXML_H
#define CORVANTA_XML_MDINVOICEREQUESTXML_H

#include <libxml/tree.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/RequestSchemaVersion.h"
#include "model/ServiceRecords.h"
#include "model/VatTable.h"
#include "xml/base/XmlBase.h"

class CMDInvoiceRequest;
class ManagerContext;
class InvoiceBase;

// Texts of the document shared by writer, loader and tests.
namespace requestxml {
inline constexpr const char* kSchemaFile = "MDInvoiceRequest_400.xsd";
inline constexpr const char* kNamespaceUri = kRequestNamespace400;
inline constexpr const char* kSchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kSchemaLocation =
    "http://www.xmlData.ch/xmlInvoice/XSD MDInvoiceRequest_400.xsd";
inline constexpr const char* kDeclarationData = "version='1.0' encoding='UTF-8' standalone='no'";
inline constexpr const char* kModuleVersionText = "4.00.012";
// The schema's full path: the library's folder and kSchemaFile.
std::string SchemaPath();
// Whether the package name is the one whose package id carries the
// print-out choice ("pravon" in any letter case, alone or followed by a
// blank).
bool IsPrintOutPackage(const CBstrEx& name);
// The request's services, all families together.
std::size_t ServiceCount(const CMDInvoiceRequest& request);
}  // namespace requestxml

class MDInvoiceRequestXml {
 public:
  MDInvoiceRequestXml();
  virtual ~MDInvoiceRequestXml();
  MDInvoiceRequestXml(const MDInvoiceRequestXml&) = delete;
  MDInvoiceRequestXml& operator=(const MDInvoiceRequestXml&) = delete;

  // Writes and validates the manager's current request. Outputs start as 0,
  // empty and 0. Returns 0 on success, else the failure value; the text is
  // handed out also when the schema rejects it (then with the parser's code
  // as the validation error) and when no usable schema exists (then with
  // XmlBase::kNoSchemaCode, S_FALSE and the abort info naming the file).
  LONG CreateXml(ManagerContext* pManager, LONG* plTimestamp, CBstrEx* pbstrXml,
                 LONG* plValidationError);

  // ---- Frame and head ------------------------------------------------------
  void WriteRequest(xmlDocPtr doc);
  void WriteHeader(xmlDocPtr doc, xmlNodePtr root);
  void WriteProlog(xmlDocPtr doc, xmlNodePtr root);
  void WritePackage(xmlDocPtr doc, xmlNodePtr prolog);
  void WriteGenerator(xmlDocPtr doc, xmlNodePtr prolog);
  void WriteValidators(xmlDocPtr doc, xmlNodePtr prolog);
  void WriteValidator(xmlDocPtr doc, xmlNodePtr prolog, const CBstrEx& name, const char* focus,
                      LONG version, LONG versionDb, LONG id);
  void WriteInvoice(xmlDocPtr doc, xmlNodePtr root);
  void WriteCreditInfo(xmlDocPtr doc, xmlNodePtr invoice);
  void WriteBalance(xmlDocPtr doc, xmlNodePtr invoice);
  void WriteVat(xmlDocPtr doc, xmlNodePtr balance);
  void WriteVatRate(xmlDocPtr doc, xmlNodePtr vat, const VatEntry& entry);
  void WriteEsr(xmlDocPtr doc, xmlNodePtr invoice);
  void WriteTiersGarant(xmlDocPtr doc, xmlNodePtr invoice);
  void WriteTiersPayant(xmlDocPtr doc, xmlNodePtr invoice);

  // ---- Parties and addresses -------------------------------------------------
  void WriteParties(xmlDocPtr doc, xmlNodePtr tiers);
  void WriteAddress(xmlDocPtr doc, xmlNodePtr parent, const AddressRecord& address);
  void WritePostal(xmlDocPtr doc, xmlNodePtr parent, const AddressRecord& address);
  void WriteTelecom(xmlDocPtr doc, xmlNodePtr parent, const AddressRecord& address);
  void WriteOnline(xmlDocPtr doc, xmlNodePtr parent, const AddressRecord& address);
  void WritePhone(xmlDocPtr doc, xmlNodePtr parent, const char* elementName,
                  const PhoneRecord& phone);
  void WriteEmployer(xmlDocPtr doc, xmlNodePtr parent);
  void WriteServiceLocality(xmlDocPtr doc, xmlNodePtr parent);

  // ---- Treatment and services ------------------------------------------------
  void WriteDetail(xmlDocPtr doc, xmlNodePtr invoice);
  void WriteDiagnoses(xmlDocPtr doc, xmlNodePtr detail);
  void WriteSurgeries(xmlDocPtr doc, xmlNodePtr detail);
  void WriteKvg(xmlDocPtr doc, xmlNodePtr detail);
  void WriteVvg(xmlDocPtr doc, xmlNodePtr detail);
  void WriteUvg(xmlDocPtr doc, xmlNodePtr detail);
  void WriteIvg(xmlDocPtr doc, xmlNodePtr detail);
  void WriteMvg(xmlDocPtr doc, xmlNodePtr detail);
  static CBstrEx TreatmentReasonText(LONG reason);
  void WriteServices(xmlDocPtr doc, xmlNodePtr detail);
  void WriteTarmedRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteCantonalRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteLabRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteDrugRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteMigelRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteUnclassifiedRecords(xmlDocPtr doc, xmlNodePtr services);
  void WritePhysioRecords(xmlDocPtr doc, xmlNodePtr services);
  void WriteRecordCommon(xmlNodePtr record, LONG eIgnoreValidate, DATE dateBegin, DATE dateEnd,
                         const CBstrEx& code, const CBstrEx& remark, double quantity,
                         LONG obligation);

  // ---- Static helpers --------------------------------------------------------
  static CBstrEx OleDateToXmlDate(DATE date);
  // The same text as UTF-8 (it is ASCII).
  static std::string OleDateToXmlDateUtf8(DATE date);
  static CBstrEx TimeToXmlDate(time_t t);
  static LONG VersionTextToNumber(const std::string& text);
  static void SplitVersionText(const std::string& text, LONG* plVersion, LONG* plBuild);
  static LONG MakeSoftwareId(DATE date, LONG build);
  static CBstrEx FormatXmlPhone(const PhoneRecord& phone);
  static CBstrEx TruncateXmlText(const CBstrEx& text, int budget);

  // Asks CreateXml to mark the document as exported: the generator's
  // software text then carries "export(err=0x...): " in front of the module
  // version text, err being validationSoFar when it is not 0, else the
  // write's own validation code.
  void MarkExport(LONG validationSoFar) {
    m_bMarkExport = true;
    m_lMarkValidation = validationSoFar;
  }

  // Builds the whole tree before it is checked and saved, instead of writing
  // each element out as soon as the writer has passed it: the same text,
  // verdict and report, at the cost of holding the whole tree (the tests
  // compare the two).
  void WriteWholeTree() { m_bWholeTree = true; }

  // The characters to reserve for the text, in place of the estimate from
  // the invoice's size (ManagerDocument gives what its last text took).
  void ReserveChars(std::size_t chars) { m_reserveChars = chars; }

  // Validates the built tree; only when it fails is the tree saved and the
  // text parsed again, for the positioned report.
  bool ValidateWritten(xmlDocPtr doc);
  // The export mark put into the generator's software text.
  void MarkSoftwareText(LONG validationError);
  // The code the export mark names: the one known before the write, else
  // the write's own.
  LONG MarkCode(bool valid) const {
    return m_lMarkValidation != 0 ? m_lMarkValidation : valid ? 0 : m_xml.m_lErrorCode;
  }

  // ---- Members ----------------------------------------------------------------
  XmlBase m_xml;
  InvoiceBase* m_pLog = nullptr;
  ManagerContext* m_pManager = nullptr;
  LONG m_lRecordId = 0;
  // The generator's software element of the write under way.
  xmlNodePtr m_pSoftware = nullptr;
  bool m_bMarkExport = false;
  bool m_bWholeTree = false;
  LONG m_lMarkValidation = 0;
  std::size_t m_reserveChars = 0;

 protected:
  // The manager's current request (valid during CreateXml), read only; the
  // writer changes it only through the manager's named changes.
  const CMDInvoiceRequest& Request() const;
};

#endif
