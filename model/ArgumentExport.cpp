/*
 * Writes the data held by an invoice request back out as a numbered argument list for a call
 * chosen by name. ExportCallArguments resets the result and tries the leading names, the service
 * lists, a few single names and then the setters. The matching writer feeds an ArgumentText, which
 * numbers each item and appends it to the result's text; Close adds the count. Addresses go out as
 * pointers to new objects, which the result's address list keeps alive. A reader finds a value by
 * its number, so the order of the writer's statements matters.
 */
#include "model/ArgumentExport.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/CBstrEx.h"
#include "comrt/format.hpp"
#include "model/CAddress.h"
#include "model/CMDInvoiceRequest.h"

namespace {

// Builds an export text item by item. Numbers never depend on the process
// locale; the text is built in UTF-16 directly, so a stored text reaches the
// caller exactly as the request holds it.
class ArgumentText {
 public:
  // The text is appended to what out already holds, so out must be cleared beforehand. The log is
  // needed only by writers that export an address.
  explicit ArgumentText(CallArguments& out, std::shared_ptr<InvoiceBase> log = nullptr)
      : out_(out), log_(std::move(log)) {}

  // Codes, enumerations, counts and indices.
  void Code(int64_t value) { Item(u"argv%d=\"%d\"@#@", value); }
  // This overload converts an enumeration to its numeric value, so it is written in the same form
  // as a plain code.
  template <class E>
  requires std::is_enum_v<E>
  void Code(E value) { Code(static_cast<int64_t>(value)); }
  // Amounts, factors, quantities and dates.
  void Number(double value) { Item(u"argv%d=\"%f\"@#@", value); }
  // Texts, unescaped (see the header).
  void Text(const CBstrEx& value) { Item(u"argv%d=\"%s\"@#@", value.View()); }
  // A party's address as a new Address object. A failed creation leaves its
  // code in the result and writes 0.
  void Address(const AddressRecord& record) {
    IAddress* address = nullptr;
    const HRESULT hr = ExportAddressArgument(record, log_, &address);
    // A failure does not stop the list: the remaining items are still written and keep their
    // numbers, and only the result code tells of it.
    if (FAILED(hr)) out_.hr = hr;
    if (address != nullptr) {
      CComPtr<IAddress> hold;
      // Attach takes over the reference already obtained without adding another. The list must
      // hold it, because the text carries just the bare pointer value and owns nothing.
      hold.Attach(address);
      out_.addresses.push_back(std::move(hold));
    }
    // The full pointer width: a 32-bit number could not carry it.
    Code(static_cast<int64_t>(reinterpret_cast<intptr_t>(address)));
  }
  // The closing item.
  void Close() { comrt::format_to(out_.text, u"argn=\"%d\"", count_); }

 private:
  template <class V>
  void Item(std::u16string_view format, const V& value) {
    // Counted before writing, so numbering starts at 1. Code(3) as the first item appends
    // argv1="3"@#@, and Close after two items writes argn="2".
    ++count_;
    comrt::format_to(out_.text, format, count_, value);
  }

