// The class library's exception for a failed OLE call: it carries the
// status code.
#ifndef CORVANTA_COMMON_COLEEXCEPTION_H
#define CORVANTA_COMMON_COLEEXCEPTION_H

#include "common/CException.h"

class COleException : public CException {
 public:
  explicit COleException(SCODE sc) : m_sc(sc) {}

  const char* GetRuntimeClassName() const override { return "COleException"; }
  BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                       UINT* pnHelpContext = nullptr) const override;

  SCODE m_sc;
};

#endif
