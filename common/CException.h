// The class library's exception base. Class-library exceptions are thrown
// as pointers to heap objects (throw new CFileException(...)); whoever
// catches one owns it and ends it with Delete().
#ifndef CORVANTA_COMMON_CEXCEPTION_H
#define CORVANTA_COMMON_CEXCEPTION_H

#include <cstring>
#include <string_view>

#include "comrt/types.h"

class CException {
 public:
  virtual ~CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  // The run-time class name, as the head line of the logger shows it.
  virtual const char* GetRuntimeClassName() const { return "CException"; }

  // Copies the exception's message (at most nMaxError - 1 bytes, always
  // terminated) and returns TRUE, or FALSE with an empty buffer when the
  // exception has none. The help context is 0: there is no help file.
  virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError,
                               UINT* pnHelpContext = nullptr) const {
    if (pnHelpContext) *pnHelpContext = 0;
    return CopyMessage(lpszError, nMaxError, {});
  }

  void Delete() noexcept { delete this; }

 protected:
  CException() = default;

  static BOOL CopyMessage(char* buffer, UINT size, std::string_view text) {
    if (buffer == nullptr || size == 0) return FALSE;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n > 0 ? TRUE : FALSE;
  }
};

#endif
