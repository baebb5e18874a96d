#include "GuardedCall.h"

#include "comrt/format.hpp"
#include "comrt/ui.h"

namespace quillet {

void ShowMessage(HWND owner, std::u16string_view text) {
  const std::u16string copy(text);
  MessageBoxW(owner, copy.c_str(), u"Quillet", MB_OK);
}

std::u16string ExceptionReport(const char* file, int line, std::u16string_view what) {
  std::string_view name(file);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::u16string source(name.begin(), name.end());
  return comrt::format16(u"%ls(%d): %ls\n", source.c_str(), line, std::u16string(what).c_str());
}

std::u16string ComErrorText(const _com_error& error) {
  std::u16string text =
      comrt::format16(u"COM error 0x%08x: %ls", error.Error(), error.ErrorMessage());
  if (BSTR description = error.Description(); description && *description)
    text += comrt::format16(u" - %ls", description);
  return text;
}

}  // namespace quillet
