/*
 * Holds one invoice in memory and fills it through COM setters, each writing one block or list of
 * the model. A setter checks its arguments, stores them, and reports failure as a code with an
 * abort text; the party setters share the Take helpers, which pass an earlier failure along, and
 * addresses are read out of the caller's address object by CopyAddress. Reset empties the model
 * and draws a new timestamp, so it belongs before the setters of a new invoice. The log object,
 * when present, supplies language, check switches and tracing; without it the checks use default
 * switches and failures carry fewer words.
 */
#include "model/CMDInvoiceRequest.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "common/AbortInfo.h"
#include "common/ComMethodFrame.h"
#include "common/EsrRules.h"
#include "common/Identifiers.h"
#include "common/MessageNumbers.h"
#include "common/SEH_Exception.h"
#include "comrt/com.h"
#include "comrt/format.hpp"
#include "model/CAddress.h"
#include "model/CTarmedInput.h"
#include "model/MethodTrace.h"
#include "model/ServiceAdders.h"
#include "model/TextArgument.h"

namespace {

// Message numbers of the checks of the setters.
constexpr LONG kMsgZsr = 102;
constexpr LONG kMsgEsrParticipant = 103;
constexpr LONG kMsgEsrReference = 104;
constexpr LONG kMsgEsrType = 174;
constexpr LONG kMsgEsrReferenceLength = 175;
constexpr LONG kMsgEsrParticipantLength = 176;
constexpr LONG kMsgNegativePrepaid = 177;
constexpr LONG kMsgAddressIncomplete = 109;
constexpr LONG kMsgNif = 116;
// Refusals of values the document cannot carry, each naming its field.
constexpr LONG kMsgTooLong = 118;
constexpr LONG kMsgInvalidValue = 119;
constexpr LONG kMsgTextMissing = 120;
constexpr LONG kMsgCompanyOnly = 121;

// The longest texts the document's attributes take.
constexpr int kIdLength = 35;          // invoice, case, insured, contract and registration ids
constexpr int kSpecialtyLength = 350;  // a party's specialty
constexpr int kCodedLength = 12;       // diagnosis and surgery codes
constexpr int kServiceCodeLength = 20;
// An amount beyond this many francs cannot be rounded to Rappen in the
// 32 bits the sums keep; no invoice comes near it.
constexpr double kLargestAmount = 21474836.47;

// Role words of the string table.
constexpr LONG kRolePatient = 4070;
constexpr LONG kRoleProvider = 4072;
constexpr LONG kRoleBiller = 4073;
constexpr LONG kRoleInsurance = 4074;
constexpr LONG kRoleGuarantor = 4075;
constexpr LONG kRoleReferrer = 4076;
constexpr LONG kRoleEmployer = 4077;
constexpr LONG kRoleBank = 4078;
constexpr LONG kRoleSender = 4079;
constexpr LONG kRoleIntermediate = 4080;
constexpr LONG kRoleRecipient = 4081;

constexpr std::string_view kServiceLocationRole = "ServiceLocation";
constexpr const OLECHAR* kDefaultIntermediate = u"2000000000000";
constexpr const OLECHAR* kUnknownEan = u"unknown";

// The copy found nothing to copy.
constexpr LONG kCopyNothing = 1;

// The stamps are whole seconds in a LONG, so two calls within one second give the same value;
// MakeUniqueTimestamp is what keeps them apart.
LONG Now() { return static_cast<LONG>(std::time(nullptr)); }

template <class T>
void FreeAll(std::vector<T>& list) {
  // Swapping with an empty temporary gives the memory back when the temporary dies. A plain
  // clear() would empty the list but keep its capacity, so one large invoice would hold its memory
  // through the later ones.
  std::vector<T>().swap(list);
}

// Other address types count as no address: CheckAddressComplete lets them pass with 0, and it is
// left to the callers to decide whether a missing address is a failure.
bool IsPersonOrCompany(const AddressRecord& record) {
  return record.eAddressType == enAddressPerson || record.eAddressType == enAddressCompany;
}

// Takes over a BSTR that a call handed out.
CBstrEx Owned(BSTR text) { return CBstrEx(text, false); }

}  // namespace

// ---- Construction ------------------------------------------------------------------

CMDInvoiceRequest::CMDInvoiceRequest() {
  InstallSeTranslator(0, 0);
  Reset();
  // While this pointer is empty, Abort sets only a code, RoleWord gives an empty word, the
  // identifier checks run with default switches and no address line is traced.
  m_pLog.reset();
  m_bstrSoftwarePackage = CBstrEx();
  m_lSoftwareVersion = 0;
  m_lSoftwareID = 0;
  m_bDebug = 0;
  // A new object reports no Reset yet, although its constructor ran one.
  m_lResetCount = 0;
  // m_lTimestamp keeps the stamp that Reset just drew: the current time,
  // unless another request of the process already holds that second.
}

// The members go in reverse order of their declaration, which is the order
// the model is released in; the validator link, a base, goes last.
CMDInvoiceRequest::~CMDInvoiceRequest() = default;

// The result is S_OK even when the catch set has taken an exception from the body, so creation
// does not fail here.
HRESULT CMDInvoiceRequest::FinalConstruct() {
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] {
    m_bOlvaneOpen = m_bQuimbelOpen = m_bRostivaOpen = m_bSelvaneOpen = m_bTivornOpen =
        m_bUmbrinOpen = 0;
    m_lExServiceCount = 0;
    m_lIgnoredServiceCount = 0;
  });
  return S_OK;
}

void CMDInvoiceRequest::FinalRelease() {
  // The link guards the first releases one by one, so that one failing
  // component does not keep the others alive; the catch set here takes
  // what the later ones throw.
  RunUnderCatchSet(CORVANTA_CATCH_SITE, [&] { ValidatorLink::Release(); });
}

// ---- Model operations ----------------------------------------------------------------

LONG CMDInvoiceRequest::Reset() {
  // The stamp is drawn before anything is cleared and takes the old m_lTimestamp as its lower
  // bound. Two resets within the same second therefore still give two different stamps, the second
  // one higher.
  MakeUniqueTimestamp(0);
  // The counter goes up before the validator sessions are reinitialised at the end. It also
  // travels in the validator context and in the address trace lines, where it tells one invoice's
  // entries from the next.
  ++m_lResetCount;
  m_header = HeaderBlock{};
  m_invoice = InvoiceBlock{};
  m_bstrCreditInfoID = CBstrEx();
  m_lCreditInfoTimestamp = 0;
  m_esrBlock.m_esr.Clear();
  m_esrBlock.m_lPaymentPeriod = 0;
  m_biller.Clear();
  m_provider.Clear();
  m_insurance.Clear();
  m_patient.Clear();
  m_guarantor.Clear();
  m_referrer.Clear();
  m_employer.Clear();
  m_serviceLocation.Clear();
  // SetServiceLocation sets the place, and SetTreatment can turn it into a hospital stay. Without
  // this line a hospital stay would carry over into the next invoice.
  m_ePlace = enPlacePractice;
  m_treatment = TreatmentBlock{};
  m_law = LawBlock{};
  FreeAll(m_diagnoses);
  FreeAll(m_surgeries);
  FreeAll(m_tarmedServices);
  FreeAll(m_cantonalServices);
  FreeAll(m_physioServices);
  FreeAll(m_labServices);
  FreeAll(m_migelServices);
  FreeAll(m_drugServices);
  FreeAll(m_unclassifiedServices);
  FreeAll(m_eanParties);
  m_totals = TotalsBlock{};
  m_vatTable.RemoveAll();
  m_lExServiceCount = 0;
  m_lIgnoredServiceCount = 0;
  m_sums.fill(0.0);
  // The model is already empty when this runs, so a failure of the validators is reported but
  // leaves no old data behind. Language, debug flag, software identification and log object are
  // not touched by a reset.
  return ReinitValidatorSessions();
}

