// The server module hands the manager the subsystems of the layers above
// the model. It runs while the library is loaded, before the application
// object starts the module and before any object exists.
#include <memory>

#include "model/CCorvanta.h"
#include "model/ManagerSubsystems.h"
#include "module/Corvanta400Module.h"
#include "print/ManagerPrinting.h"
#include "widgets/CProgressDlg.h"
#include "xml/CQBDllHandler.h"

namespace {

std::unique_ptr<PrintingPort> MakePrinting(CCorvanta& manager) {
  return std::make_unique<ManagerPrinting>(manager);
}

std::unique_ptr<ProgressPort> MakeProgress() { return std::make_unique<CProgressDlg>(); }

ManagerSubsystems XmlMailboxAndPrinting() {
  ManagerSubsystems s;
  s.getXmlContent = &CCorvanta::XmlGetXmlContent;
  s.loadRequest = &CCorvanta::XmlLoadRequest;
  s.store = &CCorvanta::MailboxStore;
  s.send = &CCorvanta::MailboxSend;
  s.getFirstDocumentInfo = &CCorvanta::MailboxGetFirstDocumentInfo;
  s.getNextDocumentInfo = &CCorvanta::MailboxGetNextDocumentInfo;
  s.deleteMailboxHandler = &DeleteMailboxHandler;
  s.makePrinting = &MakePrinting;
  s.makeProgress = &MakeProgress;
  return s;
}

}  // namespace

void WireManagerSubsystems() { SetManagerSubsystems(XmlMailboxAndPrinting()); }
