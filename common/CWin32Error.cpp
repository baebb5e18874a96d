/*
 * Turns a Win32 code into a value that is cheap to copy. The constructor looks the text up in a
 * fixed table and Assign puts it with the code into one malloc block. Copies then share that block
 * by raising its count, and Release lowers it until the last share frees the memory.
 */
#include "common/CWin32Error.h"

#include <cstdlib>
#include <cstring>

namespace {
struct SystemText {
  DWORD code;
  const char* text;
};
// The texts of the codes this system raises and reports.
constexpr SystemText kSystemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {21, "The device is not ready."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {63, "Your file waiting to be printed was deleted."},
    {87, "The parameter is incorrect."},
    {110, "The system cannot open the device or file specified."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {183, "Cannot create a file when that file already exists."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {1003, "Cannot complete this function."},
    {1004, "Invalid flags."},
    {1009, "The configuration registry database is corrupt."},
    {1010, "The configuration registry key is invalid."},
    {1011, "The configuration registry key could not be opened."},
    {1012, "The configuration registry key could not be read."},
    {1013, "The configuration registry key could not be written."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1223, "The operation was canceled by the user."},
    {1411, "Class does not exist."},
    {1801, "The printer name is invalid."},
    {1460, "This operation returned because the timeout period expired."},
};
}  // namespace

// Scans the table from the start, so its entries need no order. A code that is not listed, such as
// 7, gives an empty view.
std::string_view CWin32Error::SystemMessage(DWORD code) noexcept {
  for (const SystemText& entry : kSystemTexts)
    if (entry.code == code) return entry.text;
  return {};
}

CWin32Error::CWin32Error(DWORD code) noexcept { Assign(code, SystemMessage(code)); }

CWin32Error::CWin32Error(const CWin32Error& other) noexcept : m_pText(other.m_pText) {
  if (m_pText) ++header()->refs;
}

CWin32Error& CWin32Error::operator=(const CWin32Error& other) noexcept {
  // Taken before Release, which clears the pointer of a self-assignment.
  char* const text = other.m_pText;
  // Counting the new share first keeps the block alive in a self-assignment: a count of 1 goes to
  // 2, Release takes it back to 1, and the saved pointer is put back.
  if (text) ++other.header()->refs;
  Release();
  m_pText = text;
  return *this;
}

// A block made for code 0 also answers 0; HasBlock tells the two cases apart.
DWORD CWin32Error::GetErrorCode() const noexcept { return m_pText ? header()->code : 0; }

void CWin32Error::Assign(DWORD code, std::string_view text) noexcept {
  Release();
  void* block = std::malloc(sizeof(Header) + text.size() + 1);
  // Release has already cleared the pointer, so a failed allocation leaves the object without a
  // block.
  if (block == nullptr) return;
  Header* h = static_cast<Header*>(block);
  h->refs = 1;
  h->code = code;
  h->length = static_cast<LONG>(text.size());
  // The text starts right behind the header, which is how header() finds it by stepping back one
  // Header. For code 5 the text takes 17 bytes plus the NUL.
  m_pText = reinterpret_cast<char*>(h + 1);
  // An empty view may hold a null data pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(m_pText, text.data(), text.size());
  m_pText[text.size()] = '\0';
}

void CWin32Error::Release() noexcept {
  if (m_pText == nullptr) return;
  if (--header()->refs <= 0) {
    Free();
    return;
  }
  // Other copies still use the block, so only this object's pointer is dropped.
  m_pText = nullptr;
}

void CWin32Error::Free() noexcept {
  if (m_pText == nullptr) return;
  std::free(header());
  m_pText = nullptr;
}