// A positive value is taken as it stands, without a look at the process-wide stamp; SetInvoice
// uses this to give a resent invoice its earlier stamp. Zero or a negative value asks for a new
// one.
LONG CMDInvoiceRequest::MakeUniqueTimestamp(LONG value) {
  if (value > 0) {
    m_lTimestamp = value;
    return m_lTimestamp;
  }
  // The timestamp names the stored document, so no two invoices of the
  // process may share one, however fast they follow each other and however
  // many managers the apartments of the process hold. The clock wins once it
  // has passed every stamp handed out in the process and the one this
  // request holds; until then the stamp is one more than the larger of them.
  static std::atomic<LONG> s_lastStamp{0};
  // The clock is read once, outside the loop. A retry after a lost race compares this same second
  // with the newer shared stamp.
  const LONG now = Now();
  LONG last = s_lastStamp.load(std::memory_order_relaxed);
  LONG next;
  do {
    // With a shared stamp of 1000, an own stamp of 1005 and a clock at 1003, the floor is 1005 and
    // the result 1006; with the clock at 1010 the result is 1010. At the largest LONG there is no
    // room for one more, so the clock is taken instead of overflowing.
    const LONG floor = std::max(last, m_lTimestamp);
    next = now > floor || floor == std::numeric_limits<LONG>::max() ? now : floor + 1;
  } while (
      !s_lastStamp.compare_exchange_weak(last, std::max(last, next), std::memory_order_relaxed));
  // The exchange has succeeded here, so no other thread got the same value from this loop. A
  // failed exchange loads the current shared stamp into last and the candidate is computed again;
  // storing the larger of last and next keeps the shared stamp from going back.
  m_lTimestamp = next;
  return m_lTimestamp;
}

// The levels build on each other through the fallthroughs: the strongest drops phones, e-mail, fax
// and URL, the next keeps the phones, the next keeps the e-mail too, and the weakest drops the URL
// alone. The order of the cases is therefore part of the logic. An unknown level clears nothing.
void CMDInvoiceRequest::ClearAddressRecord(LONG level, AddressRecord& record) {
  switch (level) {
    case kClearContacts:
      record.phones.clear();
      [[fallthrough]];
    case kClearKeepPhones:
      record.bstrEMail = CBstrEx();
      [[fallthrough]];
    case kClearUrlAndFax:
      record.fax.Clear();
      [[fallthrough]];
    case kClearUrl:
      record.bstrUrl = CBstrEx();
      break;
    default:
      break;
  }
}

// The drug list is returned after the switch, so it also answers for a value that has no case. A
// new list kind needs its own case here, or its callers would silently get the drugs.
const std::vector<ServiceRecord>& CMDInvoiceRequest::Services(ServiceList list) const {
  switch (list) {
    case ServiceList::kCantonal:
      return m_cantonalServices;
    case ServiceList::kUnclassified:
      return m_unclassifiedServices;
    case ServiceList::kLab:
      return m_labServices;
    case ServiceList::kMigel:
      return m_migelServices;
    case ServiceList::kPhysio:
      return m_physioServices;
    case ServiceList::kDrug:
      break;
  }
  return m_drugServices;
}

namespace {

// Moves the sign of unit * partner onto partner and leaves unit
// non-negative; the product is unchanged. A zero product has no sign to
// move: the partner keeps its own.
void MoveSign(double& partner, double& unit) {
  // The sign is taken from the product, before either factor changes. A partner of 2 and a unit of
  // -3 give -6, so they become -2 and 3; -2 and -3 give 6 and become 2 and 3. With a unit of 0 a
  // partner of -2 stays -2.
  const double product = partner * unit;
  const double magnitude = std::fabs(partner);
  if (product < 0)
    partner = -magnitude;
  else if (product > 0)
    partner = magnitude;
  unit = std::fabs(unit);
}

}  // namespace

// Afterwards no unit price in the list is negative and a credit shows in the quantity, while
// quantity times unit stays what it was. A second run changes nothing more.
void CMDInvoiceRequest::MoveServiceSigns(ServiceList list) {
  for (ServiceRecord& record : ListOf(list)) MoveSign(record.dQuantity, record.dUnit);
}

// The two parts of a Tarmed service have separate amounts and may differ in sign, so each moves
// its sign onto its own internal scaling factor. Moving it onto a factor common to both would turn
// the other part's sign as well.
void CMDInvoiceRequest::MoveTarmedSigns() {
  for (TarmedRecord& record : m_tarmedServices) {
    MoveSign(record.dUnitInternalScalingFactorMT, record.dUnitMT);
    MoveSign(record.dUnitInternalScalingFactorTT, record.dUnitTT);
  }
}

LONG CMDInvoiceRequest::ReinitValidatorSessions() {
  return ValidatorLink::ReinitValidatorSessions(Log());
}

HRESULT CMDInvoiceRequest::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_IMDInvoiceRequest, CLSID_MDInvoiceRequest);
}

HRESULT CMDInvoiceRequest::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_IMDInvoiceRequest) ? S_OK : S_FALSE;
}

// ---- Checks and abort texts ------------------------------------------------------------

LONG CMDInvoiceRequest::Abort(LONG n, std::string_view insert1, std::string_view insert2,
                              std::string_view insert3) {
  // The return value is meant to be passed straight on as the caller's result, which is why the
  // checks can write "return Abort(...)" or assign it.
  if (m_pLog) return m_pLog->SetAbortInfo(0, n, insert1, insert2, insert3);
  // Without the manager's log object there is no language to say it in;
  // the code still tells the caller what failed.
  ClearAbortInfo();
  // Message 102, for example, gives 102 + 513 = 615. The inserts are dropped on this path, since
  // there is no text to put them into.
  AbortInfo::lastCode = n + 0x201;
  return AbortInfo::lastCode;
}

// Reports that a validator family could not be used, and with a log object adds what the
// registration of its class looks like, so that the text shows whether the component is registered
// at all.
LONG CMDInvoiceRequest::AbortValidatorMissing(std::string_view family, const CLSID& clsid,
                                              std::string_view library) {
  constexpr LONG kMsgValidatorMissing = 105;
  // The code is kept before the registration lines are added, so the caller gets the code of the
  // message and not something the later call leaves behind.
  const LONG code = Abort(kMsgValidatorMissing, family);
  if (m_pLog) m_pLog->AddNotRegisteredInfo(library, comrt_ServerRegistration(clsid));
  return code;
}

// Takes a text that is already worded, such as one fetched from a validator component, together
// with that component's own code. Unlike Abort it adds no offset to the code, with or without a
// log object.
LONG CMDInvoiceRequest::AbortText(const CBstrEx& text, LONG code) {
  if (m_pLog) return m_pLog->SetAbortInfoText(text, code);
  ClearAbortInfo();
  AbortInfo::lastCode = code;
  AddAbortLine(text.ToUtf8());
  return code;
}

bool CMDInvoiceRequest::HasServices() const {
  return !m_tarmedServices.empty() || !m_cantonalServices.empty() || !m_labServices.empty() ||
         !m_drugServices.empty() || !m_migelServices.empty() || !m_physioServices.empty() ||
         !m_unclassifiedServices.empty();
}

// The context is a copy of the current values, so it has to be built anew for each opening. One
// kept from before a SetPatient, SetTreatment, SetLaw or Reset would give the validator the old
// sex, birthdate, canton, law or reset count.
ValidatorContext CMDInvoiceRequest::MakeValidatorContext() const {
  ValidatorContext ctx;
  ctx.eLanguage = m_eLanguage;
  ctx.bDebug = m_bDebug;
  ctx.pLog = Log();
  ctx.lResetCount = m_lResetCount;
  ctx.eCanton = m_treatment.m_eCanton;
  ctx.eLaw = m_law.m_eLaw;
  ctx.eSex = m_patient.eSex;
  ctx.dBirthdate = m_patient.dBirthdate;
  return ctx;
}

std::string CMDInvoiceRequest::RoleWord(LONG id) const {
  // An empty role word costs nothing here, because without the log object Abort does not build a
  // text from its inserts.
  if (!m_pLog) return {};
  return m_pLog->GetLanguageString(id).ToUtf8();
}

// With a log object the check follows the switches that object holds; otherwise it runs with the
// default ones. The same number may thus be judged differently before and after a log is attached.
// The two normalising methods below work in the same way.
bool CMDInvoiceRequest::CheckEan(const CBstrEx& ean, bool allowUnknown) const {
  if (m_pLog) return m_pLog->CheckEanParty(ean, allowUnknown);
  return CheckEanParty(ean, allowUnknown, IdentifierCheckSwitches{});
}

