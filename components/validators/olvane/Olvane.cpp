// The Tarmed validator: the component COlvane, its sessions and its own
// input object. The component loads tarmed.tsv at open; sessions and input
// objects share the loaded tariff and the component's languages.
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OlvaneTariff.h"
#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "Validators.h"
#include "comrt/atl.hpp"
#include "comrt/oleauto.h"

namespace {

using olvane::Position;
using olvane::Shared;
using tariff::Lang;

// Upper bound of the entries read from an input object's list, so that an
// input that never ends its iteration cannot hold a validation forever.
constexpr int kMaxListEntries = 10000;
// Tolerance for sums of quantities in binary floating point. Ten services of 0.1 add up to
// slightly less than 1.0, so against a maximum of 1.0 a tiny remainder is left; anything below
// this value counts as nothing left.
constexpr double kEpsilon = 1e-9;

// A BSTR out value that frees itself.
class OutText {
 public:
  OutText() = default;
  ~OutText() { SysFreeString(b_); }
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  // Frees the text held so far before handing out the address, so one object can be passed again
  // and again in an iteration, as ReadList does, without leaking the previous entry.
  BSTR* out() {
    SysFreeString(b_);
    b_ = nullptr;
    return &b_;
  }
  BSTR get() const { return b_; }
  std::string utf8() const { return tariff::ToUtf8(b_); }

 private:
  BSTR b_ = nullptr;
};

// Only S_OK gives VARIANT_TRUE. S_FALSE, which the lists return at their end, is a success code
// for COM but is reported as VARIANT_FALSE here. A null pbStatus is accepted and the result is
// still returned.
HRESULT Status(HRESULT hr, VARIANT_BOOL* pbStatus) {
  if (pbStatus) *pbStatus = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// The cast to unsigned prints failure codes, which are negative as HRESULT, in their usual form:
// E_INVALIDARG becomes "0x80070057". That is ten characters and the terminator, so the buffer of
// 16 is enough.
std::string HexCode(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& entry : list)
    if (entry == item) return true;
  return false;
}

// ---- The input object ------------------------------------------------------------

// The validator's own ITarmedInput: the context of the services, the
// physicians' dignities and the sections' codes. A front object of the
// request may forward to it.
class COlvaneInput : public tariff::VtableObject<ITarmedInput> {
 public:
  // The shared data is used here for the message language alone; lang() falls back to German as
  // long as nothing is attached.
  void Attach(std::shared_ptr<Shared> shared) { shared_ = std::move(shared); }

