// Finalisation of the invoice request: the validators' final checks, the
// per-family sums, the VAT summary, the rounded totals, the amount due and
// the coding line of the payment slip; and the manager's coding line with
// the caller's own transaction code.

#include <algorithm>
#include <cmath>
#include <string>

#include "common/AbortInfo.h"
#include "common/EsrRules.h"
#include "common/MessageNumbers.h"
#include "common/Money.h"
#include "comrt/format.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "model/SumLayout.h"

namespace {

// The message of a coding line that could not be built; its code is 619.
constexpr LONG kMsgCodingLine = 106;
// An amount due its amount field cannot hold, and an amount beyond what can
// be rounded.
constexpr LONG kMsgAmountDueTooLarge = 172;
constexpr LONG kMsgAmountNotRoundable = 173;
// Rates that differ by no more than this share one VAT entry.
constexpr double kVatRateTolerance = 0.0001001;
// The transaction code that asks for no coding line of the caller's own.
constexpr const char16_t* kNoOwnTransactionCode = u"01";

using namespace sums;
static_assert(sums::kCount == CMDInvoiceRequest::kSumCount);

bool IsObligatory(ObligationType obligation) { return obligation != enObligationNo; }

// Whether RoundAmount can count x in 32-bit Rappen.
bool IsRoundable(double x) {
  return std::isfinite(x) && std::fabs(x) <= CMDInvoiceRequest::kMaxRoundableAmount;
}

std::string Francs(double amount) { return comrt::format("%.2f", amount); }

// Whether the transaction code asks for a coding line of the caller's own.
bool WantsOwnCodingLine(const EsrRecord& esr) {
  return !esr.bstrTCToken.IsEmpty() && esr.bstrTCToken != kNoOwnTransactionCode;
}

// The coding line with the caller's transaction code over the amount due of
// the last finalisation (0.00 when negative); false when it cannot be built.
bool BuildOwnCodingLine(const EsrRecord& esr, double amountDue, CBstrEx& line) {
  CBstrEx reference;
  return BuildEsrCodingLine(esr.eEsrType, amountDue < 0.0 ? 0.0 : amountDue,
                            esr.bstrReferenceNumber, esr.bstrParticipantNumber, esr.bstrTCToken,
                            line, reference);
}

void KeepLarger(double& largest, double value) {
  if (value > largest) largest = value;
}

template <class Session>
CBstrEx SessionAbortText(Session* session) {
  BSTR text = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  session->GetAbortInfo(&text, &status);
  return CBstrEx(text, false);
}

template <class Record>
void MarkNotValidated(std::vector<Record>& records) {
  for (Record& record : records) record.eIgnoreValidate = enYes;
}

}  // namespace

// ---- The VAT table ---------------------------------------------------------------

size_t VatTable::InsertSorted(const VatEntry& entry, size_t count) {
  size_t at = entries.size();
  if (pfnCompare != nullptr && !entries.empty()) {
    // Signed bounds: hi falls below lo (to -1 at most) when the entry
    // precedes everything.
    ptrdiff_t lo = 0;
    ptrdiff_t hi = static_cast<ptrdiff_t>(entries.size()) - 1;
    ptrdiff_t mid = hi / 2;
    while (hi >= lo) {
      const int c = pfnCompare(entry, entries[static_cast<size_t>(mid)]);
      if (c == 0) break;
      if (c > 0) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
      mid = (hi - lo) / 2 + lo;
    }
    at = static_cast<size_t>(std::clamp<ptrdiff_t>(mid, 0, static_cast<ptrdiff_t>(entries.size())));
  }
  entries.insert(entries.begin() + static_cast<ptrdiff_t>(at), count, entry);
  return at;
}

int CMDInvoiceRequest::CompareVatRate(const VatEntry& a, const VatEntry& b) {
  if (a.dRate == b.dRate) return 0;
  return a.dRate > b.dRate ? 1 : -1;
}

bool CMDInvoiceRequest::AddVatShare(double amount, double rate) {
  if (rate > 1.0) rate *= 0.01;
  // The VAT contained in a gross amount.
  const double exact = amount * (1.0 - 1.0 / (1.0 + rate));
  if (!IsRoundable(exact)) return false;
  const double share = RoundAmount(exact, 0);

  auto& entries = m_vatTable.entries;
  auto found = std::find_if(entries.begin(), entries.end(), [rate](const VatEntry& entry) {
    return std::fabs(entry.dRate - rate) <= kVatRateTolerance;
  });
  if (found != entries.end()) {
    found->dAmount += amount;
    found->dVat = RoundAmount(found->dVat + share, 0);
  } else {
    if (m_vatTable.pfnCompare == nullptr)
      m_vatTable.pfnCompare = &CMDInvoiceRequest::CompareVatRate;
    m_vatTable.InsertSorted(VatEntry{rate, share, amount}, 1);
  }
  // Sums of whole Rappen stay whole Rappen: rounding each sum again keeps
  // the binary remainders of the additions out of the documents.
  m_totals.m_dAmountVat = RoundAmount(m_totals.m_dAmountVat + share, 0);
  return true;
}