bool CMDInvoiceRequest::NormalizeZsr(const CBstrEx& zsr, CBstrEx& out) const {
  if (m_pLog) return m_pLog->NormalizeZsr(zsr, out);
  // The leading :: is needed, because inside the class the member of the same name hides the free
  // function.
  return ::NormalizeZsr(zsr, out, IdentifierCheckSwitches{});
}

bool CMDInvoiceRequest::NormalizeNif(const CBstrEx& nif, CBstrEx& out) const {
  if (m_pLog) return m_pLog->NormalizeNif(nif, out);
  return ::NormalizeNif(nif, out, IdentifierCheckSwitches{});
}

// One check serves both kinds, because CopyAddress also writes a company's name into the family
// name and its department into the given name. A company passes without a department, whereas a
// person needs a given name.
LONG CMDInvoiceRequest::CheckAddressComplete(const AddressRecord& record,
                                             std::string_view roleWord) {
  if (!IsPersonOrCompany(record)) return 0;
  LONG result = 0;
  if (record.bstrFamilyname.IsEmpty() || record.bstrCity.IsEmpty() || record.bstrZip.IsEmpty())
    result = Abort(kMsgAddressIncomplete, roleWord);
  if (record.eAddressType == enAddressPerson && record.bstrGivenname.IsEmpty())
    result = Abort(kMsgAddressIncomplete, roleWord);
  return result;
}

// The limit itself is allowed: with a limit of 35, a text of 35 passes and one of 36 is refused.
// Nothing is shortened here; the caller decides what happens to the value.
LONG CMDInvoiceRequest::RefuseTooLong(std::string_view field, const CBstrEx& value, int limit) {
  if (TextLength(value) <= limit) return 0;
  return Abort(kMsgTooLong, field, value.ToUtf8(), comrt::format("%d", limit));
}

// The order of the checks counts, since the first failure ends the call: missing code, overlong
// code, negative session, missing text. A session of 0 is accepted.
LONG CMDInvoiceRequest::RefuseForDocument(std::string_view element, const CBstrEx& code,
                                          const CBstrEx& text, LONG session) {
  // The code becomes part of the name only when it is short enough to be valid. An empty or
  // overlong one leaves the bare element, so the messages do not repeat a text that is itself the
  // problem.
  const std::string name = code.IsEmpty() || code.Length() > kServiceCodeLength
                               ? std::string(element)
                               : comrt::format("%s '%s'", element, code.ToUtf8());
  if (code.IsEmpty()) return Abort(kMsgTextMissing, name + " code");
  if (const LONG r = RefuseTooLong(name + " code", code, kServiceCodeLength)) return r;
  if (session < 0) return Abort(kMsgInvalidValue, name + " number", comrt::format("%d", session));
  // A longer text is cut to the document's length when it is written.
  if (text.IsEmpty()) return Abort(kMsgTextMissing, name + " text");
  return 0;
}

// The value is stored before it is checked, so a refused number still stands in the record
// afterwards. The flag does two things: it turns an empty argument into the word "unknown" without
// any check, and it allows that word when the caller passes it.
LONG CMDInvoiceRequest::TakeEan(BSTR bstrEanParty, bool emptyIsUnknown, CBstrEx& out,
                                std::string_view roleWord) {
  out = GivenArgument(bstrEanParty);
  if (emptyIsUnknown && out.IsEmpty()) {
    out = kUnknownEan;
    return 0;
  }
  if (CheckEan(out, emptyIsUnknown)) return 0;
  return Abort(kMsgBadEan, roleWord, out.ToUtf8());
}

// The helpers for ZSR and NIF take the result so far and hand it back, so that they can be
// chained. The number is stored in either case, but a new failure is raised only when nothing
// failed before; otherwise the first failure's text would be overwritten.
LONG CMDInvoiceRequest::TakeZsr(BSTR bstrZsrNumber, bool required, CBstrEx& out, LONG earlier,
                                std::string_view roleWord) {
  const CBstrEx zsr = TextArgument(bstrZsrNumber);
  // An empty optional number is stored as empty and counts as correct. An empty required one goes
  // on into the check like any other value.
  if (zsr.IsEmpty() && !required) {
    out = zsr;
    return earlier;
  }
  // A check switched off leaves its output alone, so the number stays.
  CBstrEx normalised = zsr;
  if (NormalizeZsr(zsr, normalised)) {
    out = normalised;
    return earlier;
  }
  out = zsr;
  return earlier != 0 ? earlier : Abort(kMsgZsr, roleWord, zsr.ToUtf8());
}

// Works as TakeZsr does, except that the number is optional for every party: an empty one replaces
// the stored one and raises nothing.
LONG CMDInvoiceRequest::TakeNif(BSTR bstrNIFNumber, CBstrEx& out, LONG earlier,
                                std::string_view roleWord) {
  const CBstrEx nif = TextArgument(bstrNIFNumber);
  if (nif.IsEmpty()) {
    out = nif;
    return earlier;
  }
  CBstrEx normalised = nif;
  if (NormalizeNif(nif, normalised)) {
    out = normalised;
    return earlier;
  }
  out = nif;
  return earlier != 0 ? earlier : Abort(kMsgNif, roleWord, nif.ToUtf8());
}

// Reads the address into the record even when an earlier step of the setter has failed, but in
// that case does not judge it: the earlier code is returned and its text is put back if the
// address calls have cleared it.
LONG CMDInvoiceRequest::TakePartyAddress(std::string_view name, IAddress* pIAddress,
                                         AddressRecord& record, LONG earlier, bool rejectUndefined,
                                         std::string_view roleWord) {
  // The Address object's methods clear the abort info, which would lose
  // the text of an earlier failure of this setter.
  std::string remembered = GetAbortText();
  // The text goes back in as a line through AddAbortLine, so its closing line break is taken off
  // first.
  if (!remembered.empty() && remembered.back() == '\n') remembered.pop_back();

  // Three outcomes matter here: 0 for an address that was read, 1 for nothing to read, and a
  // negative HRESULT for a call that failed. After a failed call the record keeps whatever was
  // read up to that point.
  const LONG copy = CopyAddress(name, pIAddress, record);
  if (copy == kCopyNothing) record.ClearAddress();

  if (earlier == 0) {
    if (copy == 0) return CheckAddressComplete(record, roleWord);
    if (copy == kCopyNothing && rejectUndefined) return Abort(kMsgAddressIncomplete, roleWord);
    // A failed call on the address object is not this setter's failure.
    return 0;
  }
  // Only an emptied message list is refilled. If the messages are still there, adding the
  // remembered text would show it twice.
  if (AbortInfo::messages.empty()) {
    AbortInfo::lastCode = earlier;
    AddAbortLine(remembered);
  }
  return earlier;
}

// Chains the steps the biller, provider and referrer have in common. The first failure decides the
// result, yet the later steps still run and store their values, so a refused call can leave the
// party changed. Only a text refused at the very start leaves everything as it was.
LONG CMDInvoiceRequest::TakeParty(std::string_view setter, const PartySteps& steps,
                                  PartyRecord& party, BSTR bstrEanParty, BSTR bstrZsrNumber,
                                  BSTR bstrNIFNumber, IAddress* pIAddress, BSTR bstrSpecialty) {
  if (const LONG refused = RefuseUnwritableText(
          Log(), setter,
          {{"zsr", bstrZsrNumber}, {"nif", bstrNIFNumber}, {"specialty", bstrSpecialty}}))
    return refused;
  const std::string role = RoleWord(steps.roleId);
  LONG result = TakeEan(bstrEanParty, steps.unknownEan, party.bstrEanParty, role);
  result = TakeZsr(bstrZsrNumber, steps.zsrRequired, party.bstrZsrNumber, result, role);
  result = TakeNif(bstrNIFNumber, party.bstrNIFNumber, result, role);
  // A null address pointer leaves the address of an earlier call in the record. The new EAN, ZSR,
  // NIF and specialty are stored all the same.
  if (pIAddress != nullptr)
    result = TakePartyAddress(steps.addressName, pIAddress, party, result, false, role);
  // This has to follow the address copy, which fills in phones, fax, e-mail and URL; run before
  // it, the clearing would be undone.
  ClearAddressRecord(steps.clearLevel, party);
  party.bstrSpecialty = TextArgument(bstrSpecialty);
  // A specialty of 351 characters is emptied and not cut, even when an earlier failure keeps it
  // from being reported.
  if (TextLength(party.bstrSpecialty) > kSpecialtyLength) {
    if (result == 0)
      result = RefuseTooLong(role + " specialty", party.bstrSpecialty, kSpecialtyLength);
    party.bstrSpecialty = CBstrEx();
  }
  return result;
}