  // Returns every value to the defaults of Values and empties both lists and the abort text. The
  // attached shared data stays, so the object can be reused for the next request.
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    abort_.Clear();
    v_ = Values();
    dignities_.Clear();
    sections_.Clear();
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE SetPhysician(MedicalRoleType eMedicalRole, BillingRoleType eBillingRole,
                                         BSTR bstrEanNumberProvider, BSTR bstrEanNumberResponsible,
                                         VARIANT_BOOL* pbStatus) override {
    v_.medicalRole = eMedicalRole;
    v_.billingRole = eBillingRole;
    v_.provider = tariff::ToUtf8(bstrEanNumberProvider);
    v_.responsible = tariff::ToUtf8(bstrEanNumberResponsible);
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetPhysician(MedicalRoleType* peMedicalRole,
                                         BillingRoleType* peBillingRole,
                                         BSTR* pbstrEanNumberProvider,
                                         BSTR* pbstrEanNumberResponsible,
                                         VARIANT_BOOL* pbStatus) override {
    if (!peMedicalRole || !peBillingRole || !pbstrEanNumberProvider || !pbstrEanNumberResponsible)
      return Status(E_POINTER, pbStatus);
    // Both texts are allocated before any out value is written, so a failed allocation leaves all
    // of the caller's variables as they were. On success the caller owns the two strings.
    BSTR provider = tariff::AllocText(v_.provider);
    BSTR responsible = tariff::AllocText(v_.responsible);
    if (!provider || !responsible) {
      SysFreeString(provider);
      SysFreeString(responsible);
      return Status(E_OUTOFMEMORY, pbStatus);
    }
    *peMedicalRole = v_.medicalRole;
    *peBillingRole = v_.billingRole;
    *pbstrEanNumberProvider = provider;
    *pbstrEanNumberResponsible = responsible;
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE SetPatient(DATE dBirthdate, SexType eSex,
                                       VARIANT_BOOL* pbStatus) override {
    // Checked before anything is stored: a refused call keeps the earlier birthdate and sex. A
    // date of 0.0 passes, and the session takes it as an unknown birthdate.
    if (!std::isfinite(dBirthdate)) {
      abort_.Set(olvane::Text(olvane::kInputDateInvalid, lang(), {tariff::NumberText(dBirthdate)}));
      return Status(E_INVALIDARG, pbStatus);
    }
    v_.birthdate = dBirthdate;
    v_.sex = eSex;
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetPatient(DATE* pdBirthdate, SexType* peSex,
                                       VARIANT_BOOL* pbStatus) override {
    if (!pdBirthdate || !peSex) return Status(E_POINTER, pbStatus);
    *pdBirthdate = v_.birthdate;
    *peSex = v_.sex;
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE SetTreatment(CantonType eCanton, LawType eLaw, TreatmentType eType,
                                         SettlementType eSettlement, BSTR bstrEanNumberSection,
                                         VARIANT_BOOL* pbStatus) override {
    v_.canton = eCanton;
    v_.law = eLaw;
    v_.type = eType;
    v_.settlement = eSettlement;
    v_.section = tariff::ToUtf8(bstrEanNumberSection);
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetTreatment(CantonType* peCanton, LawType* peLaw,
                                         TreatmentType* peType, SettlementType* peSettlement,
                                         BSTR* pbstrEanNumberSection,
                                         VARIANT_BOOL* pbStatus) override {
    if (!peCanton || !peLaw || !peType || !peSettlement || !pbstrEanNumberSection)
      return Status(E_POINTER, pbStatus);
    // The one step that can fail comes before the first write, so the caller gets either all five
    // values or none.
    BSTR section = tariff::AllocText(v_.section);
    if (!section) return Status(E_OUTOFMEMORY, pbStatus);
    *peCanton = v_.canton;
    *peLaw = v_.law;
    *peType = v_.type;
    *peSettlement = v_.settlement;
    *pbstrEanNumberSection = section;
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE InitDignity(VARIANT_BOOL* pbStatus) override {
    dignities_.Clear();
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE AddDignity(BSTR bstrEanNumber, BSTR bstrQLCode,
                                       VARIANT_BOOL* pbStatus) override {
    // The list's name goes into the refusal text as an insert. It holds all three languages at
    // once because only the surrounding message is chosen by lang().
    return Status(Add(dignities_, "Dignität/dignité/dignità", bstrEanNumber, bstrQLCode), pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetFirstDignity(BSTR bstrEanNumber, BSTR bstrQLCode,
                                            BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                            VARIANT_BOOL* pbStatus) override {
    // Starts the single iteration of this list anew, so two callers cannot walk the dignities of
    // one input object at the same time. Dignities and sections have separate iterations and may
    // be interleaved.
    return Status(dignities_.First(bstrEanNumber, bstrQLCode, pbstrEanNumber, pbstrQLCode),
                  pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetNextDignity(BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                           VARIANT_BOOL* pbStatus) override {
    return Status(dignities_.Next(pbstrEanNumber, pbstrQLCode), pbStatus);
  }
  HRESULT STDMETHODCALLTYPE InitSection(VARIANT_BOOL* pbStatus) override {
    sections_.Clear();
    return Status(S_OK, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE AddSection(BSTR bstrEanNumber, BSTR bstrCode,
                                       VARIANT_BOOL* pbStatus) override {
    return Status(
        Add(sections_, "Sparte/unité fonctionnelle/unità funzionale", bstrEanNumber, bstrCode),
        pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetFirstSection(BSTR bstrEanNumber, BSTR bstrCode, BSTR* pbstrEanNumber,
                                            BSTR* pbstrCode, VARIANT_BOOL* pbStatus) override {
    return Status(sections_.First(bstrEanNumber, bstrCode, pbstrEanNumber, pbstrCode), pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetNextSection(BSTR* pbstrEanNumber, BSTR* pbstrCode,
                                           VARIANT_BOOL* pbStatus) override {
    return Status(sections_.Next(pbstrEanNumber, pbstrCode), pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    if (!pbstrAbort) return E_POINTER;
    // The setters do not clear the text when they succeed, so it may belong to an earlier call
    // than the last one. Initialize clears it.
    const HRESULT hr = tariff::CopyText(abort_.Text(), pbstrAbort);
    return Status(hr, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_MT(DOUBLE* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = v_.factorMT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_MT(DOUBLE newVal) override {
    return PutFactor(v_.factorMT, newVal);
  }
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_TT(DOUBLE* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = v_.factorTT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_TT(DOUBLE newVal) override {
    return PutFactor(v_.factorTT, newVal);
  }

 private:
  // The state of a fresh or reinitialized input. A birthdate of 0.0 stands for none, an empty
  // provider or section makes the session skip the matching check, and factors of 1.0 leave the
  // amounts unscaled.
  struct Values {
    MedicalRoleType medicalRole = enMedicalRoleSelfEmployed;
    BillingRoleType billingRole = enBillingRoleBoth;
    std::string provider, responsible;
    DATE birthdate = 0.0;
    SexType sex = enMale;
    CantonType canton = enCantonUndefined;
    LawType law = enKVG;
    TreatmentType type = enAmbulatory;
    SettlementType settlement = enSettlementElectronic;
    std::string section;
    double factorMT = 1.0;
    double factorTT = 1.0;
  };

  // A list of (EAN, code) entries with one running iteration.
  class List {
   public:
    // Ending the iteration as well means that Next after Clear and new Adds returns S_FALSE until
    // First is called, rather than going on with the old filters.
    void Clear() {
      entries_.clear();
      next_ = 0;
      active_ = false;
    }
    // A pair already present is dropped silently and the caller still sees success. Entries keep
    // the order in which they were added, and the iteration returns them in that order.
    void Add(std::string ean, std::string code) {
      for (const auto& e : entries_)
        if (e.first == ean && e.second == code) return;
      entries_.emplace_back(std::move(ean), std::move(code));
    }
    // Stores the filters for the Next calls that follow and delivers the first match itself. An
    // empty or absent filter text matches every entry. With (A,1), (B,2), (A,3) and the EAN filter
    // A, First gives (A,1), Next gives (A,3), and the Next after that returns S_FALSE.
    HRESULT First(BSTR ean, BSTR code, BSTR* outEan, BSTR* outCode) {
      if (!outEan || !outCode) return E_POINTER;
      eanFilter_ = tariff::ToUtf8(ean);
      codeFilter_ = tariff::ToUtf8(code);
      next_ = 0;
      active_ = true;
      return Next(outEan, outCode);
    }
    HRESULT Next(BSTR* outEan, BSTR* outCode) {
      if (!outEan || !outCode) return E_POINTER;
      // The position is an index and not an iterator, so an Add that makes the vector grow does
      // not upset a running iteration; the new entry is simply reached later.
      while (active_ && next_ < entries_.size()) {
        const auto& e = entries_[next_++];
        if (!eanFilter_.empty() && e.first != eanFilter_) continue;
        if (!codeFilter_.empty() && e.second != codeFilter_) continue;
        return Put(e.first, e.second, outEan, outCode, S_OK);
      }
      // The end is final: entries added afterwards are not delivered until First starts again. The
      // caller gets two empty strings with S_FALSE, and these too are its own to free.
      active_ = false;
      return Put("", "", outEan, outCode, S_FALSE);
    }

   private:
    // Writes both strings or sets both to null, so the caller never holds half an entry.
    // SysFreeString accepts null, which lets the failure branch free both without asking which one
    // is missing.
    static HRESULT Put(const std::string& ean, const std::string& code, BSTR* outEan, BSTR* outCode,
                       HRESULT hr) {
      BSTR a = tariff::AllocText(ean);
      BSTR b = tariff::AllocText(code);
      if (!a || !b) {
        SysFreeString(a);
        SysFreeString(b);
        *outEan = nullptr;
        *outCode = nullptr;
        return E_OUTOFMEMORY;
      }
      *outEan = a;
      *outCode = b;
      return hr;
    }

    std::vector<std::pair<std::string, std::string>> entries_;
    std::string eanFilter_, codeFilter_;
    size_t next_ = 0;
    // False before First and after the end; Next then returns S_FALSE whatever the list holds.
    bool active_ = false;
  };

  Lang lang() const { return shared_ ? shared_->state.messageLanguage : Lang::German; }

  // Both parts must be given, since an empty text means "any" when it is used as a filter in List.
  // The message is built from e and c before they are moved into the list.
  HRESULT Add(List& list, const char* name, BSTR ean, BSTR code) {
    std::string e = tariff::ToUtf8(ean), c = tariff::ToUtf8(code);
    if (e.empty() || c.empty()) {
      abort_.Set(olvane::Text(olvane::kInputEntryInvalid, lang(), {name, e, c}));
      return E_INVALIDARG;
    }
    list.Add(std::move(e), std::move(c));
    return S_OK;
  }

  // Shared by both factor properties; factor is the member to change. A refused value leaves the
  // member untouched and sets the abort text.
  HRESULT PutFactor(double& factor, double value) {
    // Any finite value: the request writes the negative product of unit
    // factor and external factor here while a service is validated.
    if (!std::isfinite(value)) {
      abort_.Set(olvane::Text(olvane::kInputFactorInvalid, lang(), {tariff::NumberText(value)}));
      return E_INVALIDARG;
    }
    // Kept with its sign, so the getter returns exactly what was put. The session takes the
    // magnitude when it calculates.
    factor = value;
    return S_OK;
  }

  std::shared_ptr<Shared> shared_;
  tariff::AbortText abort_;
  Values v_;
  List dignities_, sections_;
};

// ---- The session -----------------------------------------------------------------

// The context of one service, read from the input object.
struct Context {
  // Which parts the biller charges: the other part's amount is 0.
  BillingRoleType billingRole = enBillingRoleBoth;
  // The EAN whose dignities are compared with those the position demands. Empty means that the
  // dignity rule is not applied.
  std::string provider;
  DATE birthdate = 0.0;
  SexType sex = enMale;
  // The EAN whose section codes are compared with those of the position; when it is empty the
  // section rule is not applied.
  std::string section;
  double factorMT = 1.0;
  double factorTT = 1.0;
};

// A service that passed, kept for the final check.
struct Service {
  std::string code;
  // Empty for a main service. Otherwise it is the code that must be billed in the same session
  // number, which FinalCheck verifies.
  std::string reference;
  long session = 0;
  // The quantity as accepted, after a zero was replaced or the maximum cut it, with its sign.
  // Withdraw depends on this to take back exactly what was booked.
  double quantity = 0.0;
  double amountMT = 0.0;
  double amountTT = 0.0;
  // Copied from the position: the main service may come once per session number.
  bool single = false;
};

// What the rules look up among the earlier services of an invoice: a code
// in a session number, reversals (negative quantities) apart.
struct ServiceKey {
  std::string code;
  long session = 0;
  bool reversal = false;
  // Compares the same three fields that ServiceKeyHash mixes. A field added to the key belongs in
  // the hash too, or keys that differ only there will collide.
  bool operator==(const ServiceKey&) const = default;
};
struct ServiceKeyHash {
  // The reversal flag flips the lowest bit of the result, so a service and its reversal in the
  // same session number get different hashes.
  size_t operator()(const ServiceKey& k) const {
    size_t h = std::hash<std::string>()(k.code);
    h ^= std::hash<long>()(k.session) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<size_t>(k.reversal);
  }
};

// What the value operations report: the service last passed.
struct LastService {
  // Tells a passed service from the default state; GetQuantity uses it to decide whether to write
  // at all.
  bool any = false;
  long recordId = 0;
  double quantity = 0.0;
  long obligation = 0;
  // "0" when the quantity was taken as given, "17" when a zero became 1, and "10" when the session
  // maximum cut it.
  std::string changeCode = "0";
  std::string text;
  double unitMT = 0.0, unitTT = 0.0;
  double scaleMT = 1.0, scaleTT = 1.0;
  // Magnitudes of the input's external factors, so they are not negative even where the request
  // wrote a negative product.
  double factorMT = 0.0, factorTT = 0.0;
  double amountMT = 0.0, amountTT = 0.0;
};

// Holds the services of one invoice. Validate passes each service through Check, which books it in
// services_, used_ and last_ only once nothing can refuse it any more. The value getters read
// last_, Withdraw takes back the latest booking, and FinalCheck judges services_ as a whole.
class COlvaneSession : public tariff::VtableObject<IOlvaneSession> {
 public:
  void Attach(std::shared_ptr<Shared> shared) { shared_ = std::move(shared); }

  // Begins a new invoice: earlier services no longer count for maxima or the final check, and
  // record ids start at 1 again. The shared tariff stays attached.
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    services_.clear();
    used_.clear();
    pending_ = false;
    counter_ = 0;
    last_ = LastService();
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Validate(ITarmedInput* pInput, BSTR bstrCode, BSTR bstrReferenceCode,
                                     DOUBLE dQuantity, LONG lSessionNumber, DATE dDate,
                                     SideType eSide, YesNoType eIgnoreValidate, LONG lHook,
                                     LONG* plStatus, VARIANT_BOOL* pbStatus) override {
    (void)lHook;
    if (!plStatus || !pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    abort_.Clear();
    // Cleared before the check, so that Withdraw after a refused service returns S_FALSE instead
    // of removing the service accepted before it. last_ is not reset here: after a refusal the
    // getters still report the last service that passed.
    pending_ = false;
    HRESULT hr = S_OK;
    // The conversion of the texts lies inside the try as well, because it can allocate too. A
    // bad_alloc becomes a return code rather than an exception crossing the COM interface.
    try {
      hr = Check(pInput, tariff::ToUtf8(bstrCode), tariff::ToUtf8(bstrReferenceCode), dQuantity,
                 lSessionNumber, dDate, eSide, eIgnoreValidate == enYes);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    *plStatus = hr;
    *pbStatus = hr == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    if (!pbstrAbort || !pbStatus) return E_POINTER;
    return abort_.Get(pbstrAbort, pbStatus);
  }

  // Sums the booked amounts and looks for violations that show only in the whole invoice. It does
  // not change the booked services, so it may be called repeatedly and between validations. The
  // sums are written even when violations are found; plCheckResult gets their number and the
  // return value is the code of the first.
  HRESULT STDMETHODCALLTYPE FinalCheck(DOUBLE* pdSumMT, DOUBLE* pdSumTT, DOUBLE* pdSum,
                                       LONG* plCheckResult, VARIANT_BOOL* pbStatus) override {
    if (!pdSumMT || !pdSumTT || !pdSum || !plCheckResult || !pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    abort_.Clear();
    const Lang lang = shared_->state.messageLanguage;
    double sumMT = 0.0, sumTT = 0.0;
    // Main services that may come once per session number, counted per
    // code, session number and sign (a reversal counts apart); and every
    // code billed in a session number, which an add-on may name.
    std::unordered_map<ServiceKey, long, ServiceKeyHash> counts;
    // Keeps the violations in the order in which the repetitions appeared, which the unordered map
    // would lose. The pointers stay valid because an unordered_map does not move its elements when
    // it rehashes.
    std::vector<const ServiceKey*> order;
    std::unordered_set<ServiceKey, ServiceKeyHash> billed;
    std::vector<std::pair<long, std::string>> violations;
    for (const Service& s : services_) {
      sumMT += s.amountMT;
      sumTT += s.amountTT;
      // The reversal flag is always false here, so an add-on finds its main service whatever the
      // sign of that service's quantity.
      billed.insert(ServiceKey{s.code, s.session, false});
      if (s.reference.empty() && s.single) {
        auto it = counts.try_emplace(ServiceKey{s.code, s.session, s.quantity < 0.0}, 0).first;
        // Equality with 2 notes a key once only: a main service billed three times gives one
        // violation, whose text says 3 because it is written after the counting has ended.
        if (++it->second == 2) order.push_back(&it->first);
      }
    }
    for (const ServiceKey* key : order) {
      violations.emplace_back(
          olvane::kRepeatedMainService,
          olvane::Text(olvane::kRepeatedMainService, lang,
                       {key->code, std::to_string(key->session), std::to_string(counts[*key])}));
    }
    // Needs a pass of its own, after billed is complete, because an add-on may have been entered
    // before its main service.
    for (const Service& s : services_) {
      if (s.reference.empty()) continue;
      if (!billed.count(ServiceKey{s.reference, s.session, false}))
        violations.emplace_back(olvane::kAddOnWithoutMain,
                                olvane::Text(olvane::kAddOnWithoutMain, lang,
                                             {s.code, s.reference, std::to_string(s.session)}));
    }
    *pdSumMT = sumMT;
    *pdSumTT = sumTT;
    *pdSum = sumMT + sumTT;
    *plCheckResult = static_cast<LONG>(violations.size());
    if (violations.empty()) {
      *pbStatus = VARIANT_TRUE;
      return S_OK;
    }
    std::string text;
    for (const auto& v : violations) {
      if (!text.empty()) text += "\n";
      text += v.second;
    }
    abort_.Set(std::move(text));
    // Repeated main services are collected before add-ons, so their code is returned when both
    // kinds occur. The abort text lists every violation, one per line.
    return violations.front().first;
  }

  // The caller refused the service last validated after all (its own
  // amount rule): it no longer counts for the session maximum, the final
  // check or the record ids.
  HRESULT STDMETHODCALLTYPE Withdraw(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    // One step back at most: a second call, or a call after a refusal or Initialize, finds nothing
    // pending and returns S_FALSE.
    if (!pending_ || services_.empty()) return S_FALSE;
    // A reference into services_, so all its uses must come before pop_back. The sign of the
    // stored quantity leads to the same key under which Check booked it.
    const Service& s = services_.back();
    const auto it = used_.find(ServiceKey{s.code, s.session, s.quantity < 0.0});
    if (it != used_.end()) {
      it->second -= std::fabs(s.quantity);
      // Removes the entry when only rounding residue is left, so that the residue does not count
      // against the maximum of later services.
      if (it->second < kEpsilon) used_.erase(it);
    }
    services_.pop_back();
    // The next service that passes gets the record id of the withdrawn one, which keeps the
    // numbering free of gaps.
    --counter_;
    // The getters go back to the defaults and not to the service before; its values are no longer
    // available through them.
    last_ = LastService();
    pending_ = false;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetRecordID(LONG* plRecordID) override {
    if (!plRecordID) return E_POINTER;
    *plRecordID = last_.recordId;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetQuantity(DOUBLE* pdQuantity) override {
    if (!pdQuantity) return E_POINTER;
    // Before any service passed the caller's quantity stays as it is.
    if (last_.any) *pdQuantity = last_.quantity;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetObligationCode(LONG* plCode) override {
    if (!plCode) return E_POINTER;
    *plCode = last_.obligation;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) override {
    return tariff::CopyText(last_.text, pbstrText);
  }

  HRESULT STDMETHODCALLTYPE GetQuantityChangeCode(BSTR* pbstrCode) override {
    return tariff::CopyText(last_.changeCode, pbstrCode);
  }

  // Before any service has passed, and after Withdraw, these getters give 0 for units, factors and
  // amounts and 1 for the scaling factors.
  HRESULT STDMETHODCALLTYPE GetUnitMT(DOUBLE* p) override { return Put(last_.unitMT, p); }
  HRESULT STDMETHODCALLTYPE GetUnitTT(DOUBLE* p) override { return Put(last_.unitTT, p); }
  HRESULT STDMETHODCALLTYPE GetUnitInternalScalingFactorMT(DOUBLE* p) override {
    return Put(last_.scaleMT, p);
  }
  HRESULT STDMETHODCALLTYPE GetUnitInternalScalingFactorTT(DOUBLE* p) override {
    return Put(last_.scaleTT, p);
  }
  HRESULT STDMETHODCALLTYPE GetUnitFactorMT(DOUBLE* p) override { return Put(last_.factorMT, p); }
  HRESULT STDMETHODCALLTYPE GetUnitFactorTT(DOUBLE* p) override { return Put(last_.factorTT, p); }
  HRESULT STDMETHODCALLTYPE GetAmountMT(DOUBLE* p) override { return Put(last_.amountMT, p); }
  HRESULT STDMETHODCALLTYPE GetAmountTT(DOUBLE* p) override { return Put(last_.amountTT, p); }

 private:
  static HRESULT Put(double value, DOUBLE* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  // Sets the abort text and returns the same code, which Validate hands out both as its result and
  // in plStatus. The inserts are views; temporaries in the caller's braces live until the call
  // ends, which is long enough for the text to be built.
  HRESULT Refuse(long code, std::initializer_list<std::string_view> inserts) {
    abort_.Set(olvane::Text(code, shared_->state.messageLanguage, inserts));
    return code;
  }

  // Reads the context of the service through ITarmedInput; a refusal code
  // when the input does not give it.
  HRESULT ReadContext(ITarmedInput* input, const std::string& code, Context& c) {
    // Required by the calls but not evaluated; the return code alone decides. Anything but S_OK is
    // a refusal here, S_FALSE included.
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The medical role, the responsible EAN, the canton and similar values are read and dropped.
    // They need variables all the same, because an input such as COlvaneInput answers a null
    // pointer with E_POINTER.
    MedicalRoleType medicalRole = enMedicalRoleSelfEmployed;
    BillingRoleType billingRole = enBillingRoleBoth;
    OutText provider, responsible, section;
    HRESULT hr =
        input->GetPhysician(&medicalRole, &billingRole, provider.out(), responsible.out(), &ok);
    if (hr != S_OK) return Refuse(olvane::kInputUnreadable, {code, "GetPhysician", HexCode(hr)});
    c.billingRole = billingRole;
    c.provider = provider.utf8();
    hr = input->GetPatient(&c.birthdate, &c.sex, &ok);
    if (hr != S_OK) return Refuse(olvane::kInputUnreadable, {code, "GetPatient", HexCode(hr)});
    CantonType canton = enCantonUndefined;
    LawType law = enKVG;
    TreatmentType type = enAmbulatory;
    SettlementType settlement = enSettlementElectronic;
    hr = input->GetTreatment(&canton, &law, &type, &settlement, section.out(), &ok);
    if (hr != S_OK) return Refuse(olvane::kInputUnreadable, {code, "GetTreatment", HexCode(hr)});
    c.section = section.utf8();
    hr = input->get_ExternalFactor_MT(&c.factorMT);
    if (hr != S_OK)
      return Refuse(olvane::kInputUnreadable, {code, "ExternalFactor_MT", HexCode(hr)});
    hr = input->get_ExternalFactor_TT(&c.factorTT);
    if (hr != S_OK)
      return Refuse(olvane::kInputUnreadable, {code, "ExternalFactor_TT", HexCode(hr)});
    return S_OK;
  }

  // The codes the input lists for ean (dignities or sections); a refusal
  // code when the input fails.
  template <class First, class Next>
  HRESULT ReadList(const std::string& code, const char* what, const std::string& ean,
                   std::vector<std::string>& codes, First first, Next next) {
    // The first text limits the entries to ean, the second is empty and so asks for every code.
    // Both are freed right after the first call, as the next calls take no filter.
    BSTR filter = tariff::AllocText(ean);
    BSTR none = tariff::AllocText("");
    if (!filter || !none) {
      SysFreeString(filter);
      SysFreeString(none);
      return E_OUTOFMEMORY;
    }
    OutText e, c;
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = first(filter, none, e.out(), c.out(), &ok);
    SysFreeString(filter);
    SysFreeString(none);
    // Ends at the first result other than S_OK or at the limit of entries. Reaching the limit is
    // no error: the codes read so far are used.
    for (int n = 0; hr == S_OK && n < kMaxListEntries; ++n) {
      // Only the entries of ean count, whatever filter the input applies.
      if (e.utf8() == ean && !c.utf8().empty()) codes.push_back(c.utf8());
      hr = next(e.out(), c.out(), &ok);
    }
    // S_FALSE is the normal end of the list, so only real failures refuse the service. An empty
    // codes list is a valid result, and CheckRules then does not apply the rule.
    if (FAILED(hr)) return Refuse(olvane::kInputUnreadable, {code, what, HexCode(hr)});
    return S_OK;
  }

  // Runs from the cheap checks of the arguments to the rules of the position, and then books the
  // service. The refusals all come before the counter, services_ and used_ are touched, so a
  // refused service leaves no trace in the invoice.
  HRESULT Check(ITarmedInput* input, const std::string& code, const std::string& reference,
                double quantity, long sessionNumber, DATE date, SideType side, bool ignore) {
    if (!shared_->state.open) {
      abort_.Set(
          tariff::CoreText(tariff::kNotOpen, shared_->state.messageLanguage, {olvane::kName}));
      return E_FAIL;
    }
    if (!input) {
      abort_.Set(olvane::Text(olvane::kNoInput, shared_->state.messageLanguage, {code}));
      return E_POINTER;
    }
    // NaN must be stopped here: every comparison with it is false, so it would slip through the
    // maximum below and spoil the sums.
    if (!std::isfinite(quantity)) return Refuse(olvane::kInvalidNumber, {code, "quantity"});
    if (!std::isfinite(date)) return Refuse(olvane::kInvalidNumber, {code, "date"});
    // The value comes from a COM caller and can be any number, whatever the enum type says.
    if (side != enSideNone && side != enSideLeft && side != enSideRight)
      return Refuse(olvane::kInvalidSide, {code, std::to_string(static_cast<long>(side))});
    const Position* p = shared_->tariff.Find(code);
    if (!p) return Refuse(olvane::kUnknownCode, {code});

    Context c;
    if (HRESULT hr = ReadContext(input, code, c); hr != S_OK) return hr;
    // COlvaneInput refuses such factors itself, but pInput may be another implementation of the
    // interface.
    if (!std::isfinite(c.factorMT))
      return Refuse(olvane::kInvalidFactor, {code, "MT", tariff::NumberText(c.factorMT)});
    if (!std::isfinite(c.factorTT))
      return Refuse(olvane::kInvalidFactor, {code, "TT", tariff::NumberText(c.factorTT)});

    const DATE day = tariff::DayOf(date);
    // Both bounds are inclusive, and 0.0 means that the side is open. This check stands outside
    // the ignore flag, so even an ignored service must be valid on its day.
    if ((p->validFrom != 0.0 && day < p->validFrom) || (p->validTo != 0.0 && day > p->validTo))
      return Refuse(olvane::kNotValidOnDay, {code, tariff::DayText(day)});

    // The rules of the position; a service given with the ignore flag is
    // taken as it is.
    if (!ignore) {
      if (HRESULT hr = CheckRules(input, *p, reference, side, day, c); hr != S_OK) return hr;
    }

    double q = quantity;
    std::string change = "0";
    // Must precede the key, whose reversal flag depends on the sign, and the maximum, so that the
    // substituted 1 is counted against it.
    if (q == 0.0) {
      q = 1.0;
      change = "17";
    }
    ServiceKey key{code, sessionNumber, q < 0.0};
    // A maximum of 0 or less means no limit. An ignored service is not limited, but it is still
    // added to used_ below and so reduces what later services of the code may bill.
    if (!ignore && p->maxQuantity > 0.0) {
      // Earlier services of the code and session number, reversals apart.
      const auto it = used_.find(key);
      const double used = it == used_.end() ? 0.0 : it->second;
      const double remaining = p->maxQuantity - used;
      if (remaining < kEpsilon)
        return Refuse(olvane::kMaximumReached,
                      {code, std::to_string(sessionNumber), tariff::NumberText(p->maxQuantity)});
      // With a maximum of 5 and 3 already used, 2 remain: a quantity of 4 is accepted as 2 with
      // code "10", and a remaining 0 would have been refused above. A reversal is cut in the same
      // way but stays negative. If a zero was replaced before, "10" overwrites "17".
      if (std::fabs(q) > remaining + kEpsilon) {
        q = q < 0.0 ? -remaining : remaining;
        change = "10";
      }
    }

    LastService v;
    v.any = true;
    // Increased only now, after the last possible refusal, so refused services use up no record
    // id.
    v.recordId = ++counter_;
    v.quantity = q;
    v.obligation = p->obligation;
    v.changeCode = change;
    // The service text follows the component's language, while refusals use messageLanguage; the
    // two are separate settings.
    v.text = p->Text(shared_->state.language);
    v.unitMT = p->unitMT;
    v.unitTT = p->unitTT;
    v.scaleMT = p->scaleMT;
    v.scaleTT = p->scaleTT;
    // The request writes the negative product of unit and external factor;
    // the tax-point value is its magnitude.
    v.factorMT = std::fabs(c.factorMT);
    v.factorTT = std::fabs(c.factorTT);
    // A biller of one part only charges nothing for the other; its tax
    // point stays, and the request clears it.
    v.amountMT = c.billingRole == enBillingRoleTT ? 0.0 : q * v.unitMT * v.scaleMT * v.factorMT;
    v.amountTT = c.billingRole == enBillingRoleMT ? 0.0 : q * v.unitTT * v.scaleTT * v.factorTT;
    services_.push_back(
        Service{code, reference, sessionNumber, q, v.amountMT, v.amountTT, p->single});
    // Adds the magnitude after any cut; a key not seen before starts at 0. This is the last use of
    // key, so it can be moved.
    used_[std::move(key)] += std::fabs(q);
    last_ = std::move(v);
    pending_ = true;
    return S_OK;
  }

  // Applies the rules in a fixed order and returns the first refusal, so a service that breaks
  // several reports just one. The input's lists are read only where the position demands a dignity
  // or section.
  HRESULT CheckRules(ITarmedInput* input, const Position& p, const std::string& reference,
                     SideType side, DATE day, const Context& c) {
    const std::string& code = p.code;
    if (p.sideRequired && side == enSideNone) return Refuse(olvane::kSideMissing, {code});
    if (!p.sideRequired && side != enSideNone) return Refuse(olvane::kSideNotAllowed, {code});

    // Only the form of the reference is checked here: present where required, and permitted by the
    // position. Whether that service is really billed is known only in FinalCheck.
    if (reference.empty()) {
      if (p.referenceRequired) return Refuse(olvane::kReferenceMissing, {code, JoinRefs(p)});
    } else if (!p.anyReference && !Contains(p.references, reference)) {
      return Refuse(olvane::kReferenceNotAllowed, {code, reference});
    }

    // The rule needs something to compare: it is passed over when the position demands no dignity,
    // when no provider is given, or when the input lists none for the provider. One match among
    // several is enough.
    if (!p.dignities.empty() && !c.provider.empty()) {
      std::vector<std::string> dignities;
      HRESULT hr = ReadList(
          code, "GetFirstDignity", c.provider, dignities,
          [input](BSTR a, BSTR b, BSTR* x, BSTR* y, VARIANT_BOOL* s) {
            return input->GetFirstDignity(a, b, x, y, s);
          },
          [input](BSTR* x, BSTR* y, VARIANT_BOOL* s) { return input->GetNextDignity(x, y, s); });
      if (hr != S_OK) return hr;
      if (!dignities.empty() && !AnyOf(dignities, p.dignities))
        return Refuse(olvane::kDignity, {code, olvane::JoinList(p.dignities), c.provider});
    }

    // Works as for the dignities, with the section's EAN in place of the provider's.
    if (!p.sections.empty() && !c.section.empty()) {
      std::vector<std::string> sections;
      HRESULT hr = ReadList(
          code, "GetFirstSection", c.section, sections,
          [input](BSTR a, BSTR b, BSTR* x, BSTR* y, VARIANT_BOOL* s) {
            return input->GetFirstSection(a, b, x, y, s);
          },
          [input](BSTR* x, BSTR* y, VARIANT_BOOL* s) { return input->GetNextSection(x, y, s); });
      if (hr != S_OK) return hr;
      if (!sections.empty() && !AnyOf(sections, p.sections))
        return Refuse(olvane::kSection, {code, olvane::JoinList(p.sections), c.section});
    }

    // Any other value of p.sex leaves the position open to all patients.
    if (p.sex == 'M' && c.sex != enMale) return Refuse(olvane::kOnlyMale, {code});
    if (p.sex == 'F' && c.sex != enFemale) return Refuse(olvane::kOnlyFemale, {code});

    // A negative bound means that there is none, and without a birthdate the age rule is skipped.
    if ((p.minAge >= 0 || p.maxAge >= 0) && c.birthdate != 0.0 && std::isfinite(c.birthdate)) {
      // The age on the day of the service, so a later validation of the same service gives the
      // same answer. Both bounds are inclusive: with a maxAge of 16, a patient aged 16 passes and
      // one aged 17 is refused. In the message a missing lower bound appears as 0 and a missing
      // upper one as "-".
      const long age = olvane::AgeInYears(c.birthdate, day);
      if ((p.minAge >= 0 && age < p.minAge) || (p.maxAge >= 0 && age > p.maxAge))
        return Refuse(olvane::kAge,
                      {code, std::to_string(age), std::to_string(p.minAge >= 0 ? p.minAge : 0),
                       p.maxAge >= 0 ? std::to_string(p.maxAge) : "-"});
    }
    return S_OK;
  }

  // False for an empty given list, which is why the callers test for that first; otherwise an
  // input without entries would be refused.
  static bool AnyOf(const std::vector<std::string>& given, const std::vector<std::string>& needed) {
    for (const std::string& g : given)
      if (Contains(needed, g)) return true;
    return false;
  }
  static std::string JoinRefs(const Position& p) {
    return p.anyReference ? std::string("*") : olvane::JoinList(p.references);
  }

  std::shared_ptr<Shared> shared_;
  tariff::AbortText abort_;
  // Accepted services only, in the order of validation. The last element is the one Withdraw
  // removes.
  std::vector<Service> services_;
  // The quantity (magnitudes) billed per code and session number.
  std::unordered_map<ServiceKey, double, ServiceKeyHash> used_;
  // The last service validated may still be withdrawn.
  bool pending_ = false;
  // The record id last given out. It rises and falls together with the number of entries in
  // services_.
  long counter_ = 0;
  LastService last_;
};

// ---- The component ------------------------------------------------------------

class COlvane : public CComCoClass<COlvane, &CLSID_Olvane>,
                public tariff::NamedComponent<COlvane, IOlvane> {
 public:
  static constexpr const char* kComponentName = olvane::kName;
  DECLARE_STANDARD_REGISTRY("Olvane.Olvane", "Olvane Class", CLSID_Olvane)

  HRESULT FinalConstruct() {
    // Must succeed before anything else is used, since State and Load dereference the pointer
    // without a test. Allocation without exceptions lets a lack of memory be returned as a code,
    // which makes the creation of the object fail.
    shared_ = std::shared_ptr<Shared>(new (std::nothrow) Shared());
    return shared_ ? S_OK : E_OUTOFMEMORY;
  }

  // Handed out before open too: the session sees the data once the
  // component is open, and refuses to validate until then.
  HRESULT STDMETHODCALLTYPE CreateSession(IOlvaneSession** ppSession) override {
    // The session gets its own share of the data, so it stays usable after the component has been
    // released.
    return tariff::NewObject<COlvaneSession>(ppSession, [this](auto& s) { s.Attach(shared_); });
  }
  HRESULT STDMETHODCALLTYPE CreateTarmedInput(ITarmedInput** ppInput) override {
    return tariff::NewObject<COlvaneInput>(ppInput, [this](auto& i) { i.Attach(shared_); });
  }

  tariff::ComponentState& State() { return shared_->state; }
  // Replaces the tariff inside the shared object, not the object itself, which is how sessions and
  // inputs handed out earlier come to see the new data. If loading throws, the assignment does not
  // happen and the former tariff remains.
  void Load(const std::string& root) { shared_->tariff = olvane::Tariff::Load(root); }

 private:
  std::shared_ptr<Shared> shared_;
};

// Lists the one class that clients can create by its class id. Sessions and input objects are
// absent because they come from the component's own Create methods.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Olvane, COlvane)
END_OBJECT_MAP()

}  // namespace

// Stands outside the namespace because it defines the exported functions. The module is a static
// inside a function, so it is initialized with ObjectMap at the first call of an export and not
// while the library is loading.
TARIFF_SERVER("Olvane", "olvane", ObjectMap)
