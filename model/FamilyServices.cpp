// The services of the six other tariff families: cantonal, laboratory,
// drugs, MiGeL, physiotherapy and unclassified, and the services of the
// tariffs the misc validator supports. Each family keeps its own list; the
// physiotherapy and the unclassified adders also take services of other
// families and hand them to the right adder by their tariff type.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/AbortInfo.h"
#include "common/CodeTables.h"
#include "common/MessageNumbers.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/MethodTrace.h"
#include "model/ServiceAdders.h"
#include "model/TextArgument.h"

namespace {

// Families of ClassifyTariffType.
constexpr LONG kFamilyCantonal = 1001;
constexpr LONG kFamilyDrug = 1002;
constexpr LONG kFamilyLab = 1003;
constexpr LONG kFamilyMigel = 1004;
constexpr LONG kFamilyPhysio = 1005;
// Two values of the shared classification stand for a tariff that is not listed. The member
// ClassifyTariffType turns either of them, as a family, into kTariffFamilyUnknown, so the adders
// further down never have to test for them.
constexpr LONG kFamilyNotListed = 1006;
constexpr LONG kFamilyNotListed2 = 1007;
// Only a routing family, never a list: it says that the misc validator checks the tariff, while
// the list family kept beside it says where the record is stored.
constexpr LONG kFamilyMisc = 1008;

// The amount of a service may lie this much above the computed one.
constexpr double kToleranceTarmed = 0.0100001;
// The digits behind 0.025 leave room for the rounding of doubles, so an amount that is exactly
// 0.025 above the computed one is not refused for an error in its last bits.
constexpr double kToleranceOther = 0.0250001;

// From 2009-07-01 on a laboratory service without a tariff is one of 317.
constexpr DATE kLab317From = 39995.0;
constexpr LONG kLabTariffOld = 316;
constexpr LONG kLabTariffNew = 317;
constexpr LONG kPhysioTariff = 311;

// The drug tariffs the drug validator knows, and its status for a drug it
// does not.
constexpr LONG kDrug400 = 400;
constexpr LONG kDrug402 = 402;
constexpr LONG kDrug403 = 403;
constexpr LONG kDrugStatusUnknown = -100;

// Stands in both EAN fields of a record when neither the provider nor the responsible party was
// given.
constexpr const OLECHAR* kUnknownEan = u"unknown";

CBstrEx EmptyText() { return CBstrEx(std::u16string_view(u"")); }

// The -1 values mark the record, session and EAN indexes as not yet assigned, and the factors
// start neutral at 1.0. An adder must call this before FillRecord, because it replaces the whole
// record and would wipe what had been filled in.
ServiceRecord NewServiceRecord() {
  ServiceRecord r;
  r.lRecordID = r.lSessionNumber = -1;
  r.lProviderEanIndex = r.lResponsibleEanIndex = -1;
  for (CBstrEx* text : {&r.bstrTariffType, &r.bstrContractName, &r.bstrCode, &r.bstrText,
                        &r.bstrProviderEanParty, &r.bstrResponsibleEanParty, &r.bstrRemark})
    *text = EmptyText();
  r.dUnitFactor = r.dExternalFactor = 1.0;
  return r;
}

// The arguments every adder stores alike.
void FillRecord(ServiceRecord& r, BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor, DOUBLE dExternalFactor,
                DOUBLE dAmount, DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark,
                YesNoType eIgnoreValidate, LONG lHook) {
  // The tariff type, the contract name and the EANs are not set here, since the adders get them in
  // different ways; each adder sets its own after this call.
  r.bstrCode = TextArgument(bstrCode);
  r.dQuantity = dQuantity;
  r.lSessionNumber = lSessionNumber;
  // The stored date is worked out from the day and the session number together. Later steps, such
  // as the choice of the laboratory tariff and the validators' Validate calls, use this encoded
  // value and not the caller's argument.
  r.dDate = service_adders::EncodedServiceDate(dDate, lSessionNumber);
  r.bstrText = TextArgument(bstrText);
  r.dUnit = dUnit;
  r.dUnitFactor = dUnitFactor;
  r.dExternalFactor = dExternalFactor;
  r.dAmount = dAmount;
  r.dVatRate = service_adders::NormalisedVatRate(dVatRate);
  r.eIsObligatory = eIsObligatory;
  r.bstrRemark = TextArgument(bstrRemark);
  r.eIgnoreValidate = eIgnoreValidate;
  r.lHook = lHook;
}

// "code:tariff": the tariff after the first colon (one at the very start
// does not count), and every ":tariff" taken out of the code. False when
// the code has no such colon.
bool SplitTariffSuffix(CBstrEx& code, CBstrEx& tariffType) {
  // "1234.00:317" gives the tariff "317" and leaves the code "1234.00". The suffix runs from the
  // first colon to the end, so "A:1:2" gives "1:2" and "A". A code that ends in its colon still
  // answers true, with an empty tariff, so callers must be ready for that. ":317" is left whole
  // and answers false.
  const int colon = code.FindChar(u':');
  if (colon <= 0) return false;
  tariffType = CBstrEx(code.View().substr(static_cast<size_t>(colon) + 1));
  const std::u16string suffix = u":" + std::u16string(tariffType.View());
  code.Replace(suffix.c_str(), u"");
  return true;
}

// The text of a session's refusal.
template <class S>
CBstrEx SessionAbortText(S* session) {
  // The sessions offer GetAbortInfo in two shapes, with and without a number. The requires test
  // picks the matching call at compile time, so one template serves both; the number and the
  // status are read only because the call needs them, and just the text goes back.
  BSTR text = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  if constexpr (requires(LONG n) { session->GetAbortInfo(&text, &n, &status); }) {
    LONG number = 0;
    session->GetAbortInfo(&text, &number, &status);
  } else {
    session->GetAbortInfo(&text, &status);
  }
  return CBstrEx(text, false);
}

// The validator's text, tax point and tax-point value where the record has
// none; the getters' results do not matter. The drug validator has no text.
template <class S>
void TakeSessionValues(S* session, ServiceRecord& r) {
  // Call this only after the validator has accepted the service, as the getters are asked about
  // that service. A value the caller gave wins: with a unit of 0 and a unit factor of 0.9, the
  // unit comes from the session and 0.9 stays. The external factor is never taken from a session.
  if constexpr (requires(BSTR * t) { session->GetText(t); }) {
    if (r.bstrText.IsEmpty()) {
      BSTR text = nullptr;
      session->GetText(&text);
      CBstrEx taken(text, false);
      // A null answer is dropped, so the record keeps the text it had instead of getting a null
      // one.
      if (!taken.IsNull()) r.bstrText = taken;
    }
  }
  // Zero means "not given" here. If the getter leaves its output alone, the unit stays 0, and so
  // does the computed amount.
  if (r.dUnit == 0.0) {
    double value = 0.0;
    session->GetUnit(&value);
    r.dUnit = value;
  }
  if (r.dUnitFactor == 0.0) {
    double value = 0.0;
    session->GetUnitFactor(&value);
    r.dUnitFactor = value;
  }
}

// Prepare, validate and complete with the session of a family whose Open
// routine answered opened; missing() raises the family's abort 105 and
// refused(code, text) makes a refusal the abort info.
template <class S, class Prepare, class Validate, class Missing, class Refused>
LONG ValidateWithSession(HRESULT opened, S* session, ServiceRecord& r, Prepare&& prepare,
                         Validate&& validate, Missing&& missing, Refused&& refused) {
  // The missing session is tested before the result of opening it, so an absent validator is
  // reported with its own abort and not with the bare code of the Open routine.
  if (session == nullptr) return missing();
  if (opened != S_OK) return opened;
  // Anything but S_OK counts as a refusal, other success codes included, and the HRESULT alone
  // decides; the status flag is not looked at. The abort text is read from the session right after
  // the failing call, before another call could replace it.
  HRESULT hr = prepare();
  if (hr != S_OK) return refused(hr, SessionAbortText(session));
  VARIANT_BOOL status = VARIANT_FALSE;
  hr = validate(session, status);
  if (hr != S_OK) return refused(hr, SessionAbortText(session));
  TakeSessionValues(session, r);
  return S_OK;
}

// A list that cannot grow ends the call with the exception: the adder's frame
// answers E_OUTOFMEMORY.
LONG Append(std::vector<ServiceRecord>& list, const ServiceRecord& record) {
  list.push_back(record);
  return 0;
}

// Append, and keep the validator's count of the service when it is stored.
template <class Session>
LONG KeepAppended(service_adders::ValidatedService<Session>& accepted,
                  std::vector<ServiceRecord>& list, const ServiceRecord& record) {
  // The order matters: if the list cannot grow, push_back throws, Keep is not reached, and
  // accepted goes out of scope without having been kept. Append has no failing result to test.
  Append(list, record);
  accepted.Keep();
  return 0;
}

// The drug tariff as the length of the code says it is; short codes are
// padded with zeros on the left to the length of their tariff.
void CorrectDrugTariff(LONG& tariff, CBstrEx& code) {
  // With tariff 400, "12345" becomes "0012345", a code of 8 characters moves to 403 and one of 13
  // or 14 moves to 402. With 403, "12345" becomes "00012345". Lengths that are not named leave the
  // tariff and the code alone, and so does a tariff other than these three.
  const int length = code.Length();
  // The length is the one measured before padding, and pad is called only for codes of 1 to 6
  // characters with a width of 7 or 8. That keeps width - length positive; a longer code would
  // wrap round in the cast to size_t.
  const auto pad = [&](int width) {
    code = CBstrEx(std::u16string(static_cast<size_t>(width - length), u'0') +
                   std::u16string(code.View()));
  };
  if (tariff == kDrug400) {
    if (length == 13 || length == 14)
      tariff = kDrug402;
    else if (length == 8)
      tariff = kDrug403;
    else if (length >= 1 && length <= 6)
      pad(7);
  } else if (tariff == kDrug402) {
    // Under 402 a short code is not padded; only a length that belongs to one of the other two
    // tariffs changes anything.
    if (length == 7)
      tariff = kDrug400;
    else if (length == 8)
      tariff = kDrug403;
  } else if (tariff == kDrug403) {
    if (length == 13 || length == 14)
      tariff = kDrug402;
    else if (length == 7)
      tariff = kDrug400;
    else if (length >= 1 && length <= 6)
      pad(8);
  }
}

// German is the default, so a language without a case of its own gets the German text.
CBstrEx AnonymousPositionText(LanguageType language) {
  switch (language) {
    case enFrench:
      return CBstrEx(u"Position anonyme");
    case enItalian:
      return CBstrEx(u"Posizione anonima");
    case enEnglish:
      return CBstrEx(u"Anonymous position");
    default:
      return CBstrEx(u"Anonyme Position");
  }
}

// Marks the calls made while a service is routed, for as long as it is.
class RoutingScope {
 public:
  // The destructor puts back the value found on entry rather than false, so an inner scope would
  // not end the marking of an outer one. It also runs when an adder throws, without which later
  // calls would still count as routed.
  explicit RoutingScope(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~RoutingScope() { flag_ = before_; }
  RoutingScope(const RoutingScope&) = delete;
  RoutingScope& operator=(const RoutingScope&) = delete;

 private:
  bool& flag_;
  const bool before_;
};

}  // namespace

// ---- Shared steps ---------------------------------------------------------------------

LONG CMDInvoiceRequest::RefuseNonFiniteNumbers(const ServiceRecord& record) {
  using service_adders::NumberInsert;
  // NaN needs a test of its own because comparisons with it are false: the amount check would let
  // it through. The check routines that open a validator call this first, so that the validator
  // gets finite numbers, and TakeServiceAmount calls it again for values a session has filled in.
  for (const double factor : {record.dUnit, record.dUnitFactor, record.dExternalFactor}) {
    if (!std::isfinite(factor)) return Abort(kMsgTaxPointValue, NumberInsert(factor));
  }
  if (!std::isfinite(record.dQuantity) || !std::isfinite(record.dAmount))
    return Abort(kMsgServiceAmount, record.bstrCode.ToUtf8(),
                 NumberInsert(ComputeServiceAmount(record)), NumberInsert(record.dAmount));
  return 0;
}

// The list family chooses the element name, so a service checked by the misc validator is tested
// as the record of the list it will join. The cases must stay in step with those of ListOfFamily,
// or a record would be tested as one kind and stored as another.
LONG CMDInvoiceRequest::RefuseRecord(const ServiceRecord& record, LONG listFamily) {
  const auto refuse = [&](std::string_view element) {
    return RefuseForDocument(element, record.bstrCode, record.bstrText, record.lSessionNumber);
  };
  switch (listFamily) {
    case kFamilyCantonal:
      return refuse("record_cantonal");
    case kFamilyDrug:
      return refuse("record_drug");
    case kFamilyLab:
      return refuse("record_lab");
    case kFamilyMigel:
      return refuse("record_migel");
    case kFamilyPhysio:
      return refuse("record_physio");
    default:
      return refuse("record_unclassified");
  }
}

// A plain product without rounding and without VAT: external factor 1.0, unit factor 0.9, unit
// 10.00 and quantity 2 give 18.00. A single zero among them makes the amount 0.
double CMDInvoiceRequest::ComputeServiceAmount(const ServiceRecord& record) {
  return record.dExternalFactor * record.dUnitFactor * record.dUnit * record.dQuantity;
}

// Expects finite numbers and an amount other than 0; TakeServiceAmount sees to both before it
// calls this. The narrow tolerance depends on the exact text "001" in the record, so the tariff
// type has to be set by then for it to apply.
LONG CMDInvoiceRequest::CheckServiceAmount(const ServiceRecord& record, double computed) {
  using service_adders::NumberInsert;
  // Magnitudes only: an amount of the other sign passes.
  const double tolerance = record.bstrTariffType == u"001" ? kToleranceTarmed : kToleranceOther;
  // The limit is one-sided. With 18.00 computed, tariff 001 lets 18.01 pass and refuses 18.02,
  // while the other tariffs let 18.02 pass and refuse 18.03. An amount below the computed one,
  // such as 5.00, always passes.
  if (std::fabs(computed) + tolerance < std::fabs(record.dAmount))
    return Abort(kMsgServiceAmount, record.bstrCode.ToUtf8(), NumberInsert(computed),
                 NumberInsert(record.dAmount));
  return 0;
}

// The last step on the numbers in each check routine. It must come after the validator, because a
// unit or unit factor given as 0 is filled from the session, and the product would be 0 without
// that.
LONG CMDInvoiceRequest::TakeServiceAmount(ServiceRecord& record) {
  using service_adders::NumberInsert;
  // The validator's values count as much as the caller's.
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  const double computed = ComputeServiceAmount(record);
  // Finite factors can still overflow: 1e200 times 1e200 is infinite. Without this test an
  // infinite product would be stored as the amount, or would let whatever amount the caller gave
  // pass the comparison.
  if (!std::isfinite(computed))
    return Abort(kMsgServiceAmount, record.bstrCode.ToUtf8(), NumberInsert(computed),
                 NumberInsert(record.dAmount));
  // An amount of 0 means "not given" and is replaced by the computed one, so a caller cannot ask
  // for a free service this way; a factor or quantity of 0 gives that result.
  if (record.dAmount == 0.0) {
    record.dAmount = computed;
    return 0;
  }
  return CheckServiceAmount(record, computed);
}

// Changes the caller's text as well as answering: it is put in upper case and cut to three
// characters, so "311abc" becomes "311". A caller that still needs the text as given must keep its
// own copy. The result says which adder takes the service, and listFamily which list it ends in.
LONG CMDInvoiceRequest::ClassifyTariffType(CBstrEx& tariffType, LONG& listFamily) {
  tariffType.MakeUpper();
  if (tariffType.Length() > 3) tariffType = tariffType.Left(3);
  const LONG number = TariffTextToNumber(tariffType.GetAnsi());
  LONG family = ::ClassifyTariffType(number, listFamily);
  if (listFamily == kFamilyNotListed) listFamily = kTariffFamilyUnknown;
  // Both answers become unknown together, so an unlisted tariff goes to the unclassified list, and
  // the misc validator is not asked about it.
  if (family == kFamilyNotListed || family == kFamilyNotListed2) {
    family = kTariffFamilyUnknown;
    listFamily = kTariffFamilyUnknown;
  } else if (IsUmbrinTariff(MakeValidatorContext(), number)) {
    family = kFamilyMisc;
  }
  return family;
}

void CMDInvoiceRequest::NormaliseServiceEans(ServiceRecord& record) const {
  // A text that passes as an EAN stays as it is. Otherwise it is tried as a ZSR number and
  // replaced by the normalised form; a text that is neither remains unchanged and is not refused
  // here.
  for (CBstrEx* ean : {&record.bstrProviderEanParty, &record.bstrResponsibleEanParty}) {
    if (CheckEan(*ean, true)) continue;
    // A check switched off leaves its output alone, so the text stays.
    CBstrEx zsr = *ean;
    if (NormalizeZsr(*ean, zsr)) *ean = zsr;
  }
  // Emptiness is read after the loop, since the loop may have replaced a text. From here on
  // neither field is left empty: one given party fills the other, and with none given both read
  // "unknown".
  const bool noProvider = record.bstrProviderEanParty.IsEmpty();
  const bool noResponsible = record.bstrResponsibleEanParty.IsEmpty();
  if (noProvider && noResponsible) {
    record.bstrProviderEanParty = CBstrEx(kUnknownEan);
    record.bstrResponsibleEanParty = CBstrEx(kUnknownEan);
  } else if (noProvider) {
    record.bstrProviderEanParty = record.bstrResponsibleEanParty;
  } else if (noResponsible) {
    record.bstrResponsibleEanParty = record.bstrProviderEanParty;
  }
}

// ---- Check routines -------------------------------------------------------------------

LONG CMDInvoiceRequest::CheckCantonalService(ServiceRecord& record) {
  // No validator is opened for this family, so a request for validation is turned off in the
  // record itself, which is then stored as not validated.
  if (record.eIgnoreValidate == enNo) record.eIgnoreValidate = enYes;
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kFamilyCantonal)) return refused;
  return Append(m_cantonalServices, record);
}

