// The class library's exception for file errors.
#ifndef CORVANTA_COMMON_CFILEEXCEPTION_H
#define CORVANTA_COMMON_CFILEEXCEPTION_H

#include <string>

#include "common/CException.h"

class CFileException : public CException {
 public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14
  };

  explicit CFileException(int cause = none, LONG lOsError = -1, std::string fileName = {})
      : m_cause(cause), m_lOsError(lOsError), m_strFileName(std::move(fileName)) {}

  const char* GetRuntimeClassName() const override { return "CFileException"; }
  BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                       UINT* pnHelpContext = nullptr) const override;

  // The name and the text of a cause, as the exception logger writes them.
  static const char* CauseName(int cause);
  static const char* CauseText(int cause);

  int m_cause;
  LONG m_lOsError;
  std::string m_strFileName;
};

#endif
