/*
 * Copies a text view so that MessageBoxW gets a null-terminated string.
 */
#include "GuardedCall.h"

#include "comrt/ui.h"

namespace quillet {

void ShowMessage(HWND owner, std::u16string_view text) {
  const std::u16string copy(text);
  MessageBoxW(owner, copy.c_str(), u"Quillet", MB_OK);
}

}  // namespace quillet
