// The server module of libCorvanta400.so: the table of the five classes,
// the lock count of the live objects and the type library. The application
// object starts and stops it; the four exports of the library answer from it.
#ifndef CORVANTA_MODULE_CORVANTA400MODULE_H
#define CORVANTA_MODULE_CORVANTA400MODULE_H

#include "comrt/atl.hpp"
#include "comrt/types.h"

// The module itself.
CComModule& ServerModule();

// Hands the object table, this library and the LIBID with its registration
// to the module.
HRESULT InitServerModule();
// Releases the class factories and forgets the table.
void TermServerModule();

// Hands the manager the XML layer, the mailbox and printing
// (module/ManagerWiring.cpp).
void WireManagerSubsystems();

#endif
