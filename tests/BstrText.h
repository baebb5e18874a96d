// BSTR arguments from UTF-8 text and handed-out BSTRs read back as UTF-8,
// for tests and benchmarks.
#ifndef CORVANTA_TESTS_BSTRTEXT_H
#define CORVANTA_TESTS_BSTRTEXT_H

#include <string>
#include <string_view>

#include "comrt/codepage.h"
#include "comrt/oleauto.h"

// An owned BSTR from UTF-8 text, for arguments.
class Text {
 public:
  explicit Text(std::string_view utf8) {
    const std::u16string wide = comrt::from_utf8(utf8);
    bstr_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  }
  ~Text() { SysFreeString(bstr_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return bstr_; }

 private:
  BSTR bstr_ = nullptr;
};

// A handed-out BSTR taken over and read as UTF-8.
inline std::string TakeUtf8(BSTR bstr) {
  std::string text = comrt::to_utf8(std::u16string_view(bstr ? bstr : u"", SysStringLen(bstr)));
  SysFreeString(bstr);
  return text;
}

#endif
