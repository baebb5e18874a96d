// The class library's exception for an error reported by an automation
// server through its dispatch interface.
#ifndef CORVANTA_COMMON_COLEDISPATCHEXCEPTION_H
#define CORVANTA_COMMON_COLEDISPATCHEXCEPTION_H

#include <string>

#include "common/CException.h"

// Carries a server's error description, help context and error code as public fields.
// GetErrorMessage copies only the description into the caller's buffer and hands the help context
// back separately, when a pointer for it is given.
class COleDispatchException : public CException {
 public:
  COleDispatchException(std::string description, UINT nHelpContext, WORD wCode)
      : m_wCode(wCode), m_strDescription(std::move(description)), m_dwHelpContext(nHelpContext) {}

  const char* GetRuntimeClassName() const override { return "COleDispatchException"; }
  BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                       UINT* pnHelpContext = nullptr) const override {
    if (pnHelpContext) *pnHelpContext = m_dwHelpContext;
    return CopyMessage(lpszError, nMaxError, m_strDescription);
  }

  WORD m_wCode;
  std::string m_strDescription;
  DWORD m_dwHelpContext;
  // Stays empty after construction, as does m_strSource; the constructor takes neither.
  std::string m_strHelpFile;
  std::string m_strSource;
  SCODE m_scError = 0;
};

#endif
