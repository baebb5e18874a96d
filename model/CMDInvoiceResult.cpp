/*
 * Answers the getters of IMDInvoiceResult by copying totals, VAT lines and service records from
 * the held CMDInvoiceRequest into the caller's out pointers. The getters that read the request
 * refuse null value outs with E_POINTER, then do their reading inside a ComMethodFrame, whose
 * Finish makes the returned HRESULT. Each list is walked with its own cursor member: the GetFirst
 * method sets it to -1 and calls GetNext, where Advance moves it. The members start at 0, so a
 * GetNext with no GetFirst before it answers index 1. Six families share ServiceOuts and
 * NextService; the Tarmed records, with more outs, have a path of their own.
 */
#include "model/CMDInvoiceResult.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "common/ComMethodFrame.h"
#include "common/SEH_Exception.h"
#include "comrt/comdef.hpp"
#include "model/ArgumentExport.h"
#include "model/CMDInvoiceRequest.h"
#include "model/MethodTrace.h"
#include "model/SumLayout.h"
#include "model/TextArgument.h"

namespace {

// Taking const void* lets one list mix BSTR*, DOUBLE*, LONG* and enum pointers, since each
// converts implicitly. It looks only at the out pointers themselves, not at what they point to.
bool AllOut(std::initializer_list<const void*> outs) {
  for (const void* p : outs)
    if (p == nullptr) return false;
  return true;
}

// New BSTRs for the text outs of one call, all made before any out is
// written, so that running out of memory halfway leaves the caller's outs
// alone and leaks nothing.
template <size_t N>
class OutTexts {
 public:
  OutTexts() = default;
  // A copy would hold the same BSTRs, and both destructors would free them.
  OutTexts(const OutTexts&) = delete;
  OutTexts& operator=(const OutTexts&) = delete;
  // Frees whatever Give has not handed over: nothing after a full Give, and the strings made so
  // far when an exception leaves Copy halfway. SysFreeString accepts null, so unfilled slots need
  // no test.
  ~OutTexts() {
    for (BSTR b : bstrs_) SysFreeString(b);
  }
  // Meant to run once per object: a second Copy would overwrite the slots without freeing the
  // strings in them. The texts are read through pointers, so the record they belong to must live
  // until Copy returns.
  void Copy(std::array<const CBstrEx*, N> texts) {
    for (size_t i = 0; i < N; ++i) bstrs_[i] = CopyOut(*texts[i]);
  }
  // Hands ownership to the caller slot by slot, matched by position with the array given to Copy.
  // All slots are BSTR, so the compiler does not notice two swapped entries. A string that an out
  // already holds is overwritten, not freed; freeing the previous call's texts is the caller's
  // job.
  void Give(std::array<BSTR*, N> outs) {
    for (size_t i = 0; i < N; ++i) {
      *outs[i] = bstrs_[i];
      // Without this the destructor would free a string the caller now owns.
      bstrs_[i] = nullptr;
    }
  }

