// A Win32 error as an exception value: the code and the system's message
// text for it, in one reference-counted block that copies share.
//
// The block is {reference count, Win32 code, text length} followed by the
// text and a NUL; the object points at the text, the header lies before it.
#ifndef CORVANTA_COMMON_CWIN32ERROR_H
#define CORVANTA_COMMON_CWIN32ERROR_H

#include <string_view>

#include "comrt/types.h"

class CWin32Error {
 public:
  // No block.
  CWin32Error() noexcept = default;
  // A block with the code and its system message text (empty when the
  // system has none). Without memory for the block the object holds none.
  explicit CWin32Error(DWORD code) noexcept;
  CWin32Error(const CWin32Error& other) noexcept;
  CWin32Error& operator=(const CWin32Error& other) noexcept;
  ~CWin32Error() { Release(); }

  bool HasBlock() const noexcept { return m_pText != nullptr; }
  // The code of the block; 0 without one.
  DWORD GetErrorCode() const noexcept;
  // The message text; "" without a block.
  const char* GetDescription() const noexcept { return m_pText ? m_pText : ""; }
  operator const char*() const noexcept { return GetDescription(); }

  // The system's message text for a Win32 code; empty when there is none.
  static std::string_view SystemMessage(DWORD code) noexcept;

  // Drops this object's share of the block; the last share frees it.
  void Release() noexcept;

 private:
  // Frees the block and clears the pointer; only for the last share, so no
  // copy is ever left pointing at freed memory.
  void Free() noexcept;

  struct Header {
    LONG refs;
    DWORD code;
    LONG length;
  };
  Header* header() const noexcept { return reinterpret_cast<Header*>(m_pText) - 1; }
  void Assign(DWORD code, std::string_view text) noexcept;

  char* m_pText = nullptr;
};

#endif
