// The TarmedInput object: the context a Tarmed service is rated in (the
// physician, the patient, the treatment, the external factors, the
// physician's dignities and sections). Callers get it from the request and
// pass it with every Tarmed service. When the request can reach the Tarmed
// validator it attaches the validator's own input object, to which this
// object then forwards every call.
//
// Only the COM shell stands so far: every method but GetAbortInfo answers
// E_NOTIMPL.
#ifndef CORVANTA_MODEL_CTARMEDINPUT_H
#define CORVANTA_MODEL_CTARMEDINPUT_H

#include <memory>

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "comrt/types.h"

class CTarmedInput : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CTarmedInput, &CLSID_TarmedInput>,
                     public ISupportErrorInfo,
                     public comrt::IDispatchImpl<CTarmedInput, ITarmedInput> {
 public:
  CTarmedInput();
  CTarmedInput(const CTarmedInput&) = delete;
  CTarmedInput& operator=(const CTarmedInput&) = delete;

  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CTarmedInput)
  COM_INTERFACE_ENTRY(ITarmedInput)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // Both let go of the inner input object.
  HRESULT FinalConstruct();
  void FinalRelease();

  // COM error info from the abort text, with TarmedInput as the source and
  // ITarmedInput as the interface. Returns code.
  HRESULT ReportError(HRESULT code);
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- ITarmedInput -------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetPhysician(MedicalRoleType eMedicalRole, BillingRoleType eBillingRole,
                                         BSTR bstrEanNumberProvider, BSTR bstrEanNumberResponsible,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetPhysician(MedicalRoleType* peMedicalRole,
                                         BillingRoleType* peBillingRole,
                                         BSTR* pbstrEanNumberProvider,
                                         BSTR* pbstrEanNumberResponsible,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetPatient(DATE dBirthdate, SexType eSex,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetPatient(DATE* pdBirthdate, SexType* peSex,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE SetTreatment(CantonType eCanton, LawType eLaw, TreatmentType eType,
                                         SettlementType eSettlement, BSTR bstrEanNumberSection,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetTreatment(CantonType* peCanton, LawType* peLaw,
                                         TreatmentType* peType, SettlementType* peSettlement,
                                         BSTR* pbstrEanNumberSection,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE InitDignity(VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddDignity(BSTR bstrEanNumber, BSTR bstrQLCode,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstDignity(BSTR bstrEanNumber, BSTR bstrQLCode,
                                            BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                            VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextDignity(BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                           VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE InitSection(VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE AddSection(BSTR bstrEanNumber, BSTR bstrCode,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstSection(BSTR bstrEanNumber, BSTR bstrCode, BSTR* pbstrEanNumber,
                                            BSTR* pbstrCode, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextSection(BSTR* pbstrEanNumber, BSTR* pbstrCode,
                                           VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_MT(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_MT(DOUBLE newVal) override;
  HRESULT STDMETHODCALLTYPE get_ExternalFactor_TT(DOUBLE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ExternalFactor_TT(DOUBLE newVal) override;

  // ---- Members --------------------------------------------------------------------
  // The Tarmed validator's input object; null when none is attached.
  CComPtr<ITarmedInput> m_spInput;
  // The log of the request that made this object, shared so that the object
  // can outlive the manager.
  std::shared_ptr<InvoiceBase> m_pLog;
  // The task value of the trace entries.
  const LONG m_lTaskId = 0;

 private:
  // The answer of every method that is not built yet; its outs are left
  // empty so that a caller never frees what it did not get.
  template <class... Out>
  HRESULT NotImplemented(VARIANT_BOOL* pbStatus, Out*... outs);
};

#endif
