// The Tarmed services of the request: the two adders, the copy of the
// TarmedInput object into the record, the check against the Tarmed
// validator and the register of the service EANs.
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "common/AbortInfo.h"
#include "common/CodeTables.h"
#include "common/MessageNumbers.h"
#include "comrt/comdef.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/CTarmedInput.h"
#include "model/MethodTrace.h"
#include "model/ServiceAdders.h"
#include "model/TextArgument.h"

// Fills a TarmedRecord from the arguments of one of the two adders, has it checked and appends it
// to the request's list. Both adders build the record inside RunServiceAdder and hand it to
// CheckTarmedService, with take = 1 when the validator session supplies the missing values and
// take = 0 when the caller brings his own. That method first copies the ITarmedInput object, then
// consults the session, and stores the record last, so a refusal leaves no record behind. The
// counter here is shared by all requests of the process and numbers the take = 0 records; the
// others get their number from the session.
std::atomic<int32_t> g_lTarmedRecordCounter{0};

namespace {

constexpr LONG kMsgTaxPoint = 242;

// The validator's quantity-change code after which the record takes all of
// its values, and its obligation codes for a service not obligatory.
constexpr LONG kQuantityTakeAll = 17;
constexpr LONG kObligationNoA = 2;
constexpr LONG kObligationNoB = 17;

// The scaled form of an external factor (see CTarmedInput).
constexpr double kToScaledNegative = -10000000.0;

CBstrEx EmptyText() { return CBstrEx(std::u16string_view(u"")); }

// -1 marks what is not known yet, while tax points and amounts stay 0, which CheckTarmedService
// reads with take = 1 as "use the validator's value". The adders overwrite what their arguments
// cover.
TarmedRecord NewTarmedRecord() {
  TarmedRecord r;
  r.lRecordID = r.lSessionNumber = -1;
  r.eTreatmentType = static_cast<TreatmentType>(-1);
  // RegisterServiceEans assigns a position to an unlisted EAN only while its index is -1.
  r.lProviderEanIndex = r.lResponsibleEanIndex = -1;
  r.eBillingRole = static_cast<BillingRoleType>(-1);
  r.eMedicalRole = static_cast<MedicalRoleType>(-1);
  r.eSide = static_cast<SideType>(-1);
  r.eCanton = static_cast<CantonType>(-1);
  r.eSettlement = static_cast<SettlementType>(-1);
  r.eLaw = static_cast<LawType>(-1);
  r.eSex = static_cast<SexType>(-1);
  r.bstrTariffType = FormatThreeDigits(1);
  for (CBstrEx* text : {&r.bstrCode, &r.bstrText, &r.bstrReferenceCode, &r.bstrProviderEanParty,
                        &r.bstrResponsibleEanParty, &r.bstrRemark, &r.bstrEanNumberSection})
    *text = EmptyText();
  // Neutral factors: a product with 1.0 leaves the point value unchanged.
  r.dUnitInternalScalingFactorMT = r.dExternalFactorMT = 1.0;
  r.dUnitInternalScalingFactorTT = r.dExternalFactorTT = 1.0;
  return r;
}

// The text of a session getter; null when the call fails.
template <class S>
CBstrEx SessionText(S* session, HRESULT (STDMETHODCALLTYPE S::*getter)(BSTR*), bool& ok) {
  BSTR text = nullptr;
  // Only S_OK counts as success; another success code such as S_FALSE sets ok to false.
  ok = (session->*getter)(&text) == S_OK;
  return CBstrEx(text, false);
}

// A session value; 0.0 when the call fails (its result is not checked).
double SessionValue(IOlvaneSession* session,
                    HRESULT (STDMETHODCALLTYPE IOlvaneSession::*getter)(DOUBLE*)) {
  // The start value decides what a failed call means to the comparisons: an amount of 0.0 lowers
  // the validator's total, so a caller's amount may be refused against it.
  double value = 0.0;
  (session->*getter)(&value);
  return value;
}

// A number in text form as the C library's atol reads it, wrapped to 32
// bits.
LONG TextToLong(const CBstrEx& text) {
  // The cast keeps the low 32 bits, so "4294967313" reads as 17. Text without leading digits gives
  // 0.
  return static_cast<LONG>(static_cast<uint32_t>(std::strtoll(text.GetAnsi(), nullptr, 10)));
}

}  // namespace

