// The operations that the laboratory, drug, MiGeL and physiotherapy
// components answer alike: abort text, name and versions, message language,
// test flag and the two switches. A component derives from
// ContextComponent<itself, its interface> and names itself in
// kComponentName; its other operations, the reserved slots among them,
// stay its own.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H
#define CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H

#include <optional>
#include <string_view>

#include "TariffCore.h"

namespace tariff {

inline constexpr char kSoftwareVersion[] = "1.00.003";
inline constexpr char kDataVersion[] = "2026.01";

// The law of a treatment context: a request whose law block is not set yet
// passes -1, and the KVG rules apply then, as without any context; nullopt
// for a value that is no law.
inline std::optional<LawType> ContextLaw(LawType law) {
  if (static_cast<long>(law) == -1) return enKVG;
  if (law < enKVG || law > enVVG) return std::nullopt;
  return law;
}

template <class Derived, class Interface>
class ContextComponent : public Interface {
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
  ComponentState state_;
};

}  // namespace tariff

#endif