// ---- Address copy -----------------------------------------------------------------------

// The copy's lines name the role ("IAddress_Biller") and show what was read,
// the address last: no method's description gives them, so they are made here.
void CMDInvoiceRequest::TraceAddressLine(const std::string& line, time_t start) {
  if (!m_pLog || !m_pLog->m_bLogging) return;
  RunUnderShortCatchSet([&] { m_pLog->TraceCall(line, start, m_lResetCount); });
}

// Reads the caller's address object section by section: type, name, postal address, phones, fax,
// online. A failing section ends the copy with its HRESULT, and the sections before it stay in the
// record. The trace line of the name and postal sections is written before their failure test, so
// a failed call shows in the log with its code.
LONG CMDInvoiceRequest::CopyAddress(std::string_view name, IAddress* pIAddress,
                                    AddressRecord& record) {
  time_t start = std::time(nullptr);
  if (pIAddress == nullptr) return kCopyNothing;
  // The old content goes only once there is an object to read from; a null pointer has already
  // returned and left the record alone.
  record.ClearAddress();
  const void* pointer = pIAddress;

  AddressType type = enAddressUndefined;
  HRESULT hr = pIAddress->get_Type(&type);
  if (FAILED(hr)) return hr;
  record.eAddressType = type;

  VARIANT_BOOL status = VARIANT_FALSE;
  if (type == enAddressPerson) {
    TraceAddressLine(comrt::format("%d\t%s\t%s\t%x", 0, name, "Initialize", pointer), start);
    // The strings start as null and are taken over right after the call, before its result is
    // tested. Whatever a failing call has handed out is therefore still freed. The sections below
    // follow the same pattern.
    BSTR family = nullptr, given = nullptr, salutation = nullptr, title = nullptr;
    hr = pIAddress->GetPerson(&family, &given, &salutation, &title, &status);
    record.bstrLastname = record.bstrFamilyname = Owned(family);
    record.bstrFirstname = record.bstrGivenname = Owned(given);
    record.bstrSalutation = Owned(salutation);
    record.bstrTitle = Owned(title);
    TraceAddressLine(
        comrt::format("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%x", hr, name, "SetPerson",
                      record.bstrFamilyname.ToUtf8(), record.bstrGivenname.ToUtf8(),
                      record.bstrSalutation.ToUtf8(), record.bstrTitle.ToUtf8(), pointer),
        start);
  } else if (type == enAddressCompany) {
    TraceAddressLine(comrt::format("%d\t%s\t%s\t%x", 0, name, "Initialize", pointer), start);
    BSTR company = nullptr, department = nullptr;
    hr = pIAddress->GetCompany(&company, &department, &status);
    // The name and department are stored twice, so that code reading the family and given name,
    // such as CheckAddressComplete, works for companies too. SetServiceLocation relies on the
    // company pair when it turns a company into a person.
    record.bstrCompanyname = record.bstrFamilyname = Owned(company);
    record.bstrDepartment = record.bstrGivenname = Owned(department);
    TraceAddressLine(
        comrt::format("%d\t%s\t%s\t%s\t%s\t%x", hr, name, "SetCompany",
                      record.bstrCompanyname.ToUtf8(), record.bstrDepartment.ToUtf8(), pointer),
        start);
  } else {
    return kCopyNothing;
  }
  if (FAILED(hr)) return hr;

  start = std::time(nullptr);
  {
    BSTR street = nullptr, poBox = nullptr, zip = nullptr, city = nullptr, state = nullptr,
         country = nullptr;
    hr = pIAddress->GetPostal(&street, &poBox, &zip, &city, &state, &country, &status);
    record.bstrStreet = Owned(street);
    record.bstrPoBox = Owned(poBox);
    record.bstrZip = Owned(zip);
    record.bstrCity = Owned(city);
    record.bstrStateCode = Owned(state);
    record.bstrCountryCode = Owned(country);
  }
  // State and country alone do not bring about a trace line, although they are copied into the
  // record in any case.
  if (!record.bstrStreet.IsEmpty() || !record.bstrPoBox.IsEmpty() || !record.bstrZip.IsEmpty() ||
      !record.bstrCity.IsEmpty())
    TraceAddressLine(
        comrt::format("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%x", hr, name, "SetPostal",
                      record.bstrStreet.ToUtf8(), record.bstrPoBox.ToUtf8(),
                      record.bstrZip.ToUtf8(), record.bstrCity.ToUtf8(),
                      record.bstrStateCode.ToUtf8(), record.bstrCountryCode.ToUtf8(), pointer),
        start);
  if (FAILED(hr)) return hr;

  const auto phoneLine = [&](LONG code, std::string_view method, const PhoneRecord& phone) {
    return comrt::format("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%x", code, name, method,
                         phone.bstrNumber.ToUtf8(), phone.bstrLocalCode.ToUtf8(),
                         phone.bstrInternationalCode.ToUtf8(), phone.bstrExt.ToUtf8(), pointer);
  };
  const auto readPhone = [&](bool first, PhoneRecord& phone) {
    BSTR number = nullptr, local = nullptr, international = nullptr, ext = nullptr;
    // The status ends the phone loop, so it is set to false before each call. A call that fails
    // without writing it would otherwise leave the last VARIANT_TRUE standing, and the loop would
    // go on.
    status = VARIANT_FALSE;
    hr = first ? pIAddress->GetFirstPhone(&number, &local, &international, &ext, &status)
               : pIAddress->GetNextPhone(&number, &local, &international, &ext, &status);
    phone.bstrNumber = Owned(number);
    phone.bstrLocalCode = Owned(local);
    phone.bstrInternationalCode = Owned(international);
    phone.bstrExt = Owned(ext);
  };
  PhoneRecord phone;
  // The loop runs until a call no longer reports a phone, and hr then holds the result of that
  // last call, which is why it is tested only after the loop. An empty phone entry is kept in the
  // list but gets no trace line.
  for (readPhone(true, phone); status == VARIANT_TRUE; readPhone(false, phone)) {
    start = std::time(nullptr);
    record.phones.push_back(phone);
    if (!phone.IsEmpty()) TraceAddressLine(phoneLine(0, "AddPhone", phone), start);
  }
  if (FAILED(hr)) return hr;

  start = std::time(nullptr);
  {
    BSTR number = nullptr, local = nullptr, international = nullptr, ext = nullptr;
    hr = pIAddress->GetFax(&number, &local, &international, &ext, &status);
    record.fax.bstrNumber = Owned(number);
    record.fax.bstrLocalCode = Owned(local);
    record.fax.bstrInternationalCode = Owned(international);
    record.fax.bstrExt = Owned(ext);
  }
  if (!record.fax.IsEmpty()) TraceAddressLine(phoneLine(hr, "SetFax", record.fax), start);
  if (FAILED(hr)) return hr;

  start = std::time(nullptr);
  {
    BSTR email = nullptr, url = nullptr;
    hr = pIAddress->GetOnline(&email, &url, &status);
    record.bstrEMail = Owned(email);
    record.bstrUrl = Owned(url);
  }
  if (!record.bstrEMail.IsEmpty() || !record.bstrUrl.IsEmpty())
    TraceAddressLine(comrt::format("%d\t%s\t%s\t%s\t%s\t%x", hr, name, "SetOnline",
                                   record.bstrEMail.ToUtf8(), record.bstrUrl.ToUtf8(), pointer),
                     start);
  // A success code other than S_OK must not get out: S_FALSE is 1, the same number as
  // kCopyNothing, and callers would clear an address that was read properly.
  return hr < 0 ? hr : 0;
}

