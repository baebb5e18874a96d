#include "model/CMDInvoiceResult.h"

#include "common/ComMethodFrame.h"
#include "common/SEH_Exception.h"
#include "model/CMDInvoiceRequest.h"

CMDInvoiceResult::CMDInvoiceResult() { InstallSeTranslator(0, 0); }

void CMDInvoiceResult::FinalRelease() { SetRequest(nullptr); }

void CMDInvoiceResult::SetRequest(CMDInvoiceRequest* pRequest) {
  m_spRequestRef = pRequest;
  m_pRequest = pRequest;
}

HRESULT CMDInvoiceResult::ReportError(HRESULT code) {
  return ReportAbortError(code, IID_IMDInvoiceResult, CLSID_MDInvoiceResult);
}

HRESULT CMDInvoiceResult::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualGUID(riid, IID_IMDInvoiceResult) ? S_OK : S_FALSE;
}

template <class... Out>
HRESULT CMDInvoiceResult::NotImplemented(VARIANT_BOOL* pbStatus, Out*... outs) {
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [&](HRESULT& hr) {
    ((outs ? void(*outs = Out{}) : void()), ...);
    hr = E_NOTIMPL;
  });
  return frame.Finish(pbStatus, [this](HRESULT c) { return ReportError(c); });
}

// ---- Totals ----------------------------------------------------------------------

HRESULT CMDInvoiceResult::GetBalance(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                     DOUBLE* pdAmountDue, DOUBLE* pdAmountVat,
                                     VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory, pdAmountDue, pdAmountVat);
}

HRESULT CMDInvoiceResult::GetFirstVat(DOUBLE* pdVat, DOUBLE* pdVatRate, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdVat, pdVatRate);
}

HRESULT CMDInvoiceResult::GetNextVat(DOUBLE* pdVat, DOUBLE* pdVatRate, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdVat, pdVatRate);
}

HRESULT CMDInvoiceResult::GetTarmedAmount(DOUBLE* pdAmount, DOUBLE* pdAmountMT, DOUBLE* pdAmountTT,
                                          DOUBLE* pdAmountObligatory, DOUBLE* pdAmountObligatoryMT,
                                          DOUBLE* pdAmountObligatoryTT, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountMT, pdAmountTT, pdAmountObligatory,
                        pdAmountObligatoryMT, pdAmountObligatoryTT);
}

HRESULT CMDInvoiceResult::GetCantonalAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                            VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

HRESULT CMDInvoiceResult::GetLabAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                       VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

HRESULT CMDInvoiceResult::GetDrugAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                        VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

HRESULT CMDInvoiceResult::GetMigelAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                         VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

HRESULT CMDInvoiceResult::GetPhysioAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                          VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

HRESULT CMDInvoiceResult::GetUnclassifiedAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                                VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pdAmount, pdAmountObligatory);
}

// ---- Services ----------------------------------------------------------------------

HRESULT CMDInvoiceResult::GetFirstTarmedService(
    BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
    DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
    DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
    DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
    VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pbstrReferenceCode, pdQuantity, plSessionNumber,
                        pdDate, pbstrText, pdUnitMT, pdUnitFactorMT, pdUnitInternalScalingFactorMT,
                        pdAmountMT, pdUnitTT, pdUnitFactorTT, pdUnitInternalScalingFactorTT,
                        pdAmountTT, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetNextTarmedService(
    BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
    DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
    DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
    DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
    VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pbstrReferenceCode, pdQuantity, plSessionNumber,
                        pdDate, pbstrText, pdUnitMT, pdUnitFactorMT, pdUnitInternalScalingFactorMT,
                        pdAmountMT, pdUnitTT, pdUnitFactorTT, pdUnitInternalScalingFactorTT,
                        pdAmountTT, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

// The call name and the index the caller passes in belong to the caller:
// they are left as they came.
HRESULT CMDInvoiceResult::GetFirstCantonalService(BSTR*, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG*,
                                                  DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                  DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                  YesNoType* peIsObligatory,
                                                  YesNoType* peIgnoreValidate, LONG* plHook,
                                                  VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pdQuantity, pdDate, pbstrText, pdUnit, pdUnitFactor,
                        pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetNextCantonalService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetFirstLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                             LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                             DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                             YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                             LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit,
                        pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetNextLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                            LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                            DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                            YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                            LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pdQuantity, plSessionNumber, pdDate, pbstrText, pdUnit,
                        pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetFirstDrugService(
    DrugTariffType* peDrugTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peDrugTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetNextDrugService(DrugTariffType* peDrugTariff, BSTR* pbstrCode,
                                             DOUBLE* pdQuantity, LONG* plSessionNumber,
                                             DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                             DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                             YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
                                             LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peDrugTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetFirstMigelService(
    MigelTariffType* peMigelTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peMigelTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetNextMigelService(
    MigelTariffType* peMigelTariff, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, peMigelTariff, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetFirstPhysioService(
    BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
    DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
    LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrProviderEanParty, pbstrResponsibleEanParty, pbstrText, pdUnit,
                        pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetNextPhysioService(
    BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
    DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate,
    LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrProviderEanParty, pbstrResponsibleEanParty, pbstrText, pdUnit,
                        pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate, plHook);
}

HRESULT CMDInvoiceResult::GetFirstUnclassifiedService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetNextUnclassifiedService(
    BSTR* pbstrTariffType, BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
    BSTR* pbstrText, DOUBLE* pdUnit, DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
    YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) {
  return NotImplemented(pbStatus, pbstrTariffType, pbstrCode, pdQuantity, plSessionNumber, pdDate,
                        pbstrText, pdUnit, pdUnitFactor, pdAmount, peIsObligatory, peIgnoreValidate,
                        plHook);
}

HRESULT CMDInvoiceResult::GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) {
  return GetAbortInfoFramed(pbstrAbort, pbStatus, [this](HRESULT c) { return ReportError(c); });
}
