// A structured exception (a hardware fault or a failed delay-load) as a C++
// exception value.
//
// This platform does not turn hardware faults into exceptions: carrying on
// after a real memory fault is unsafe. The type, the translator functions and
// the catch clauses exist, and the clauses catch what our own code throws.
#ifndef CORVANTA_COMMON_SEH_EXCEPTION_H
#define CORVANTA_COMMON_SEH_EXCEPTION_H

#include "comrt/types.h"

class SEH_Exception {
 public:
  explicit SEH_Exception(unsigned int code) noexcept : m_nSeCode(code) {}
  unsigned int GetSeCode() const noexcept { return m_nSeCode; }

 private:
  unsigned int m_nSeCode;
};

// Sets AbortInfo::showMessageBox to the switch. The reserved value is kept
// and never read. No signal handler is installed (see above).
void InstallSeTranslator(int showMessageBox, int reserved);

// The translator: throws an SEH_Exception holding the code.
[[noreturn]] void TranslateSeException(unsigned int code, void* exceptionPointers);

#endif
