// The miscellaneous-tariff validator server: the current class (IUmbrin)
// and the older one (IUmbrinLegacy), each with the session it hands out.
// Both read the same data folder; the older class offers only the tariffs
// marked legacy.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "UmbrinCatalog.h"
#include "Validators.h"
#include "comrt/atl.hpp"

namespace {

constexpr const char kRegistryName[] = "Umbrin";

// What a component and every session it handed out share: the open state,
// the languages and the loaded data. A session keeps it alive after the
// component is gone.
struct Shared {
  // Sessions read the open flag and both languages from here at each Validate, so a change made
  // through the component also reaches sessions handed out earlier.
  tariff::ComponentState state;
  // Replaced as a whole by the component's Load. Pointers into it, such as those Tariffs returns,
  // must not be kept beyond a single call.
  umbrin::Catalog catalog;
  bool legacy = false;
};

// The work of both session classes: one invoice at a time.
class SessionCore {
 public:
  // Has to run before SetPatient or Validate, since both read through shared_. CreateSession does
  // this in the set-up callback it gives to NewObject.
  void Attach(std::shared_ptr<Shared> shared) { shared_ = std::move(shared); }

  // Takes the session back to its starting state for the next invoice. The patient, the last
  // result, its code and the abort text all go, while the link to the shared data stays.
  HRESULT Initialize(VARIANT_BOOL* status) {
    if (!status) return E_POINTER;
    patient_ = umbrin::Patient();
    last_ = umbrin::Outcome();
    lastCode_ = 0;
    validated_ = 0;
    abort_.Clear();
    *status = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT SetPatient(CantonType canton, LawType law, SexType sex, DATE birthdate,
                     VARIANT_BOOL* status) {
    if (!status) return E_POINTER;
    *status = VARIANT_FALSE;
    // The law is mapped before any patient field is written, so a refused law leaves the patient
    // from an earlier call in force.
    const std::optional<LawType> contextLaw = tariff::ContextLaw(law);
    if (!contextLaw) {
      lastCode_ = umbrin::kUnknownLaw;
      return tariff::RefuseUnknownLaw(abort_, "Umbrin", umbrin::kUnknownLaw,
                                      shared_->state.messageLanguage, law);
    }
    // Check applies the sex and age limits only when this flag is set.
    patient_.known = true;
    patient_.canton = canton;
    patient_.law = *contextLaw;
    patient_.sex = sex;
    patient_.birthdate = birthdate;
    *status = VARIANT_TRUE;
    return S_OK;
  }

  // 0 when the service passed; else the refusal code, its text behind the
  // abort-text operation.
  HRESULT Validate(BSTR tariffType, BSTR code, double quantity, double unit, double unitFactor,
                   double externalFactor, DATE date, YesNoType ignore, VARIANT_BOOL* status) {
    // A null status is turned away before anything is touched, so the last code, result and abort
    // text stay as they were.
    if (!status) return E_POINTER;
    *status = VARIANT_FALSE;
    try {
      // Dropped before the check starts, so that after a refusal the text and unit getters do not
      // answer with the values of the service before.
      last_ = umbrin::Outcome();
      const Shared& s = *shared_;
      umbrin::Outcome outcome;
      // While the component is not open the catalog is not consulted at all. The refusal is worded
      // from the same message table that Check uses, with the service code as %1.
      if (!s.state.open) {
        outcome.code = umbrin::kNotOpen;
        outcome.message =
            umbrin::RefusalText(umbrin::kNotOpen, s.state.messageLanguage, {tariff::ToUtf8(code)});
      } else {
        umbrin::Service service;
        service.tariffType = tariff::ToUtf8(tariffType);
        service.code = tariff::ToUtf8(code);
        service.quantity = quantity;
        service.unit = unit;
        service.unitFactor = unitFactor;
        service.externalFactor = externalFactor;
        service.date = date;
        // Only enNo switches the rules on; any other value of the enumeration counts as a wish to
        // ignore them.
        service.ignoreRules = ignore != enNo;
        // Two languages go in: the first picks the service text returned on a pass, the second the
        // wording of a refusal.
        outcome = umbrin::Check(s.catalog, s.legacy, service, patient_, s.state.language,
                                s.state.messageLanguage);
      }
      lastCode_ = outcome.code;
      if (outcome.code != 0) {
        abort_.Set(std::move(outcome.message));
        // The refusal code itself is the return value, so a caller can tell refusals apart without
        // reading the text. The status stays VARIANT_FALSE.
        return static_cast<HRESULT>(outcome.code);
      }
      abort_.Clear();
      // Only a passed service gets this far, so last_ holds either the values of a pass or a
      // default outcome, never those of a refusal.
      last_ = std::move(outcome);
      ++validated_;
      *status = VARIANT_TRUE;
      return S_OK;
    } catch (const std::bad_alloc&) {
      // A C++ exception must not cross a COM interface, so running out of memory is turned into a
      // result code here.
      return E_OUTOFMEMORY;
    }
  }

  LONG LastCode() const { return lastCode_; }
  // The number is optional at this level: the older interface has no parameter for it and passes
  // null, while the current one rejects null before calling.
  HRESULT AbortInfo(BSTR* text, LONG* number, VARIANT_BOOL* status) {
    if (number) *number = lastCode_;
    return abort_.Get(text, status);
  }
  HRESULT Text(BSTR* out) const { return tariff::CopyText(last_.text, out); }
  // The unit that Check settled on: the caller's own, or the tax point of the code when the caller
  // passed 0. UnitFactor does the same with the point value.
  HRESULT Unit(DOUBLE* out) const {
    if (!out) return E_POINTER;
    *out = last_.unit;
    return S_OK;
  }
  HRESULT UnitFactor(DOUBLE* out) const {
    if (!out) return E_POINTER;
    *out = last_.unitFactor;
    return S_OK;
  }

 private:
  std::shared_ptr<Shared> shared_;
  umbrin::Patient patient_;
  umbrin::Outcome last_;
  // 0 after a passed service, otherwise the code of the refusal. SetPatient writes it too when it
  // refuses a law.
  LONG lastCode_ = 0;
  long validated_ = 0;
  tariff::AbortText abort_;
};

// ---- What both generations answer alike ------------------------------------

// The operations both session classes share; Derived adds its Validate
// and abort-text operation over core_.
template <class Interface>
class UmbrinSession : public tariff::VtableObject<Interface> {
 public:
  void Attach(std::shared_ptr<Shared> shared) { core_.Attach(std::move(shared)); }

