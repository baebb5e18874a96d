// The request XML loader: reads a stored MDInvoiceRequest 4.00 document back
// into the manager's request. In spite of its name it reads request
// documents.
//
// One object is built on the stack of one load and used once. The text is
// validated against the standard's schema, the request is reset, each part
// of the document is read into a block or record of the model and handed to
// the request through its RequestBuilder, and the load mode decides the time
// stamp, the resend mark and whether the request becomes an annulment.
// The readers are split by subject over three files:
//   MDInvoiceResponseXml.cpp         entry, load modes, root, header, prolog,
//                                    invoice head, balance, VAT, ESR
//   MDInvoiceResponseXmlParties.cpp  tiers, parties and address blocks
//   MDInvoiceResponseXmlDetail.cpp   detail, diagnoses, law, service records
//
// Elements are matched by namespace URI and local name, so the prefix a
// document uses (or a default namespace) does not matter; an address block
// is recognised by the first element child of its party, so indented
// documents keep their addresses. Attributes are matched by their exact
// name; unknown attributes are skipped. The writer and the loader share no
// tables.
#ifndef CORVANTA_XML_MDINVOICERESPONSEXML_H
#define CORVANTA_XML_MDINVOICERESPONSEXML_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/CMDInvoiceRequest.h"
#include "model/DocumentText.h"
#include "model/RequestBuilder.h"
#include "model/ServiceRecords.h"
#include "model/VatTable.h"
#include "xml/base/LoadTree.h"
#include "xml/base/XmlBase.h"

class ManagerContext;
class InvoiceBase;

class MDInvoiceResponseXml {
 public:
  // The code of a document that is not well formed or not valid.
  static constexpr LONG kInvalidDocumentCode = 626;

  // The model takes a DATE of magnitude 1e-7 or less for no date (the
  // writer leaves such dates out, the forms print none). A document that
  // carries the day 1899-12-30 (DATE 0.0) itself has it kept as this value,
  // 00:00:00.086 of that day, which is written and printed as that day.
  static constexpr DATE kDayZero = 1e-6;
  // The session number of a record without "number": the schema's default.
  static constexpr LONG kDefaultSessionNumber = 1;

  // The package a document names in its prolog.
  struct PackageInfo {
    CBstrEx bstrName;
    LONG lVersion = 0;
    LONG lID = 0;
  };

  MDInvoiceResponseXml();
  virtual ~MDInvoiceResponseXml();
  MDInvoiceResponseXml(const MDInvoiceResponseXml&) = delete;
  MDInvoiceResponseXml& operator=(const MDInvoiceResponseXml&) = delete;

  // Resets the request and fills it from the document text in the load mode
  // (1 to 7; any other value keeps the document's stamp and resend mark).
  // 0 when the document was read; 626 (abort 113, with the parser's code and
  // report) when it is not well formed or not valid, the request then left
  // reset; 641 (abort 128) for a document with a document type
  // declaration, refused at the declaration, the request left reset; a
  // negative HRESULT when the schema could not be added, the root
  // or invoice element is missing, or the detail could not be read.
  LONG LoadRequest(ManagerContext* pManager, CMDInvoiceRequest* pRequest, const DocumentText& text,
                   LONG mode);

  // ---- Entry, head, balance and ESR -------------------------------------------
  HRESULT ReadRequest(const loadtree::Document& doc);
  HRESULT ReadHeader(const loadtree::Node* root, CMDInvoiceRequest::HeaderBlock& header);
  CBstrEx ReadEanParty(const loadtree::Node* parent, const char* localName);
  HRESULT ReadProlog(const loadtree::Node* root, PackageInfo& package);
  HRESULT ReadPackage(const loadtree::Node* prolog, PackageInfo& package);
  HRESULT ReadInvoice(const loadtree::Node* root);
  HRESULT ReadRemark(const loadtree::Node* remark, CMDInvoiceRequest::InvoiceBlock& invoice);
  HRESULT ReadCreditInfo(const loadtree::Node* creditInfo);
  // The balance with its VAT; the VAT number goes to the invoice block.
  struct Balance {
    RequestBuilder::TotalsBlock totals;
    RequestBuilder::Sums sums{};
    VatTable vat;
  };
  HRESULT ReadBalance(const loadtree::Node* balance, Balance& read,
                      CMDInvoiceRequest::InvoiceBlock& invoice);
  HRESULT ReadVat(const loadtree::Node* vat, Balance& read,
                  CMDInvoiceRequest::InvoiceBlock& invoice);
  HRESULT ReadVatRate(const loadtree::Node* vatRate, VatEntry& entry);
  HRESULT ReadEsr(const loadtree::Node* invoice, EsrRecord& esr);
  HRESULT ReadEsr5(const loadtree::Node* esr5, EsrRecord& esr);
  HRESULT ReadEsr9(const loadtree::Node* esr9, EsrRecord& esr);