 private:
  // The braces set every slot to null, which the destructor relies on when Copy stops early.
  std::array<BSTR, N> bstrs_{};
};

// The frame of every getter: body(hr) runs under the catch set of site;
// then the status and the error info through report, and, for a traced
// getter, the trace line trace(hr) while log is on.
template <class Report, class Body>
HRESULT Framed(const CatchSite& site, VARIANT_BOOL* pbStatus, Report&& report, Body&& body) {
  ComMethodFrame frame;
  frame.Run(site, body);
  return frame.Finish(pbStatus, report);
}

// Told apart from the overload above by its argument count: a getter that passes a log, a task id
// and a trace callable lands here.
template <class Report, class Body, class Trace>
HRESULT Framed(const CatchSite& site, VARIANT_BOOL* pbStatus, Report&& report, InvoiceBase* log,
               const LONG& taskId, Body&& body, Trace&& trace) {
  ComMethodFrame frame;
  frame.Run(site, body);
  // The trace goes in as a callable, so its line is built only if Finish asks for it, and it then
  // reads frame.hr and the outs as they stand after the body.
  return frame.Finish(pbStatus, report, log, taskId, [&] { return trace(frame.hr); });
}

// The leading decimal number of a text, read as the C library's atol reads
// it (white space, a sign, digits; 0 when there is none), but independent of
// the locale and held to the LONG range.
LONG LeadingNumber(const CBstrEx& text) {
  std::u16string_view v = text.View();
  size_t i = 0;
  while (i < v.size() && (v[i] == u' ' || (v[i] >= u'\t' && v[i] <= u'\r'))) ++i;
  bool negative = false;
  // Takes one sign at most and steps over it whether it is plus or minus. In "+-5" the digit loop
  // then meets '-' at once and the result is 0.
  if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) negative = v[i++] == u'-';
  constexpr long long kMin = std::numeric_limits<LONG>::min();
  constexpr long long kMax = std::numeric_limits<LONG>::max();
  long long value = 0;
  // Saturates at kMax + 1 instead of kMax, so that the lowest LONG can still be reached:
  // "-2147483648" builds 2147483648 and is negated to exactly kMin. The cap also keeps long digit
  // runs from overflowing, as value * 10 + 9 stays near 21 billion, well inside long long.
  for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i)
    value = std::min(value * 10 + (v[i] - u'0'), kMax + 1);
  if (negative) value = -value;
  // Brings the one value above the range back in: "99999999999" stops at 2147483648 in the loop
  // and comes out as 2147483647. Ordinary input passes unchanged, so " 12a" gives 12.
  return static_cast<LONG>(std::clamp(value, kMin, kMax));
}

// Narrows the stored obligation to yes or no: each value other than enObligationNo counts as yes,
// so an enumerator added to ObligationType would be reported as obligatory too.
YesNoType Obligation(ObligationType e) { return e == enObligationNo ? enNo : enYes; }

// Moves cursor on by one, but never past count, and answers the record it
// then points at, or null past the end.
template <class Record>
const Record* Advance(LONG& cursor, const std::vector<Record>& list) {
  // The cap makes the cast to LONG lossless, and it keeps cursor + 1 below from overflowing,
  // because the cursor is raised only while it is less than count.
  const LONG count =
      static_cast<LONG>(std::min<size_t>(list.size(), std::numeric_limits<LONG>::max()));
  // With two records a cursor of -1 goes to 0, 1 and then 2, where null is answered; further calls
  // stay at 2. An empty list goes from -1 to 0 and answers null at once. A cursor beyond a list
  // that has become shorter is pulled back to count.
  cursor = cursor < count ? cursor + 1 : count;
  // The pointer refers into the request's vector, so it holds only while that vector is unchanged.
  // The callers copy from it within the same call.
  return cursor >= 0 && cursor < count ? &list[static_cast<size_t>(cursor)] : nullptr;
}

// What the service outs carry past the end of a list.
TarmedRecord TarmedDefaults() {
  // Only the fields set below differ from a default-constructed TarmedRecord; the others keep what
  // its construction gives them. -1 stands out from a session number of 0.
  TarmedRecord r;
  r.lSessionNumber = -1;
  r.dUnitInternalScalingFactorMT = 1.0;
  r.dUnitInternalScalingFactorTT = 1.0;
  return r;
}
// The counterpart of TarmedDefaults for the other families: only the session number and the unit
// factor are set here.
ServiceRecord ServiceDefaults() {
  ServiceRecord r;
  r.lSessionNumber = -1;
  r.dUnitFactor = 1.0;
  return r;
}

// The outs the six ServiceRecord families share.
struct ServiceOuts {
  BSTR* pbstrCode;
  DOUBLE* pdQuantity;
  LONG* plSessionNumber;
  DATE* pdDate;
  BSTR* pbstrText;
  DOUBLE* pdUnit;
  DOUBLE* pdUnitFactor;
  DOUBLE* pdAmount;
  YesNoType* peIsObligatory;
  YesNoType* peIgnoreValidate;
  LONG* plHook;

