// The class library's exception for archive (serialisation) errors.
#ifndef CORVANTA_COMMON_CARCHIVEEXCEPTION_H
#define CORVANTA_COMMON_CARCHIVEEXCEPTION_H

#include <string>

#include "common/CException.h"

class CArchiveException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7
  };

  explicit CArchiveException(int cause = none, std::string fileName = {})
      : m_cause(cause), m_strFileName(std::move(fileName)) {}

  const char* GetRuntimeClassName() const override { return "CArchiveException"; }
  BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                       UINT* pnHelpContext = nullptr) const override;

  // The name and the text of a cause, as the exception logger writes them.
  static const char* CauseName(int cause);
  static const char* CauseText(int cause);

  int m_cause;
  std::string m_strFileName;
};

#endif