LONG CMDInvoiceRequest::CheckLabService(ServiceRecord& record, bool tariffGiven) {
  // Refused before the validator is opened, so that it never counts a service whose numbers cannot
  // be used.
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  // Declared outside the block because its fate is settled at the end: it is armed once the
  // validator has accepted the service and kept once the record is stored. A refusal by the amount
  // or record check in between leaves it armed but not kept.
  service_adders::ValidatedService<IQuimbelSession> accepted;
  if (record.eIgnoreValidate == enNo) {
    const ValidatorContext ctx = MakeValidatorContext();
    const HRESULT opened = OpenQuimbel(ctx);
    // The validator reads the caller's list from "code:tariff"; without one
    // it chooses by the service day, as the request did.
    const CBstrEx code =
        tariffGiven ? record.bstrCode + CBstrEx(u":") + record.bstrTariffType : record.bstrCode;
    // Only the validator gets the joined "code:tariff"; record.bstrCode stays bare for the
    // document. The status lands in the record directly, so it can be reported even when the
    // service is refused.
    const LONG result = ValidateWithSession(
        opened, m_spQuimbelSession.p, record, [&] { return PrepareQuimbel(ctx); },
        [&](IQuimbelSession* session, VARIANT_BOOL& status) {
          return session->Validate(&record.lStatus, code, record.dQuantity, record.dUnit,
                                   record.dUnitFactor, record.dDate, record.eIgnoreValidate,
                                   record.lHook, &status);
        },
        [&] { return AbortValidatorMissing("lab", CLSID_Quimbel, "libQuimbel.so"); },
        [&](HRESULT hr, const CBstrEx& text) { return AbortText(text, hr); });
    if (result != 0) return result;
    accepted.Arm(m_spQuimbelSession.p);
    // The validator can name an anonymous code for the old tariff only. When it does, that code
    // replaces the caller's and the text is replaced too, even if the caller gave one, so that the
    // real position shows in neither field. An empty answer leaves both alone.
    if (record.bstrTariffType.CompareNoCase(FormatThreeDigits(kLabTariffOld)) == 0) {
      BSTR code = nullptr;
      m_spQuimbelSession->GetAnonymousCode(&code);
      const CBstrEx anonymous(code, false);
      if (!anonymous.IsEmpty()) {
        record.bstrCode = anonymous;
        record.bstrText = AnonymousPositionText(m_eLanguage);
      }
    }
  }
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kFamilyLab)) return refused;
  return KeepAppended(accepted, m_labServices, record);
}