  // Covers the shared outs only. A family with further outs, such as a tariff type or the EAN
  // parties, tests those itself beside this call.
  bool Valid() const {
    return AllOut({pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit, pdUnitFactor,
                   pdAmount, peIsObligatory, peIgnoreValidate, plHook});
  }
  // The numbers; the texts are given by the caller's OutTexts.
  void WriteNumbers(const ServiceRecord& r) const {
    *pdQuantity = r.dQuantity;
    *plSessionNumber = r.lSessionNumber;
    *pdDate = r.dDate;
    *pdUnit = r.dUnit;
    *pdUnitFactor = r.dUnitFactor;
    *pdAmount = r.dAmount;
    *peIsObligatory = Obligation(r.eIsObligatory);
    *peIgnoreValidate = r.eIgnoreValidate;
    *plHook = r.lHook;
  }
};

}  // namespace

// A macro because the lambda must capture the this of the method that uses it, so it works only
// inside member functions. It gives the frame a way to set the error info without knowing this
// class.
#define CMDINVOICERESULT_REPORT [this](HRESULT c) { return ReportError(c); }

CMDInvoiceResult::CMDInvoiceResult() { InstallSeTranslator(0, 0); }

CMDInvoiceResult::~CMDInvoiceResult() = default;

// Assigning null makes the CComPtr release its reference at this point, before the members are
// destroyed.
void CMDInvoiceResult::FinalRelease() { SetRequest(nullptr); }

// The CComPtr assignment takes a reference on the new request and releases the old one. The
// cursors keep their positions, so after a change of request each list has to be started again
// with its GetFirst method.
void CMDInvoiceResult::SetRequest(CMDInvoiceRequest* pRequest) { m_pRequest = pRequest; }

// Reports a missing request by throwing, so it belongs inside a body run by a frame; called
// outside one, the exception would leave through the COM interface.
const CMDInvoiceRequest& CMDInvoiceResult::Request() const {
  if (!m_pRequest) _com_issue_error(E_UNEXPECTED);
  return *m_pRequest;
}

HRESULT CMDInvoiceResult::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_IMDInvoiceResult, CLSID_MDInvoiceResult);
}

// A COM client asks this before it reads the error info: S_OK vouches for IMDInvoiceResult alone,
// and S_FALSE tells it to ignore error info for another interface.
HRESULT CMDInvoiceResult::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_IMDInvoiceResult) ? S_OK : S_FALSE;
}

// ---- Totals ----------------------------------------------------------------------
//
// The totals getters write a trace entry. Their outs are 0.0 until the body
// has read the request, so a failure never traces or leaves what the caller
// did not get; a caught exception is reported as E_FAIL with a false status.

namespace {

using Traced = method_trace::TraceOf<IMDInvoiceResult>;

// The two-value family getters: amount and obligatory amount at the given
// sums, traced as TracedMethod.
template <class TracedMethod, class Report>
HRESULT FamilyAmount(const CMDInvoiceRequest* request, size_t amountSum, size_t obligatorySum,
                     DOUBLE* pdAmount, DOUBLE* pdAmountObligatory, VARIANT_BOOL* pbStatus,
                     Report&& report, InvoiceBase* log, const LONG& taskId) {
  // Returns ahead of the frame, so a refused call writes no trace line, sets no error info and
  // leaves *pbStatus as it was. pbStatus itself is not part of the test and goes on to the frame
  // as given.
  if (!AllOut({pdAmount, pdAmountObligatory})) return E_POINTER;
  *pdAmount = 0.0;
  *pdAmountObligatory = 0.0;
  return Framed(
      CORVANTA_CATCH_SITE, pbStatus, report, log, taskId,
      [&](HRESULT& hr) {
        // This function is not a member and cannot call the private Request(), so it makes the
        // same test on the pointer it was given. The throw has to happen in here, where the frame
        // catches it.
        if (request == nullptr) _com_issue_error(E_UNEXPECTED);
        *pdAmount = request->Sums()[amountSum];
        *pdAmountObligatory = request->Sums()[obligatorySum];
        // Set after both reads, so S_OK is reported only when both outs hold values from the
        // request.
        hr = S_OK;
      },
      [&](HRESULT hr) { return TracedMethod::Line(hr, *pdAmount, *pdAmountObligatory); });
}

using namespace sums;

}  // namespace