  // The text and the two numbers are accepted because the interface has them, but they have no
  // effect on the session.
  HRESULT STDMETHODCALLTYPE Initialize(BSTR, LONG, LONG, VARIANT_BOOL* pbStatus) override {
    return core_.Initialize(pbStatus);
  }
  HRESULT STDMETHODCALLTYPE SetPatientContext(CantonType eCanton, LawType eLaw, SexType eSex,
                                              DATE dBirthdate, VARIANT_BOOL* pbStatus) override {
    return core_.SetPatient(eCanton, eLaw, eSex, dBirthdate, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) override { return core_.Text(pbstrText); }
  HRESULT STDMETHODCALLTYPE GetUnit(DOUBLE* pdUnit) override { return core_.Unit(pdUnit); }
  HRESULT STDMETHODCALLTYPE GetUnitFactor(DOUBLE* pdUnitFactor) override {
    return core_.UnitFactor(pdUnitFactor);
  }

 protected:
  SessionCore core_;
};

// The work of both component classes: the state and catalog their sessions
// share, the list of tariffs and the result of the last operation. The
// older class (legacy) offers only the tariffs marked legacy.
template <class Derived, class Interface, class SessionClass, class SessionInterface, bool legacy>
class UmbrinComponent : public tariff::ComponentBase<Derived, Interface> {
 public:
  static constexpr const char* kComponentName = kRegistryName;

