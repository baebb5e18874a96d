#include "common/SEH_Exception.h"

#include "common/AbortInfo.h"

namespace {
// Per thread, like the switch it comes with.
thread_local int t_reserved = 0;
}  // namespace

void InstallSeTranslator(int showMessageBox, int reserved) {
  AbortInfo::showMessageBox = showMessageBox;
  t_reserved = reserved;
}

void TranslateSeException(unsigned int code, void* /*exceptionPointers*/) {
  throw SEH_Exception(code);
}