// Differs from TakePartyAddress in two ways: a failing call on the address object is returned to
// the caller, and no earlier result is carried along. A null pointer counts as success and leaves
// the record unchanged.
LONG CMDInvoiceRequest::CopyAddressChecked(const CBstrEx& name, IAddress* pIAddress,
                                           AddressRecord& record, LONG allowUndefined,
                                           const CBstrEx& roleWord) {
  if (pIAddress == nullptr) return 0;
  LONG result = CopyAddress(name.ToUtf8(), pIAddress, record);
  if (result == kCopyNothing) {
    record.ClearAddress();
    result = 0;
  }
  if (result != 0) return result;
  // A record that is neither person nor company gets here with a result of 0, either refused as
  // incomplete or accepted when allowUndefined is not 0.
  if (IsPersonOrCompany(record)) return CheckAddressComplete(record, roleWord.ToUtf8());
  if (allowUndefined == 0) return Abort(kMsgAddressIncomplete, roleWord.ToUtf8());
  return 0;
}

// ---- IMDInvoiceRequest ---------------------------------------------------------------
//
// Every method runs in the common frame: the abort info is cleared on
// entry, the body runs under the full catch set, the status is true only
// for 0, a negative result becomes COM error info, and one trace entry
// with the reset counter as task value is written while logging is on.

namespace {
using Traced = method_trace::TraceOf<IMDInvoiceRequest>;
}  // namespace

#define CMDINVOICEREQUEST_REPORT [this](HRESULT c) { return ReportError(c); }

// True tells the calling method to stop, with hr already holding its result. A null owner pointer
// counts as not busy.
bool CMDInvoiceRequest::RefusedWhileBusy(HRESULT& hr) {
  if (m_pOwnerBusy == nullptr || *m_pOwnerBusy == 0) return false;
  hr = m_pLog->SetAbortInfo(0, kMsgPrintRunning);
  return true;
}

HRESULT CMDInvoiceRequest::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, CMDINVOICEREQUEST_REPORT);
}

HRESULT CMDInvoiceRequest::Initialize(PaymentModeType ePaymentMode, PurposeType ePurposeType,
                                      LONG lAnnulmentTimestamp, VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // The reset has to come first, because it empties the header that the next lines fill. Its
        // result becomes the result of the call, but the three header values are stored whatever
        // it says.
        hr = Reset();
        m_header.m_ePaymentMode = ePaymentMode;
        m_header.m_ePurpose = ePurposeType;
        m_header.m_lAnnulmentTimestamp = lAnnulmentTimestamp;
      },
      [&](HRESULT hr) {
        return Traced::Initialize::Line(hr, ePaymentMode, ePurposeType, lAnnulmentTimestamp);
      });
}

HRESULT CMDInvoiceRequest::get_CreateTarmedInput(ITarmedInput** ppITarmedInput) {
  // The test stands before the frame because both the body and the trace line dereference the
  // pointer. The out value is set to null next, so a failure on the way hands out null.
  if (ppITarmedInput == nullptr) return E_POINTER;
  *ppITarmedInput = nullptr;
  return Framed(
      nullptr,
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          CComObject<CTarmedInput>* input = nullptr;
          hr = CComObject<CTarmedInput>::CreateInstance(&input);
          if (FAILED(hr)) return;
          // CreateInstance gives an object with a reference count of 0, and the query takes the
          // first reference, which belongs to the caller. If the query fails there is no reference
          // to release, so the object is deleted directly.
          hr = input->QueryInterface(IID_ITarmedInput, reinterpret_cast<void**>(ppITarmedInput));
          if (FAILED(hr)) {
            delete input;
            return;
          }
          input->m_pLog = m_pLog;
          // Without the Tarmed validator the object keeps its values itself.
          if (OpenOlvane(MakeValidatorContext()) != S_OK || input->m_spInput || !m_spOlvane) return;
          ITarmedInput* inner = nullptr;
          const HRESULT created = m_spOlvane->CreateTarmedInput(&inner);
          if (created == S_OK && inner != nullptr) {
            // Attach takes over the reference the validator handed out, without adding one. From
            // here on the new object has the validator's own input behind it.
            input->m_spInput.Attach(inner);
            return;
          }
          if (inner) inner->Release();
          // Success without an object is no failure: the caller gets the object without an inner
          // one, and it keeps its values itself.
          if (created == S_OK) return;
          BSTR text = nullptr;
          VARIANT_BOOL status = VARIANT_FALSE;
          // The reason for the failure is known only to the validator, so its text is fetched and
          // becomes this object's abort text. The CBstrEx below takes over the string. A positive
          // code leaves the created object with the caller; only a negative one takes it back.
          m_spOlvane->GetAbortInfo(&text, &status);
          hr = AbortText(CBstrEx(text, false), created);
          // A failed call hands out nothing: the caller would not release it.
          if (FAILED(hr)) {
            (*ppITarmedInput)->Release();
            *ppITarmedInput = nullptr;
          }
        });
      },
      [&](HRESULT hr) { return Traced::get_CreateTarmedInput::Line(hr, *ppITarmedInput); });
}

HRESULT CMDInvoiceRequest::get_CreateAddress(IAddress** ppIAddress) {
  if (ppIAddress == nullptr) return E_POINTER;
  *ppIAddress = nullptr;
  // A failed creation is reported through the result only.
  return Framed(
      nullptr, [](HRESULT c) { return c; },
      [&](ComMethodFrame& frame) {
        frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
          CComObject<CAddress>* address = nullptr;
          hr = CComObject<CAddress>::CreateInstance(&address);
          if (FAILED(hr)) return;
          // The log is handed over before the interface goes out, so the address has it from the
          // caller's first call on.
          address->m_pLog = m_pLog;
          hr = address->QueryInterface(IID_IAddress, reinterpret_cast<void**>(ppIAddress));
          if (FAILED(hr)) delete address;
        });
      },
      [&](HRESULT hr) { return Traced::get_CreateAddress::Line(hr, *ppIAddress); });
}

// All three numbers and the print choice are stored even when one of them is refused, and the
// first refusal is the one reported. Only the sender has no replacement for an empty number.
HRESULT CMDInvoiceRequest::SetHeader(BSTR bstrSenderEanParty, BSTR bstrIntermediateEanParty,
                                     BSTR bstrRecipientEanParty, YesNoType ePrintOut,
                                     VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetHeader",
                                  {{"intermediate_ean", bstrIntermediateEanParty}});
        if (hr != 0) return;
        LONG result = TakeEan(bstrSenderEanParty, false, m_header.m_bstrSenderEanParty,
                              RoleWord(kRoleSender));

        CBstrEx& intermediate = m_header.m_bstrIntermediateEanParty;
        // The default number goes through the same check as a given one. It replaces an empty
        // argument only; a wrong number is stored as it was passed and reported.
        intermediate = SysStringLen(bstrIntermediateEanParty) == 0
                           ? CBstrEx(kDefaultIntermediate)
                           : TextArgument(bstrIntermediateEanParty);
        if (!CheckEan(intermediate, false) && result == 0)
          result = Abort(kMsgBadEan, RoleWord(kRoleIntermediate), intermediate.ToUtf8());

        CBstrEx& recipient = m_header.m_bstrRecipientEanParty;
        recipient = GivenArgument(bstrRecipientEanParty);
        if (recipient.IsEmpty())
          recipient = kUnknownEan;
        else if (!CheckEan(recipient, true) && result == 0)
          result = Abort(kMsgBadEan, RoleWord(kRoleRecipient), recipient.ToUtf8());

        m_header.m_ePrintOut = ePrintOut;
        hr = result;
      },
      [&](HRESULT hr) {
        return Traced::SetHeader::Line(hr, bstrSenderEanParty, bstrIntermediateEanParty,
                                       bstrRecipientEanParty, ePrintOut);
      });
}