HRESULT CMDInvoiceResult::GetBalance(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                     DOUBLE* pdAmountDue, DOUBLE* pdAmountVat,
                                     VARIANT_BOOL* pbStatus) {
  if (!AllOut({pdAmount, pdAmountObligatory, pdAmountDue, pdAmountVat})) return E_POINTER;
  *pdAmount = *pdAmountObligatory = *pdAmountDue = *pdAmountVat = 0.0;
  return Framed(
      CORVANTA_CATCH_SITE, pbStatus, CMDINVOICERESULT_REPORT, Log(), m_lTaskId,
      [&](HRESULT& hr) {
        // Throws before the first write when there is no request, which leaves the four zeros in
        // place for the caller and for the trace line.
        const CMDInvoiceRequest& r = Request();
        *pdAmount = r.Totals().m_dAmount;
        *pdAmountObligatory = r.Totals().m_dAmountObligatory;
        *pdAmountDue = r.Totals().m_dAmountDue;
        // Without a VAT number the invoice shows no VAT.
        *pdAmountVat = r.Invoice().m_bstrVatNumber.IsEmpty() ? 0.0 : r.Totals().m_dAmountVat;
        hr = S_OK;
      },
      [&](HRESULT hr) {
        return Traced::GetBalance::Line(hr, *pdAmount, *pdAmountObligatory, *pdAmountDue,
                                        *pdAmountVat);
      });
}

// Runs GetNextVat, with a frame of its own, inside this frame. The inner call therefore finishes
// first, with its own status and trace, and its HRESULT then becomes the result of this one. With
// a log, both methods pass a trace, the GetNextVat one first.
HRESULT CMDInvoiceResult::GetFirstVat(DOUBLE* pdVat, DOUBLE* pdVatRate, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pdVat, pdVatRate})) return E_POINTER;
  *pdVat = *pdVatRate = 0.0;
  return Framed(
      CORVANTA_CATCH_SITE, pbStatus, CMDINVOICERESULT_REPORT, Log(), m_lTaskId,
      [&](HRESULT& hr) {
        // The reset comes after the pointer check, so a call refused with E_POINTER leaves the VAT
        // position alone. The service GetFirst methods that only rewind do it the other way round.
        m_lVatIndex = -1;
        hr = GetNextVat(pdVat, pdVatRate, pbStatus);
      },
      [&](HRESULT hr) { return Traced::GetFirstVat::Line(hr, *pdVat, *pdVatRate); });
}

HRESULT CMDInvoiceResult::GetNextVat(DOUBLE* pdVat, DOUBLE* pdVatRate, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pdVat, pdVatRate})) return E_POINTER;
  *pdVat = *pdVatRate = 0.0;
  return Framed(
      CORVANTA_CATCH_SITE, pbStatus, CMDINVOICERESULT_REPORT, Log(), m_lTaskId,
      [&](HRESULT& hr) {
        // Request() is evaluated before Advance is entered, so a missing request throws without
        // moving the cursor.
        const VatEntry* entry = Advance(m_lVatIndex, Request().Vat().entries);
        // The end of the list is no error: both outs keep the 0.0 written on entry, and S_FALSE
        // tells this apart from a real entry with zero VAT.
        if (entry == nullptr) {
          hr = S_FALSE;
          return;
        }
        *pdVat = entry->dVat;
        *pdVatRate = entry->dRate;
        hr = S_OK;
      },
      [&](HRESULT hr) { return Traced::GetNextVat::Line(hr, *pdVat, *pdVatRate); });
}