  // ATL calls this after the constructor and fails the creation when it returns an error.
  // Allocating here lets a lack of memory come back as an HRESULT, and shared_ exists before the
  // first interface call.
  HRESULT FinalConstruct() {
    try {
      shared_ = std::make_shared<Shared>();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    shared_->legacy = legacy;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Open(LanguageType eLanguage, VARIANT_BOOL* pbStatus) override {
    const HRESULT hr = tariff::ComponentBase<Derived, Interface>::Open(eLanguage, pbStatus);
    // Remembered for AbortInfo: a successful Open resets the number to 0, a failed one leaves its
    // HRESULT there.
    lastResult_ = SUCCEEDED(hr) ? 0 : hr;
    return hr;
  }
  // Starts the list again from the top. The caller goes on with GetNextTariff for as long as
  // pbMore comes back as VARIANT_TRUE.
  HRESULT STDMETHODCALLTYPE GetFirstTariff(BSTR* pbstrTariffType, BSTR* pbstrName,
                                           BSTR* pbstrVersion, DATE* pdValidFrom, DATE* pdValidTo,
                                           VARIANT_BOOL* pbMore) override {
    return Tariff(true, pbstrTariffType, pbstrName, pbstrVersion, pdValidFrom, pdValidTo, pbMore);
  }
  HRESULT STDMETHODCALLTYPE GetNextTariff(BSTR* pbstrTariffType, BSTR* pbstrName,
                                          BSTR* pbstrVersion, DATE* pdValidFrom, DATE* pdValidTo,
                                          VARIANT_BOOL* pbMore) override {
    return Tariff(false, pbstrTariffType, pbstrName, pbstrVersion, pdValidFrom, pdValidTo, pbMore);
  }
  HRESULT STDMETHODCALLTYPE CreateSession(SessionInterface** ppSession) override {
    // Each session takes its own reference to shared_. A session may be created before Open; its
    // Validate then refuses until the shared state is open.
    return tariff::NewObject<SessionClass>(ppSession,
                                           [this](SessionClass& s) { s.Attach(shared_); });
  }

  tariff::ComponentState& State() { return shared_->state; }
  // The assignment happens only after the new catalog has been built, so a load that throws leaves
  // the earlier one in place.
  void Load(const std::string& root) { shared_->catalog = umbrin::Catalog::Load(root); }

 protected:
  HRESULT AbortInfo(BSTR* text, LONG* number, VARIANT_BOOL* status) {
    if (number) *number = lastResult_;
    return shared_->state.abort.Get(text, status);
  }

 private:
  // first: from the start of the list; otherwise the entry after the last
  // one handed out. S_FALSE past the end.
  HRESULT Tariff(bool first, BSTR* type, BSTR* name, BSTR* version, DATE* validFrom, DATE* validTo,
                 VARIANT_BOOL* more) {
    // All six outputs are required. They are cleared next, so a failure or the end of the list
    // leaves null strings and zero dates instead of stale pointers the caller might free.
    if (!type || !name || !version || !validFrom || !validTo || !more) return E_POINTER;
    *type = *name = *version = nullptr;
    *validFrom = *validTo = 0.0;
    *more = VARIANT_FALSE;
    Shared& s = *shared_;
    if (!s.state.open) {
      s.state.abort.Set(
          tariff::CoreText(tariff::kNotOpen, s.state.messageLanguage, {kRegistryName}));
      lastResult_ = E_FAIL;
      return E_FAIL;
    }
    try {
      // Built anew on each call from the catalog as it is now, so the pointers in it need to last
      // only for this call.
      const std::vector<const umbrin::TariffInfo*> list = s.catalog.Tariffs(s.legacy);
      if (first) cursor_ = 0;
      // With two tariffs, the first call hands out entry 0 and sets more, the second hands out
      // entry 1 and clears it, and a third finds cursor_ at 2 and ends here. S_FALSE counts as
      // success for SUCCEEDED, so callers must compare with S_OK.
      if (cursor_ >= list.size()) return S_FALSE;
      const umbrin::TariffInfo& entry = *list[cursor_];
      HRESULT hr = tariff::CopyText(entry.type, type);
      if (SUCCEEDED(hr)) hr = tariff::CopyText(entry.name, name);
      if (SUCCEEDED(hr)) hr = tariff::CopyText(entry.version, version);
      if (FAILED(hr)) {
        // The three strings go out together or not at all. If the version cannot be copied, the
        // type and name already allocated are freed; SysFreeString accepts null, so strings not
        // reached yet do no harm.
        for (BSTR* out : {type, name, version}) {
          SysFreeString(*out);
          *out = nullptr;
        }
        return hr;
      }
      *validFrom = entry.validFrom;
      *validTo = entry.validTo;
      // Moved on only once all copies have succeeded, so GetNextTariff can be repeated for the
      // same entry after a failure.
      ++cursor_;
      *more = cursor_ < list.size() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  std::shared_ptr<Shared> shared_;
  // Index of the next entry in the list as filtered for this class, not in the full list of the
  // catalog.
  size_t cursor_ = 0;
  LONG lastResult_ = 0;
};

// ---- Current generation ------------------------------------------------------

class CUmbrinSession : public UmbrinSession<IUmbrinSession> {
 public:
  // The unnamed arguments, a text after the code and two numbers, are part of the interface but
  // play no role in the check.
  HRESULT STDMETHODCALLTYPE Validate(BSTR bstrTariffType, BSTR bstrCode, BSTR, DOUBLE dQuantity,
                                     DOUBLE dUnit, DOUBLE dUnitFactor, DOUBLE dExternalFactor, LONG,
                                     DATE dDate, YesNoType eIgnoreValidate, LONG,
                                     VARIANT_BOOL* pbStatus) override {
    return core_.Validate(bstrTariffType, bstrCode, dQuantity, dUnit, dUnitFactor, dExternalFactor,
                          dDate, eIgnoreValidate, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, LONG* plNumber,
                                         VARIANT_BOOL* pbStatus) override {
    // This interface makes the number mandatory, whereas the shared AbortInfo would take null to
    // mean that it is not wanted.
    if (!plNumber) return E_POINTER;
    return core_.AbortInfo(pbstrAbort, plNumber, pbStatus);
  }
};

// The closing false lets this class list all tariffs of the catalog and its sessions accept
// services from each of them.
class CUmbrin : public CComCoClass<CUmbrin, &CLSID_Umbrin>,
                public UmbrinComponent<CUmbrin, IUmbrin, CUmbrinSession, IUmbrinSession, false> {
 public:
  DECLARE_STANDARD_REGISTRY("Umbrin.Umbrin", "Umbrin Class", CLSID_Umbrin)
  DECLARE_NOT_AGGREGATABLE(CUmbrin)

  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, LONG* plNumber,
                                         VARIANT_BOOL* pbStatus) override {
    if (!plNumber) return E_POINTER;
    return AbortInfo(pbstrAbort, plNumber, pbStatus);
  }
};

// ---- Older generation --------------------------------------------------------

class CUmbrinLegacySession : public UmbrinSession<IUmbrinLegacySession> {
 public:
  HRESULT STDMETHODCALLTYPE Validate(LONG* plStatus, BSTR bstrTariffType, BSTR bstrCode,
                                     DOUBLE dQuantity, DOUBLE dUnit, DOUBLE dUnitFactor,
                                     DOUBLE dExternalFactor, LONG, DATE dDate,
                                     YesNoType eIgnoreValidate, LONG,
                                     VARIANT_BOOL* pbStatus) override {
    // Both pointers are tested before the work starts, because the shared Validate knows nothing
    // of plStatus and would already have changed the session.
    if (!plStatus || !pbStatus) return E_POINTER;
    const HRESULT hr = core_.Validate(bstrTariffType, bstrCode, dQuantity, dUnit, dUnitFactor,
                                      dExternalFactor, dDate, eIgnoreValidate, pbStatus);
    *plStatus = core_.LastCode();
    return hr;
  }
  // Has no number parameter; callers of this interface receive the code through plStatus of
  // Validate instead.
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    return core_.AbortInfo(pbstrAbort, nullptr, pbStatus);
  }
};

// The closing true reaches Shared::legacy in FinalConstruct. From there it steers both the tariff
// list and the checks of each session.
class CUmbrinLegacy : public CComCoClass<CUmbrinLegacy, &CLSID_UmbrinLegacy>,
                      public UmbrinComponent<CUmbrinLegacy, IUmbrinLegacy, CUmbrinLegacySession,
                                             IUmbrinLegacySession, true> {
 public:
  DECLARE_STANDARD_REGISTRY("Umbrin.UmbrinLegacy", "UmbrinLegacy Class", CLSID_UmbrinLegacy)
  DECLARE_NOT_AGGREGATABLE(CUmbrinLegacy)

  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    return AbortInfo(pbstrAbort, nullptr, pbStatus);
  }
};

// ATL finds the classes it can create by CLSID in this table, so a further component class needs
// its own entry here.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Umbrin, CUmbrin)
OBJECT_ENTRY(CLSID_UmbrinLegacy, CUmbrinLegacy)
END_OBJECT_MAP()

}  // namespace

TARIFF_SERVER("Umbrin", "umbrin", ObjectMap)
