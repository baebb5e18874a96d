// What the manager asks of printing: its three print calls. The model
// declares the port and never sees what implements it; the print layer
// does, one object per manager, made through the hand-over of
// model/ManagerSubsystems.h. The print road's own steps, forms and
// arguments stay behind it; the manager's frame of each COM call (the
// refusal while busy and the busy flag, the method frame, the result, the
// status, the trace) stays the manager's.
#ifndef CORVANTA_MODEL_PRINTINGPORT_H
#define CORVANTA_MODEL_PRINTINGPORT_H

#include <string_view>

#include "Corvanta400.h"
#include "comrt/types.h"

class PrintingPort {
 public:
  PrintingPort() = default;
  // Gives up whatever printing keeps across calls (the cached form printer).
  virtual ~PrintingPort() = default;
  PrintingPort(const PrintingPort&) = delete;
  PrintingPort& operator=(const PrintingPort&) = delete;

  // Print with the caller's arguments; timestamp is the caller's in and
  // out value (a code that selects the designer or the preview's buttons
  // in, the print's time stamp or the preview's answer out). The call's
  // result.
  virtual HRESULT Print(std::u16string_view printTemplate, YesNoType ePrintSetup,
                        YesNoType eSortServices, std::u16string_view senderId,
                        IAddress* pIReceiverAddress, HWND window, LONG& timestamp) = 0;
  // PrintAdjust and PrintSetup with the caller's arguments; the call's
  // result.
  virtual HRESULT PrintAdjust(RequestType eRequestType, LanguageType eLanguage,
                              std::u16string_view iniPath) = 0;
  virtual HRESULT PrintSetup(RequestType eRequestType, LanguageType eLanguage,
                             std::u16string_view iniPath) = 0;
};

#endif
