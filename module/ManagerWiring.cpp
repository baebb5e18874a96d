// The server module hands the manager the subsystems of the layers above
// the model. It runs while the library is loaded, before the application
// object starts the module and before any object exists.
#include "model/CCorvanta.h"
#include "model/ManagerSubsystems.h"
#include "module/Corvanta400Module.h"
#include "print/PrintDispatch.h"
#include "xml/CQBDllHandler.h"

namespace {

ManagerSubsystems XmlMailboxAndPrinting() {
  ManagerSubsystems s;
  s.getXmlContent = &CCorvanta::XmlGetXmlContent;
  s.loadRequest = &CCorvanta::XmlLoadRequest;
  s.store = &CCorvanta::MailboxStore;
  s.send = &CCorvanta::MailboxSend;
  s.getFirstDocumentInfo = &CCorvanta::MailboxGetFirstDocumentInfo;
  s.getNextDocumentInfo = &CCorvanta::MailboxGetNextDocumentInfo;
  s.deleteMailboxHandler = &DeleteMailboxHandler;
  s.print = &CCorvanta::PrintingPrint;
  s.printAdjust = &CCorvanta::PrintingAdjust;
  s.printSetup = &CCorvanta::PrintingSetup;
  s.deletePrintForm = &DeletePrintForm;
  return s;
}

}  // namespace

void WireManagerSubsystems() { SetManagerSubsystems(XmlMailboxAndPrinting()); }