// The tariff comes by reference because it may be corrected by the length of the code, and the
// adder's trace line shows the corrected value. The correction has to come first, as it decides
// whether the validator knows the tariff and which code it is given.
LONG CMDInvoiceRequest::CheckDrugService(ServiceRecord& record, LONG& tariff) {
  CorrectDrugTariff(tariff, record.bstrCode);
  // Another tariff is not an error: the service skips the validator and is stored as not
  // validated.
  if (tariff != kDrug400 && tariff != kDrug402 && tariff != kDrug403)
    record.eIgnoreValidate = enYes;
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  if (record.eIgnoreValidate == enNo) {
    const ValidatorContext ctx = MakeValidatorContext();
    const HRESULT opened = OpenRostiva(ctx);
    const LONG result = ValidateWithSession(
        opened, m_spRostivaSession.p, record, [&] { return PrepareRostiva(ctx); },
        [&](IRostivaSession* session, VARIANT_BOOL& status) {
          return session->Validate(&record.lStatus, record.bstrCode, record.dQuantity, record.dUnit,
                                   record.dUnitFactor, record.dDate, record.eIgnoreValidate,
                                   record.lHook, &status);
        },
        [&] { return AbortValidatorMissing("drug", CLSID_Rostiva, "libRostiva.so"); },
        [&](HRESULT hr, const CBstrEx& text) { return AbortText(text, hr); });
    if (result != 0) return result;
    // An unknown drug is accepted by the validator with S_OK and told apart only by its status. It
    // stays in the request, marked as not validated, and an automatic obligation becomes No for
    // it, against Yes for a known drug. An obligation the caller set explicitly is kept.
    const bool unknownDrug = record.lStatus == kDrugStatusUnknown;
    if (unknownDrug) record.eIgnoreValidate = enYes;
    if (record.eIsObligatory == enObligationAutomatic)
      record.eIsObligatory = unknownDrug ? enObligationNo : enObligationYes;
  }
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kFamilyDrug)) return refused;
  record.bstrTariffType = FormatThreeDigits(tariff);
  return Append(m_drugServices, record);
}