// All checks come before the first assignment, so a refused call leaves the invoice block of the
// call before. This differs from the party setters, which store as they go.
HRESULT CMDInvoiceRequest::SetInvoice(BSTR bstrInvoiceID, DATE dateInvoice, LONG lResendID,
                                      BSTR bstrVatNumber, DOUBLE dPrepaidAmount, BSTR bstrCaseID,
                                      BSTR bstrRemark, VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetInvoice",
                                  {{"invoice_id", bstrInvoiceID},
                                   {"vat_number", bstrVatNumber},
                                   {"case_id", bstrCaseID},
                                   {"remark", bstrRemark}});
        if (hr != 0) return;
        // Nothing is taken from a call the document could not carry.
        const CBstrEx invoiceId = TextArgument(bstrInvoiceID);
        const CBstrEx caseId = TextArgument(bstrCaseID);
        hr = RefuseTooLong("SetInvoice invoice_id", invoiceId, kIdLength);
        if (hr == 0) hr = RefuseTooLong("SetInvoice case_id", caseId, kIdLength);
        // The comparison is written in the negative so that it also catches a value that is not a
        // number, for which every comparison is false. The limit times 100 is 2147483647, the
        // largest signed 32-bit number.
        if (hr == 0 && !(std::fabs(dPrepaidAmount) <= kLargestAmount))
          hr = Abort(kMsgInvalidValue, "SetInvoice amount_prepaid",
                     service_adders::NumberInsert(dPrepaidAmount));
        // A negative prepayment would raise the amount the slip asks for.
        if (hr == 0 && dPrepaidAmount < 0.0)
          hr = Abort(kMsgNegativePrepaid, service_adders::NumberInsert(dPrepaidAmount));
        if (hr != 0) return;
        m_invoice.m_bstrInvoiceID = TextArgument(bstrInvoiceID);
        m_invoice.m_dateInvoice = dateInvoice;
        m_invoice.m_lResendID = lResendID;
        m_invoice.m_bstrVatNumber = TextArgument(bstrVatNumber);
        m_invoice.m_dPrepaidAmount = dPrepaidAmount;
        m_invoice.m_bstrCaseID = TextArgument(bstrCaseID);
        m_invoice.m_bstrRemark = TextArgument(bstrRemark);
        // A resend ID above 0 becomes the timestamp, so the resent invoice is stored under its
        // earlier stamp. With 0 or less the stamp drawn by the last Reset stays.
        if (lResendID > 0) MakeUniqueTimestamp(lResendID);
        hr = S_OK;
      },
      [&](HRESULT hr) {
        return Traced::SetInvoice::Line(hr, bstrInvoiceID, dateInvoice, lResendID, bstrVatNumber,
                                        dPrepaidAmount, bstrCaseID, bstrRemark);
      });
}

// There is one credit reference per invoice: a second call replaces the first, and a refused call
// leaves the stored one alone.
HRESULT CMDInvoiceRequest::AddCreditInfo(BSTR bstrCreditInfoID, LONG lCreditInfoTimestamp,
                                         VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "AddCreditInfo", {{"response_id", bstrCreditInfoID}});
        if (hr != 0) return;
        hr = RefuseTooLong("AddCreditInfo response_id", TextArgument(bstrCreditInfoID), kIdLength);
        if (hr != 0) return;
        m_bstrCreditInfoID = TextArgument(bstrCreditInfoID);
        m_lCreditInfoTimestamp = lCreditInfoTimestamp;
        hr = S_OK;
      },
      [&](HRESULT hr) {
        return Traced::AddCreditInfo::Line(hr, bstrCreditInfoID, lCreditInfoTimestamp);
      });
}

// The record is filled before the checks, so the numbers stay stored even when they are refused.
// The failures follow the opposite rule to the party setters: a later one replaces an earlier one,
// and a wrong transaction code hides a wrong participant number.
HRESULT CMDInvoiceRequest::SetESR(EsrType eEsrType, BSTR bstrParticipantNumber,
                                  BSTR bstrReferenceNumber, BSTR bstrBankAccount, BSTR bstrTCToken,
                                  IAddress* pIBankAddress, LONG lPaymentPeriod,
                                  VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetESR",
                                  {{"participant_number", bstrParticipantNumber},
                                   {"reference_number", bstrReferenceNumber},
                                   {"bank_account", bstrBankAccount}});
        if (hr != 0) return;
        EsrRecord& esr = m_esrBlock.m_esr;
        esr.eEsrType = eEsrType;

        // A participant number may carry its two-character TC code at its end
        // (7 or 11 characters), or begin with it (9 characters after "01").
        CBstrEx participant = TextArgument(bstrParticipantNumber);
        CBstrEx code;
        // "1234515" has 7 characters and splits into the participant "12345" and the code "15"; 11
        // characters leave 9. A 9-character number beginning with "01" yields the code "01" but is
        // itself kept whole. Any other length gives no code.
        const int length = participant.Length();
        if (length == 7 || length == 11) {
          code = participant.Right(2);
          participant = participant.Left(length - 2);
        } else if (length == 9 && participant.View().starts_with(u"01")) {
          code = CBstrEx(u"01");
        }
        esr.bstrParticipantNumber = participant;
        esr.bstrReferenceNumber = TextArgument(bstrReferenceNumber);
        esr.bstrBankAccount = TextArgument(bstrBankAccount);
        m_esrBlock.m_lPaymentPeriod = lPaymentPeriod;
        // A code passed on its own goes before one found in the participant number. The number has
        // been split all the same, so the two characters at its end are dropped from it either
        // way.
        esr.bstrTCToken = SysStringLen(bstrTCToken) != 0 ? GivenArgument(bstrTCToken) : code;

        // Each failing check replaces the abort text of the one before, so the
        // last failure is the result.
        LONG result = 0;
        if (pIBankAddress != nullptr) {
          // As with the parties, a failing call on the address object is not reported, and a null
          // pointer leaves the bank address of an earlier call in place.
          const LONG copy = CopyAddress("IAddress_ESR", pIBankAddress, esr);
          if (copy == kCopyNothing) esr.ClearAddress();
          if (copy == 0) result = CheckAddressComplete(esr, RoleWord(kRoleBank));
          // The document knows a bank only as a company.
          if (copy == 0 && result == 0 && esr.eAddressType == enAddressPerson) {
            esr.ClearAddress();
            result = Abort(kMsgCompanyOnly, RoleWord(kRoleBank));
          }
        }
        ClearAddressRecord(kClearContacts, esr);
        // A type the document has no element for, or numbers that are not of
        // the type's length, could never be written, stored or printed.
        if (!EsrTypeKnown(eEsrType)) {
          // The call ends here because the length checks below depend on the type. The message
          // replaces one about the bank address.
          hr = Abort(kMsgEsrType, std::to_string(eEsrType));
          return;
        }
        const std::string type = std::to_string(eEsrType);
        // The check digit is looked at only when the length fits the type, so one number gives one
        // message. The length message shows the argument as it was passed, including a code that
        // was split off, while the check digit message shows the stored number.
        if (!EsrParticipantFitsType(eEsrType, esr.bstrParticipantNumber))
          result = Abort(kMsgEsrParticipantLength, TextArgument(bstrParticipantNumber).ToUtf8(),
                         type, std::to_string(EsrParticipantDigits(eEsrType)));
        else if (!CheckMod10Digit(esr.bstrParticipantNumber))
          result = Abort(kMsgEsrParticipant, esr.bstrParticipantNumber.ToUtf8());
        // The reference is tested even after a failed participant number, and its failure then
        // takes that one's place.
        if (!EsrReferenceFitsType(eEsrType, esr.bstrReferenceNumber))
          result = Abort(kMsgEsrReferenceLength, esr.bstrReferenceNumber.ToUtf8(), type,
                         EsrReferenceDigitsText(eEsrType));
        else if (!CheckEsrReference(esr.eEsrType, esr.bstrReferenceNumber))
          result = Abort(kMsgEsrReference, esr.bstrReferenceNumber.ToUtf8());
        if (!EsrTransactionCodeFits(esr.eEsrType, esr.bstrTCToken))
          result = Abort(kMsgEsrTransactionCode, esr.bstrTCToken.ToUtf8());
        hr = result;
      },
      [&](HRESULT hr) {
        return Traced::SetESR::Line(hr, eEsrType, bstrParticipantNumber, bstrReferenceNumber,
                                    bstrBankAccount, bstrTCToken, pIBankAddress, lPaymentPeriod);
      });
}

// ---- Parties ---------------------------------------------------------------------------

HRESULT CMDInvoiceRequest::SetBiller(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                     IAddress* pIAddress, BSTR bstrSpecialty,
                                     VARIANT_BOOL* pbStatus) {
  // The body only hands the arguments on; the steps in the braces carry what differs between the
  // parties that go through TakeParty, such as the role word, the name in the trace lines and the
  // contact details to drop.
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = TakeParty("SetBiller", {kRoleBiller, false, false, "IAddress_Biller", kClearUrl},
                       m_biller, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress,
                       bstrSpecialty);
      },
      [&](HRESULT hr) {
        return Traced::SetBiller::Line(hr, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress,
                                       bstrSpecialty);
      });
}

