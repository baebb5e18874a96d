#include "model/ValidatorLink.h"

#include <algorithm>

#include "common/CBstrEx.h"
#include "common/CatchSet.h"
#include "common/CodeTables.h"
#include "common/InvoiceBase.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/module.h"

namespace {

// Creates the component for IUnknown and asks it for the family's
// interface. Our servers are in-process only, so a created object is
// already running and needs no separate run step.
// A component that is missing leaves no abort text; one that could not be
// created because the registry store is locked or unreadable names the store.
template <class C>
HRESULT Create(const CLSID& clsid, CComPtr<C>& component, InvoiceBase* log) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (hr == HRESULT_FROM_WIN32(ERROR_CANTREAD) && *comrt_LastLoadError() && log)
    log->SetAbortInfoText(CBstrEx::FromUtf8(comrt_LastLoadError()), hr);
  if (FAILED(hr)) return hr;
  if (!unknown) return E_NOINTERFACE;
  return unknown.QueryInterface(&component);
}

// The object's abort text as the abort info with code; returns code. The
// current miscellaneous generation also answers a number, which the request
// does not use.
template <class T>
HRESULT TakeAbortText(T* object, HRESULT code, InvoiceBase* log) {
  BSTR text = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  if constexpr (requires(LONG n) { object->GetAbortInfo(&text, &n, &status); }) {
    LONG number = 0;
    object->GetAbortInfo(&text, &number, &status);
  } else {
    object->GetAbortInfo(&text, &status);
  }
  const CBstrEx owned(text, false);
  if (log) log->SetAbortInfoText(owned, code);
  return code;
}

// The text of a getter; empty when it fails.
template <class T>
CBstrEx TextOf(T* object, HRESULT (STDMETHODCALLTYPE T::*getter)(BSTR*)) {
  BSTR text = nullptr;
  (object->*getter)(&text);
  return CBstrEx(text, false);
}

void LogInfoLine(const ValidatorContext& ctx, const CBstrEx& line) {
  if (ctx.pLog) ctx.pLog->LogMessage(line.ToUtf8(), ctx.lResetCount);
}

