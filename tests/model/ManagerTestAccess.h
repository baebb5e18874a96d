// The tests' own access to a manager made in this process (tests,
// benchmarks and fuzz targets): making one, its context as the layers above
// get it, and the state behind it, to put it into states that no call
// reaches and to read what no call hands out. Only for managers made here
// (New, or CComObject<> of the manager class), never for one reached
// through the COM runtime.
#ifndef CORVANTA_TESTS_MODEL_MANAGERTESTACCESS_H
#define CORVANTA_TESTS_MODEL_MANAGERTESTACCESS_H

#include <memory>

#include "common/InvoiceBase.h"
#include "comrt/atl.hpp"
#include "model/CCorvanta.h"
#include "model/CMDInvoiceRequest.h"
#include "model/CMDInvoiceResult.h"
#include "model/DocumentPort.h"
#include "model/ManagerContext.h"
#include "model/PrintingPort.h"
#include "model/TransferProgress.h"

struct ManagerTestAccess {
  // A new manager with one reference held by the caller; null when it
  // could not be made.
  static ICorvanta* New() {
    CComObject<CCorvanta>* manager = nullptr;
    if (FAILED(CComObject<CCorvanta>::CreateInstance(&manager)) || manager == nullptr)
      return nullptr;
    manager->AddRef();
    return manager;
  }

  static CCorvanta& Of(ICorvanta* manager) { return *static_cast<CCorvanta*>(manager); }
  // What the XML and print layers get of the manager.
  static ManagerContext& Context(ICorvanta* manager) { return Of(manager); }

  // ---- The context's state ------------------------------------------------------
  static CComObject<CMDInvoiceRequest>*& Request(ICorvanta* manager) {
    return Context(manager).m_pRequest;
  }
  static CComObject<CMDInvoiceResult>*& Result(ICorvanta* manager) {
    return Context(manager).m_pResult;
  }
  static std::shared_ptr<InvoiceBase>& Log(ICorvanta* manager) { return Context(manager).m_pLog; }
  static BYTE& Busy(ICorvanta* manager) { return Context(manager).m_bBusy; }
  static ModusType& Modus(ICorvanta* manager) { return Context(manager).m_eModus; }
  static LONG& ForceOutput(ICorvanta* manager) { return Context(manager).m_eForceOutput; }
  static TransferProgress& Progress(ICorvanta* manager) { return Context(manager).m_progress; }

  // ---- The manager's own -----------------------------------------------------------
  static std::unique_ptr<DocumentPort>& Document(ICorvanta* manager) {
    return Of(manager).m_pDocument;
  }
  static std::unique_ptr<PrintingPort>& Printing(ICorvanta* manager) {
    return Of(manager).m_pPrinting;
  }
  static LONG TransferFiles(ICorvanta* manager) { return Of(manager).m_lTransferFiles; }
  static LONG TransferFilesDone(ICorvanta* manager) { return Of(manager).m_lTransferFilesDone; }
};

#endif