  // ---- Parties and addresses -----------------------------------------------------
  // The payment period and the TC token go to the ESR block.
  HRESULT ReadTiers(const loadtree::Node* invoice, CMDInvoiceRequest::EsrBlock& esr);
  HRESULT ReadTiersGarant(const loadtree::Node* tiers, CMDInvoiceRequest::EsrBlock& esr);
  HRESULT ReadTiersPayant(const loadtree::Node* tiers);
  HRESULT ReadDemand(const loadtree::Node* demand, EsrRecord& esr);
  // ReadParty of a party element, handed over as that party (also when the
  // element is missing: the party is then empty).
  HRESULT ReadParty(const loadtree::Node* party, RequestBuilder::Party role);
  HRESULT ReadParty(const loadtree::Node* party, PartyRecord& record);
  HRESULT ReadPatient(const loadtree::Node* patient, PatientRecord& record);
  // 1 for a person block, 2 for a company block as the party's first
  // element child, 0 otherwise.
  static LONG GetAddressKind(const loadtree::Node* party);
  HRESULT ReadPerson(const loadtree::Node* parent, AddressRecord& address);
  HRESULT ReadCompany(const loadtree::Node* parent, AddressRecord& address);
  HRESULT ReadPostal(const loadtree::Node* parent, AddressRecord& address);
  HRESULT ReadTelecom(const loadtree::Node* parent, AddressRecord& address);
  HRESULT ReadOnline(const loadtree::Node* parent, AddressRecord& address);

  // ---- Treatment and services -----------------------------------------------------
  HRESULT ReadDetail(const loadtree::Node* detail);
  HRESULT ReadServiceLocality(const loadtree::Node* locality, ServiceLocationRecord& location);
  HRESULT ReadDiagnosis(const loadtree::Node* element, DiagnosisRecord& record, bool diagnosis);
  HRESULT ReadLaw(const loadtree::Node* detail);
  HRESULT ReadLawElement(const loadtree::Node* element, CMDInvoiceRequest::LawBlock& law);
  HRESULT ReadServices(const loadtree::Node* services);
  // The field each attribute of a record stands for, by the attribute's
  // place in its element: the records of a document give their attributes
  // in one order and the tree keeps each name once, so a place whose name
  // is the one met there before is matched by one comparison of pointers;
  // any other name is looked up by its text. Lives for one document's
  // services (a name belongs to its document), one for each kind of record.
  class FieldPlaces {
   public:
    // The field of the attribute name at that place; lookup(local name)
    // gives it for a name without a namespace, -1 stands for none.
    template <class Lookup>
    int Field(std::size_t place, const loadtree::Name* name, Lookup&& lookup) {
      if (place < kPlaces && places_[place].name == name) return places_[place].field;
      const int field = name->uri.empty() ? lookup(std::string_view(name->local)) : -1;
      if (place < kPlaces) places_[place] = {name, field};
      return field;
    }

   private:
    static constexpr std::size_t kPlaces = 32;
    struct Place {
      const loadtree::Name* name = nullptr;
      int field = -1;
    };
    std::array<Place, kPlaces> places_{};
  };
  // Each reads one record into a record as its type constructs it.
  HRESULT ReadTarmedRecord(const loadtree::Node* element, TarmedRecord& record,
                           FieldPlaces& places);
  HRESULT ReadServiceRecord(const loadtree::Node* element, ServiceRecord& record,
                            FieldPlaces& places);

