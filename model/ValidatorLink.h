// The request's side of the outside tariff validators: per family the
// component, created by class id on first use, the session it hands out,
// and whether it accepted the open call; the tariffs the miscellaneous-tariff
// validator supports. Everything lives as long as the request; nothing is
// closed before Release.
//
// A validator that is not installed is no error here: its Open routine
// returns the creation result and leaves the session null, and the service
// check that needs the session then reports it.
#ifndef CORVANTA_MODEL_VALIDATORLINK_H
#define CORVANTA_MODEL_VALIDATORLINK_H

#include <vector>

#include "Validators.h"
#include "comrt/atl.hpp"
#include "comrt/types.h"

class InvoiceBase;

// What the link reads from the request, as it stands at the moment of the
// call.
struct ValidatorContext {
  // The invoice language; the components are opened with it.
  LanguageType eLanguage = enGerman;
  // Non-zero while the debug file exists: the components get the test flag.
  LONG bDebug = 0;
  // The manager's log: message language, abort info, the info lines.
  InvoiceBase* pLog = nullptr;
  // The code of the info lines.
  LONG lResetCount = 0;
  CantonType eCanton = static_cast<CantonType>(-1);
  LawType eLaw = static_cast<LawType>(-1);
  SexType eSex = static_cast<SexType>(0);
  DATE dBirthdate = 0.0;
};

class ValidatorLink {
 public:
  ValidatorLink() = default;
  ValidatorLink(const ValidatorLink&) = delete;
  ValidatorLink& operator=(const ValidatorLink&) = delete;

  // Create, hand out a session and open the family's component once; a
  // failed step is resumed on the next call. 0 once opened.
  HRESULT OpenOlvane(const ValidatorContext& ctx);
  HRESULT OpenQuimbel(const ValidatorContext& ctx);
  HRESULT OpenRostiva(const ValidatorContext& ctx);
  HRESULT OpenSelvane(const ValidatorContext& ctx);
  HRESULT OpenTivorn(const ValidatorContext& ctx);
  // The current generation first, the older one when it fails.
  HRESULT OpenUmbrinComponent(const ValidatorContext& ctx);
  HRESULT OpenUmbrinCurrent(const ValidatorContext& ctx);
  HRESULT OpenUmbrinLegacy(const ValidatorContext& ctx);

  // Whether the miscellaneous-tariff validator supports the tariff; opens it
  // on first use.
  bool IsUmbrinTariff(const ValidatorContext& ctx, LONG tariffType);

  // Hand the invoice context to a component and its session; the first
  // refusal is returned. A missing component or session throws _com_error
  // (E_POINTER) for the calling COM method's catch clauses.
  HRESULT PrepareOlvane(const ValidatorContext& ctx);
  HRESULT PrepareQuimbel(const ValidatorContext& ctx);
  HRESULT PrepareRostiva(const ValidatorContext& ctx);
  HRESULT PrepareSelvane(const ValidatorContext& ctx);
  HRESULT PrepareTivorn(const ValidatorContext& ctx);
  HRESULT PrepareUmbrin(const ValidatorContext& ctx);
  HRESULT PrepareUmbrinLegacy(const ValidatorContext& ctx);
  HRESULT PrepareUmbrinCurrent(const ValidatorContext& ctx);

  // Starts a new invoice in every session that exists, stopping at the
  // first refusal, whose text becomes the abort info of log.
  HRESULT ReinitValidatorSessions(InvoiceBase* log);

  // Lets go of every component and session, in the fixed order. Each
  // release up to the physiotherapy component is guarded: a throw there is
  // recorded as the last abort code and the next follows. What the later
  // ones throw reaches the caller's catch set.
  void Release();

  LONG m_bOlvaneOpen = 0;
  CComPtr<IOlvane> m_spOlvane;
  CComPtr<IOlvaneSession> m_spOlvaneSession;
  LONG m_bQuimbelOpen = 0;
  CComPtr<IQuimbel> m_spQuimbel;
  CComPtr<IQuimbelSession> m_spQuimbelSession;
  LONG m_bRostivaOpen = 0;
  CComPtr<IRostiva> m_spRostiva;
  CComPtr<IRostivaSession> m_spRostivaSession;
  LONG m_bSelvaneOpen = 0;
  CComPtr<ISelvane> m_spSelvane;
  CComPtr<ISelvaneSession> m_spSelvaneSession;
  LONG m_bTivornOpen = 0;
  CComPtr<ITivorn> m_spTivorn;
  CComPtr<ITivornSession> m_spTivornSession;
  // One flag for both generations.
  LONG m_bUmbrinOpen = 0;
  CComPtr<IUmbrinLegacy> m_spUmbrinLegacy;
  CComPtr<IUmbrinLegacySession> m_spUmbrinLegacySession;
  CComPtr<IUmbrin> m_spUmbrin;
  CComPtr<IUmbrinSession> m_spUmbrinSession;
  // Tariff numbers of both generations; never emptied.
  std::vector<LONG> m_umbrinTariffs;
};

#endif