// The validator is asked by code alone, without the tariff. The tariff is only written into the
// record as three digits once all checks have passed, and its value is not changed here.
LONG CMDInvoiceRequest::CheckMigelService(ServiceRecord& record, LONG& tariff) {
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  service_adders::ValidatedService<ISelvaneSession> accepted;
  if (record.eIgnoreValidate == enNo) {
    const ValidatorContext ctx = MakeValidatorContext();
    const HRESULT opened = OpenSelvane(ctx);
    const LONG result = ValidateWithSession(
        opened, m_spSelvaneSession.p, record, [&] { return PrepareSelvane(ctx); },
        [&](ISelvaneSession* session, VARIANT_BOOL& status) {
          return session->Validate(&record.lStatus, record.bstrCode, record.dQuantity, record.dUnit,
                                   record.dUnitFactor, record.dDate, record.eIgnoreValidate,
                                   record.lHook, &status);
        },
        [&] { return AbortValidatorMissing("migel", CLSID_Selvane, "libSelvane.so"); },
        [&](HRESULT hr, const CBstrEx& text) { return AbortText(text, hr); });
    if (result != 0) return result;
    accepted.Arm(m_spSelvaneSession.p);
  }
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kFamilyMigel)) return refused;
  record.bstrTariffType = FormatThreeDigits(tariff);
  return KeepAppended(accepted, m_migelServices, record);
}

