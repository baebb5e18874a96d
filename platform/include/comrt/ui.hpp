// C++ side of the message-box hook. The widgets behind boxes on a screen,
// window handles and the QApplication are in comrt/widgets.hpp (libcomrt_ui).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "comrt/ui.h"

namespace comrt {

// The message-box hook as a C++ callable.
using MessageBoxHook = std::function<int(HWND owner, std::u16string_view text,
                                         std::u16string_view caption, UINT type)>;

// Keeps a hook in place for the lifetime of the object, e.g. to capture boxes
// in tests, and puts back what was there before (a hook set through the C
// entry point is replaced meanwhile).
class COMRT_CXX_API ScopedMessageBoxHook {
 public:
  explicit ScopedMessageBoxHook(MessageBoxHook hook);
  ~ScopedMessageBoxHook();
  ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
  ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

 private:
  static INT STDMETHODCALLTYPE Trampoline(void* context, HWND owner, LPCWSTR text, LPCWSTR caption,
                                          UINT type);
  MessageBoxHook hook_;
  COMRT_MESSAGEBOX_HOOK previous_;
  void* previous_context_;
};

}  // namespace comrt