// ---- Copy, check, register ---------------------------------------------------------

LONG CMDInvoiceRequest::CopyTarmedInput(ITarmedInput* pITarmedInput, TarmedRecord& record) {
  if (pITarmedInput == nullptr) return E_POINTER;
  // Turns a failed getter into the request's own abort, with the text the input object gives for
  // it. SysStringLen is 0 for a null BSTR, so an input without a text yields an empty one.
  const auto failed = [&](HRESULT hr) {
    BSTR text = nullptr;
    VARIANT_BOOL status = VARIANT_FALSE;
    pITarmedInput->GetAbortInfo(&text, &status);
    // Our own input objects hand the text out with its line end.
    UINT length = SysStringLen(text);
    if (length > 0 && text[length - 1] == u'\n') --length;
    const CBstrEx owned(text, false);
    return AbortText(CBstrEx(owned.View().substr(0, length)), hr);
  };
  VARIANT_BOOL status = VARIANT_FALSE;

  MedicalRoleType medical = enMedicalRoleSelfEmployed;
  BillingRoleType billing = enBillingRoleBoth;
  BSTR provider = nullptr, responsible = nullptr;
  HRESULT hr = pITarmedInput->GetPhysician(&medical, &billing, &provider, &responsible, &status);
  // Both texts are wrapped before hr is tested, so the early return needs no clean-up of its own.
  CBstrEx providerEan(provider, false), responsibleEan(responsible, false);
  if (hr != S_OK) return failed(hr);
  // One valid EAN stands in for the other.
  const bool providerValid = CheckEan(providerEan, false);
  // Two valid EANs stay as they are, even when they differ. Two invalid ones stay too: this step
  // refuses nothing.
  const bool responsibleValid = CheckEan(responsibleEan, false);
  if (providerValid && !responsibleValid) responsibleEan = providerEan;
  if (!providerValid && responsibleValid) providerEan = responsibleEan;
  record.eMedicalRole = medical;
  record.eBillingRole = billing;
  record.bstrProviderEanParty = providerEan;
  record.bstrResponsibleEanParty = responsibleEan;

  DATE birthdate = 0.0;
  SexType sex = enMale;
  hr = pITarmedInput->GetPatient(&birthdate, &sex, &status);
  if (hr != S_OK) return failed(hr);
  record.dBirthdate = birthdate;
  record.eSex = sex;

  CantonType canton = enCantonUndefined;
  LawType law = enKVG;
  TreatmentType type = enAmbulatory;
  SettlementType settlement = enSettlementElectronic;
  BSTR section = nullptr;
  hr = pITarmedInput->GetTreatment(&canton, &law, &type, &settlement, &section, &status);
  CBstrEx sectionEan(section, false);
  if (hr != S_OK) return failed(hr);
  record.eCanton = canton;
  record.eLaw = law;
  record.eTreatmentType = type;
  record.eSettlement = settlement;
  record.bstrEanNumberSection = sectionEan;

  double factor = 0.0;
  hr = pITarmedInput->get_ExternalFactor_MT(&factor);
  if (hr != S_OK) return failed(hr);
  // A negative number is the scaled form that CheckTarmedService writes into an input, so it is
  // not taken as a factor and 1.0 stands in. A factor of 0 is kept.
  record.dExternalFactorMT = factor < 0.0 ? 1.0 : factor;
  // Reset so that the medical factor cannot pass for the technical one if the getter writes
  // nothing.
  factor = 0.0;
  hr = pITarmedInput->get_ExternalFactor_TT(&factor);
  if (hr != S_OK) return failed(hr);
  record.dExternalFactorTT = factor < 0.0 ? 1.0 : factor;
  return 0;
}