HRESULT CMDInvoiceRequest::SetProvider(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                       IAddress* pIAddress, BSTR bstrSpecialty,
                                       VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = TakeParty("SetProvider", {kRoleProvider, false, true, "IAddress_Provider", kClearUrl},
                       m_provider, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress,
                       bstrSpecialty);
      },
      [&](HRESULT hr) {
        return Traced::SetProvider::Line(hr, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress,
                                         bstrSpecialty);
      });
}

HRESULT CMDInvoiceRequest::SetInsurance(BSTR bstrEanParty, IAddress* pIAddress,
                                        VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        PartyRecord& party = m_insurance;
        const std::string role = RoleWord(kRoleInsurance);
        // An empty EAN is not replaced for an insurance and goes through the check as given. The
        // address is read even when this number is refused.
        LONG result = TakeEan(bstrEanParty, false, party.bstrEanParty, role);
        if (pIAddress != nullptr)
          result = TakePartyAddress("IAddress_Insurance", pIAddress, party, result, false, role);
        // The document knows an insurance only as a company: a person address
        // is refused here rather than by the schema when the document is made.
        if (party.eAddressType == enAddressPerson) {
          party.ClearAddress();
          if (result == 0) result = Abort(kMsgCompanyOnly, role);
        }
        ClearAddressRecord(kClearKeepPhones, party);
        hr = result;
      },
      [&](HRESULT hr) { return Traced::SetInsurance::Line(hr, bstrEanParty, pIAddress); });
}

HRESULT CMDInvoiceRequest::SetPatient(IAddress* pIAddress, SexType eSexType, DATE dBirthdate,
                                      BSTR bstrSsnNumber, BSTR bstrPatientID,
                                      VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetPatient",
                                  {{"ssn", bstrSsnNumber}, {"patient_id", bstrPatientID}});
        if (hr != 0) return;
        PatientRecord& patient = m_patient;
        // Sex and birthdate are stored before the address is looked at, so they stay even when the
        // address is refused. MakeValidatorContext passes them on to the validators.
        patient.eSex = eSexType;
        patient.dBirthdate = dBirthdate;
        patient.bstrSsnNumber = TextArgument(bstrSsnNumber);
        patient.bstrPatientID = TextArgument(bstrPatientID);
        LONG result = 0;
        // An address object that is neither person nor company is refused for the patient, whereas
        // a null pointer is accepted and keeps the address stored before. The guarantor below is
        // treated in the same way.
        if (pIAddress != nullptr)
          result = TakePartyAddress("IAddress_Patient", pIAddress, patient, result, true,
                                    RoleWord(kRolePatient));
        ClearAddressRecord(kClearContacts, patient);
        hr = result;
      },
      [&](HRESULT hr) {
        return Traced::SetPatient::Line(hr, pIAddress, eSexType, dBirthdate, bstrSsnNumber,
                                        bstrPatientID);
      });
}

HRESULT CMDInvoiceRequest::SetGuarantor(IAddress* pIAddress, BSTR bstrGuarantorID,
                                        VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetGuarantor", {{"id", bstrGuarantorID}});
        if (hr != 0) return;
        PartyRecord& party = m_guarantor;
        LONG result = 0;
        if (pIAddress != nullptr)
          result = TakePartyAddress("IAddress_Guarantor", pIAddress, party, result, true,
                                    RoleWord(kRoleGuarantor));
        // No contact details are kept for a guarantor: phones, e-mail, fax and URL go, while name
        // and postal address stay.
        ClearAddressRecord(kClearContacts, party);
        party.bstrID = TextArgument(bstrGuarantorID);
        hr = result;
      },
      [&](HRESULT hr) { return Traced::SetGuarantor::Line(hr, pIAddress, bstrGuarantorID); });
}

HRESULT CMDInvoiceRequest::SetReferrer(BSTR bstrEanParty, BSTR bstrZsrNumber, BSTR bstrNIFNumber,
                                       IAddress* pIAddress, BSTR bstrSpecialty,
                                       VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = TakeParty(
            "SetReferrer", {kRoleReferrer, true, false, "IAddress_Referrer", kClearKeepPhones},
            m_referrer, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress, bstrSpecialty);
      },
      [&](HRESULT hr) {
        return Traced::SetReferrer::Line(hr, bstrEanParty, bstrZsrNumber, bstrNIFNumber, pIAddress,
                                         bstrSpecialty);
      });
}

HRESULT CMDInvoiceRequest::SetEmployer(BSTR bstrEanParty, IAddress* pIAddress, BSTR bstrRegNumber,
                                       VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "SetEmployer", {{"reg_number", bstrRegNumber}});
        if (hr != 0) return;
        PartyRecord& party = m_employer;
        const std::string role = RoleWord(kRoleEmployer);
        // An empty EAN becomes "unknown" here and raises nothing, so an employer without a number
        // can be entered.
        LONG result = TakeEan(bstrEanParty, true, party.bstrEanParty, role);
        party.bstrID = TextArgument(bstrRegNumber);
        // The length is measured while the number is still in the record, and only then is an
        // overlong one emptied: 35 characters stay, 36 leave nothing. The emptying happens even
        // when an earlier failure is the one reported.
        if (result == 0) result = RefuseTooLong(role + " reg_number", party.bstrID, kIdLength);
        if (TextLength(party.bstrID) > kIdLength) party.bstrID = CBstrEx();
        if (pIAddress != nullptr)
          result = TakePartyAddress("IAddress_Employer", pIAddress, party, result, false, role);
        ClearAddressRecord(kClearKeepPhones, party);
        hr = result;
      },
      [&](HRESULT hr) {
        return Traced::SetEmployer::Line(hr, bstrEanParty, pIAddress, bstrRegNumber);
      });
}

HRESULT CMDInvoiceRequest::SetServiceLocation(BSTR bstrEanParty, BSTR bstrZsrNumber,
                                              IAddress* pIAddress, PlaceType ePlace,
                                              VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        ServiceLocationRecord& location = m_serviceLocation;
        // The place is stored even if the address is refused later. SetTreatment can write the
        // same field, so of the two calls the later one decides.
        m_ePlace = ePlace;
        // The identifiers raise nothing here: an invalid EAN keeps the one
        // stored before, a rejected ZSR is kept as given.
        const CBstrEx ean = GivenArgument(bstrEanParty);
        if (CheckEan(ean, false)) location.bstrEanParty = ean;
        const CBstrEx zsr = GivenArgument(bstrZsrNumber);
        CBstrEx normalised = zsr;
        // The copy made above matters when the check is switched off and leaves its output alone:
        // the number then stays as given instead of becoming empty.
        location.bstrZsrNumber = NormalizeZsr(zsr, normalised) ? normalised : zsr;

        LONG result = 0;
        if (pIAddress != nullptr)
          result = TakePartyAddress("IAddress_ServiceLocation", pIAddress, location, result, false,
                                    kServiceLocationRole);
        // The document knows the place only as a person's name.
        if (location.eAddressType == enAddressCompany) {
          // The address was judged while it still counted as a company, so one without a
          // department passes and becomes a person without a first name. The family and given name
          // need no change, as the copy filled them already.
          location.bstrLastname = location.bstrCompanyname;
          location.bstrFirstname = location.bstrDepartment;
          location.bstrCompanyname = CBstrEx();
          location.bstrDepartment = CBstrEx();
          location.eAddressType = enAddressPerson;
        }
        hr = result;
      },
      [&](HRESULT hr) {
        return Traced::SetServiceLocation::Line(hr, bstrEanParty, bstrZsrNumber, pIAddress, ePlace);
      });
}

// ---- Treatment, law, diagnoses ----------------------------------------------------------