// Unlike the drug, laboratory and MiGeL validators, this one is also given the session number. The
// tariff type may arrive empty.
LONG CMDInvoiceRequest::CheckPhysioService(ServiceRecord& record) {
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  service_adders::ValidatedService<ITivornSession> accepted;
  if (record.eIgnoreValidate == enNo) {
    const ValidatorContext ctx = MakeValidatorContext();
    const HRESULT opened = OpenTivorn(ctx);
    const LONG result = ValidateWithSession(
        opened, m_spTivornSession.p, record, [&] { return PrepareTivorn(ctx); },
        [&](ITivornSession* session, VARIANT_BOOL& status) {
          return session->Validate(&record.lStatus, record.bstrCode, record.dQuantity, record.dUnit,
                                   record.dUnitFactor, record.lSessionNumber, record.dDate,
                                   record.eIgnoreValidate, record.lHook, &status);
        },
        [&] { return AbortValidatorMissing("physio", CLSID_Tivorn, "libTivorn.so"); },
        [&](HRESULT hr, const CBstrEx& text) { return AbortText(text, hr); });
    if (result != 0) return result;
    accepted.Arm(m_spTivornSession.p);
  }
  // A refused service leaves no EAN behind in the register.
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kFamilyPhysio)) return refused;
  // Empty here when the code ended in its colon: the suffix is then split off with no tariff
  // behind it, and the service counts as an ordinary 311.
  if (record.bstrTariffType.IsEmpty()) record.bstrTariffType = FormatThreeDigits(kPhysioTariff);
  // Takes the place of KeepAppended, as the EANs have to be registered with the record. Keep still
  // comes last, so a failure while storing leaves the validator's count not kept.
  AppendRegistered(m_physioServices, record);
  accepted.Keep();
  return 0;
}

// Needs an open and prepared current session, which CheckMiscService provides. This Validate has
// no status output, so record.lStatus is written only on a refusal, from the abort info; the
// legacy session writes it in the Validate call itself.
LONG CMDInvoiceRequest::ValidateUmbrinCurrent(ServiceRecord& record) {
  IUmbrinSession* session = m_spUmbrinSession.p;
  VARIANT_BOOL status = VARIANT_FALSE;
  const HRESULT hr = session->Validate(record.bstrTariffType, record.bstrCode, EmptyText(),
                                       record.dQuantity, record.dUnit, record.dUnitFactor,
                                       record.dExternalFactor, record.lSessionNumber, record.dDate,
                                       record.eIgnoreValidate, record.lHook, &status);
  if (hr != S_OK) {
    BSTR text = nullptr;
    session->GetAbortInfo(&text, &record.lStatus, &status);
    return AbortText(CBstrEx(text, false), hr);
  }
  TakeSessionValues(session, record);
  return 0;
}

// Used when there is no current session. The status reaches the record from Validate, so the abort
// info is needed only for its text.
LONG CMDInvoiceRequest::ValidateUmbrinLegacy(ServiceRecord& record) {
  IUmbrinLegacySession* session = m_spUmbrinLegacySession.p;
  VARIANT_BOOL status = VARIANT_FALSE;
  const HRESULT hr = session->Validate(&record.lStatus, record.bstrTariffType, record.bstrCode,
                                       record.dQuantity, record.dUnit, record.dUnitFactor,
                                       record.dExternalFactor, record.lSessionNumber, record.dDate,
                                       record.eIgnoreValidate, record.lHook, &status);
  if (hr != S_OK) return AbortText(SessionAbortText(session), hr);
  TakeSessionValues(session, record);
  return 0;
}

// Answers the member list itself, not a copy, so that an append reaches the request. A family
// without a case, the unknown one included, falls to the unclassified list.
std::vector<ServiceRecord>& CMDInvoiceRequest::ListOfFamily(LONG listFamily) {
  switch (listFamily) {
    case kFamilyCantonal:
      return m_cantonalServices;
    case kFamilyDrug:
      return m_drugServices;
    case kFamilyLab:
      return m_labServices;
    case kFamilyMigel:
      return m_migelServices;
    case kFamilyPhysio:
      return m_physioServices;
    default:
      return m_unclassifiedServices;
  }
}

LONG CMDInvoiceRequest::CheckMiscService(ServiceRecord& record, LONG listFamily) {
  if (const LONG refused = RefuseNonFiniteNumbers(record)) return refused;
  if (record.eIgnoreValidate == enNo) {
    const ValidatorContext ctx = MakeValidatorContext();
    const HRESULT opened = OpenUmbrinComponent(ctx);
    // Either of the two sessions is enough, so the validator counts as missing only when neither
    // is there. From here on exactly this fact makes the choice between the two pointers valid.
    if (!m_spUmbrinSession && !m_spUmbrinLegacySession)
      return AbortValidatorMissing("misc", CLSID_Umbrin, "libUmbrin.so");
    if (opened != S_OK) return opened;
    const HRESULT prepared = PrepareUmbrin(ctx);
    if (prepared != S_OK) {
      return AbortText(m_spUmbrinSession ? SessionAbortText(m_spUmbrinSession.p)
                                         : SessionAbortText(m_spUmbrinLegacySession.p),
                       prepared);
    }
    // The current session is preferred when both are there, in the same order as for the abort
    // text above, so both steps speak to the same session.
    const LONG result =
        m_spUmbrinSession ? ValidateUmbrinCurrent(record) : ValidateUmbrinLegacy(record);
    if (result != 0) return result;
  }
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, listFamily)) return refused;
  // There is no list of misc services: with listFamily 1002 the record joins the drugs, and with
  // an unknown family the unclassified services.
  return Append(ListOfFamily(listFamily), record);
}

// As for cantonal services there is no validator to ask, so validation is turned off. An automatic
// obligation has nobody to decide it either and becomes Yes.
LONG CMDInvoiceRequest::CheckUnclassifiedService(ServiceRecord& record) {
  if (record.eIgnoreValidate == enNo) record.eIgnoreValidate = enYes;
  if (record.eIsObligatory == enObligationAutomatic) record.eIsObligatory = enObligationYes;
  if (const LONG result = TakeServiceAmount(record)) return result;
  if (const LONG refused = RefuseRecord(record, kTariffFamilyUnknown)) return refused;
  return Append(m_unclassifiedServices, record);
}