// Returns 0 once the record is stored, otherwise the code of the refusal. The steps depend on
// their order: the copy supplies the external factors for the validator, the validator's values
// complete or limit the record, and the billing role is applied to the finished amounts.
LONG CMDInvoiceRequest::CheckTarmedService(ITarmedInput* pITarmedInput, TarmedRecord& record,
                                           LONG& take) {
  using service_adders::kServiceTolerance;
  using service_adders::NumberInsert;

  LONG result = CopyTarmedInput(pITarmedInput, record);
  if (result != 0) return result;

  // Declared outside the validator block because it must live until the record is stored: each
  // return or exception between Arm and Keep withdraws the service from the session. If the
  // validator is skipped it is never armed and does nothing.
  service_adders::ValidatedService<IOlvaneSession> accepted;
  // Only take = 0 with validation ignored bypasses the session. With take = 1 it is needed even
  // then, since tax points and amounts come from it; Validate receives the ignore flag.
  if (record.eIgnoreValidate == enNo || take != 0) {
    IOlvaneSession* session = m_spOlvaneSession.p;
    if (session == nullptr) return AbortValidatorMissing("tarmed", CLSID_Olvane, "libOlvane.so");

    CComPtr<ITarmedInput> input;
    const HRESULT query =
        pITarmedInput->QueryInterface(IID_ITarmedInput, reinterpret_cast<void**>(&input));
    // A missing interface is let through here and raised as E_POINTER further down; other failures
    // are raised at once.
    if (FAILED(query) && query != E_NOINTERFACE) _com_issue_error(query);

    // The validator gets point value and external factor as one product. A point value of 0.9 with
    // a factor of 1.1 gives 0.99, which goes into the input as -9900000.
    const double valueMT = record.dUnitFactorMT * record.dExternalFactorMT;
    const double valueTT = record.dUnitFactorTT * record.dExternalFactorTT;
    if (valueMT < 0.0) Abort(kMsgTaxPointValue, NumberInsert(valueMT));
    if (valueTT < 0.0) Abort(kMsgTaxPointValue, NumberInsert(valueTT));

    if (!input) _com_issue_error(E_POINTER);
    HRESULT validated = S_OK;
    {
      // The validator reads the tax-point values from the input; the
      // caller's factors come back on every way out of this block.
      ExternalFactorRestore restore(input);
      // A value the scaled form cannot carry (not finite, or too small to
      // read as scaled) would leave the input's own factor in place, and the
      // validator would price at that: the service is refused.
      for (const auto& [value, put] : {std::pair{valueMT, &ITarmedInput::put_ExternalFactor_MT},
                                       std::pair{valueTT, &ITarmedInput::put_ExternalFactor_TT}}) {
        // A NaN passes the two tests for negative values, since its comparisons are false, and is
        // stopped here. If the technical value fails, the medical one is already in the input and
        // restore takes it back.
        if (!std::isfinite(value) || FAILED((input.p->*put)(value * kToScaledNegative)))
          return Abort(kMsgTaxPointValue, NumberInsert(value));
      }
      VARIANT_BOOL status = VARIANT_FALSE;
      // lStatus is written straight into the record, so the caller receives it through plStatus
      // even when the service is refused.
      validated =
          session->Validate(input, record.bstrCode, record.bstrReferenceCode, record.dQuantity,
                            record.lSessionNumber, record.dDate, record.eSide,
                            record.eIgnoreValidate, record.lHook, &record.lStatus, &status);
      restore.Restore();
    }
    // Positive codes refuse the service as well, not just failed HRESULTs.
    if (validated != S_OK) {
      BSTR text = nullptr;
      VARIANT_BOOL status = VARIANT_FALSE;
      session->GetAbortInfo(&text, &status);
      return AbortText(CBstrEx(text, false), validated);
    }
    accepted.Arm(session);

    // A text from the caller wins. AddTarmedService has none to give, so its records take the
    // validator's.
    if (record.bstrText.IsEmpty()) {
      bool ok = false;
      CBstrEx text = SessionText(session, &IOlvaneSession::GetText, ok);
      if (ok) record.bstrText = text;
    }

    // The parts: a given tax point above the validator's is reported and
    // kept; an amount above its total refuses the service.
    const double unitMT = SessionValue(session, &IOlvaneSession::GetUnitMT);
    const double scalingMT = SessionValue(session, &IOlvaneSession::GetUnitInternalScalingFactorMT);
    const double amountMT = SessionValue(session, &IOlvaneSession::GetAmountMT);
    // Magnitudes are compared, so the sign does not matter. Against a validator value of 10, a
    // given 10.01 passes and 10.02 is reported; the result of Abort is not returned, so the check
    // goes on with the caller's value.
    if (take == 1 && record.dUnitMT == 0.0)
      record.dUnitMT = unitMT;
    else if (std::fabs(record.dUnitMT) > std::fabs(unitMT) + kServiceTolerance)
      Abort(kMsgTaxPoint, record.bstrCode.ToUtf8(), NumberInsert(unitMT),
            NumberInsert(record.dUnitMT));
    if (take == 1) record.dUnitInternalScalingFactorMT = scalingMT;
    if (take == 1 && record.dAmountMT == 0.0) record.dAmountMT = amountMT;

    const double unitTT = SessionValue(session, &IOlvaneSession::GetUnitTT);
    const double scalingTT = SessionValue(session, &IOlvaneSession::GetUnitInternalScalingFactorTT);
    const double amountTT = SessionValue(session, &IOlvaneSession::GetAmountTT);
    if (take == 1 && record.dUnitTT == 0.0)
      record.dUnitTT = unitTT;
    else if (std::fabs(record.dUnitTT) > std::fabs(unitTT) + kServiceTolerance)
      Abort(kMsgTaxPoint, record.bstrCode.ToUtf8(), NumberInsert(unitTT),
            NumberInsert(record.dUnitTT));
    if (take == 1) record.dUnitInternalScalingFactorTT = scalingTT;
    if (take == 1 && record.dAmountTT == 0.0) record.dAmountTT = amountTT;

    // Needs both partial amounts filled in above.
    if (take == 1 && record.dAmount == 0.0) {
      record.dAmount = record.dAmountTT + record.dAmountMT;
    } else {
      // The limit is the sum of the validator's parts, not of the record's. With a total of 100,
      // an amount of 100.01 passes and 100.02 is refused; a lower amount passes too.
      const double total = amountTT + amountMT;
      if (std::fabs(record.dAmount) > std::fabs(total) + kServiceTolerance)
        return Abort(kMsgServiceAmount, record.bstrCode.ToUtf8(), NumberInsert(total),
                     NumberInsert(record.dAmount));
    }

    // GetQuantity overwrites the record, so the given quantity is kept aside for comparison. If 3
    // was given and the session answers 2, the record keeps 2 and the change code is asked for;
    // with a code other than 17 the amounts stay as they are.
    const double quantity = record.dQuantity;
    session->GetQuantity(&record.dQuantity);
    if (std::fabs(record.dQuantity - quantity) > kServiceTolerance) {
      bool ok = false;
      const CBstrEx change = SessionText(session, &IOlvaneSession::GetQuantityChangeCode, ok);
      // Applies to take = 0 as well: here the caller's own tax points, factors and amounts give
      // way to the validator's.
      if (TextToLong(change) == kQuantityTakeAll) {
        record.dUnitMT = unitMT;
        record.dUnitInternalScalingFactorMT = scalingMT;
        session->GetUnitFactorMT(&record.dUnitFactorMT);
        record.dAmountMT = amountMT;
        record.dUnitTT = unitTT;
        record.dUnitInternalScalingFactorTT = scalingTT;
        session->GetUnitFactorTT(&record.dUnitFactorTT);
        record.dAmountTT = amountTT;
        record.dAmount = record.dAmountTT + record.dAmountMT;
      }
    }

    // An explicit choice by the caller is never changed. For the automatic setting, codes 2 and 17
    // give enObligationNo; another code, or a failed call, gives enObligationYes.
    if (record.eIsObligatory == enObligationAutomatic) {
      LONG code = 0;
      const bool ok = session->GetObligationCode(&code) == S_OK;
      record.eIsObligatory = ok && (code == kObligationNoA || code == kObligationNoB)
                                 ? enObligationNo
                                 : enObligationYes;
    }
  }

  // A part that is not billed and has no amount loses its tax points as well; with an amount it
  // keeps them. This also runs for services that skipped the validator.
  if (record.eBillingRole == enBillingRoleMT && record.dAmountTT == 0.0) record.dUnitTT = 0.0;
  if (record.eBillingRole == enBillingRoleTT && record.dAmountMT == 0.0) record.dUnitMT = 0.0;

  // Comes after the validator block because bstrText may have been filled there. A refusal here
  // still withdraws the accepted service.
  if (const LONG refused = RefuseForDocument("record_tarmed", record.bstrCode, record.bstrText,
                                             record.lSessionNumber))
    return refused;
  record.bstrTariffType = FormatThreeDigits(1);
  if (take == 1) {
    // The session cannot be null here: take = 1 always enters the validator block, which returns
    // without one.
    m_spOlvaneSession->GetRecordID(&record.lRecordID);
    AppendRegistered(m_tarmedServices, record);
  } else {
    // A record that cannot be stored gives its number back, unless another
    // record has drawn the next one meanwhile.
    const int32_t drawn = ++g_lTarmedRecordCounter;
    record.lRecordID = drawn;
    try {
      AppendRegistered(m_tarmedServices, record);
    } catch (...) {
      int32_t last = drawn;
      // If 8 was drawn and the counter still shows 8, it goes back to 7. If another thread has
      // drawn 9 meanwhile, it stays at 9 and 8 remains unused. A failed exchange writes the
      // current value into its first argument, hence the copy in last.
      g_lTarmedRecordCounter.compare_exchange_strong(last, drawn - 1);
      throw;
    }
  }
  // From here the session's count stands. The counters below also move only for stored records.
  accepted.Keep();
  if (take == 0) ++m_lExServiceCount;
  if (record.eIgnoreValidate != enNo) ++m_lIgnoredServiceCount;
  return 0;
}

