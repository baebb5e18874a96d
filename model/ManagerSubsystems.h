// The manager's operations that the layers above the model carry out: the
// XML layer writes and loads the request document (behind
// model/DocumentPort.h) and runs the mailbox transfer (behind
// model/MailboxPort.h), printing prints (behind model/PrintingPort.h), the
// widget layer shows the transfer's progress window (behind
// model/ProgressPort.h), each one object per manager. The model links none
// of them. The server module hands over what makes them once, while the
// library is loaded and before any object exists (module/ManagerWiring.cpp),
// and never changes it afterwards.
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

#include "model/DocumentPort.h"
#include "model/MailboxPort.h"
#include "model/ManagerContext.h"
#include "model/PrintingPort.h"
#include "model/ProgressPort.h"

struct ManagerSubsystems {
  // Each maker makes the subsystem of one manager, which it serves for the
  // manager's life, on the manager's context.
  // ---- The XML layer ---------------------------------------------------------
  std::unique_ptr<DocumentPort> (*makeDocument)(ManagerContext& manager) = nullptr;
  // ---- The mailbox (part of the XML layer) -----------------------------------
  // Store writes its document through the manager's document.
  std::unique_ptr<MailboxPort> (*makeMailbox)(ManagerContext& manager,
                                              DocumentPort& document) = nullptr;
  // ---- Printing ----------------------------------------------------------------
  std::unique_ptr<PrintingPort> (*makePrinting)(ManagerContext& manager) = nullptr;
  // ---- The widget layer --------------------------------------------------------
  // Makes the transfer progress window of one manager, for the manager's life.
  std::unique_ptr<ProgressPort> (*makeProgress)() = nullptr;
};

// The subsystems handed over; all entries null until then.
const ManagerSubsystems& GetManagerSubsystems() noexcept;
// Called by the server module only, once, at load.
void SetManagerSubsystems(const ManagerSubsystems& subsystems) noexcept;

#endif