// ---- IMDInvoiceRequest ------------------------------------------------------------------

namespace {
using Traced = method_trace::TraceOf<IMDInvoiceRequest>;
}  // namespace

HRESULT CMDInvoiceRequest::AddCantonalService(BSTR bstrTariffType, BSTR bstrCode, DOUBLE dQuantity,
                                              LONG lSessionNumber, DATE dDate, BSTR bstrText,
                                              DOUBLE dUnit, DOUBLE dUnitFactor,
                                              DOUBLE dExternalFactor, DOUBLE dAmount,
                                              DOUBLE dVatRate, ObligationType eIsObligatory,
                                              BSTR bstrRemark, YesNoType eIgnoreValidate,
                                              LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        // The texts are tested before the record is built, so a text that cannot be written ends
        // the call with nothing validated or stored. The names in the list must match the
        // arguments they stand beside.
        if (const LONG refused = RefuseUnwritableText(Log(), "AddCantonalService",
                                                      {{"tariff_type", bstrTariffType},
                                                       {"code", bstrCode},
                                                       {"text", bstrText},
                                                       {"remark", bstrRemark}}))
          return refused;
        record = NewServiceRecord();
        FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                   dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                   lHook);
        // Stored as the caller gave it; this adder does not classify the tariff and never hands
        // the service on.
        record.bstrTariffType = TextArgument(bstrTariffType);
        return CheckCantonalService(record);
      },
      [&](HRESULT hr, LONG status) {
        return Traced::AddCantonalService::Line(hr, bstrTariffType, bstrCode, dQuantity,
                                                lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                                                dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                                bstrRemark, eIgnoreValidate, lHook, status);
      });
}

HRESULT CMDInvoiceRequest::AddLabService(BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber,
                                         DATE dDate, BSTR bstrText, DOUBLE dUnit,
                                         DOUBLE dUnitFactor, DOUBLE dExternalFactor, DOUBLE dAmount,
                                         DOUBLE dVatRate, ObligationType eIsObligatory,
                                         BSTR bstrRemark, YesNoType eIgnoreValidate, LONG lHook,
                                         LONG* plStatus, VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(
                Log(), "AddLabService",
                {{"code", bstrCode}, {"text", bstrText}, {"remark", bstrRemark}}))
          return refused;
        record = NewServiceRecord();
        FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                   dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                   lHook);
        // Must follow FillRecord, which puts the raw code into the record. Whether a tariff was
        // given is passed on, because the validator gets the joined form only in that case.
        const bool tariffGiven = SplitTariffSuffix(record.bstrCode, record.bstrTariffType);
        if (!tariffGiven)
          record.bstrTariffType =
              FormatThreeDigits(record.dDate >= kLab317From ? kLabTariffNew : kLabTariffOld);
        return CheckLabService(record, tariffGiven);
      },
      [&](HRESULT hr, LONG status) {
        return Traced::AddLabService::Line(hr, bstrCode, dQuantity, lSessionNumber, dDate, bstrText,
                                           dUnit, dUnitFactor, dExternalFactor, dAmount, dVatRate,
                                           eIsObligatory, bstrRemark, eIgnoreValidate, lHook,
                                           status);
      });
}

HRESULT CMDInvoiceRequest::AddDrugService(DrugTariffType eDrugTariff, BSTR bstrCode,
                                          DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                          BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor,
                                          DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                          ObligationType eIsObligatory, BSTR bstrRemark,
                                          YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                          VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  // Held outside both lambdas so that the trace line, which is written after the checks, shows the
  // tariff as CheckDrugService left it: 402 for a code of 13 characters given under 400.
  LONG tariff = eDrugTariff;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(
                Log(), "AddDrugService",
                {{"code", bstrCode}, {"text", bstrText}, {"remark", bstrRemark}}))
          return refused;
        record = NewServiceRecord();
        FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                   dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                   lHook);
        return CheckDrugService(record, tariff);
      },
      [&](HRESULT hr, LONG status) {
        return Traced::AddDrugService::Line(hr, tariff, bstrCode, dQuantity, lSessionNumber, dDate,
                                            bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount,
                                            dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                                            lHook, status);
      });
}

HRESULT CMDInvoiceRequest::AddMigelService(MigelTariffType eMigelTariff, BSTR bstrCode,
                                           DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                           BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor,
                                           DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                           ObligationType eIsObligatory, BSTR bstrRemark,
                                           YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                           VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  LONG tariff = eMigelTariff;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(
                Log(), "AddMigelService",
                {{"code", bstrCode}, {"text", bstrText}, {"remark", bstrRemark}}))
          return refused;
        record = NewServiceRecord();
        FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                   dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                   lHook);
        return CheckMigelService(record, tariff);
      },
      [&](HRESULT hr, LONG status) {
        return Traced::AddMigelService::Line(hr, tariff, bstrCode, dQuantity, lSessionNumber, dDate,
                                             bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount,
                                             dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                                             lHook, status);
      });
}