  CallArguments& out_;
  // The request's log object, for the Address objects made: their
  // refusals speak the caller's language.
  std::shared_ptr<InvoiceBase> log_;
  int count_ = 0;
};

const CBstrEx& EmptyText() {
  // Static, so the reference returned stays valid after the call.
  static const CBstrEx empty(u"");
  return empty;
}

// Shared by biller, provider and referrer, which therefore always give five items, the address
// being the fourth.
void WritePartyWithZsr(const PartyRecord& party, ArgumentText& text) {
  text.Text(party.bstrEanParty);
  text.Text(party.bstrZsrNumber);
  text.Text(party.bstrNIFNumber);
  text.Address(party);
  text.Text(party.bstrSpecialty);
}

// The argument lists of the fixed-name calls, in the parameter order of the
// request's method of the same name.
using Writer = void (*)(const CMDInvoiceRequest&, ArgumentText&);

// A writer adds only the items; whoever calls it must call Close afterwards, or the count is
// missing.
struct FixedCall {
  std::u16string_view name;
  Writer write;
};

void WriteLaw(const CMDInvoiceRequest& r, ArgumentText& t) { t.Code(r.Law().m_eLaw); }
void WritePaymentMode(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Code(r.Header().m_ePaymentMode);
}
void WriteCreditInfo(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.CreditInfoID());
  t.Code(r.CreditInfoTimestamp());
}
void WriteInitialize(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Code(r.Header().m_ePaymentMode);
  t.Code(r.Header().m_ePurpose);
  t.Code(r.Header().m_lAnnulmentTimestamp);
}
void WriteBiller(const CMDInvoiceRequest& r, ArgumentText& t) { WritePartyWithZsr(r.Biller(), t); }
void WriteProvider(const CMDInvoiceRequest& r, ArgumentText& t) {
  WritePartyWithZsr(r.Provider(), t);
}
void WriteReferrer(const CMDInvoiceRequest& r, ArgumentText& t) {
  WritePartyWithZsr(r.Referrer(), t);
}
void WriteEsr(const CMDInvoiceRequest& r, ArgumentText& t) {
  const EsrRecord& esr = r.Esr().m_esr;
  t.Code(esr.eEsrType);
  t.Text(esr.bstrParticipantNumber);
  t.Text(esr.bstrReferenceNumber);
  t.Text(esr.bstrBankAccount);
  t.Text(esr.bstrTCToken);
  t.Address(esr);
  // The payment period is kept beside the slip record, not in it.
  t.Code(r.Esr().m_lPaymentPeriod);
}
void WriteEmployer(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.Employer().bstrEanParty);
  t.Address(r.Employer());
  t.Text(r.Employer().bstrID);
}
void WriteGuarantor(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Address(r.Guarantor());
  t.Text(r.Guarantor().bstrID);
}
void WriteHeader(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.Header().m_bstrSenderEanParty);
  t.Text(r.Header().m_bstrIntermediateEanParty);
  t.Text(r.Header().m_bstrRecipientEanParty);
  t.Code(r.Header().m_ePrintOut);
}
// SetIVG and SetMVG.
void WriteLawCaseDate(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Code(r.Law().m_eTreatmentReason);
  t.Text(r.Law().m_bstrLawCaseID);
  t.Number(r.Law().m_dateCase);
}
void WriteInsurance(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.Insurance().bstrEanParty);
  t.Address(r.Insurance());
}
void WriteInvoice(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.Invoice().m_bstrInvoiceID);
  t.Number(r.Invoice().m_dateInvoice);
  t.Code(r.Invoice().m_lResendID);
  t.Text(r.Invoice().m_bstrVatNumber);
  t.Number(r.Invoice().m_dPrepaidAmount);
  t.Text(r.Invoice().m_bstrCaseID);
  t.Text(r.Invoice().m_bstrRemark);
}
// SetKVG and SetVVG.
void WriteLawInsured(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Code(r.Law().m_eTreatmentReason);
  t.Text(r.Law().m_bstrInsuredID);
  t.Number(r.Law().m_dateCase);
  t.Text(r.Law().m_bstrLawCaseID);
  t.Text(r.Law().m_bstrContractNumber);
}
void WritePatient(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Address(r.Patient());
  t.Code(r.Patient().eSex);
  t.Number(r.Patient().dBirthdate);
  t.Text(r.Patient().bstrSsnNumber);
  t.Text(r.Patient().bstrPatientID);
}
void WriteServiceLocation(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Text(r.ServiceLocation().bstrEanParty);
  t.Text(r.ServiceLocation().bstrZsrNumber);
  t.Address(r.ServiceLocation());
  // The place is read from the request itself, since the location record has no such field.
  t.Code(r.Place());
}
void WriteTreatment(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Number(r.Treatment().m_dateBegin);
  t.Number(r.Treatment().m_dateEnd);
  t.Code(r.Treatment().m_eCanton);
  t.Code(r.Treatment().m_eTreatmentType);
}
// Writes the same five fields as WriteLawInsured in another order: the insured ID is argv5 here
// but argv2 there, so the two cannot share a writer.
void WriteUvg(const CMDInvoiceRequest& r, ArgumentText& t) {
  t.Code(r.Law().m_eTreatmentReason);
  t.Number(r.Law().m_dateCase);
  t.Text(r.Law().m_bstrLawCaseID);
  t.Text(r.Law().m_bstrContractNumber);
  t.Text(r.Law().m_bstrInsuredID);
}

bool ExportCoded(LONG index, const std::vector<DiagnosisRecord>& list, CallArguments& out) {
  // The negative test must come before the cast, which would turn -1 into a huge unsigned number.
  // An index outside the list still returns true, because the name was known; S_FALSE with no text
  // says there is no such record.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    out.hr = S_FALSE;
    return true;
  }
  const DiagnosisRecord& record = list[static_cast<size_t>(index)];
  // No log is passed, as these items include no address.
  ArgumentText text(out);
  text.Code(record.eType);
  text.Text(record.bstrCode);
  text.Text(record.bstrText);
  text.Close();
  return true;
}

