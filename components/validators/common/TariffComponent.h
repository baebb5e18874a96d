// The skeleton of every validator's COM objects, in layers a validator
// takes as far as its interface goes:
//
//   VtableObject<I>         an object reached through its vtable only: its
//                           interface and IDispatch in its map, the IDispatch
//                           part and reserved slots answering E_NOTIMPL
//   ComponentBase<D, I>     open, message language, test flag and software
//                           version over the component's state
//   NamedComponent<D, I>    abort text, name and data versions
//   DataComponent<...>      the state, the data loaded at open, the two
//                           switches and the sessions it hands out
//   ContextComponent<...>   the treatment context, its law read by ContextLaw
//   Session<D, I, Owner>    a session that holds its component: the abort
//                           text, the refusal in the component's message
//                           language, and the tax point, tax-point value and
//                           text of the service last validated
//
// What differs is a hook the derived class D names: kComponentName, its
// registry name; State(), the ComponentState it keeps; Load(root), which
// reads its data files; kRefusals, its refusal texts; kUnknownLawCode, the
// refusal of a law it does not know. Its class id, registry script and
// other operations stay its own.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H
#define CORVANTA_COMPONENTS_VALIDATORS_TARIFFCOMPONENT_H

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "TariffCore.h"
#include "comrt/atl.hpp"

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

// A new object of class T, made ready by attach(T&) before anyone else sees
// it, into *out as its interface I.
template <class T, class I, class Attach>
HRESULT NewObject(I** out, Attach&& attach) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComObject<T>* object = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  attach(*object);
  object->AddRef();
  hr = object->QueryInterface(comrt::uuidof<I>(), reinterpret_cast<void**>(out));
  object->Release();
  return hr;
}

template <class Interface>
class VtableObject : public CComObjectRootEx<CComSingleThreadModel>,
                     public comrt::VtableOnly<Interface> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(VtableObject)
  COM_INTERFACE_ENTRY(Interface)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
};

template <class Derived, class Interface>
class ComponentBase : public VtableObject<Interface> {
 public:
  using ComInterface = Interface;