HRESULT CMDInvoiceRequest::AddPhysioService(BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber,
                                            DATE dDate, BSTR bstrProviderEanParty,
                                            BSTR bstrResponsibleEanParty, BSTR bstrText,
                                            DOUBLE dUnit, DOUBLE dUnitFactor,
                                            DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                            ObligationType eIsObligatory, BSTR bstrRemark,
                                            YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus,
                                            VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  // Shared by the body and the step after it. It tells whether another adder has taken over the
  // caller's outputs and the trace line.
  bool routed = false;
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          hr = RefuseUnwritableText(Log(), "AddPhysioService",
                                    {{"code", bstrCode},
                                     {"ean_provider", bstrProviderEanParty},
                                     {"ean_responsible", bstrResponsibleEanParty},
                                     {"text", bstrText},
                                     {"remark", bstrRemark}});
          if (hr != 0) return;
          record = NewServiceRecord();
          FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                     dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark,
                     eIgnoreValidate, lHook);
          record.bstrProviderEanParty = TextArgument(bstrProviderEanParty);
          record.bstrResponsibleEanParty = TextArgument(bstrResponsibleEanParty);
          if (SplitTariffSuffix(record.bstrCode, record.bstrTariffType)) {
            // A code such as "7301:312" turns validation off in this record only. That matters if
            // the service stays here; a routed adder is handed the caller's own eIgnoreValidate
            // and decides for itself.
            if (TariffTypeToNumber(record.bstrTariffType) != kPhysioTariff)
              record.eIgnoreValidate = enYes;
          } else {
            record.bstrTariffType = FormatThreeDigits(kPhysioTariff);
          }
          // Comes before the routing because the misc adder is handed the EANs of this record and
          // not the caller's arguments.
          NormaliseServiceEans(record);

          LONG listFamily = kFamilyPhysio;
          const LONG family = record.bstrTariffType.IsEmpty()
                                  ? kFamilyPhysio
                                  : ClassifyTariffType(record.bstrTariffType, listFamily);
          // A service that another adder has routed here is kept whatever its family. Without the
          // second test, two adders that hand services to each other could go on calling one
          // another without end.
          if (family == kFamilyPhysio || m_bRoutingService) {
            hr = CheckPhysioService(record);
            return;
          }
          // The routed adder runs its own frame, sets the caller's outputs and
          // writes its own trace line.
          routed = true;
          // Lasts until the end of the lambda and so covers the whole inner call. The inner adder
          // sees the flag and stores the service itself instead of routing it again.
          const RoutingScope scope(m_bRoutingService);
          const CBstrEx& tariffType = record.bstrTariffType;
          const CBstrEx& code = record.bstrCode;
          switch (family) {
            case kFamilyCantonal:
              hr = AddCantonalService(tariffType, code, dQuantity, lSessionNumber, dDate, bstrText,
                                      dUnit, dUnitFactor, dExternalFactor, dAmount, dVatRate,
                                      eIsObligatory, bstrRemark, eIgnoreValidate, lHook, plStatus,
                                      pbStatus);
              break;
            case kFamilyDrug:
              hr = AddDrugService(static_cast<DrugTariffType>(std::atol(tariffType.GetAnsi())),
                                  code, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                  dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                  bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyLab:
              hr = AddLabService(code, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                 dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                 bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyMigel:
              hr = AddMigelService(static_cast<MigelTariffType>(std::atol(tariffType.GetAnsi())),
                                   code, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                   dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                   bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyMisc:
              // Besides the tariff this adder needs the list family, since the misc family alone
              // does not say where the record belongs. An empty contract name is passed, as this
              // method has no such argument.
              hr = AddMiscService(listFamily, tariffType, code, dQuantity, lSessionNumber, dDate,
                                  record.bstrProviderEanParty, record.bstrResponsibleEanParty,
                                  bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount, dVatRate,
                                  eIsObligatory, bstrRemark, EmptyText(), eIgnoreValidate, lHook,
                                  plStatus, pbStatus);
              break;
            default:
              hr = AddUnclassifiedService(tariffType, code, dQuantity, lSessionNumber, dDate,
                                          bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount,
                                          dVatRate, eIsObligatory, bstrRemark, EmptyText(),
                                          eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
          }
        });
        // After routing, the status of this record must not be written: the inner adder has
        // already set *plStatus, and the value here belongs to a record that was never checked.
        if (routed) return false;
        if (plStatus) *plStatus = record.lStatus;
        return true;
      },
      [&](HRESULT hr) {
        return Traced::AddPhysioService::Line(
            hr, bstrCode, dQuantity, lSessionNumber, dDate, bstrProviderEanParty,
            bstrResponsibleEanParty, bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount,
            dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate, lHook, record.lStatus);
      });
}