void CMDInvoiceRequest::CollapseVatTable() {
  auto& entries = m_vatTable.entries;
  if (!m_invoice.m_bstrVatNumber.IsEmpty() || entries.empty()) return;
  double total = 0.0;
  for (const VatEntry& entry : entries) total += entry.dAmount;
  entries.resize(1);
  entries.front() = VatEntry{0.0, 0.0, total};
}

// ---- Finalisation ----------------------------------------------------------------

LONG CMDInvoiceRequest::FinalizeInvoice(const YesNoType* pForceOutput, LONG* plCheckResult) {
  LONG discarded = 0;
  LONG& checkResult = plCheckResult != nullptr ? *plCheckResult : discarded;
  const auto resetTotals = [this] {
    m_totals = TotalsBlock{};
    m_sums.fill(0.0);
    m_vatTable.RemoveAll();
  };
  resetTotals();
  m_bCodingLineMade = false;
  checkResult = 0;

  if (m_law.m_eLaw == enMVG || m_law.m_eLaw == enIVG)
    m_law.m_bstrInsuredID = m_patient.bstrSsnNumber;

  const bool force = pForceOutput != nullptr && *pForceOutput == enYes;
  LONG kept = 0;

  // Tarmed: services added without validation, or only some of them through
  // the path that takes the caller's values, cannot be checked together.
  const LONG tarmedCount = static_cast<LONG>(m_tarmedServices.size());
  if (m_lIgnoredServiceCount != 0 || (m_lExServiceCount != 0 && m_lExServiceCount != tarmedCount)) {
    MarkNotValidated(m_tarmedServices);
  } else if (m_spOlvaneSession && !m_tarmedServices.empty()) {
    IOlvaneSession* session = m_spOlvaneSession.p;
    double sumMT = 0.0, sumTT = 0.0, sum = 0.0;
    VARIANT_BOOL status = VARIANT_FALSE;
    const LONG r = session->FinalCheck(&sumMT, &sumTT, &sum, &checkResult, &status);
    if (r != 0) {
      AbortText(SessionAbortText(session), r);
      if (!force || r < 0) return r;
      MarkNotValidated(m_tarmedServices);
      kept = r;
    }
  }

  if (m_spQuimbelSession && !m_labServices.empty()) {
    IQuimbelSession* session = m_spQuimbelSession.p;
    double sum = 0.0;
    VARIANT_BOOL status = VARIANT_FALSE;
    const LONG r = session->FinalCheck(&sum, &status);
    if (r != 0) {
      checkResult = r;
      if (kept == 0) {
        AbortText(SessionAbortText(session), r);
        if (!force || r < 0) return r;
        kept = r;
      }
      MarkNotValidated(m_labServices);
    }
  }

  // The sums and the VAT table, family by family.
  bool roundable = true;
  const auto addVat = [&](double amount, double rate) {
    if (!AddVatShare(amount, rate)) roundable = false;
  };
  for (const TarmedRecord& r : m_tarmedServices) {
    addVat(r.dAmount, r.dVatRate);
    const double pointsTT = r.dQuantity * r.dUnitTT * r.dUnitInternalScalingFactorTT;
    const double pointsMT = r.dQuantity * r.dUnitMT * r.dUnitInternalScalingFactorMT;
    m_sums[kTarmedAmountTT] += r.dAmountTT;
    m_sums[kTarmedAmountMT] += r.dAmountMT;
    m_sums[kTarmedAmount] += r.dAmount;
    m_sums[kTarmedPointsTT] += pointsTT;
    m_sums[kTarmedPointsMT] += pointsMT;
    if (IsObligatory(r.eIsObligatory)) {
      m_sums[kTarmedObligatoryTT] += r.dAmountTT;
      m_sums[kTarmedObligatoryMT] += r.dAmountMT;
      m_sums[kTarmedObligatory] += r.dAmount;
      m_sums[kTarmedObligatoryPointsTT] += pointsTT;
      m_sums[kTarmedObligatoryPointsMT] += pointsMT;
    }
    KeepLarger(m_sums[kTarmedFactorTT], r.dUnitFactorTT);
    KeepLarger(m_sums[kTarmedFactorMT], r.dUnitFactorMT);
  }
  m_totals.m_dAmount += m_sums[kTarmedAmount];
  m_totals.m_dAmountObligatory += m_sums[kTarmedObligatory];

  const std::vector<ServiceRecord>* const families[kFamilyCount] = {
      &m_cantonalServices, &m_labServices,    &m_drugServices,
      &m_migelServices,    &m_physioServices, &m_unclassifiedServices};
  for (size_t f = 0; f < kFamilyCount; ++f) {
    for (const ServiceRecord& r : *families[f]) {
      addVat(r.dAmount, r.dVatRate);
      m_sums[kFamilyAmount + f] += r.dAmount;
      if (IsObligatory(r.eIsObligatory)) m_sums[kFamilyObligatory + f] += r.dAmount;
      m_sums[kFamilyPoints + f] += r.dQuantity * r.dUnit;
      KeepLarger(m_sums[kFamilyFactor + f], r.dUnitFactor);
    }
    m_totals.m_dAmount += m_sums[kFamilyAmount + f];
    m_totals.m_dAmountObligatory += m_sums[kFamilyObligatory + f];
  }

  // Rounding counts in 32-bit Rappen: an amount beyond that, or no number
  // at all, would come out as a wrong total, so nothing of it is kept.
  if (!roundable || !IsRoundable(m_totals.m_dAmount) ||
      !IsRoundable(m_totals.m_dAmountObligatory) || !IsRoundable(m_invoice.m_dPrepaidAmount)) {
    resetTotals();
    return Abort(kMsgAmountNotRoundable, Francs(kMaxRoundableAmount));
  }
  m_totals.m_dAmount = RoundAmount(m_totals.m_dAmount, 1);
  m_totals.m_dAmountObligatory = RoundAmount(m_totals.m_dAmountObligatory, 1);
  m_totals.m_dAmountPrepaid = RoundAmount(m_invoice.m_dPrepaidAmount, 1);
  m_totals.m_dAmountDue = RoundAmount(m_totals.m_dAmount - m_totals.m_dAmountPrepaid, 0);

  // An invoice without its coding line cannot be paid by machine: no kept
  // validator code lets it go out.
  EsrRecord& esr = m_esrBlock.m_esr;
  const double slipAmount = m_totals.m_dAmountDue < 0.0 ? 0.0 : m_totals.m_dAmountDue;
  if (slipAmount > EsrLargestAmount(esr.eEsrType)) {
    esr.bstrCodingLine = CBstrEx();
    return Abort(kMsgAmountDueTooLarge, Francs(slipAmount), Francs(EsrLargestAmount(esr.eEsrType)));
  }
  CBstrEx reference;
  if (!BuildEsrCodingLine(esr.eEsrType, slipAmount, esr.bstrReferenceNumber,
                          esr.bstrParticipantNumber, CBstrEx(), esr.bstrCodingLine, reference))
    return Abort(kMsgCodingLine);
  // The caller's own line goes into a tiers garant invoice's demand and
  // onto its insurer's form.
  if (m_header.m_ePaymentMode == enPaymentGarant && WantsOwnCodingLine(esr)) {
    if (!EsrTransactionCodeFits(esr.eEsrType, esr.bstrTCToken))
      return Abort(kMsgEsrTransactionCode, esr.bstrTCToken.GetAnsi());
    CBstrEx own;
    if (!BuildOwnCodingLine(esr, m_totals.m_dAmountDue, own)) return Abort(kMsgCodingLine);
  }
  m_bCodingLineMade = true;
  CollapseVatTable();
  return kept;
}

bool CMDInvoiceRequest::FinalizedForOutput(LONG finalized, bool force) const {
  if (!m_bCodingLineMade) return false;
  return finalized == 0 || (force && finalized > 0);
}

// ---- The manager's coding line ---------------------------------------------------

CBstrEx ManagerContext::GetEsrCodingLine() {
  if (m_pRequest == nullptr) return CBstrEx();
  const CMDInvoiceRequest& request = *m_pRequest;
  const EsrRecord& esr = request.Esr().m_esr;
  if (!WantsOwnCodingLine(esr)) return CBstrEx();

  CBstrEx line;
  if (BuildOwnCodingLine(esr, request.Totals().m_dAmountDue, line)) return line;
  // The manager holds its log from construction on; without it the code
  // alone is recorded, as the request does.
  LONG code = 0;
  if (m_pLog) {
    code = m_pLog->SetAbortInfo(0, kMsgCodingLine);
  } else {
    ClearAbortInfo();
    code = AbortInfo::lastCode = kMsgCodingLine + 0x201;
  }
  return CBstrEx(comrt::format("%d", code));
}
