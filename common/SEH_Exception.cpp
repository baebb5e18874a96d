#include "common/SEH_Exception.h"

#include "common/AbortInfo.h"

namespace {
int g_reserved = 0;
}

void InstallSeTranslator(int showMessageBox, int reserved) {
  AbortInfo::showMessageBox = showMessageBox;
  g_reserved = reserved;
}

void TranslateSeException(unsigned int code, void* /*exceptionPointers*/) {
  throw SEH_Exception(code);
}