// Steps 1 to 3 of every Open routine: the component and its session, each
// made only while it is missing, so that a later call resumes where a
// failed one stopped.
template <class C, class S>
HRESULT CreateComponentAndSession(const CLSID& clsid, CComPtr<C>& component, CComPtr<S>& session,
                                  InvoiceBase* log) {
  if (!component) {
    const HRESULT hr = Create(clsid, component, log);
    if (!component) return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (!session) {
    const HRESULT hr = component->CreateSession(&session);
    if (hr != S_OK) return TakeAbortText(component.p, hr, log);
  }
  return S_OK;
}

// The Open routine of the five simple families. Once the component accepted
// the open call the family counts as opened: a failing version query only
// leaves its text out of the info line.
template <class C, class S>
HRESULT OpenFamily(const CLSID& clsid, const char* literal, LONG& opened, CComPtr<C>& component,
                   CComPtr<S>& session, const ValidatorContext& ctx) {
  if (opened) return S_OK;
  HRESULT hr = CreateComponentAndSession(clsid, component, session, ctx.pLog);
  if (hr != S_OK) return hr;
  VARIANT_BOOL status = VARIANT_FALSE;
  hr = component->Open(ctx.eLanguage, &status);
  if (hr != S_OK) return TakeAbortText(component.p, hr, ctx.pLog);
  opened = 1;
  CBstrEx line(literal);
  line += TextOf(component.p, &C::GetSoftwareVersion);
  line += CBstrEx("/");
  line += TextOf(component.p, &C::GetDataVersion);
  LogInfoLine(ctx, line);
  return S_OK;
}

// The Open routine of one miscellaneous generation: the session starts with
// an empty text, 1 and 1; the info line has no data version; the supported
// tariffs are appended to the one list.
template <class C, class S>
HRESULT OpenUmbrinGeneration(const CLSID& clsid, LONG& opened, CComPtr<C>& component,
                             CComPtr<S>& session, std::vector<LONG>& tariffs,
                             const ValidatorContext& ctx) {
  if (opened) return S_OK;
  VARIANT_BOOL status = VARIANT_FALSE;
  if (!component) {
    const HRESULT hr = Create(clsid, component, ctx.pLog);
    if (!component) return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (!session) {
    HRESULT hr = component->CreateSession(&session);
    if (hr == S_OK) hr = session->Initialize(CBstrEx(""), 1, 1, &status);
    if (hr != S_OK) {
      // A session that did not start is no session: the next call asks
      // for a new one instead of validating with this one.
      session.Release();
      return TakeAbortText(component.p, hr, ctx.pLog);
    }
  }
  const HRESULT hr = component->Open(ctx.eLanguage, &status);
  if (hr != S_OK) return TakeAbortText(component.p, hr, ctx.pLog);
  opened = 1;
  CBstrEx line("open Umbrin ");
  line += TextOf(component.p, &C::GetSoftwareVersion);
  LogInfoLine(ctx, line);

  // The end of the list (S_FALSE) or a failing query ends the reading; the
  // component stays opened with the tariffs read so far.
  bool first = true;
  for (;;) {
    BSTR type = nullptr, name = nullptr, version = nullptr;
    DATE validFrom = 0.0, validTo = 0.0;
    VARIANT_BOOL more = VARIANT_FALSE;
    const HRESULT step =
        first ? component->GetFirstTariff(&type, &name, &version, &validFrom, &validTo, &more)
              : component->GetNextTariff(&type, &name, &version, &validFrom, &validTo, &more);
    first = false;
    const CBstrEx tariffType(type, false), ownedName(name, false), ownedVersion(version, false);
    if (step != S_OK) break;
    tariffs.push_back(TariffTypeToNumber(tariffType));
    if (more != VARIANT_TRUE) break;
  }
  return S_OK;
}

[[noreturn]] void NullValidator() { _com_issue_error(E_POINTER); }

// Test flag, message language, optionally the two switches and the
// treatment context, in this order; the first refusal is returned.
template <bool withContext, class C>
HRESULT PrepareComponent(C* component, const ValidatorContext& ctx) {
  const LanguageType language = ctx.pLog ? ctx.pLog->m_eLanguage : enGerman;
  HRESULT hr = component->SetTestMode(ctx.bDebug ? 1 : 0);
  if (hr != S_OK) return hr;
  hr = component->SetMessageLanguage(language);
  if (hr != S_OK) return hr;
  if constexpr (!withContext) {
    return S_OK;
  } else {
    hr = component->SetSwitch1(1);
    if (hr != S_OK) return hr;
    hr = component->SetSwitch2(1);
    if (hr != S_OK) return hr;
    VARIANT_BOOL status = VARIANT_FALSE;
    return component->SetTreatmentContext(ctx.eCanton, ctx.eLaw, 0, &status);
  }
}

template <class C, class S>
HRESULT PrepareUmbrinGeneration(C* component, S* session, const ValidatorContext& ctx) {
  if (!component || !session) NullValidator();
  const LanguageType language = ctx.pLog ? ctx.pLog->m_eLanguage : enGerman;
  HRESULT hr = component->SetTestMode(ctx.bDebug ? 1 : 0);
  if (hr != S_OK) return hr;
  hr = component->SetMessageLanguage(language);
  if (hr != S_OK) return hr;
  VARIANT_BOOL status = VARIANT_FALSE;
  return session->SetPatientContext(ctx.eCanton, ctx.eLaw, ctx.eSex, ctx.dBirthdate, &status);
}

template <class S>
HRESULT ReinitSession(S* session, InvoiceBase* log) {
  if (!session) return S_OK;
  VARIANT_BOOL status = VARIANT_FALSE;
  HRESULT hr;
  if constexpr (requires { session->Initialize(nullptr, 1, 1, &status); }) {
    hr = session->Initialize(CBstrEx(""), 1, 1, &status);
  } else {
    hr = session->Initialize(&status);
  }
  return hr == S_OK ? S_OK : TakeAbortText(session, hr, log);
}

// Detached first, so that a throwing release leaves the pointer null and
// passes through no noexcept frame of the smart pointer.
template <class T>
void UnguardedRelease(CComPtr<T>& pointer) {
  T* p = pointer.Detach();
  if (p) p->Release();
}

template <class T>
void GuardedRelease(CComPtr<T>& pointer) noexcept {
  T* p = pointer.Detach();
  if (p) RunUnderShortCatchSet([p] { p->Release(); });
}

}  // namespace

HRESULT ValidatorLink::OpenOlvane(const ValidatorContext& ctx) {
  const LONG wasOpen = m_bOlvaneOpen;
  const HRESULT hr =
      OpenFamily(CLSID_Olvane, "open Olvane ", m_bOlvaneOpen, m_spOlvane, m_spOlvaneSession, ctx);
  if (hr == S_OK && !wasOpen) PrepareOlvane(ctx);
  return hr;
}

HRESULT ValidatorLink::OpenQuimbel(const ValidatorContext& ctx) {
  const LONG wasOpen = m_bQuimbelOpen;
  const HRESULT hr = OpenFamily(CLSID_Quimbel, "open Quimbel    ", m_bQuimbelOpen, m_spQuimbel,
                                m_spQuimbelSession, ctx);
  if (hr == S_OK && !wasOpen && m_spQuimbelSession) {
    // The request passes laboratory codes as they are billed.
    LONG status = 0;
    VARIANT_BOOL flag = VARIANT_FALSE;
    m_spQuimbelSession->Validate(&status, CBstrEx("AutomaticCodeTransformationOff"), 0.0, 0.0, 0.0,
                                 0.0, enNo, 0, &flag);
  }
  return hr;
}

HRESULT ValidatorLink::OpenRostiva(const ValidatorContext& ctx) {
  return OpenFamily(CLSID_Rostiva, "open Rostiva   ", m_bRostivaOpen, m_spRostiva,
                    m_spRostivaSession, ctx);
}

HRESULT ValidatorLink::OpenSelvane(const ValidatorContext& ctx) {
  return OpenFamily(CLSID_Selvane, "open Selvane  ", m_bSelvaneOpen, m_spSelvane,
                    m_spSelvaneSession, ctx);
}

HRESULT ValidatorLink::OpenTivorn(const ValidatorContext& ctx) {
  return OpenFamily(CLSID_Tivorn, "open Tivorn ", m_bTivornOpen, m_spTivorn, m_spTivornSession,
                    ctx);
}

HRESULT ValidatorLink::OpenUmbrinComponent(const ValidatorContext& ctx) {
  if (m_bUmbrinOpen) return S_OK;
  if (OpenUmbrinCurrent(ctx) == S_OK) return S_OK;
  return OpenUmbrinLegacy(ctx);
}

HRESULT ValidatorLink::OpenUmbrinCurrent(const ValidatorContext& ctx) {
  return OpenUmbrinGeneration(CLSID_Umbrin, m_bUmbrinOpen, m_spUmbrin, m_spUmbrinSession,
                              m_umbrinTariffs, ctx);
}

HRESULT ValidatorLink::OpenUmbrinLegacy(const ValidatorContext& ctx) {
  return OpenUmbrinGeneration(CLSID_UmbrinLegacy, m_bUmbrinOpen, m_spUmbrinLegacy,
                              m_spUmbrinLegacySession, m_umbrinTariffs, ctx);
}

bool ValidatorLink::IsUmbrinTariff(const ValidatorContext& ctx, LONG tariffType) {
  if (OpenUmbrinComponent(ctx) != S_OK) return false;
  if (!m_spUmbrinLegacySession && !m_spUmbrinSession) return false;
  return std::find(m_umbrinTariffs.begin(), m_umbrinTariffs.end(), tariffType) !=
         m_umbrinTariffs.end();
}

HRESULT ValidatorLink::PrepareOlvane(const ValidatorContext& ctx) {
  if (!m_spOlvane || !m_spOlvaneSession) NullValidator();
  // Tarmed takes no context here; its answers do not matter.
  PrepareComponent<false>(m_spOlvane.p, ctx);
  return S_OK;
}

HRESULT ValidatorLink::PrepareQuimbel(const ValidatorContext& ctx) {
  if (!m_spQuimbel || !m_spQuimbelSession) NullValidator();
  return PrepareComponent<true>(m_spQuimbel.p, ctx);
}

HRESULT ValidatorLink::PrepareRostiva(const ValidatorContext& ctx) {
  if (!m_spRostiva || !m_spRostivaSession) NullValidator();
  return PrepareComponent<true>(m_spRostiva.p, ctx);
}

HRESULT ValidatorLink::PrepareSelvane(const ValidatorContext& ctx) {
  if (!m_spSelvane || !m_spSelvaneSession) NullValidator();
  return PrepareComponent<true>(m_spSelvane.p, ctx);
}

HRESULT ValidatorLink::PrepareTivorn(const ValidatorContext& ctx) {
  if (!m_spTivorn || !m_spTivornSession) NullValidator();
  return PrepareComponent<true>(m_spTivorn.p, ctx);
}

HRESULT ValidatorLink::PrepareUmbrinLegacy(const ValidatorContext& ctx) {
  return PrepareUmbrinGeneration(m_spUmbrinLegacy.p, m_spUmbrinLegacySession.p, ctx);
}

HRESULT ValidatorLink::PrepareUmbrinCurrent(const ValidatorContext& ctx) {
  return PrepareUmbrinGeneration(m_spUmbrin.p, m_spUmbrinSession.p, ctx);
}

HRESULT ValidatorLink::PrepareUmbrin(const ValidatorContext& ctx) {
  HRESULT hr = S_OK;
  // A generation whose session could not be had is not in use: after the
  // current one failed that way the older one serves, and preparing the
  // current one would fail every service.
  if (m_spUmbrinLegacy && m_spUmbrinLegacySession) hr = PrepareUmbrinLegacy(ctx);
  if (m_spUmbrin && m_spUmbrinSession) hr = PrepareUmbrinCurrent(ctx);
  return hr;
}

HRESULT ValidatorLink::ReinitValidatorSessions(InvoiceBase* log) {
  HRESULT hr = ReinitSession(m_spOlvaneSession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spQuimbelSession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spRostivaSession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spSelvaneSession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spTivornSession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spUmbrinLegacySession.p, log);
  if (hr == S_OK) hr = ReinitSession(m_spUmbrinSession.p, log);
  return hr;
}

void ValidatorLink::Release() {
  GuardedRelease(m_spOlvane);
  GuardedRelease(m_spOlvaneSession);
  GuardedRelease(m_spQuimbel);
  GuardedRelease(m_spQuimbelSession);
  GuardedRelease(m_spRostiva);
  GuardedRelease(m_spRostivaSession);
  GuardedRelease(m_spSelvane);
  GuardedRelease(m_spSelvaneSession);
  GuardedRelease(m_spTivorn);
  UnguardedRelease(m_spTivornSession);
  UnguardedRelease(m_spUmbrinLegacy);
  UnguardedRelease(m_spUmbrinLegacySession);
  UnguardedRelease(m_spUmbrin);
  UnguardedRelease(m_spUmbrinSession);
}
