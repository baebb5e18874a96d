// The library's application object: made when the library is loaded, it
// starts the server module, and stops it when the library is unloaded. It
// holds nothing beyond the runtime's module.
#ifndef CORVANTA_MODULE_CCORVANTA400APP_H
#define CORVANTA_MODULE_CCORVANTA400APP_H

#include "comrt/types.h"

class CCorvanta400App {
 public:
  constexpr CCorvanta400App() = default;
  CCorvanta400App(const CCorvanta400App&) = delete;
  CCorvanta400App& operator=(const CCorvanta400App&) = delete;

  // Initialises the server module with the object table, the library and
  // the LIBID. TRUE when the library can serve.
  BOOL InitInstance();
  // Terminates the server module: the class factories are released and the
  // table is forgotten. Returns the exit code, 0.
  int ExitInstance();
  // The application's own say on unloading; it holds nothing that would
  // keep the library, so only the module's lock count decides.
  bool CanUnloadNow() const { return true; }
};

// The one application object of the library.
extern CCorvanta400App theApp;

#endif
