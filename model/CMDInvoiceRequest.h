// The invoice request: the COM object through which a caller builds one
// invoice, and the in-memory invoice model that finalisation, the result
// object, the XML writer and loader and printing read.
//
// The model's data is private to it. A caller fills it through the
// interface's setters and adders, which hold the rules of each value; a
// stored document is filled in through the model's RequestBuilder
// (model/RequestBuilder.h); the manager sets the log object, the language
// and the software fields, which Reset keeps; printing, a mailbox transfer
// and the XML writer change the few things named below. Everything else
// reads the model through the const accessors.
#ifndef CORVANTA_MODEL_CMDINVOICEREQUEST_H
#define CORVANTA_MODEL_CMDINVOICEREQUEST_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "common/CBstrEx.h"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/ServiceRecords.h"
#include "model/ValidatorLink.h"
#include "model/VatTable.h"

struct CatchSite;

// The record id of every Tarmed record that the validator does not number:
// counts for the whole process and is never reset, so ids are unique within
// the process, not within one invoice.
extern std::atomic<int32_t> g_lTarmedRecordCounter;

// The validator slots (per family the opened flag, the component and its
// session) and the tariffs of the misc validator come from the link, as
// members of the request: they live as long as the request, Reset keeps
// them, and FinalRelease lets go of them. The link's Release is reached only
// qualified; Release of the request is the COM one.
class CMDInvoiceRequest : public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<CMDInvoiceRequest, &CLSID_MDInvoiceRequest>,
                          public ISupportErrorInfo,
                          public comrt::IDispatchImpl<CMDInvoiceRequest, IMDInvoiceRequest>,
                          public ValidatorLink {
 public:
  // Levels of ClearAddressRecord: what of the contact parts goes.
  static constexpr LONG kClearContacts = 100;   // e-mail, URL, phones, fax
  static constexpr LONG kClearKeepPhones = 90;  // e-mail, URL, fax
  static constexpr LONG kClearUrlAndFax = 80;   // URL, fax
  static constexpr LONG kClearUrl = 70;         // URL
  // Number of per-family sums of finalisation.
  static constexpr size_t kSumCount = 36;

  CMDInvoiceRequest();
  ~CMDInvoiceRequest();
  CMDInvoiceRequest(const CMDInvoiceRequest&) = delete;
  CMDInvoiceRequest& operator=(const CMDInvoiceRequest&) = delete;

  DECLARE_NO_REGISTRY()
  DECLARE_PROTECT_FINAL_CONSTRUCT()

  BEGIN_COM_MAP(CMDInvoiceRequest)
  COM_INTERFACE_ENTRY(IMDInvoiceRequest)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo ----------------------------------------------------
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- IMDInvoiceRequest ------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE Initialize(PaymentModeType ePaymentMode, PurposeType ePurposeType,
                                       LONG lAnnulmentTimestamp, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE get_CreateTarmedInput(ITarmedInput** ppITarmedInput) override;
  HRESULT STDMETHODCALLTYPE get_CreateAddress(IAddress** ppIAddress) override;
  HRESULT STDMETHODCALLTYPE SetHeader(BSTR bstrSenderEanParty, BSTR bstrIntermediateEanParty,
                                      BSTR bstrRecipientEanParty, YesNoType ePrintOut,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetInvoice(BSTR bstrInvoiceID, DATE dateInvoice, LONG lResendID,
                                       BSTR bstrVatNumber, DOUBLE dPrepaidAmount, BSTR bstrCaseID,
                                       BSTR bstrRemark, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddCreditInfo(BSTR bstrCreditInfoID, LONG lCreditInfoTimestamp,
                                          VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetESR(EsrType eEsrType, BSTR bstrParticipantNumber,
                                   BSTR bstrReferenceNumber, BSTR bstrBankAccount, BSTR bstrTCToken,
                                   IAddress* pIBankAddress, LONG lPaymentPeriod,
                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetBiller(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                      IAddress* pIAddress, BSTR bstrSpecialty,
                                      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetProvider(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                        IAddress* pIAddress, BSTR bstrSpecialty,
                                        VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetInsurance(BSTR bstrEanParty, IAddress* pIAddress,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetPatient(IAddress* pIAddress, SexType eSexType, DATE dBirthdate,
                                       BSTR bstrSsnNumber, BSTR bstrPatientID,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetGuarantor(IAddress* pIAddress, BSTR bstrGuarantorID,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetReferrer(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                        IAddress* pIAddress, BSTR bstrSpecialty,
                                        VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetEmployer(BSTR bstrEanParty, IAddress* pIAddress, BSTR bstrRegNumber,
                                        VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetServiceLocation(BSTR bstrEanParty, BSTR bstrZsrNumber,
                                               IAddress* pIAddress, PlaceType ePlace,
                                               VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetTreatment(DATE dateBegin, DATE dateEnd, CantonType eCanton,
                                         TreatmentType eTreatmentType,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetKVG(TreatmentReasonType eTreatmentReason, BSTR bstrInsuredID,
                                   DATE dateCase, BSTR bstrCaseID, BSTR bstrContractNumber,
                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetVVG(TreatmentReasonType eTreatmentReason, BSTR bstrInsuredID,
                                   DATE dateCase, BSTR bstrCaseID, BSTR bstrContractNumber,
                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetUVG(TreatmentReasonType eTreatmentReason, DATE dateCase,
                                   BSTR bstrCaseID, BSTR bstrContractNumber, BSTR bstrInsuredID,
                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetIVG(TreatmentReasonType eTreatmentReason, BSTR bstrCaseID,
                                   DATE dateCase, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetMVG(TreatmentReasonType eTreatmentReason, BSTR bstrCaseID,
                                   DATE dateCase, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddDiagnosis(DiagnosisType eDiagnosisType, BSTR bstrCode, BSTR bstrText,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddSurgery(SurgeryType eSurgeryType, BSTR bstrCode, BSTR bstrText,
                                       VARIANT_BOOL* pbStatus) override;
  // The service adders: Tarmed in model/TarmedServices.cpp, the other
  // families in model/FamilyServices.cpp.
  HRESULT STDMETHODCALLTYPE AddTarmedService(
      ITarmedInput* pITarmedInput, BSTR bstrCode, BSTR bstrReferenceCode, DOUBLE dQuantity,
      LONG lSessionNumber, DATE dDate, SideType eSide, YesNoType eIgnoreValidate, LONG lHook,
      DOUBLE dUnitFactorMT, DOUBLE dUnitFactorTT, DOUBLE dVatRate, ObligationType eIsObligatory,
      BSTR bstrRemark, LONG* plStatus, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddTarmedServiceEx(
      ITarmedInput* pITarmedInput, BSTR bstrCode, BSTR bstrReferenceCode, DOUBLE dQuantity,
      LONG lSessionNumber, DATE dDate, SideType eSide, BSTR bstrText, DOUBLE dUnitMT,
      DOUBLE dUnitFactorMT, DOUBLE dUnitInternalScalingFactorMT, DOUBLE dAmountMT, DOUBLE dUnitTT,
      DOUBLE dUnitFactorTT, DOUBLE dUnitInternalScalingFactorTT, DOUBLE dAmountTT, DOUBLE dAmount,
      DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark, YesNoType eIgnoreValidate,
      LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddCantonalService(
      BSTR bstrTariffType, BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
      BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor, DOUBLE dExternalFactor, DOUBLE dAmount,
      DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark, YesNoType eIgnoreValidate,
      LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddLabService(BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber,
                                          DATE dDate, BSTR bstrText, DOUBLE dUnit,
                                          DOUBLE dUnitFactor, DOUBLE dExternalFactor,
                                          DOUBLE dAmount, DOUBLE dVatRate,
                                          ObligationType eIsObligatory, BSTR bstrRemark,
                                          YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                          VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddDrugService(DrugTariffType eDrugTariff, BSTR bstrCode,
                                           DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                           BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor,
                                           DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                           ObligationType eIsObligatory, BSTR bstrRemark,
                                           YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                           VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddMigelService(MigelTariffType eMigelTariff, BSTR bstrCode,
                                            DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                            BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor,
                                            DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                            ObligationType eIsObligatory, BSTR bstrRemark,
                                            YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                            VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddPhysioService(BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber,
                                             DATE dDate, BSTR bstrProviderEanParty,
                                             BSTR bstrResponsibleEanParty, BSTR bstrText,
                                             DOUBLE dUnit, DOUBLE dUnitFactor,
                                             DOUBLE dExternalFactor, DOUBLE dAmount,
                                             DOUBLE dVatRate, ObligationType eIsObligatory,
                                             BSTR bstrRemark, YesNoType eIgnoreValidate, LONG lHook,
                                             LONG* plStatus, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddUnclassifiedService(
      BSTR bstrTariffType, BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
      BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor, DOUBLE dExternalFactor, DOUBLE dAmount,
      DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark, BSTR bstrContractName,
      YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) override;

  // ---- Model operations -------------------------------------------------------
  // Back to the defaults of a new invoice; keeps the log, the language, the
  // software fields, the debug switch and the validators. Returns the result
  // of re-initialising the open validator sessions.
  LONG Reset();
  // value > 0 becomes the timestamp; otherwise the clock, moved past the
  // timestamp held so far, so that two invoices of one request never share
  // one. Returns the timestamp.
  LONG MakeUniqueTimestamp(LONG value);
  // Empties contact parts of record by level (the kClear... constants); any
  // other level changes nothing.
  static void ClearAddressRecord(LONG level, AddressRecord& record);
  // Copies an Address object into record and traces the parts copied. 1 when
  // there is nothing to copy (no object, or a type other than person and
  // company), the failing result of a call on the object, else 0.
  LONG CopyAddress(std::string_view name, IAddress* pIAddress, AddressRecord& record);
  // Copy and completeness check, for callers outside the setters: 0, 622, or
  // the failing result of a call on the object.
  LONG CopyAddressChecked(const CBstrEx& name, IAddress* pIAddress, AddressRecord& record,
                          LONG allowUndefined, const CBstrEx& roleWord);
  // The error reporter of this class (COM error info from the abort text).
  HRESULT ReportError(HRESULT code);
  // Each open validator session starts a new invoice; the first failure is
  // returned, its text the abort info of the log.
  LONG ReinitValidatorSessions();

  // ---- Tarmed services -------------------------------------------------------------
  // The physician, patient, treatment and external factors of the input into
  // record. E_POINTER without an input; the first failing call ends the copy
  // with its result and the input's abort text.
  LONG CopyTarmedInput(ITarmedInput* pITarmedInput, TarmedRecord& record);
  // Copy, validate (take 1: the validator's values are taken; take 0: the
  // given values are compared with them), complete and store a Tarmed
  // record. 0 when stored, else the failing step's code; a record that
  // cannot be appended ends the call with the exception (E_OUTOFMEMORY). The input's external
  // factors are the caller's again on every way out.
  LONG CheckTarmedService(ITarmedInput* pITarmedInput, TarmedRecord& record, LONG& take);
  // Registers the record's EANs (their positions in m_eanParties, appending
  // those not there) and appends a copy of it to list (moved when it is an
  // rvalue), all or nothing: when the register or the list cannot grow, the
  // register, the list and the record's positions are as before and the
  // exception goes on.
  template <class Record>
  void AppendRegistered(std::vector<std::decay_t<Record>>& list, Record&& record) {
    const std::size_t registered = m_eanParties.size();
    const LONG provider = record.lProviderEanIndex, responsible = record.lResponsibleEanIndex;
    try {
      RegisterServiceEans(record.bstrProviderEanParty, record.bstrResponsibleEanParty,
                          record.lProviderEanIndex, record.lResponsibleEanIndex);
      list.push_back(std::forward<Record>(record));
    } catch (...) {
      m_eanParties.erase(m_eanParties.begin() + static_cast<std::ptrdiff_t>(registered),
                         m_eanParties.end());
      record.lProviderEanIndex = provider;
      record.lResponsibleEanIndex = responsible;
      throw;
    }
  }
  void RegisterServiceEans(const CBstrEx& provider, const CBstrEx& responsible, LONG& providerIndex,
                           LONG& responsibleIndex);

  // ---- The family services (cantonal, laboratory, drugs, MiGeL, physiotherapy,
  // unclassified and the tariffs of the misc validator) --------------------------
  // The adder of the services that the misc validator checks: the full method
  // frame and its own trace line; the record goes to the list of listFamily.
  HRESULT AddMiscService(LONG listFamily, BSTR bstrTariffType, BSTR bstrCode, DOUBLE dQuantity,
                         LONG lSessionNumber, DATE dDate, BSTR bstrProviderEanParty,
                         BSTR bstrResponsibleEanParty, BSTR bstrText, DOUBLE dUnit,
                         DOUBLE dUnitFactor, DOUBLE dExternalFactor, DOUBLE dAmount,
                         DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark,
                         BSTR bstrContractName, YesNoType eIgnoreValidate, LONG lHook,
                         LONG* plStatus, VARIANT_BOOL* pbStatus);
  // Validate (where the family has a validator and the record does not ignore
  // it), complete, apply the amount rule and append. 0 when appended, else
  // the failing step's code; a list that cannot grow ends the call with the
  // exception (E_OUTOFMEMORY).
  LONG CheckCantonalService(ServiceRecord& record);
  LONG CheckLabService(ServiceRecord& record, bool tariffGiven);
  // tariff: the drug tariff, corrected by the length of the code.
  LONG CheckDrugService(ServiceRecord& record, LONG& tariff);
  LONG CheckMigelService(ServiceRecord& record, LONG& tariff);
  LONG CheckPhysioService(ServiceRecord& record);
  LONG CheckMiscService(ServiceRecord& record, LONG listFamily);
  LONG CheckUnclassifiedService(ServiceRecord& record);
  // One service against the older or the current misc session.
  LONG ValidateUmbrinLegacy(ServiceRecord& record);
  LONG ValidateUmbrinCurrent(ServiceRecord& record);
  // Upper-cases tariffType and cuts it to three characters (the caller
  // passes the record's own copy), and returns the family that decides the
  // adder; listFamily gets the family whose list stores a misc service.
  LONG ClassifyTariffType(CBstrEx& tariffType, LONG& listFamily);
  // External factor x unit factor x unit x quantity.
  static double ComputeServiceAmount(const ServiceRecord& record);
  // Abort 241 when the record's amount lies above computed by more than the
  // tolerance of its tariff type; 0 otherwise.
  LONG CheckServiceAmount(const ServiceRecord& record, double computed);
  // Abort 244 for a tax point, tax-point value or external factor, abort
  // 241 for a quantity or amount that is not a finite number; 0 otherwise.
  LONG RefuseNonFiniteNumbers(const ServiceRecord& record);
  // Values the document cannot carry are refused where they are given, with
  // an abort text that names the field: abort 118 for a text longer than
  // limit characters, 0 otherwise.
  LONG RefuseTooLong(std::string_view field, const CBstrEx& value, int limit);
  // The record as the document would carry it (element names it): a code of
  // 1 to 20 characters, no negative session number and a text (the writer
  // cuts a long one). Abort 118, 119 or 120 naming the field; 0 when it can
  // be stored.
  LONG RefuseForDocument(std::string_view element, const CBstrEx& code, const CBstrEx& text,
                         LONG session);
  // RefuseForDocument for a record of the list of listFamily.
  LONG RefuseRecord(const ServiceRecord& record, LONG listFamily);
  // The amount rule: the computed amount where the record has none, else
  // CheckServiceAmount.
  LONG TakeServiceAmount(ServiceRecord& record);
  // The EAN or ZSR of provider and responsible, each standing in for the
  // other, "unknown" for both when neither is given.
  void NormaliseServiceEans(ServiceRecord& record) const;

  // ---- Finalisation ---------------------------------------------------------------
  // The largest amount, in francs, that the totals and the VAT shares may
  // reach before rounding: the signed 32-bit count of Rappen.
  static constexpr double kMaxRoundableAmount = 21474836.47;
  // The validators' final checks, the sums, the VAT table, the rounded
  // totals, the amount due and the coding line. A force output of enYes
  // lets a positive refusal of a final check through (its records are marked
  // not validated and the code is returned); null is no force. The
  // validators' check result goes to plCheckResult when given. 0, the kept
  // or refusing validator code, or the abort code of a coding line that
  // cannot be made, also when a validator code was kept: an amount beyond
  // what can be rounded (then the totals, sums and VAT table are left
  // reset), an amount due that the line's amount field cannot hold, a
  // transaction code of the caller's that the line of a tiers garant invoice
  // cannot carry, or 619 when the line could not be built.
  LONG FinalizeInvoice(const YesNoType* pForceOutput, LONG* plCheckResult = nullptr);
  // Whether an invoice finalised with this result may go out (be written,
  // printed or stored): on 0; with force output also on a validator's kept
  // positive code; never when the last finalisation made no coding line.
  bool FinalizedForOutput(LONG finalized, bool force) const;
  // Whether any service record is stored, of any family.
  bool HasServices() const;
  // Adds one service to the VAT table and to the VAT total: rates above 1
  // are percentages. False, with nothing added, when the share is not a
  // finite amount within kMaxRoundableAmount.
  bool AddVatShare(double amount, double rate);
  // 0 when the rates are equal, 1 when a's is larger, -1 otherwise.
  static int CompareVatRate(const VatEntry& a, const VatEntry& b);
  // Without a VAT number: one entry of rate 0 and VAT 0 holding the total of
  // the amounts. The VAT total is kept.
  void CollapseVatTable();

  // ---- The invoice model --------------------------------------------------------
  // The service lists other than the Tarmed one.
  enum class ServiceList { kCantonal, kUnclassified, kLab, kMigel, kPhysio, kDrug };
  struct HeaderBlock {
    CBstrEx m_bstrSenderEanParty;
    CBstrEx m_bstrIntermediateEanParty;
    CBstrEx m_bstrRecipientEanParty;
    PaymentModeType m_ePaymentMode = static_cast<PaymentModeType>(-1);
    PurposeType m_ePurpose = static_cast<PurposeType>(-1);
    // Some software packages carry their package id here.
    YesNoType m_ePrintOut = static_cast<YesNoType>(-1);
    LONG m_lAnnulmentTimestamp = 0;
  };
  struct InvoiceBlock {
    CBstrEx m_bstrInvoiceID;
    DATE m_dateInvoice = 0.0;
    LONG m_lResendID = 0;
    // Set by printing once its print variables are defined (MarkPrinted).
    BYTE m_bReprint = 0;
    // Empty makes finalisation collapse the VAT table.
    CBstrEx m_bstrVatNumber;
    double m_dPrepaidAmount = 0.0;
    CBstrEx m_bstrCaseID;
    CBstrEx m_bstrRemark;
    // The timestamp a loaded document carried.
    LONG m_lXmlTimestamp = 0;
  };
  struct EsrBlock {
    EsrRecord m_esr;
    LONG m_lPaymentPeriod = 0;
  };
  struct TreatmentBlock {
    DATE m_dateBegin = 0.0;
    DATE m_dateEnd = 0.0;
    CantonType m_eCanton = static_cast<CantonType>(-1);
    TreatmentType m_eTreatmentType = static_cast<TreatmentType>(-1);
  };
  struct LawBlock {
    LawType m_eLaw = static_cast<LawType>(-1);
    TreatmentReasonType m_eTreatmentReason = static_cast<TreatmentReasonType>(-1);
    DATE m_dateCase = 0.0;
    CBstrEx m_bstrLawCaseID;
    CBstrEx m_bstrInsuredID;
    CBstrEx m_bstrContractNumber;
  };
  struct TotalsBlock {
    double m_dAmount = 0.0;
    double m_dAmountObligatory = 0.0;
    double m_dAmountPrepaid = 0.0;
    double m_dAmountDue = 0.0;
    double m_dAmountVat = 0.0;
  };

  // ---- Reading the model ------------------------------------------------------------
  // The manager's log object; null before the manager has handed it over.
  InvoiceBase* Log() const { return m_pLog.get(); }
  const std::shared_ptr<InvoiceBase>& SharedLog() const { return m_pLog; }
  LONG ResetCount() const { return m_lResetCount; }
  LONG Timestamp() const { return m_lTimestamp; }
  LanguageType Language() const { return m_eLanguage; }
  const CBstrEx& SoftwarePackage() const { return m_bstrSoftwarePackage; }
  LONG SoftwareVersion() const { return m_lSoftwareVersion; }
  LONG SoftwareID() const { return m_lSoftwareID; }
  LONG Debug() const { return m_bDebug; }
  const HeaderBlock& Header() const { return m_header; }
  const InvoiceBlock& Invoice() const { return m_invoice; }
  const EsrBlock& Esr() const { return m_esrBlock; }
  const PartyRecord& Biller() const { return m_biller; }
  const PartyRecord& Provider() const { return m_provider; }
  const PartyRecord& Insurance() const { return m_insurance; }
  const PatientRecord& Patient() const { return m_patient; }
  const PartyRecord& Guarantor() const { return m_guarantor; }
  const PartyRecord& Referrer() const { return m_referrer; }
  const PartyRecord& Employer() const { return m_employer; }
  const ServiceLocationRecord& ServiceLocation() const { return m_serviceLocation; }
  PlaceType Place() const { return m_ePlace; }
  const TreatmentBlock& Treatment() const { return m_treatment; }
  const LawBlock& Law() const { return m_law; }
  const CBstrEx& CreditInfoID() const { return m_bstrCreditInfoID; }
  LONG CreditInfoTimestamp() const { return m_lCreditInfoTimestamp; }
  const std::vector<DiagnosisRecord>& Diagnoses() const { return m_diagnoses; }
  const std::vector<DiagnosisRecord>& Surgeries() const { return m_surgeries; }
  const std::vector<TarmedRecord>& TarmedServices() const { return m_tarmedServices; }
  const std::vector<ServiceRecord>& CantonalServices() const { return m_cantonalServices; }
  const std::vector<ServiceRecord>& PhysioServices() const { return m_physioServices; }
  const std::vector<ServiceRecord>& LabServices() const { return m_labServices; }
  const std::vector<ServiceRecord>& MigelServices() const { return m_migelServices; }
  const std::vector<ServiceRecord>& DrugServices() const { return m_drugServices; }
  const std::vector<ServiceRecord>& UnclassifiedServices() const { return m_unclassifiedServices; }
  // The list of one family.
  const std::vector<ServiceRecord>& Services(ServiceList list) const;
  const std::vector<CBstrEx>& EanParties() const { return m_eanParties; }
  const TotalsBlock& Totals() const { return m_totals; }
  const VatTable& Vat() const { return m_vatTable; }
  const std::array<double, kSumCount>& Sums() const { return m_sums; }
  LONG ExServiceCount() const { return m_lExServiceCount; }
  LONG IgnoredServiceCount() const { return m_lIgnoredServiceCount; }

  // ---- What the layers above change ------------------------------------------------
  // Printing marks the invoice as printed once its print variables are
  // defined: a later print of it is a reprint.
  void MarkPrinted() { m_invoice.m_bReprint = 1; }
  // The slip's "in favour of" text that a print template gives.
  void SetEsrInFavorOf(const CBstrEx& text) { m_esrBlock.m_esr.bstrInFavorOf = text; }
  // A print adjustment prints the request in the payment mode and the
  // language of its template and puts both back afterwards.
  void SetPaymentMode(PaymentModeType mode) { m_header.m_ePaymentMode = mode; }
  void SetLanguage(LanguageType language) { m_eLanguage = language; }
  // A mailbox transfer makes the mailbox's owner, whose EAN it has checked,
  // the intermediate party.
  void SetIntermediateParty(const CBstrEx& ean) { m_header.m_bstrIntermediateEanParty = ean; }
  // The document carries units without a sign: the sign of each service's
  // product moves onto its quantity (on a Tarmed service onto the internal
  // scaling factors), the product unchanged and the unit left non-negative;
  // a zero product keeps the signs as they are. The writer moves the signs
  // of each list it writes, and the request keeps them moved.
  void MoveServiceSigns(ServiceList list);
  void MoveTarmedSigns();

 private:
  // The model's own writers besides the request's methods: the manager,
  // which hands the request its log, its owner's busy flag, the language
  // and the software fields, and the filling of a stored document.
  friend class CCorvanta;
  friend class RequestBuilder;
  // The tests' own way (tests/RequestTestAccess.h) to put a request into
  // states that no setter reaches.
  friend struct RequestTestAccess;

  // Reset calls since construction; the task value of every trace entry of
  // this object, so the session log groups the calls of one invoice.
  LONG m_lResetCount = 0;
  // Seconds since 1970 (UTC).
  LONG m_lTimestamp = 0;
  // The manager's log object, shared so that it lives as long as any object
  // that traces through it.
  std::shared_ptr<InvoiceBase> m_pLog;
  // The busy flag of the manager that owns the request, while it lives:
  // while a print of it runs (its dialogs pump events, through which a
  // caller's code may run), every setter and adder is refused, as the
  // print reads the request under its loops.
  const BYTE* m_pOwnerBusy = nullptr;
  // Set by the manager before anything reads it.
  LanguageType m_eLanguage = enGerman;
  CBstrEx m_bstrSoftwarePackage;
  LONG m_lSoftwareVersion = 0;
  LONG m_lSoftwareID = 0;
  // Test switch for the validators: 1 when debug.txt lies next to the
  // library.
  LONG m_bDebug = 0;

  HeaderBlock m_header;
  InvoiceBlock m_invoice;
  EsrBlock m_esrBlock;
  PartyRecord m_biller;
  PartyRecord m_provider;
  PartyRecord m_insurance;
  PatientRecord m_patient;
  // bstrID holds the guarantor ID.
  PartyRecord m_guarantor;
  PartyRecord m_referrer;
  // bstrID holds the registration number.
  PartyRecord m_employer;
  ServiceLocationRecord m_serviceLocation;
  PlaceType m_ePlace = enPlacePractice;
  TreatmentBlock m_treatment;
  LawBlock m_law;
  // One pair; a new call replaces it.
  CBstrEx m_bstrCreditInfoID;
  LONG m_lCreditInfoTimestamp = 0;
  std::vector<DiagnosisRecord> m_diagnoses;
  std::vector<DiagnosisRecord> m_surgeries;
  std::vector<TarmedRecord> m_tarmedServices;
  // Also the services of the tariffs the misc validator supports.
  std::vector<ServiceRecord> m_cantonalServices;
  std::vector<ServiceRecord> m_physioServices;
  std::vector<ServiceRecord> m_labServices;
  std::vector<ServiceRecord> m_migelServices;
  std::vector<ServiceRecord> m_drugServices;
  std::vector<ServiceRecord> m_unclassifiedServices;
  // Provider and responsible EANs of all services, each once; the records
  // refer to them by index.
  std::vector<CBstrEx> m_eanParties;
  TotalsBlock m_totals;
  // Whether the last finalisation made the coding line (and the caller's
  // own, when the transaction code asks for one).
  bool m_bCodingLineMade = false;
  VatTable m_vatTable;
  std::array<double, kSumCount> m_sums{};
  // Tarmed services of one adding path, and those stored with the ignore
  // flag set.
  LONG m_lExServiceCount = 0;
  LONG m_lIgnoredServiceCount = 0;

  // Set while a service routed by the physiotherapy or the unclassified
  // adder is added: a routed call never routes again.
  bool m_bRoutingService = false;
  // The list of listFamily (the cantonal one for the tariffs of the misc
  // validator).
  std::vector<ServiceRecord>& ListOfFamily(LONG listFamily);
  std::vector<ServiceRecord>& ListOf(ServiceList list) {
    return const_cast<std::vector<ServiceRecord>&>(Services(list));
  }

  // Sets hr to the refusal (abort info) while the owner is busy.
  bool RefusedWhileBusy(HRESULT& hr);
  // Message n with the inserts into the abort info; its code.
  LONG Abort(LONG n, std::string_view insert1 = {}, std::string_view insert2 = {},
             std::string_view insert3 = {});
  // The abort "validator not installed" of the family (its insert) and,
  // when the registry store does not register the validator's class, the
  // line that names the store and the command that registers its library.
  LONG AbortValidatorMissing(std::string_view family, const CLSID& clsid, std::string_view library);
  // A text (a component's, an input object's) as the abort info with code;
  // returns code.
  LONG AbortText(const CBstrEx& text, LONG code);
  // What the validator link reads from the request now.
  ValidatorContext MakeValidatorContext() const;
  // The frame every method of the interface runs in (see
  // model/ServiceAdders.h): work(frame) runs the body under the catch set
  // (frame.Run with the method's catch site); then the status, the error
  // info through report (ReportError unless given) and the trace line
  // trace(hr). A work that returns false has handed the call on to a method
  // that finished a frame of its own, and the result is returned as it is.
  template <class Work, class Trace>
  HRESULT Framed(VARIANT_BOOL* pbStatus, Work&& work, Trace&& trace);
  template <class Report, class Work, class Trace>
  HRESULT Framed(VARIANT_BOOL* pbStatus, Report&& report, Work&& work, Trace&& trace);
  // The frame of a setter: body(hr) runs unless a print is running.
  template <class Body, class Trace>
  HRESULT RunSetter(const CatchSite& site, VARIANT_BOOL* pbStatus, Body&& body, Trace&& trace);
  // The frame every service adder shares.
  template <class Record, class Body, class Trace>
  HRESULT RunServiceAdder(const CatchSite& site, Record& record, LONG* plStatus,
                          VARIANT_BOOL* pbStatus, Body&& body, Trace&& trace);
  // The role word of a string-table identifier, 8-bit.
  std::string RoleWord(LONG id) const;
  // Message 109 for an incomplete person or company address; 0 otherwise.
  LONG CheckAddressComplete(const AddressRecord& record, std::string_view roleWord);
  bool CheckEan(const CBstrEx& ean, bool allowUnknown) const;
  bool NormalizeZsr(const CBstrEx& zsr, CBstrEx& out) const;
  bool NormalizeNif(const CBstrEx& nif, CBstrEx& out) const;
  // The address steps the party setters share. earlier is the result so
  // far; returns the setter's result after the address.
  LONG TakePartyAddress(std::string_view name, IAddress* pIAddress, AddressRecord& record,
                        LONG earlier, bool rejectUndefined, std::string_view roleWord);
  // What the biller, provider and referrer setters do differently.
  struct PartySteps {
    LONG roleId;                   // the role word's string-table identifier
    bool unknownEan;               // an empty EAN is taken as "unknown"
    bool zsrRequired;              // an empty ZSR number is refused
    std::string_view addressName;  // the address copy's trace name
    LONG clearLevel;               // what of the address the document does not take
  };
  // Their common body: the unwritable characters, the identifiers, the
  // address and the specialty; the setter's result.
  LONG TakeParty(std::string_view setter, const PartySteps& steps, PartyRecord& party,
                 BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber, IAddress* pIAddress,
                 BSTR bstrSpecialty);
  // The party setters' identifier steps.
  LONG TakeEan(BSTR bstrEanParty, bool emptyIsUnknown, CBstrEx& out, std::string_view roleWord);
  LONG TakeZsr(BSTR bstrZsrNumber, bool required, CBstrEx& out, LONG earlier,
               std::string_view roleWord);
  LONG TakeNif(BSTR bstrNIFNumber, CBstrEx& out, LONG earlier, std::string_view roleWord);
  // Writes one trace line of the address copy when logging is on.
  void TraceAddressLine(const std::string& line, time_t start);
  // The law setters' common body; the refusal of an unwritable character or
  // abort 118 naming the setter's field, with the law set before kept, for
  // an id the document cannot carry.
  LONG SetLaw(std::string_view setter, LawType law, TreatmentReasonType reason, DATE dateCase,
              BSTR bstrCaseID, BSTR bstrInsuredID, BSTR bstrContractNumber);
};

#endif
