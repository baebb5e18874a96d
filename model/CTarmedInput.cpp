#include "model/CTarmedInput.h"

#include "common/ComMethodFrame.h"
#include "common/SEH_Exception.h"

CTarmedInput::CTarmedInput() { InstallSeTranslator(0, 0); }

HRESULT CTarmedInput::FinalConstruct() {
  m_spInput.Release();
  return S_OK;
}

void CTarmedInput::FinalRelease() { m_spInput.Release(); }

HRESULT CTarmedInput::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_ITarmedInput, CLSID_TarmedInput);
}

HRESULT CTarmedInput::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_ITarmedInput) ? S_OK : S_FALSE;
}

template <class... Out>
HRESULT CTarmedInput::NotImplemented(VARIANT_BOOL* pbStatus, Out*... outs) {
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    ((outs ? void(*outs = Out{}) : void()), ...);
    hr = E_NOTIMPL;
  });
  return frame.Finish(pbStatus, [this](HRESULT c) { return ReportError(c); });
}

HRESULT CTarmedInput::Initialize(VARIANT_BOOL* pbStatus) { return NotImplemented(pbStatus); }

HRESULT CTarmedInput::SetPhysician(MedicalRoleType, BillingRoleType, BSTR, BSTR,
                                   VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus);
}

HRESULT CTarmedInput::GetPhysician(MedicalRoleType* peMedicalRole, BillingRoleType* peBillingRole,
                                   BSTR* pbstrEanNumberProvider, BSTR* pbstrEanNumberResponsible,
                                   VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peMedicalRole, peBillingRole, pbstrEanNumberProvider,
                        pbstrEanNumberResponsible);
}

HRESULT CTarmedInput::SetPatient(DATE, SexType, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus);
}

HRESULT CTarmedInput::GetPatient(DATE* pdBirthdate, SexType* peSex, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdBirthdate, peSex);
}

HRESULT CTarmedInput::SetTreatment(CantonType, LawType, TreatmentType, SettlementType, BSTR,
                                   VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus);
}

HRESULT CTarmedInput::GetTreatment(CantonType* peCanton, LawType* peLaw, TreatmentType* peType,
                                   SettlementType* peSettlement, BSTR* pbstrEanNumberSection,
                                   VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peCanton, peLaw, peType, peSettlement, pbstrEanNumberSection);
}

HRESULT CTarmedInput::InitDignity(VARIANT_BOOL* pbStatus) { return NotImplemented(pbStatus); }

HRESULT CTarmedInput::AddDignity(BSTR, BSTR, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus);
}

HRESULT CTarmedInput::GetFirstDignity(BSTR, BSTR, BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                      VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrEanNumber, pbstrQLCode);
}

HRESULT CTarmedInput::GetNextDignity(BSTR* pbstrEanNumber, BSTR* pbstrQLCode,
                                     VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrEanNumber, pbstrQLCode);
}

HRESULT CTarmedInput::InitSection(VARIANT_BOOL* pbStatus) { return NotImplemented(pbStatus); }

HRESULT CTarmedInput::AddSection(BSTR, BSTR, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus);
}

HRESULT CTarmedInput::GetFirstSection(BSTR, BSTR, BSTR* pbstrEanNumber, BSTR* pbstrCode,
                                      VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrEanNumber, pbstrCode);
}

HRESULT CTarmedInput::GetNextSection(BSTR* pbstrEanNumber, BSTR* pbstrCode,
                                     VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrEanNumber, pbstrCode);
}

HRESULT CTarmedInput::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, [this](HRESULT c) { return ReportError(c); });
}

// The factor getters are plain reads: they keep the abort info of the call
// before them readable.
HRESULT CTarmedInput::get_ExternalFactor_MT(DOUBLE* pVal) {
  if (pVal) *pVal = 0.0;
  return E_NOTIMPL;
}

HRESULT CTarmedInput::put_ExternalFactor_MT(DOUBLE) { return NotImplemented(nullptr); }

HRESULT CTarmedInput::get_ExternalFactor_TT(DOUBLE* pVal) {
  if (pVal) *pVal = 0.0;
  return E_NOTIMPL;
}

HRESULT CTarmedInput::put_ExternalFactor_TT(DOUBLE) { return NotImplemented(nullptr); }
