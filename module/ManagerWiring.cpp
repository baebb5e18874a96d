// The server module hands the manager the subsystems of the layers above
// the model. It runs while the library is loaded, before the application
// object starts the module and before any object exists.
#include <memory>

#include "model/ManagerContext.h"
#include "model/ManagerSubsystems.h"
#include "module/Corvanta400Module.h"
#include "print/dispatch/ManagerPrinting.h"
#include "widgets/CProgressDlg.h"
#include "xml/loader/ManagerDocument.h"
#include "xml/mailbox/ManagerMailbox.h"

namespace {

std::unique_ptr<DocumentPort> MakeDocument(ManagerContext& manager) {
  return std::make_unique<ManagerDocument>(manager);
}

std::unique_ptr<MailboxPort> MakeMailbox(ManagerContext& manager, DocumentPort& document) {
  return std::make_unique<ManagerMailbox>(manager, document);
}

std::unique_ptr<PrintingPort> MakePrinting(ManagerContext& manager) {
  return std::make_unique<ManagerPrinting>(manager);
}

std::unique_ptr<ProgressPort> MakeProgress() { return std::make_unique<CProgressDlg>(); }

ManagerSubsystems XmlMailboxAndPrinting() {
  ManagerSubsystems s;
  s.makeDocument = &MakeDocument;
  s.makeMailbox = &MakeMailbox;
  s.makePrinting = &MakePrinting;
  s.makeProgress = &MakeProgress;
  return s;
}

}  // namespace

void WireManagerSubsystems() { SetManagerSubsystems(XmlMailboxAndPrinting()); }