HRESULT CMDInvoiceRequest::AddUnclassifiedService(
    BSTR bstrTariffType, BSTR bstrCode, DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
    BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor, DOUBLE dExternalFactor, DOUBLE dAmount,
    DOUBLE dVatRate, ObligationType eIsObligatory, BSTR bstrRemark, BSTR bstrContractName,
    YesNoType eIgnoreValidate, LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  bool routed = false;
  return Framed(
      pbStatus,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          hr = RefuseUnwritableText(Log(), "AddUnclassifiedService",
                                    {{"tariff_type", bstrTariffType},
                                     {"code", bstrCode},
                                     {"text", bstrText},
                                     {"remark", bstrRemark},
                                     {"name", bstrContractName}});
          if (hr != 0) return;
          // "code@ean1@ean2" or "code@ean": the EANs of a service routed to the
          // physiotherapy or the misc adder.
          const CBstrEx given = TextArgument(bstrCode);
          CBstrEx code = given, provider = EmptyText(), responsible = EmptyText();
          const int at = given.FindChar(u'@');
          // "7301@A@B" gives code "7301", provider "A" and responsible "B"; "7301@A" gives "A" for
          // both. Only the first two signs split, so "7301@A@B@C" leaves "B@C" as the responsible
          // party. A sign at the very start is not a separator, and the code then stays whole.
          if (at > 0) {
            const std::u16string_view rest = given.View().substr(static_cast<size_t>(at) + 1);
            code = CBstrEx(given.View().substr(0, static_cast<size_t>(at)));
            const size_t second = rest.find(u'@');
            provider = CBstrEx(rest.substr(0, second));
            responsible =
                second == std::u16string_view::npos ? provider : CBstrEx(rest.substr(second + 1));
          }

          record = NewServiceRecord();
          FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                     dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark,
                     eIgnoreValidate, lHook);
          // Replaces the raw code that FillRecord has just stored, so the EANs behind the sign do
          // not end up in the document as part of the code.
          record.bstrCode = code;
          record.bstrTariffType = TextArgument(bstrTariffType);
          record.bstrContractName = TextArgument(bstrContractName);
          // Gives a record of tariff 999 without a code something to show. The test runs on the
          // text as given, before the classification changes it, and touches the record only, not
          // the code passed to a routed adder.
          if (record.bstrTariffType == u"999" && record.bstrCode.IsEmpty())
            record.bstrCode = CBstrEx(u"undef");

          LONG listFamily = kTariffFamilyUnknown;
          // Shortens and upper-cases the tariff type of the record. If the service stays here, it
          // is stored in that form.
          const LONG family = ClassifyTariffType(record.bstrTariffType, listFamily);
          const bool routes = family == kFamilyCantonal || family == kFamilyDrug ||
                              family == kFamilyLab || family == kFamilyMigel ||
                              family == kFamilyPhysio || family == kFamilyMisc;
          // An unknown family ends here, and so does a service routed from the physiotherapy
          // adder, which would otherwise be sent on once more.
          if (!routes || m_bRoutingService) {
            hr = CheckUnclassifiedService(record);
            return;
          }
          routed = true;
          const RoutingScope scope(m_bRoutingService);
          // The routed adders get the tariff type as given and the code without
          // the EANs; laboratory and physiotherapy read the tariff from the code.
          const CBstrEx tariffType = TextArgument(bstrTariffType);
          // Code "7301" and tariff "311" make "7301:311", which SplitTariffSuffix takes apart
          // again in the receiving adder. Those two adders have no tariff argument, so the suffix
          // is the only way to tell them.
          const CBstrEx suffixed = code + CBstrEx(u":") + tariffType;
          switch (family) {
            case kFamilyCantonal:
              hr = AddCantonalService(bstrTariffType, code, dQuantity, lSessionNumber, dDate,
                                      bstrText, dUnit, dUnitFactor, dExternalFactor, dAmount,
                                      dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate, lHook,
                                      plStatus, pbStatus);
              break;
            case kFamilyDrug:
              hr = AddDrugService(static_cast<DrugTariffType>(std::atol(tariffType.GetAnsi())),
                                  code, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                  dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                  bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyLab:
              hr = AddLabService(suffixed, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                 dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                 bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyMigel:
              hr = AddMigelService(static_cast<MigelTariffType>(std::atol(tariffType.GetAnsi())),
                                   code, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
                                   dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory,
                                   bstrRemark, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
            case kFamilyPhysio:
              // Both EANs are empty when the code carried none; the receiving adder then writes
              // "unknown" for both.
              hr = AddPhysioService(suffixed, dQuantity, lSessionNumber, dDate, provider,
                                    responsible, bstrText, dUnit, dUnitFactor, dExternalFactor,
                                    dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                                    lHook, plStatus, pbStatus);
              break;
            default:
              // Only the misc family can get here, because the test above lets no other family
              // through than those with a case. This is also the one routed call that carries the
              // contract name on.
              hr = AddMiscService(listFamily, bstrTariffType, code, dQuantity, lSessionNumber,
                                  dDate, provider, responsible, bstrText, dUnit, dUnitFactor,
                                  dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark,
                                  bstrContractName, eIgnoreValidate, lHook, plStatus, pbStatus);
              break;
          }
        });
        if (routed) return false;
        if (plStatus) *plStatus = record.lStatus;
        return true;
      },
      [&](HRESULT hr) {
        return Traced::AddUnclassifiedService::Line(
            hr, bstrTariffType, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit,
            dUnitFactor, dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark,
            bstrContractName, eIgnoreValidate, lHook, record.lStatus);
      });
}

// ---- Services of the misc validator ----------------------------------------------------

HRESULT CMDInvoiceRequest::AddMiscService(LONG listFamily, BSTR bstrTariffType, BSTR bstrCode,
                                          DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                          BSTR bstrProviderEanParty, BSTR bstrResponsibleEanParty,
                                          BSTR bstrText, DOUBLE dUnit, DOUBLE dUnitFactor,
                                          DOUBLE dExternalFactor, DOUBLE dAmount, DOUBLE dVatRate,
                                          ObligationType eIsObligatory, BSTR bstrRemark,
                                          BSTR bstrContractName, YesNoType eIgnoreValidate,
                                          LONG lHook, LONG* plStatus, VARIANT_BOOL* pbStatus) {
  ServiceRecord record;
  return RunServiceAdder(
      CORVANTA_CATCH_SITE, record, plStatus, pbStatus,
      [&]() -> LONG {
        if (const LONG refused = RefuseUnwritableText(Log(), "AddMiscService",
                                                      {{"tariff_type", bstrTariffType},
                                                       {"code", bstrCode},
                                                       {"ean_provider", bstrProviderEanParty},
                                                       {"ean_responsible", bstrResponsibleEanParty},
                                                       {"text", bstrText},
                                                       {"remark", bstrRemark},
                                                       {"name", bstrContractName}}))
          return refused;
        record = NewServiceRecord();
        FillRecord(record, bstrCode, dQuantity, lSessionNumber, dDate, bstrText, dUnit, dUnitFactor,
                   dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, eIgnoreValidate,
                   lHook);
        record.bstrTariffType = TextArgument(bstrTariffType);
        record.bstrProviderEanParty = TextArgument(bstrProviderEanParty);
        record.bstrResponsibleEanParty = TextArgument(bstrResponsibleEanParty);
        record.bstrContractName = TextArgument(bstrContractName);
        // Needed here as well, because the unclassified adder passes on the EANs it cut out of the
        // code without checking them.
        NormaliseServiceEans(record);
        // The list family comes from the adder that routed the service and is not worked out
        // again: it selects both the element the record is tested as and the list it joins.
        return CheckMiscService(record, listFamily);
      },
      [&](HRESULT hr, LONG status) {
        // Not a method of the interface, so no description gives its line.
        return comrt::format_utf8(
            "%d\tIMDInvoiceRequest\tAddMiscService\t%d\t%ls\t%ls\t%f\t%d\t%f\t%ls\t%ls\t%ls\t%f"
            "\t%f\t%f\t%f\t%f\t%d\t%ls\t%ls\t%d\t%d\t%d",
            hr, listFamily, bstrTariffType, bstrCode, dQuantity, lSessionNumber, dDate,
            bstrProviderEanParty, bstrResponsibleEanParty, bstrText, dUnit, dUnitFactor,
            dExternalFactor, dAmount, dVatRate, eIsObligatory, bstrRemark, bstrContractName,
            eIgnoreValidate, lHook, status);
      });
}
