// What the manager asks of printing: its three print calls, answered whole
// (the method frame, the busy refusal and flag, the status, the trace).
// The model declares the port and never sees what implements it; the print
// layer does, one object per manager, made through the hand-over of
// model/ManagerSubsystems.h. The print road's own steps, forms and
// arguments stay behind it.
#ifndef CORVANTA_MODEL_PRINTINGPORT_H
#define CORVANTA_MODEL_PRINTINGPORT_H

#include "Corvanta400.h"
#include "comrt/types.h"

class PrintingPort {
 public:
  PrintingPort() = default;
  // Gives up whatever printing keeps across calls (the cached form printer).
  virtual ~PrintingPort() = default;
  PrintingPort(const PrintingPort&) = delete;
  PrintingPort& operator=(const PrintingPort&) = delete;

  // ICorvanta's Print, PrintAdjust and PrintSetup, argument for argument.
  virtual HRESULT Print(BSTR bstrPrintTemplate, YesNoType ePrintSetup, YesNoType eSortServices,
                        BSTR bstrSenderID, IAddress* pIReceiverAddress, LONG lHWND,
                        LONG* plTimestamp, IMDInvoiceResult** ppIMDInvoiceResult,
                        VARIANT_BOOL* pbStatus) = 0;
  virtual HRESULT PrintAdjust(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                              VARIANT_BOOL* pbStatus) = 0;
  virtual HRESULT PrintSetup(RequestType eRequestType, LanguageType eLanguage, BSTR bstrINIPath,
                             VARIANT_BOOL* pbStatus) = 0;
};

#endif
