// The manager's operations that the layers above the model carry out: the
// XML layer writes and loads the request document and runs the mailbox
// transfer, printing prints (behind model/PrintingPort.h, one object per
// manager), the widget layer shows the transfer's progress window (behind
// model/ProgressPort.h, one per manager). The model links none of them.
// The server module hands their entry points over once, while the library
// is loaded and before any object exists (module/ManagerWiring.cpp), and
// never changes them afterwards.
//
// An operation whose subsystem was not handed over answers through the
// manager's own frame: the XML and mailbox operations with E_NOTIMPL,
// printing with abort info that says printing is not available; without
// the widget layer a transfer shows no window. The model built alone, as
// its own tests link it, writes, stores and prints nothing and links no
// widgets.
#ifndef CORVANTA_MODEL_MANAGERSUBSYSTEMS_H
#define CORVANTA_MODEL_MANAGERSUBSYSTEMS_H

#include <memory>

#include "model/CCorvanta.h"
#include "model/PrintingPort.h"
#include "model/ProgressPort.h"

struct ManagerSubsystems {
  // ---- The XML layer ---------------------------------------------------------
  // Each entry has the type of the manager's method it serves and points at
  // the subsystem's own half of it (CCorvanta::Xml..., Mailbox...).
  decltype(&CCorvanta::GetXmlContent) getXmlContent = nullptr;
  HRESULT (CCorvanta::*loadRequest)(const CBstrEx& documentText, LONG loadMode) = nullptr;
  // ---- The mailbox (part of the XML layer) -----------------------------------
  decltype(&CCorvanta::Store) store = nullptr;
  decltype(&CCorvanta::Send) send = nullptr;
  decltype(&CCorvanta::GetFirstDocumentInfo) getFirstDocumentInfo = nullptr;
  decltype(&CCorvanta::GetNextDocumentInfo) getNextDocumentInfo = nullptr;
  // Gives up the handler the mailbox made (logs every mailbox out).
  void (*deleteMailboxHandler)(CQBDllHandler* handler) = nullptr;
  // ---- Printing ----------------------------------------------------------------
  // Makes the printing of one manager, which it serves for the manager's life.
  std::unique_ptr<PrintingPort> (*makePrinting)(CCorvanta& manager) = nullptr;
  // ---- The widget layer --------------------------------------------------------
  // Makes the transfer progress window of one manager, for the manager's life.
  std::unique_ptr<ProgressPort> (*makeProgress)() = nullptr;
};

// The subsystems handed over; all entries null until then.
const ManagerSubsystems& GetManagerSubsystems() noexcept;
// Called by the server module only, once, at load.
void SetManagerSubsystems(const ManagerSubsystems& subsystems) noexcept;

#endif