HRESULT CMDInvoiceResult::GetTarmedAmount(DOUBLE* pdAmount, DOUBLE* pdAmountMT, DOUBLE* pdAmountTT,
                                          DOUBLE* pdAmountObligatory, DOUBLE* pdAmountObligatoryMT,
                                          DOUBLE* pdAmountObligatoryTT, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pdAmount, pdAmountMT, pdAmountTT, pdAmountObligatory, pdAmountObligatoryMT,
               pdAmountObligatoryTT}))
    return E_POINTER;
  *pdAmount = *pdAmountMT = *pdAmountTT = 0.0;
  *pdAmountObligatory = *pdAmountObligatoryMT = *pdAmountObligatoryTT = 0.0;
  return Framed(
      CORVANTA_CATCH_SITE, pbStatus, CMDINVOICERESULT_REPORT, Log(), m_lTaskId,
      [&](HRESULT& hr) {
        // The local name hides the namespace sums, but the index constants below still resolve,
        // because the using directive above brings them in unqualified.
        const auto& sums = Request().Sums();
        *pdAmount = sums[kTarmedAmount];
        *pdAmountMT = sums[kTarmedAmountMT];
        *pdAmountTT = sums[kTarmedAmountTT];
        *pdAmountObligatory = sums[kTarmedObligatory];
        *pdAmountObligatoryMT = sums[kTarmedObligatoryMT];
        *pdAmountObligatoryTT = sums[kTarmedObligatoryTT];
        hr = S_OK;
      },
      [&](HRESULT hr) {
        return Traced::GetTarmedAmount::Line(hr, *pdAmount, *pdAmountMT, *pdAmountTT,
                                             *pdAmountObligatory, *pdAmountObligatoryMT,
                                             *pdAmountObligatoryTT);
      });
}

// The sums hold one block of amounts and one of obligatory amounts, both indexed by family: a
// family numbered 2 reads kFamilyAmount + 2 and kFamilyObligatory + 2. A new family therefore
// needs a slot at the same offset in both blocks. The method name also selects the trace type, so
// the two cannot drift apart. m_pRequest may be null here, as FamilyAmount tests it.
#define CMDINVOICERESULT_FAMILY_AMOUNT(method, family)                                \
  HRESULT CMDInvoiceResult::method(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,      \
                                   VARIANT_BOOL* pbStatus) {                          \
    return FamilyAmount<Traced::method>(                                              \
        m_pRequest, kFamilyAmount + (family), kFamilyObligatory + (family), pdAmount, \
        pdAmountObligatory, pbStatus, CMDINVOICERESULT_REPORT, Log(), m_lTaskId);     \
  }

// Tarmed is absent from this group because its amounts are also split into MT and TT parts, which
// the two-value form cannot carry.
CMDINVOICERESULT_FAMILY_AMOUNT(GetCantonalAmount, kCantonal)
CMDINVOICERESULT_FAMILY_AMOUNT(GetLabAmount, kLab)
CMDINVOICERESULT_FAMILY_AMOUNT(GetDrugAmount, kDrug)
CMDINVOICERESULT_FAMILY_AMOUNT(GetMigelAmount, kMigel)
CMDINVOICERESULT_FAMILY_AMOUNT(GetPhysioAmount, kPhysio)
CMDINVOICERESULT_FAMILY_AMOUNT(GetUnclassifiedAmount, kUnclassified)

#undef CMDINVOICERESULT_FAMILY_AMOUNT

// ---- Services ----------------------------------------------------------------------
//
// Each GetFirst method puts its cursor before the first record and goes on
// with its GetNext method. GetNext moves the cursor on (never past the end)
// and reports the record there: S_OK with a true status, or past the end the
// default values with S_FALSE and a false status. No trace entries.

HRESULT CMDInvoiceResult::GetFirstTarmedService(
    BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
    DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
    DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
    DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
    VARIANT_BOOL* pbStatus) {
  // Rewinds before GetNextTarmedService tests the pointers, so even a call that ends in E_POINTER
  // restarts the list.
  m_lTarmedIndex = -1;
  return GetNextTarmedService(pbstrCode, pbstrReferenceCode, pdQuantity, plSessionNumber, pdDate,
                              pbstrText, pdUnitMT, pdUnitFactorMT, pdUnitInternalScalingFactorMT,
                              pdAmountMT, pdUnitTT, pdUnitFactorTT, pdUnitInternalScalingFactorTT,
                              pdAmountTT, pdAmount, peIsObligatory, peIgnoreValidate, plHook,
                              pbStatus);
}

