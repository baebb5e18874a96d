/*
 * Builds the message from the status code alone, zero-padded to eight hex digits.
 */
#include "common/COleException.h"

#include "comrt/format.hpp"

BOOL COleException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  return CopyMessage(lpszError, nMaxError, comrt::format("OLE error 0x%08lx.", m_sc));
}