// Expects both indexes at -1. With a list of A and B, provider B and responsible C, the provider
// gets 1, C is appended and the responsible gets 2. If an EAN is listed twice, the later position
// wins, as the loop does not stop at a match.
void CMDInvoiceRequest::RegisterServiceEans(const CBstrEx& provider, const CBstrEx& responsible,
                                            LONG& providerIndex, LONG& responsibleIndex) {
  for (size_t i = 0; i < m_eanParties.size(); ++i) {
    const std::u16string_view entry = m_eanParties[i].View();
    if (entry == provider.View()) providerIndex = static_cast<LONG>(i);
    if (entry == responsible.View()) responsibleIndex = static_cast<LONG>(i);
  }
  if (providerIndex == -1) {
    providerIndex = static_cast<LONG>(m_eanParties.size());
    m_eanParties.push_back(provider);
  }
  if (responsibleIndex == -1) {
    // The search ran before the provider was appended, so an equal responsible EAN was not found;
    // comparing the two avoids a second entry.
    if (responsible.View() != provider.View()) {
      responsibleIndex = static_cast<LONG>(m_eanParties.size());
      m_eanParties.push_back(responsible);
    } else {
      responsibleIndex = providerIndex;
    }
  }
}

// ---- IMDInvoiceRequest -------------------------------------------------------------