bool Matches(const CBstrEx& name, std::u16string_view call) {
  // The whole name must match, without regard to case: "setkvg" finds SetKVG, but "SetKVG2" does
  // not.
  return name.CompareNoCase(CBstrEx(call)) == 0;
}

}  // namespace

HRESULT ExportAddressArgument(const AddressRecord& record, const std::shared_ptr<InvoiceBase>& log,
                              IAddress** ppAddress) {
  *ppAddress = nullptr;
  // An undefined type means no address was set. The caller then gets success with a null pointer,
  // which ArgumentText writes as 0 without reporting an error.
  if (record.eAddressType == enAddressUndefined) return S_OK;
  CComObject<CAddress>* object = nullptr;
  HRESULT hr = CComObject<CAddress>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // Held from here on, so that an exception below cannot lose it.
  CComPtr<CComObject<CAddress>> hold(object);
  object->m_pLog = log;
  object->CopyFromRecord(record);
  // The interface returned carries its own reference, so the object outlives the local holder and
  // the caller must release it.
  return object->QueryInterface(IID_IAddress, reinterpret_cast<void**>(ppAddress));
}

// Used for all service lists except Tarmed. A valid index gives 24 items and appends to out
// without clearing it, so a direct caller must pass an empty result.
bool ExportServiceArguments(LONG index, const std::vector<ServiceRecord>& services,
                            CallArguments& out) {
  if (index < 0 || static_cast<size_t>(index) >= services.size()) {
    out.hr = S_FALSE;
    return true;
  }
  const ServiceRecord& s = services[static_cast<size_t>(index)];
  ArgumentText t(out);
  t.Code(s.lSessionNumber);
  t.Text(s.bstrTariffType);
  t.Text(s.bstrContractName);
  t.Text(s.bstrCode);
  // Always written empty as argv5; leaving it out would move the service text and everything after
  // it one number down.
  t.Text(EmptyText());
  t.Text(s.bstrText);
  t.Number(s.dQuantity);
  t.Number(s.dDate);
  t.Number(s.dDateEnd);
  t.Text(s.bstrProviderEanParty);
  t.Text(s.bstrResponsibleEanParty);
  t.Code(s.lProviderEanIndex);
  t.Code(s.lResponsibleEanIndex);
  t.Number(s.dUnit);
  t.Number(s.dUnitFactor);
  t.Number(s.dExternalFactor);
  t.Number(s.dAmount);
  t.Number(s.dVatRate);
  t.Code(s.eIgnoreValidate);
  // The second fixed empty item, argv20, which keeps the remark at argv21.
  t.Text(EmptyText());
  t.Text(s.bstrRemark);
  t.Code(s.eIsObligatory);
  t.Code(s.lHook);
  t.Code(s.lStatus);
  t.Close();
  return true;
}

// Tarmed records are a type of their own with separate MT and TT values, hence a separate writer.
// It gives 39 items, and argv29 is always empty.
bool ExportTarmedArguments(LONG index, const std::vector<TarmedRecord>& services,
                           CallArguments& out) {
  if (index < 0 || static_cast<size_t>(index) >= services.size()) {
    out.hr = S_FALSE;
    return true;
  }
  const TarmedRecord& s = services[static_cast<size_t>(index)];
  ArgumentText t(out);
  t.Code(s.lSessionNumber);
  t.Code(s.eTreatmentType);
  t.Text(s.bstrTariffType);
  t.Text(s.bstrCode);
  t.Text(s.bstrText);
  t.Number(s.dQuantity);
  t.Text(s.bstrReferenceCode);
  t.Number(s.dDate);
  t.Text(s.bstrProviderEanParty);
  t.Text(s.bstrResponsibleEanParty);
  t.Code(s.lProviderEanIndex);
  t.Code(s.lResponsibleEanIndex);
  t.Code(s.eBillingRole);
  t.Code(s.eMedicalRole);
  t.Code(s.eSide);
  t.Number(s.dUnitMT);
  t.Number(s.dUnitFactorMT);
  t.Number(s.dUnitInternalScalingFactorMT);
  t.Number(s.dExternalFactorMT);
  t.Number(s.dAmountMT);
  t.Number(s.dUnitTT);
  t.Number(s.dUnitFactorTT);
  t.Number(s.dUnitInternalScalingFactorTT);
  t.Number(s.dExternalFactorTT);
  t.Number(s.dAmountTT);
  t.Number(s.dAmount);
  t.Number(s.dVatRate);
  t.Code(s.eIgnoreValidate);
  t.Text(EmptyText());
  t.Text(s.bstrRemark);
  t.Code(s.eIsObligatory);
  t.Code(s.lHook);
  t.Code(s.lStatus);
  t.Code(s.eCanton);
  t.Code(s.eSettlement);
  t.Code(s.eLaw);
  t.Text(s.bstrEanNumberSection);
  t.Code(s.eSex);
  t.Number(s.dBirthdate);
  t.Close();
  return true;
}