HRESULT CMDInvoiceRequest::SetTreatment(DATE dateBegin, DATE dateEnd, CantonType eCanton,
                                        TreatmentType eTreatmentType, VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // A negative end date after a real begin marks a hospital stay.
        if (dateEnd < 0 && dateBegin > 0) {
          m_ePlace = enPlaceHospital;
          // A begin of 45000 with an end of -45010 stores a hospital stay ending on 45010. The
          // parameter itself is changed, so the trace line shows the positive date. In other cases
          // the place is left alone, so a hospital stay set earlier remains until Reset or
          // SetServiceLocation.
          dateEnd = -dateEnd;
        }
        m_treatment.m_dateBegin = dateBegin;
        m_treatment.m_dateEnd = dateEnd;
        m_treatment.m_eCanton = eCanton;
        m_treatment.m_eTreatmentType = eTreatmentType;
        hr = S_OK;
      },
      [&](HRESULT hr) {
        return Traced::SetTreatment::Line(hr, dateBegin, dateEnd, eCanton, eTreatmentType);
      });
}

// Serves all five law setters. Nothing is written before the last check has passed, so a refused
// call keeps the earlier law complete. The setter's name goes into the messages, so the caller can
// tell which call and which field was refused.
LONG CMDInvoiceRequest::SetLaw(std::string_view setter, LawType law, TreatmentReasonType reason,
                               DATE dateCase, BSTR bstrCaseID, BSTR bstrInsuredID,
                               BSTR bstrContractNumber) {
  // Ids the document cannot carry are refused, and the law set before stays.
  if (const LONG r = RefuseUnwritableText(Log(), setter,
                                          {{"patient_id", bstrInsuredID},
                                           {"case_id", bstrCaseID},
                                           {"contract_number", bstrContractNumber}}))
    return r;
  const std::string name(setter);
  if (const LONG r = RefuseTooLong(name + " patient_id", TextArgument(bstrInsuredID), kIdLength))
    return r;
  if (const LONG r = RefuseTooLong(name + " case_id", TextArgument(bstrCaseID), kIdLength))
    return r;
  if (const LONG r =
          RefuseTooLong(name + " contract_number", TextArgument(bstrContractNumber), kIdLength))
    return r;
  // One law per invoice: the last setter wins, and what it does not take
  // stays empty.
  m_law = LawBlock{};
  m_law.m_eLaw = law;
  m_law.m_eTreatmentReason = reason;
  m_law.m_bstrInsuredID = TextArgument(bstrInsuredID);
  m_law.m_dateCase = dateCase;
  m_law.m_bstrLawCaseID = TextArgument(bstrCaseID);
  m_law.m_bstrContractNumber = TextArgument(bstrContractNumber);
  return 0;
}

HRESULT CMDInvoiceRequest::SetKVG(TreatmentReasonType eTreatmentReason, BSTR bstrInsuredID,
                                  DATE dateCase, BSTR bstrCaseID, BSTR bstrContractNumber,
                                  VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // SetLaw takes the date and the case ID before the insured ID, which is not the order of
        // this method's own parameters. The three ids have the same type, so the compiler would
        // not notice a mix-up.
        hr = SetLaw("SetKVG", enKVG, eTreatmentReason, dateCase, bstrCaseID, bstrInsuredID,
                    bstrContractNumber);
      },
      [&](HRESULT hr) {
        return Traced::SetKVG::Line(hr, eTreatmentReason, bstrInsuredID, dateCase, bstrCaseID,
                                    bstrContractNumber);
      });
}

HRESULT CMDInvoiceRequest::SetVVG(TreatmentReasonType eTreatmentReason, BSTR bstrInsuredID,
                                  DATE dateCase, BSTR bstrCaseID, BSTR bstrContractNumber,
                                  VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // As for SetKVG, the case ID goes before the insured ID.
        hr = SetLaw("SetVVG", enVVG, eTreatmentReason, dateCase, bstrCaseID, bstrInsuredID,
                    bstrContractNumber);
      },
      [&](HRESULT hr) {
        return Traced::SetVVG::Line(hr, eTreatmentReason, bstrInsuredID, dateCase, bstrCaseID,
                                    bstrContractNumber);
      });
}

HRESULT CMDInvoiceRequest::SetUVG(TreatmentReasonType eTreatmentReason, DATE dateCase,
                                  BSTR bstrCaseID, BSTR bstrContractNumber, BSTR bstrInsuredID,
                                  VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // This interface method has the insured ID last, after the contract number, so the
        // arguments are put into SetLaw's order here.
        hr = SetLaw("SetUVG", enUVG, eTreatmentReason, dateCase, bstrCaseID, bstrInsuredID,
                    bstrContractNumber);
      },
      [&](HRESULT hr) {
        return Traced::SetUVG::Line(hr, eTreatmentReason, dateCase, bstrCaseID, bstrContractNumber,
                                    bstrInsuredID);
      });
}

HRESULT CMDInvoiceRequest::SetIVG(TreatmentReasonType eTreatmentReason, BSTR bstrCaseID,
                                  DATE dateCase, VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        // This law has neither an insured ID nor a contract number. The two nulls leave both
        // fields empty, including any that an earlier law setter had filled.
        hr = SetLaw("SetIVG", enIVG, eTreatmentReason, dateCase, bstrCaseID, nullptr, nullptr);
      },
      [&](HRESULT hr) { return Traced::SetIVG::Line(hr, eTreatmentReason, bstrCaseID, dateCase); });
}

HRESULT CMDInvoiceRequest::SetMVG(TreatmentReasonType eTreatmentReason, BSTR bstrCaseID,
                                  DATE dateCase, VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = SetLaw("SetMVG", enMVG, eTreatmentReason, dateCase, bstrCaseID, nullptr, nullptr);
      },
      [&](HRESULT hr) { return Traced::SetMVG::Line(hr, eTreatmentReason, bstrCaseID, dateCase); });
}

namespace {

// Appends a coded record; a list that cannot grow ends the call with the
// exception, which the frame answers with E_OUTOFMEMORY.
HRESULT AppendCoded(std::vector<DiagnosisRecord>& list, LONG type, BSTR bstrCode, BSTR bstrText) {
  // The record is completed before it joins the list, so an exception while its texts are taken
  // leaves the list as it was. The type is a plain LONG because diagnoses and surgeries, with
  // their different enumerations, share this function.
  DiagnosisRecord record;
  record.eType = type;
  record.bstrCode = TextArgument(bstrCode);
  record.bstrText = TextArgument(bstrText);
  list.push_back(std::move(record));
  return S_OK;
}

}  // namespace

HRESULT CMDInvoiceRequest::AddDiagnosis(DiagnosisType eDiagnosisType, BSTR bstrCode, BSTR bstrText,
                                        VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "AddDiagnosis", {{"code", bstrCode}, {"text", bstrText}});
        if (hr != 0) return;
        // A code of 12 characters is accepted and one of 13 refused, in which case nothing is
        // appended. The text has no length limit here, and the same diagnosis given twice is kept
        // twice.
        hr = RefuseTooLong("AddDiagnosis code", TextArgument(bstrCode), kCodedLength);
        if (hr == 0) hr = AppendCoded(m_diagnoses, eDiagnosisType, bstrCode, bstrText);
      },
      [&](HRESULT hr) {
        return Traced::AddDiagnosis::Line(hr, eDiagnosisType, bstrCode, bstrText);
      });
}

// The surgery is kept, as the diagnoses are: the XML writer writes the list
// and the loader fills it.
HRESULT CMDInvoiceRequest::AddSurgery(SurgeryType eSurgeryType, BSTR bstrCode, BSTR bstrText,
                                      VARIANT_BOOL* pbStatus) {
  return RunSetter(
      CORVANTA_CATCH_SITE, pbStatus,
      [&](HRESULT& hr) {
        hr = RefuseUnwritableText(Log(), "AddSurgery", {{"code", bstrCode}, {"text", bstrText}});
        if (hr != 0) return;
        // Both refusals happen before the list is touched, so a failed call leaves the surgeries
        // entered so far as they are.
        hr = RefuseTooLong("AddSurgery code", TextArgument(bstrCode), kCodedLength);
        if (hr == 0) hr = AppendCoded(m_surgeries, eSurgeryType, bstrCode, bstrText);
      },
      [&](HRESULT hr) { return Traced::AddSurgery::Line(hr, eSurgeryType, bstrCode, bstrText); });
}

// ---- Services ---------------------------------------------------------------------------

// The Tarmed adders live in model/TarmedServices.cpp, those of the other
// families in model/FamilyServices.cpp.

#undef CMDINVOICEREQUEST_REPORT
