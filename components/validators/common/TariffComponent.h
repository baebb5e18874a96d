// The operations that the laboratory, drug, MiGeL and physiotherapy
// components answer alike: abort text, name and versions, message language,
// test flag and the two switches. A component derives from
// ContextComponent<itself, its interface> and names itself in
// kComponentName; its other operations stay its own, and its IDispatch
// part and reserved slots answer E_NOTIMPL through comrt::VtableOnly.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H
#define CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H

#include <optional>
#include <string>
#include <string_view>

#include "TariffCore.h"

namespace tariff {

inline constexpr char kSoftwareVersion[] = "1.00.003";
inline constexpr char kDataVersion[] = "2026.01";

// The law of a treatment context, read alike by every validator that uses
// it: a request whose law block is not set yet passes -1, and the KVG rules
// apply then, as without any context; nullopt for a value that is no law.
inline std::optional<LawType> ContextLaw(LawType law) {
  if (static_cast<long>(law) == -1) return enKVG;
  if (law < enKVG || law > enVVG) return std::nullopt;
  return law;
}

// The refusal of a law that ContextLaw does not know, its text into abort.
inline HRESULT RefuseUnknownLaw(AbortText& abort, std::string_view name, long code, Lang lang,
                                LawType law) {
  abort.Set(CoreText(kUnknownLaw, lang,
                     {name, std::to_string(code), std::to_string(static_cast<long>(law))}));
  return code;
}

template <class Derived, class Interface>
class ContextComponent : public comrt::VtableOnly<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    return state_.abort.Get(pbstrAbort, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetDataVersion(BSTR* pbstrVersion) override {
    return CopyText(std::string_view(kDataVersion), pbstrVersion);
  }
  HRESULT STDMETHODCALLTYPE GetVersionDate(DATE* pdDate) override {
    if (!pdDate) return E_POINTER;
    *pdDate = MakeDate(2026, 1, 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSoftwareVersion(BSTR* pbstrVersion) override {
    return CopyText(std::string_view(kSoftwareVersion), pbstrVersion);
  }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* pbstrName) override {
    return CopyText(std::string_view(Derived::kComponentName), pbstrName);
  }
  HRESULT STDMETHODCALLTYPE SetMessageLanguage(LanguageType eLanguage) override {
    state_.messageLanguage = ToLang(eLanguage);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSwitch1(LONG lValue) override {
    state_.switch1 = lValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSwitch2(LONG lValue) override {
    state_.switch2 = lValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTestMode(LONG lTestMode) override {
    state_.testMode = lTestMode;
    return S_OK;
  }

 protected:
  // The treatment context of a component whose rules depend on the law:
  // the canton as given, the law as ContextLaw reads it; a law it does not
  // know is refused with unknownLawCode and changes nothing.
  HRESULT TakeTreatmentContext(CantonType eCanton, LawType eLaw, long unknownLawCode,
                               VARIANT_BOOL* pbStatus) {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    const std::optional<LawType> law = ContextLaw(eLaw);
    if (!law)
      return RefuseUnknownLaw(state_.abort, Derived::kComponentName, unknownLawCode,
                              state_.messageLanguage, eLaw);
    contextCanton_ = eCanton;
    contextLaw_ = *law;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  ComponentState state_;
  CantonType contextCanton_ = enCantonUndefined;
  LawType contextLaw_ = enKVG;
};

}  // namespace tariff

#endif