// The return value tells only whether the name is known. A known name with a bad index or a failed
// address still gives true, so callers must look at out.hr too.
bool ExportCallArguments(const CMDInvoiceRequest& request, BSTR name, LONG index,
                         CallArguments& out) {
  // A reused result must not carry over old data. Clearing the address list releases its
  // references, so pointers in an earlier text must not be used after this.
  out.text.clear();
  out.hr = S_OK;
  out.addresses.clear();
  // A missing or empty name names no call, so an [out] string that arrives
  // null (as it should) never selects an export.
  const CBstrEx call(name, true);
  if (call.IsEmpty()) return false;

  // Looked up in this order; the first match wins.
  static const FixedCall kLeading[] = {
      {u"GetLawType", WriteLaw},
      // The tiers name reports the law code, not the payment mode.
      {u"GetTiersType", WriteLaw},
      // The ESR name reports the payment mode, not the ESR type.
      {u"GetEsrType", WritePaymentMode},
  };
  for (const FixedCall& entry : kLeading) {
    if (!Matches(call, entry.name)) continue;
    ArgumentText text(out, request.SharedLog());
    entry.write(request, text);
    text.Close();
    return true;
  }

  // Built on each call because it points into the lists of this request; the static tables hold
  // only names and functions.
  const struct {
    std::u16string_view name;
    const std::vector<ServiceRecord>* list;
  } kServices[] = {
      {u"AddCantonalService", &request.CantonalServices()},
      {u"AddDrugService", &request.DrugServices()},
      {u"AddLabService", &request.LabServices()},
      {u"AddMigelService", &request.MigelServices()},
      {u"AddPhysioService", &request.PhysioServices()},
      {u"AddUnclassifiedService", &request.UnclassifiedServices()},
  };
  for (const auto& entry : kServices)
    if (Matches(call, entry.name)) return ExportServiceArguments(index, *entry.list, out);

  if (Matches(call, u"AddTarmedService") || Matches(call, u"AddTarmedServiceEx"))
    return ExportTarmedArguments(index, request.TarmedServices(), out);

  // The index plays no part here, nor for the leading names and the setters.
  if (Matches(call, u"AddCreditInfo")) {
    ArgumentText text(out);
    WriteCreditInfo(request, text);
    text.Close();
    return true;
  }
  if (Matches(call, u"AddDiagnosis")) return ExportCoded(index, request.Diagnoses(), out);
  if (Matches(call, u"AddSurgery")) return ExportCoded(index, request.Surgeries(), out);

  // Names that share a writer, such as SetKVG and SetVVG, give identical lists for the same
  // request, so a change for one also changes the other.
  static const FixedCall kSetters[] = {
      {u"Initialize", WriteInitialize},
      {u"SetBiller", WriteBiller},
      {u"SetESR", WriteEsr},
      {u"SetEmployer", WriteEmployer},
      {u"SetGuarantor", WriteGuarantor},
      {u"SetHeader", WriteHeader},
      {u"SetIVG", WriteLawCaseDate},
      {u"SetInsurance", WriteInsurance},
      {u"SetInvoice", WriteInvoice},
      {u"SetKVG", WriteLawInsured},
      {u"SetMVG", WriteLawCaseDate},
      {u"SetPatient", WritePatient},
      {u"SetProvider", WriteProvider},
      {u"SetReferrer", WriteReferrer},
      {u"SetServiceLocation", WriteServiceLocation},
      {u"SetTreatment", WriteTreatment},
      {u"SetUVG", WriteUvg},
      {u"SetVVG", WriteLawInsured},
  };
  for (const FixedCall& entry : kSetters) {
    if (!Matches(call, entry.name)) continue;
    ArgumentText text(out, request.SharedLog());
    entry.write(request, text);
    text.Close();
    return true;
  }
  // For an unknown name the result stays as reset above: no text, no addresses and S_OK.
  return false;
}