  // An open component opens again without reloading (OpenComponent).
  HRESULT STDMETHODCALLTYPE Open(LanguageType eLanguage, VARIANT_BOOL* pbStatus) override {
    return OpenComponent(self().State(), Derived::kComponentName, eLanguage, pbStatus,
                         [this](const std::string& root) { self().Load(root); });
  }
  HRESULT STDMETHODCALLTYPE GetSoftwareVersion(BSTR* pbstrVersion) override {
    return CopyText(std::string_view(kSoftwareVersion), pbstrVersion);
  }
  HRESULT STDMETHODCALLTYPE SetMessageLanguage(LanguageType eLanguage) override {
    self().State().messageLanguage = ToLang(eLanguage);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetTestMode(LONG lTestMode) override {
    self().State().testMode = lTestMode;
    return S_OK;
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }
};

template <class Derived, class Interface>
class NamedComponent : public ComponentBase<Derived, Interface> {
 public:
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    return this->self().State().abort.Get(pbstrAbort, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetDataVersion(BSTR* pbstrVersion) override {
    return CopyText(std::string_view(kDataVersion), pbstrVersion);
  }
  HRESULT STDMETHODCALLTYPE GetVersionDate(DATE* pdDate) override {
    if (!pdDate) return E_POINTER;
    *pdDate = MakeDate(2026, 1, 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* pbstrName) override {
    return CopyText(std::string_view(Derived::kComponentName), pbstrName);
  }
};

// A component whose sessions (class SessionClass, interface
// SessionInterface) read its data and languages through it and hold it, so
// that both stay with them after the caller released the component. The
// data is loaded at open by Derived::LoadData(root), by default TariffData's
// constructor from the data folder; it throws DataError.
template <class Derived, class Interface, class TariffData, class SessionClass,
          class SessionInterface>
class DataComponent : public NamedComponent<Derived, Interface> {
 public:
  HRESULT STDMETHODCALLTYPE SetSwitch1(LONG lValue) override {
    state_.switch1 = lValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSwitch2(LONG lValue) override {
    state_.switch2 = lValue;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateSession(SessionInterface** ppSession) override {
    return NewObject<SessionClass>(
        ppSession, [this](SessionClass& session) { session.Attach(&this->self()); });
  }

  // What the sessions read: the data once open, else null.
  const TariffData* Data() const { return state_.open ? data_.get() : nullptr; }
  Lang Language() const { return state_.language; }
  Lang MessageLanguage() const { return state_.messageLanguage; }
  // A refusal of the validator in the message language.
  std::string RefusalText(long code, std::initializer_list<std::string_view> inserts) const {
    return FormatMessage(Derived::kRefusals.data(), Derived::kRefusals.size(), code,
                         state_.messageLanguage, inserts);
  }

  ComponentState& State() { return state_; }
  void Load(const std::string& root) { data_ = Derived::LoadData(root); }
  static std::shared_ptr<const TariffData> LoadData(const std::string& root) {
    return std::make_shared<const TariffData>(root);
  }

 protected:
  ComponentState state_;
  std::shared_ptr<const TariffData> data_;
};

// A component whose rules depend on the treatment context: the canton as
// given, the law as ContextLaw reads it; a law it does not know is refused
// with Derived::kUnknownLawCode and changes nothing.
template <class Derived, class Interface, class TariffData, class SessionClass,
          class SessionInterface>
class ContextComponent
    : public DataComponent<Derived, Interface, TariffData, SessionClass, SessionInterface> {
 public:
  HRESULT STDMETHODCALLTYPE SetTreatmentContext(CantonType eCanton, LawType eLaw, LONG,
                                                VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    const std::optional<LawType> law = ContextLaw(eLaw);
    if (!law)
      return RefuseUnknownLaw(this->state_.abort, Derived::kComponentName, Derived::kUnknownLawCode,
                              this->state_.messageLanguage, eLaw);
    contextCanton_ = eCanton;
    contextLaw_ = *law;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

 protected:
  CantonType contextCanton_ = enCantonUndefined;
  LawType contextLaw_ = enKVG;
};

// What a session reports of the service last validated.
struct ServiceResult {
  double unit = 0.0;
  double factor = 0.0;
  std::string text;
};

// A session handed out by a DataComponent Owner. Owner is complete only
// where the session's operations are defined.
template <class Derived, class Interface, class Owner>
class Session : public VtableObject<Interface> {
 public:
  // The session holds a reference to its component.
  void Attach(Owner* owner) {
    owner_ = owner;
    owner_->AddRef();
  }
  void FinalRelease() {
    if (owner_) owner_->Release();
    owner_ = nullptr;
  }

  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override {
    return abort_.Get(pbstrAbort, pbStatus);
  }
  HRESULT STDMETHODCALLTYPE GetUnit(DOUBLE* pdUnit) override {
    if (!pdUnit) return E_POINTER;
    *pdUnit = result_.unit;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUnitFactor(DOUBLE* pdUnitFactor) override {
    if (!pdUnitFactor) return E_POINTER;
    *pdUnitFactor = result_.factor;
    return S_OK;
  }

 protected:
  // The refusal code, its text into the abort text.
  long Refuse(long code, std::initializer_list<std::string_view> inserts) {
    abort_.Set(owner_->RefusalText(code, inserts));
    return code;
  }
  // The same, the code also into *status.
  HRESULT Refuse(LONG* status, long code, std::initializer_list<std::string_view> inserts) {
    *status = Refuse(code, inserts);
    return code;
  }
  // The text of the service last validated, for a GetText of the interface.
  HRESULT ResultText(BSTR* out) const { return CopyText(std::string_view(result_.text), out); }

  Owner* owner_ = nullptr;
  AbortText abort_;
  ServiceResult result_;
};

}  // namespace tariff

#endif
