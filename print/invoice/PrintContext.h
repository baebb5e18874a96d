// What a form printer reads of the printing that made it: the running
// job's variables, the receiver Print was given and whether the job prints
// a patched ESR layout, and the context of the manager printed for (its
// request, log and output settings). The manager's printing provides it;
// the form printers see nothing else of it.
#ifndef CORVANTA_PRINT_PRINTCONTEXT_H
#define CORVANTA_PRINT_PRINTCONTEXT_H

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/ManagerContext.h"
#include "print/jobs/PrintVariable.h"

// The receiver that Print was given.
struct ReceiverInfo {
  CBstrEx bstrSenderID;
  PartyRecord party;
};

class PrintContext {
 public:
  explicit PrintContext(ManagerContext& manager) : m_manager(manager) {}
  PrintContext(const PrintContext&) = delete;
  PrintContext& operator=(const PrintContext&) = delete;

  // The manager printed for: its request, log and output settings.
  ManagerContext& m_manager;
  // Set at the start of each print job: the job prints a patched ESR layout.
  BYTE m_bEsrPatchActive = 0;
  ReceiverInfo m_receiver;
  // The variables of the running print job; null outside a print job.
  PrintVariableList* m_pJobVariables = nullptr;
  // A job of the running call reached the print server (on paper, or
  // taken without an answer): a print server silent from then on has not
  // left the call with nothing printed.
  bool m_bJobsSent = false;
};

#endif