  // ---- Value conversions ---------------------------------------------------------
  // Leading white space, an optional sign, decimal digits up to the first
  // other character; 0 without digits; saturated to the 32-bit range.
  static LONG ToInteger(std::string_view text);
  // A decimal number with a point and an optional exponent, whatever the
  // process locale; trailing text is ignored; 0.0 without a number and for
  // infinities and NaN.
  static double ToNumber(std::string_view text);
  // A rate of 1 or more is a percentage, a negative one is 0.
  static double ToRate(std::string_view text);
  // ToNumber and ToRate of the attribute name; an infinity, a NaN or a
  // number beyond the double range (which the schema's double type admits)
  // is remembered, and the load then refuses the document naming it.
  double Number(std::string_view name, std::string_view text);
  double Rate(std::string_view name, std::string_view text);
  // The transaction code of a demand's tc_token, which holds the coding line
  // the writer built with that code: where the code stands depends on the
  // ESR type (the first two characters of an ESR-9 line, the two after the
  // check digits of an ESR-5 "15" line). A line that carries no code (ESR-5
  // "15plus") is kept whole: written again it gives the same line. A text
  // that is no coding line gives the decimal text of its integer
  // conversion.
  static CBstrEx TcTokenText(std::string_view text, LONG esrType);

  // ---- Members ----------------------------------------------------------------------
  LONG m_lDirection = 1;
  XmlBase m_xml;
  InvoiceBase* m_pLog = nullptr;
  CMDInvoiceRequest* m_pRequest = nullptr;
  ManagerContext* m_pManager = nullptr;
  // The first attribute whose number no invoice can hold, and its text.
  std::string m_strBadNumberName;
  std::string m_strBadNumberText;

 protected:
  // What fills m_pRequest.
  RequestBuilder Fill() const { return RequestBuilder(*m_pRequest); }
  // Puts the schema's refusal of the loaded text first, in the caller's words.
  void SayWhatTheSchemaRefused(const DocumentText& text);
  // The document stamp, the resend mark and the annulment of the load mode.
  void ApplyLoadMode(LONG mode, LONG resetTimestamp);
  // The date of an xsd:date or xsd:dateTime text that the document
  // carries: 1899-12-30T00:00:00 gives kDayZero, a text that is no date 0.0.
  DATE ToDate(std::string_view text) const;
  // The text of a short UTF-8 value of a service record: the records of an
  // invoice repeat their EANs, codes, tariff types, remarks and names, and
  // each such text is made once and shared (a CBstrEx shares its block).
  CBstrEx RecordText(std::string_view utf8);

 private:
  // The date texts read last and their dates: the records of an invoice
  // carry the few dates of its treatment, each read once.
  struct RecentDate {
    std::string text;
    DATE date = 0.0;
    bool used = false;
  };
  mutable std::array<RecentDate, 32> m_recentDates;
  // A text of at most sixteen bytes as its own key: its bytes in two words
  // (the rest zero) and its length; mixed, its slot in a table.
  struct ShortKey {
    std::uint64_t words[2] = {0, 0};
    std::size_t length = sizeof words + 1;  // none
    bool operator==(const ShortKey&) const = default;
    std::size_t Slot() const {
      const std::uint64_t mixed =
          (words[0] * 0x9E3779B97F4A7C15ull) ^ ((words[1] + length) * 0xC2B2AE3D27D4EB4Full);
      return static_cast<std::size_t>(mixed >> 40);
    }
  };
  static ShortKey ShortKeyOf(std::string_view text);
  // The short number texts read last and their (non-zero) numbers.
  struct RecentNumber {
    ShortKey key;
    double value = 0.0;
  };
  std::array<RecentNumber, 64> m_recentNumbers;
  // The short texts of the records made last.
  struct RecentShortText {
    ShortKey key;
    CBstrEx text;
  };
  std::array<RecentShortText, 64> m_recentShortTexts;
  struct RecentText {
    std::string utf8;
    CBstrEx text;
    bool used = false;
  };
  std::array<RecentText, 64> m_recentTexts;
};

#endif