HRESULT CMDInvoiceResult::GetNextTarmedService(
    BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
    DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
    DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
    DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
    VARIANT_BOOL* pbStatus) {
  // Tested before the cursor moves, so a call with a null out does not use up a record.
  if (!AllOut({pbstrCode, pbstrReferenceCode, pdQuantity, plSessionNumber, pdDate, pbstrText,
               pdUnitMT, pdUnitFactorMT, pdUnitInternalScalingFactorMT, pdAmountMT, pdUnitTT,
               pdUnitFactorTT, pdUnitInternalScalingFactorTT, pdAmountTT, pdAmount, peIsObligatory,
               peIgnoreValidate, plHook}))
    return E_POINTER;
  return Framed(CORVANTA_CATCH_SITE, pbStatus, CMDINVOICERESULT_REPORT, [&](HRESULT& hr) {
    const TarmedRecord* found = Advance(m_lTarmedIndex, Request().TarmedServices());
    // A copy lets a found record and the defaults take the same path below. It lives to the end of
    // the body, so the text pointers given to Copy stay valid.
    const TarmedRecord r = found ? *found : TarmedDefaults();
    OutTexts<3> texts;
    // The allocations come before any out is written. If one throws, the texts and numbers all
    // stay as the caller passed them; after this line only plain assignments follow.
    texts.Copy({&r.bstrCode, &r.bstrReferenceCode, &r.bstrText});
    texts.Give({pbstrCode, pbstrReferenceCode, pbstrText});
    *pdQuantity = r.dQuantity;
    *plSessionNumber = r.lSessionNumber;
    *pdDate = r.dDate;
    *pdUnitMT = r.dUnitMT;
    *pdUnitFactorMT = r.dUnitFactorMT;
    *pdUnitInternalScalingFactorMT = r.dUnitInternalScalingFactorMT;
    *pdAmountMT = r.dAmountMT;
    *pdUnitTT = r.dUnitTT;
    *pdUnitFactorTT = r.dUnitFactorTT;
    *pdUnitInternalScalingFactorTT = r.dUnitInternalScalingFactorTT;
    *pdAmountTT = r.dAmountTT;
    *pdAmount = r.dAmount;
    *peIsObligatory = Obligation(r.eIsObligatory);
    *peIgnoreValidate = r.eIgnoreValidate;
    *plHook = r.lHook;
    hr = found ? S_OK : S_FALSE;
  });
}

// The argument export first: a call name in *pbstrTariffType (read, never
// freed: it stays the caller's) and an index in *plSessionNumber. A name the
// export knows gives its text in *pbstrTariffType, empty code and text, and
// the export's result; the other outs stay as they came. Any other name,
// and a null or empty one, starts the cantonal iteration.
HRESULT CMDInvoiceResult::GetFirstCantonalService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  if (!AllOut({pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit,
               pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook}))
    return E_POINTER;
  // Lives outside the body because it is needed after the frame has run. If ExportCallArguments
  // throws, the assignment never happens and this stays false, which is why ran is tested as well.
  bool exported = false;
  // Uses the frame directly instead of Framed, since the outcome decides whether this call ends
  // here or goes on to the iteration.
  ComMethodFrame frame;
  const bool ran = frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    CallArguments args;
    // Reads *pbstrTariffType and *plSessionNumber on each call that passes the pointer check, so a
    // caller must set both even when it only wants to start the iteration.
    exported = ExportCallArguments(Request(), *pbstrTariffType, *plSessionNumber, args);
    if (!exported) return;
    const CBstrEx text(std::u16string_view(args.text));
    const CBstrEx empty(u"");
    OutTexts<3> texts;
    // If this throws, the CComPtrs in args still own the addresses and release them, so a failed
    // export leaves no reference behind.
    texts.Copy({&text, &empty, &empty});
    // Comes before the Detach loop so that the references are given up only once the caller holds
    // the text. The loop takes each CComPtr by reference; detaching copies would leave the
    // originals to release the addresses.
    texts.Give({pbstrTariffType, pbstrCode, pbstrText});
    // The text now carries the Address pointers: their references are the
    // caller's.
    for (CComPtr<IAddress>& address : args.addresses) address.Detach();
    hr = args.hr;
  });
  // An export, or a failure on the way, ends here with this frame's status. Otherwise this frame
  // is dropped without Finish, because GetNextCantonalService has its own frame and sets the
  // status.
  if (exported || !ran) return frame.Finish(pbStatus, CMDINVOICERESULT_REPORT);
  // Reached only when no export took place, so an export call in the middle of a cantonal loop
  // does not disturb its position.
  m_lCantonalIndex = -1;
  return GetNextCantonalService(pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                                pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory,
                                peIgnoreValidate, plHook, pbStatus);
}

