// The filling of a request from a stored document: besides the request's
// own methods, the manager and the few named changes the layers above make
// (model/CMDInvoiceRequest.h), the only writer of the model's fields. The
// XML loader reads each part of a document into a block or record of the
// model and hands it over here, part by part, in the order it reads them.
//
// A document is taken as it is: the schema has checked it before anything
// is handed over, and its values are the values a caller set before it was
// written. The setters' rules that would alter or refuse a value that a
// valid document can carry therefore do not run here: the EAN, ZSR and NIF
// checks and their normalisation, the contact parts a setter clears, the
// lengths a setter counts in UTF-16 units where the schema counts
// characters, the limit of the prepaid amount, the hospital mark of a
// negative end date, and the service adders' validation, completion and
// amount rule. What a setter and a load share is done the same way: a law
// replaces the law block whole (one law per invoice), and a service
// record's provider and responsible EANs are registered in the request's
// EAN list. A rule that must hold for loaded documents too goes here.
#ifndef CORVANTA_MODEL_REQUESTBUILDER_H
#define CORVANTA_MODEL_REQUESTBUILDER_H

#include <array>
#include <cstddef>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ServiceRecords.h"
#include "model/VatTable.h"

class RequestBuilder {
 public:
  using HeaderBlock = CMDInvoiceRequest::HeaderBlock;
  using InvoiceBlock = CMDInvoiceRequest::InvoiceBlock;
  using EsrBlock = CMDInvoiceRequest::EsrBlock;
  using TreatmentBlock = CMDInvoiceRequest::TreatmentBlock;
  using LawBlock = CMDInvoiceRequest::LawBlock;
  using TotalsBlock = CMDInvoiceRequest::TotalsBlock;
  using Sums = std::array<double, CMDInvoiceRequest::kSumCount>;

  // The parties a document carries as party records.
  enum class Party { kBiller, kProvider, kInsurance, kGuarantor, kReferrer, kEmployer };
  using ServiceList = CMDInvoiceRequest::ServiceList;

  explicit RequestBuilder(CMDInvoiceRequest& request) : m_request(request) {}

  // Back to a new invoice (CMDInvoiceRequest::Reset) and its result.
  LONG Reset();

  void SetHeader(const HeaderBlock& header);
  void SetPaymentMode(PaymentModeType mode);
  void SetPurpose(PurposeType purpose);
  void SetSoftware(const CBstrEx& package, LONG version, LONG id);
  void SetInvoice(const InvoiceBlock& invoice);
  void SetCreditInfo(const CBstrEx& id, LONG timestamp);
  void SetBalance(const TotalsBlock& totals, const Sums& sums, const VatTable& vat);
  void SetEsr(const EsrBlock& esr);
  void SetParty(Party party, const PartyRecord& record);
  void SetPatient(const PatientRecord& record);
  // The NIF a law element carries for the biller.
  void SetBillerNif(const CBstrEx& nif);
  void SetTreatment(const TreatmentBlock& treatment);
  void SetServiceLocation(PlaceType place, const ServiceLocationRecord& location);
  void AddDiagnosis(const DiagnosisRecord& record);
  void AddSurgery(const DiagnosisRecord& record);
  // One law per invoice: the block replaces the law held so far whole.
  void SetLaw(const LawBlock& law);
  // The record's provider and responsible EANs are registered in the EAN
  // list and the record refers to them by index, as the adders do.
  void AddTarmedService(TarmedRecord record);
  // Room for that many more records in a list, before they are added.
  void ReserveTarmedServices(std::size_t count);
  void ReserveServices(ServiceList list, std::size_t count);
  // Physiotherapy records register their EANs too; the other lists take
  // the record as it is.
  void AddService(ServiceList list, ServiceRecord record);

  // ---- What a load mode decides ---------------------------------------------------
  void SetTimestamp(LONG timestamp);
  void SetResend(LONG resend);
  // The invoice becomes the annulment of the document, dated with the
  // request's timestamp.
  void MakeAnnulment();

 private:
  CMDInvoiceRequest& m_request;
};

#endif
