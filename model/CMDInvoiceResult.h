// The result object: what the finalised invoice came to (balance, VAT
// lines, the amounts of each tariff family) and the stored service records
// of the seven families, read straight from the manager's request. Each
// manager makes one and hands the same object out from GetXmlContent, Store
// and Print, so its cursors are shared by every holder.
//
// The iterators report the end of their list: past the last entry they give
// the default values with S_FALSE and a false status, so a loop on the
// status ends.
#ifndef CORVANTA_MODEL_CMDINVOICERESULT_H
#define CORVANTA_MODEL_CMDINVOICERESULT_H

#include <memory>

#include "Corvanta400.h"
#include "Corvanta400_dispatch.hpp"
#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "comrt/dispatch.hpp"
#include "comrt/types.h"

class CMDInvoiceRequest;

class CMDInvoiceResult : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CMDInvoiceResult, &CLSID_MDInvoiceResult>,
                         public ISupportErrorInfo,
                         public comrt::IDispatchImpl<CMDInvoiceResult, IMDInvoiceResult> {
 public:
  CMDInvoiceResult();
  ~CMDInvoiceResult();
  CMDInvoiceResult(const CMDInvoiceResult&) = delete;
  CMDInvoiceResult& operator=(const CMDInvoiceResult&) = delete;

  DECLARE_NO_REGISTRY()

  BEGIN_COM_MAP(CMDInvoiceResult)
  COM_INTERFACE_ENTRY(IMDInvoiceResult)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct() { return S_OK; }
  // Gives the request back.
  void FinalRelease();

  // The request reported on. The result holds a reference on it, so that a
  // caller who keeps the result after releasing the manager still reads a
  // live request. Null lets the request go.
  void SetRequest(CMDInvoiceRequest* pRequest);

  // COM error info from the abort text, with MDInvoiceResult as the source
  // and IMDInvoiceResult as the interface. Returns code.
  HRESULT ReportError(HRESULT code);
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- IMDInvoiceResult -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE GetBalance(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                       DOUBLE* pdAmountDue, DOUBLE* pdAmountVat,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstVat(DOUBLE* pdVat, DOUBLE* pdVatRate,
                                        VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextVat(DOUBLE* pdVat, DOUBLE* pdVatRate,
                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetTarmedAmount(DOUBLE* pdAmount, DOUBLE* pdAmountMT,
                                            DOUBLE* pdAmountTT, DOUBLE* pdAmountObligatory,
                                            DOUBLE* pdAmountObligatoryMT,
                                            DOUBLE* pdAmountObligatoryTT,
                                            VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetCantonalAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                              VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetLabAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                         VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetDrugAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                          VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetMigelAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                           VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetPhysioAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                            VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetUnclassifiedAmount(DOUBLE* pdAmount, DOUBLE* pdAmountObligatory,
                                                  VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstTarmedService(
      BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
      DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
      DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
      DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
      DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
      VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextTarmedService(
      BSTR* pbstrCode, BSTR* pbstrReferenceCode, DOUBLE* pdQuantity, LONG* plSessionNumber,
      DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnitMT, DOUBLE* pdUnitFactorMT,
      DOUBLE* pdUnitInternalScalingFactorMT, DOUBLE* pdAmountMT, DOUBLE* pdUnitTT,
      DOUBLE* pdUnitFactorTT, DOUBLE* pdUnitInternalScalingFactorTT, DOUBLE* pdAmountTT,
      DOUBLE* pdAmount, YesNoType* peIsObligatory, YesNoType* peIgnoreValidate, LONG* plHook,
      VARIANT_BOOL* pbStatus) override;
  // Also the entry of the request-call argument export: a call name in
  // *pbstrTariffType and an index in *plSessionNumber are read on entry.
  HRESULT STDMETHODCALLTYPE GetFirstCantonalService(BSTR* pbstrTariffType, BSTR* pbstrCode,
                                                    DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                    DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                    DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                    YesNoType* peIsObligatory,
                                                    YesNoType* peIgnoreValidate, LONG* plHook,
                                                    VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextCantonalService(BSTR* pbstrTariffType, BSTR* pbstrCode,
                                                   DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                   DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                   DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                   YesNoType* peIsObligatory,
                                                   YesNoType* peIgnoreValidate, LONG* plHook,
                                                   VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                               LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                               DOUBLE* pdUnit, DOUBLE* pdUnitFactor,
                                               DOUBLE* pdAmount, YesNoType* peIsObligatory,
                                               YesNoType* peIgnoreValidate, LONG* plHook,
                                               VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextLabService(BSTR* pbstrCode, DOUBLE* pdQuantity,
                                              LONG* plSessionNumber, DATE* pdDate, BSTR* pbstrText,
                                              DOUBLE* pdUnit, DOUBLE* pdUnitFactor,
                                              DOUBLE* pdAmount, YesNoType* peIsObligatory,
                                              YesNoType* peIgnoreValidate, LONG* plHook,
                                              VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstDrugService(DrugTariffType* peDrugTariff, BSTR* pbstrCode,
                                                DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                YesNoType* peIsObligatory,
                                                YesNoType* peIgnoreValidate, LONG* plHook,
                                                VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextDrugService(DrugTariffType* peDrugTariff, BSTR* pbstrCode,
                                               DOUBLE* pdQuantity, LONG* plSessionNumber,
                                               DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                               DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                               YesNoType* peIsObligatory,
                                               YesNoType* peIgnoreValidate, LONG* plHook,
                                               VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstMigelService(MigelTariffType* peMigelTariff, BSTR* pbstrCode,
                                                 DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                 DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                 DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                 YesNoType* peIsObligatory,
                                                 YesNoType* peIgnoreValidate, LONG* plHook,
                                                 VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextMigelService(MigelTariffType* peMigelTariff, BSTR* pbstrCode,
                                                DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                DATE* pdDate, BSTR* pbstrText, DOUBLE* pdUnit,
                                                DOUBLE* pdUnitFactor, DOUBLE* pdAmount,
                                                YesNoType* peIsObligatory,
                                                YesNoType* peIgnoreValidate, LONG* plHook,
                                                VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstPhysioService(
      BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
      BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
      DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory,
      YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextPhysioService(
      BSTR* pbstrCode, DOUBLE* pdQuantity, LONG* plSessionNumber, DATE* pdDate,
      BSTR* pbstrProviderEanParty, BSTR* pbstrResponsibleEanParty, BSTR* pbstrText, DOUBLE* pdUnit,
      DOUBLE* pdUnitFactor, DOUBLE* pdAmount, YesNoType* peIsObligatory,
      YesNoType* peIgnoreValidate, LONG* plHook, VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetFirstUnclassifiedService(BSTR* pbstrTariffType, BSTR* pbstrCode,
                                                        DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                        DATE* pdDate, BSTR* pbstrText,
                                                        DOUBLE* pdUnit, DOUBLE* pdUnitFactor,
                                                        DOUBLE* pdAmount, YesNoType* peIsObligatory,
                                                        YesNoType* peIgnoreValidate, LONG* plHook,
                                                        VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetNextUnclassifiedService(BSTR* pbstrTariffType, BSTR* pbstrCode,
                                                       DOUBLE* pdQuantity, LONG* plSessionNumber,
                                                       DATE* pdDate, BSTR* pbstrText,
                                                       DOUBLE* pdUnit, DOUBLE* pdUnitFactor,
                                                       DOUBLE* pdAmount, YesNoType* peIsObligatory,
                                                       YesNoType* peIgnoreValidate, LONG* plHook,
                                                       VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetAbortInfo(BSTR* pbstrAbort, VARIANT_BOOL* pbStatus) override;

  // ---- Members --------------------------------------------------------------------
  // The task value of the trace entries.
  const LONG m_lTaskId = 0;
  // The manager's log, shared so that the result can outlive the manager.
  std::shared_ptr<InvoiceBase> m_pLog;
  // The request reported on, read member by member; a counted reference
  // (see SetRequest). Null until the manager sets it; every method but
  // GetAbortInfo then fails with E_FAIL.
  CComPtr<CMDInvoiceRequest> m_pRequest;
  // Each cursor is the index of the entry its GetNext method returned last.
  LONG m_lVatIndex = 0;
  LONG m_lTarmedIndex = 0;
  LONG m_lCantonalIndex = 0;
  LONG m_lLabIndex = 0;
  LONG m_lDrugIndex = 0;
  LONG m_lMigelIndex = 0;
  LONG m_lPhysioIndex = 0;
  LONG m_lUnclassifiedIndex = 0;

 private:
  // The request; throws a COM error (E_UNEXPECTED) while none is set.
  const CMDInvoiceRequest& Request() const;
  InvoiceBase* Log() const { return m_pLog.get(); }
};

#endif