namespace {
using Traced = method_trace::TraceOf<IMDInvoiceRequest>;
}  // namespace

// Takes no text, tax points or amounts: they stay empty or 0 in the record, which makes
// CheckTarmedService fill them from the session.
HRESULT CMDInvoiceRequest::AddTarmedService(
    ITarmedInput* pITarmedInput, BSTR bstrCode, BSTR bstrReferenceCode, DOUBLE dQuantity,
    LONG lSessionNumber, DATE dDate, SideType eSide, YesNoType eIgnoreValidate, LONG lHook,
    DOUBLE dUnitFactorMT, DOUBLE dUnitFactorTT, DOUBLE dVatRate, ObligationType eIsObligatory,
    BSTR bstrRemark, LONG* plStatus, VARIANT_BOOL* pbStatus) {
  // Declared outside the body because RunServiceAdder reads lStatus after it, also when the body
  // was refused, threw or never ran; the status is then 0 unless the validator set one.
  TarmedRecord record;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(
                Log(), "AddTarmedService",
                {{"code", bstrCode}, {"ref_code", bstrReferenceCode}, {"remark", bstrRemark}}))
          return refused;
        record = NewTarmedRecord();
        record.bstrCode = TextArgument(bstrCode);
        record.bstrReferenceCode = TextArgument(bstrReferenceCode);
        record.dQuantity = dQuantity;
        record.lSessionNumber = lSessionNumber;
        // Session 2 on day 45000 becomes 45000.000000002.
        record.dDate = service_adders::EncodedServiceDate(dDate, lSessionNumber);
        record.eSide = eSide;
        record.eIgnoreValidate = eIgnoreValidate;
        record.lHook = lHook;
        // Without its sign the point value cannot make the product with the external factor
        // negative, as CopyTarmedInput lets no negative factor through.
        record.dUnitFactorMT = std::fabs(dUnitFactorMT);
        record.dUnitFactorTT = std::fabs(dUnitFactorTT);
        // 8.1 becomes 0.081 and 0.081 stays, but exactly 1 counts as one percent and becomes 0.01.
        record.dVatRate = service_adders::NormalisedVatRate(dVatRate);
        record.eIsObligatory = eIsObligatory;
        record.bstrRemark = TextArgument(bstrRemark);
        LONG take = 1;
        return CheckTarmedService(pITarmedInput, record, take);
      },
      [&](HRESULT hr, LONG status) {
        // The trace shows the arguments as they were passed, not the record's absolute factors or
        // converted VAT rate.
        return Traced::AddTarmedService::Line(hr, pITarmedInput, bstrCode, bstrReferenceCode,
                                              dQuantity, lSessionNumber, dDate, eSide,
                                              eIgnoreValidate, lHook, dUnitFactorMT, dUnitFactorTT,
                                              dVatRate, eIsObligatory, bstrRemark, status);
      });
}