#define CMDINVOICERESULT_SERVICE_OUTS                                                          \
  ServiceOuts {                                                                                \
    pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit, pdUnitFactor, pdAmount, \
        peIsObligatory, peIgnoreValidate, plHook                                               \
  }

namespace {

// The GetNext body of the six ServiceRecord families: write gives the texts
// and the family's own outs of the record (or of the defaults past the end).
template <class Write, class Report>
HRESULT NextService(const CMDInvoiceRequest* request,
                    const std::vector<ServiceRecord>& (CMDInvoiceRequest::*list)() const,
                    LONG& cursor, const ServiceOuts& outs, VARIANT_BOOL* pbStatus, Write&& write,
                    Report&& report) {
  return Framed(CORVANTA_CATCH_SITE, pbStatus, report, [&](HRESULT& hr) {
    // Has to precede the member call below, which would otherwise go through a null pointer.
    if (request == nullptr) _com_issue_error(E_UNEXPECTED);
    // list is a pointer to member, which lets this body serve six lists; cursor is a reference to
    // the result's own member, so the move lasts until the next call.
    const ServiceRecord* found = Advance(cursor, (request->*list)());
    const ServiceRecord r = found ? *found : ServiceDefaults();
    // The texts go first because making them can fail, while WriteNumbers only assigns. In the
    // other order a failure would leave new numbers beside old texts.
    write(r);
    outs.WriteNumbers(r);
    hr = found ? S_OK : S_FALSE;
  });
}

}  // namespace

// Picks up the parameters of the enclosing method by name, so a method using it must name them
// exactly like this. The order is that of the ServiceOuts fields.
#define CMDINVOICERESULT_SERVICE_OUTS                                                          \
  ServiceOuts {                                                                                \
    pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit, pdUnitFactor, pdAmount, \
        peIsObligatory, peIgnoreValidate, plHook                                               \
  }

HRESULT CMDInvoiceResult::GetNextCantonalService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  // pbstrTariffType is not among the shared outs and needs its own test. Both tests run before
  // NextService, so a refused call does not move the cursor.
  if (!pbstrTariffType || !outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::CantonalServices, m_lCantonalIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        OutTexts<3> texts;
        texts.Copy({&r.bstrTariffType, &r.bstrCode, &r.bstrText});
        texts.Give({pbstrTariffType, pbstrCode, pbstrText});
      },
      CMDINVOICERESULT_REPORT);
}

HRESULT CMDInvoiceResult::GetFirstLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                             LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                             DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                             YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                             LONG* plHook, VARIANT_BOOL* pbStatus) {
  m_lLabIndex = -1;
  return GetNextLabService(pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit,
                           pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook,
                           pbStatus);
}

HRESULT CMDInvoiceResult::GetNextLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                            LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                            DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                            YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                            LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  if (!outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::LabServices, m_lLabIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        // Lab has no out for a tariff type, so only the code and the text are handed over and
        // bstrTariffType of the record goes unreported.
        OutTexts<2> texts;
        texts.Copy({&r.bstrCode, &r.bstrText});
        texts.Give({pbstrCode, pbstrText});
      },
      CMDINVOICERESULT_REPORT);
}

HRESULT CMDInvoiceResult::GetFirstDrugService(
    DrugTariffType* peDrugTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  m_lDrugIndex = -1;
  return GetNextDrugService(peDrugTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText,
                            pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                            plHook, pbStatus);
}

