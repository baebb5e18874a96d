// The printer switch of the current print: when the engine cannot print on
// the chosen printer itself, the print goes through the default printer of
// this process, switched to this printer and paper source for its time.
#ifndef CORVANTA_PRINT_PRINTERSWITCH_H
#define CORVANTA_PRINT_PRINTERSWITCH_H

#include "comrt/types.h"

struct PrinterSwitch {
  char DeviceName[1000];
  SHORT OldSource;
  SHORT NewSource;
  BOOL bNewDefaultSource;
  BOOL bForceMSPrint;
};

#endif