// The caller supplies both parts and the total. If validation is ignored as well, the session is
// not asked and these values are stored without comparison.
HRESULT CMDInvoiceRequest::AddTarmedServiceEx(
    ITarmedInput* pITarmedInput, BSTR bstrCode, BSTR bstrReferenceCode, DOUBLE dQuantity,
    LONG lSessionNumber, DATE dDate, SideType eSide, BSTR bstrText, DOUBLE dUnitMT,
    DOUBLE dUnitFactorMT, DOUBLE dUnitInternalScalingFactorMT, DOUBLE dAmountMT, DOUBLE dUnitTT,
    DOUBLE dUnitFactorTT, DOUBLE dUnitInternalScalingFactorTT, DOUBLE dAmountTT, DOUBLE dAmount,
    DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark, YesNoType eIgnoreValidate,
    LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) {
  TarmedRecord record;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(Log(), "AddTarmedServiceEx",
                                                      {{"code", bstrCode},
                                                       {"ref_code", bstrReferenceCode},
                                                       {"text", bstrText},
                                                       {"remark", bstrRemark}}))
          return refused;
        record = NewTarmedRecord();
        record.bstrCode = TextArgument(bstrCode);
        record.bstrReferenceCode = TextArgument(bstrReferenceCode);
        record.dQuantity = dQuantity;
        record.lSessionNumber = lSessionNumber;
        record.dDate = service_adders::EncodedServiceDate(dDate, lSessionNumber);
        record.eSide = eSide;
        record.bstrText = TextArgument(bstrText);
        record.dUnitMT = dUnitMT;
        // Only the point values lose their sign; tax points and amounts keep theirs.
        record.dUnitFactorMT = std::fabs(dUnitFactorMT);
        record.dUnitInternalScalingFactorMT = dUnitInternalScalingFactorMT;
        record.dAmountMT = dAmountMT;
        record.dUnitTT = dUnitTT;
        record.dUnitFactorTT = std::fabs(dUnitFactorTT);
        record.dUnitInternalScalingFactorTT = dUnitInternalScalingFactorTT;
        record.dAmountTT = dAmountTT;
        // Not derived from the two parts: with take = 0 an amount of 0 stays 0, unless the
        // quantity change makes the record take the validator's values.
        record.dAmount = dAmount;
        record.dVatRate = service_adders::NormalisedVatRate(dVatRate);
        record.eIsObligatory = eIsObligatory;
        record.bstrRemark = TextArgument(bstrRemark);
        record.eIgnoreValidate = eIgnoreValidate;
        record.lHook = lHook;
        LONG take = 0;
        return CheckTarmedService(pITarmedInput, record, take);
      },
      [&](HRESULT hr, LONG status) {
        return Traced::AddTarmedServiceEx::Line(
            hr, pITarmedInput, bstrCode, bstrReferenceCode, dQuantity, lSessionNumber, dDate, eSide,
            bstrText, dUnitMT, dUnitFactorMT, dUnitInternalScalingFactorMT, dAmountMT, dUnitTT,
            dUnitFactorTT, dUnitInternalScalingFactorTT, dAmountTT, dAmount, dVatRate,
            eIsObligatory, bstrRemark, eIgnoreValidate, lHook, status);
      });
}