HRESULT CMDInvoiceResult::GetNextDrugService(DrugTariffType* peDrugTariff, BSTR* pbstrCode,
                                             DOUBLE* pdQuantity, LONG* plSessionNumber,
                                             DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                             DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                             YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                             LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  if (!peDrugTariff || !outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::DrugServices, m_lDrugIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        // The drug tariff is stored as text but reported as an enum: a text "3b" gives the value
        // 3, and one without leading digits gives 0. The number is cast as it stands, with no
        // check that DrugTariffType names it.
        OutTexts<2> texts;
        texts.Copy({&r.bstrCode, &r.bstrText});
        texts.Give({pbstrCode, pbstrText});
        *peDrugTariff = static_cast<DrugTariffType>(LeadingNumber(r.bstrTariffType));
      },
      CMDINVOICERESULT_REPORT);
}

HRESULT CMDInvoiceResult::GetFirstMigelService(
    MigelTariffType* peMigelTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  m_lMigelIndex = -1;
  return GetNextMigelService(peMigelTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                             pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory,
                             peIgnoreValidate, plHook, pbStatus);
}

HRESULT CMDInvoiceResult::GetNextMigelService(
    MigelTariffType* peMigelTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  if (!peMigelTariff || !outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::MigelServices, m_lMigelIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        // Works as for drugs, with the number read from the same bstrTariffType field but cast to
        // MigelTariffType.
        OutTexts<2> texts;
        texts.Copy({&r.bstrCode, &r.bstrText});
        texts.Give({pbstrCode, pbstrText});
        *peMigelTariff = static_cast<MigelTariffType>(LeadingNumber(r.bstrTariffType));
      },
      CMDINVOICERESULT_REPORT);
}

HRESULT CMDInvoiceResult::GetFirstPhysioService(
    BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
    DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
    LONG* plHook, VARIANT_BOOL* pbStatus) {
  m_lPhysioIndex = -1;
  return GetNextPhysioService(pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrProviderEanParty,
                              pbstrResponsibleEanParty, pbstrText, pdUnit, pdUnitFactor, pdAmount,
                              peIsObligatory, peIgnoreValidate, plHook, pbStatus);
}

HRESULT CMDInvoiceResult::GetNextPhysioService(
    BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
    DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
    LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  // The two EAN outs belong to this family alone, so they are tested here and written by the
  // lambda below.
  if (!pbstrProviderEanParty || !pbstrResponsibleEanParty || !outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::PhysioServices, m_lPhysioIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        OutTexts<4> texts;
        // Four texts are made before one is handed over. The order must match the Give call below,
        // or the provider and responsible parties would change places unnoticed.
        texts.Copy({&r.bstrCode, &r.bstrProviderEanParty, &r.bstrResponsibleEanParty, &r.bstrText});
        texts.Give({pbstrCode, pbstrProviderEanParty, pbstrResponsibleEanParty, pbstrText});
      },
      CMDINVOICERESULT_REPORT);
}

HRESULT CMDInvoiceResult::GetFirstUnclassifiedService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  // Rewinds without looking at *pbstrTariffType: unlike its cantonal counterpart, this method
  // treats that parameter purely as an out.
  m_lUnclassifiedIndex = -1;
  return GetNextUnclassifiedService(pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                                    pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory,
                                    peIgnoreValidate, plHook, pbStatus);
}

HRESULT CMDInvoiceResult::GetNextUnclassifiedService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  const ServiceOuts outs = CMDINVOICERESULT_SERVICE_OUTS;
  if (!pbstrTariffType || !outs.Valid()) return E_POINTER;
  return NextService(
      m_pRequest, &CMDInvoiceRequest::UnclassifiedServices, m_lUnclassifiedIndex, outs, pbStatus,
      [&](const ServiceRecord& r) {
        OutTexts<3> texts;
        // The tariff type is passed on as text here, as in the cantonal family, and not turned
        // into a number.
        texts.Copy({&r.bstrTariffType, &r.bstrCode, &r.bstrText});
        texts.Give({pbstrTariffType, pbstrCode, pbstrText});
      },
      CMDINVOICERESULT_REPORT);
}

#undef CMDINVOICERESULT_SERVICE_OUTS

// Does not touch m_pRequest, so the abort text can be asked for even when no request is set.
// pbstrAbort is handed on without a null test here.
HRESULT CMDInvoiceResult::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, CMDINVOICERESULT_REPORT);
}
