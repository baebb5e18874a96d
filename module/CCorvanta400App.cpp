#include "module/CCorvanta400App.h"

#include "module/Corvanta400Module.h"

constinit CCorvanta400App theApp;

BOOL CCorvanta400App::InitInstance() {
  // Hosting controls in dialogs needs no switch on this platform.
  return SUCCEEDED(InitServerModule()) ? TRUE : FALSE;
}

int CCorvanta400App::ExitInstance() {
  TermServerModule();
  return 0;
}
