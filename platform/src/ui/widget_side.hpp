// What the runtime asks of the widget library (libcomrt_ui) when that library
// is in the process: whether a screen exists, a message box on it, and
// whether a window handle stands for a live widget. The widget library hands
// its table over while it loads and is never unloaded; without it no
// QApplication of the runtime exists, so there is no screen and no window.
#pragma once

#include "comrt/types.h"

namespace comrt::detail {

struct WidgetSide {
  bool (*has_screen)();
  INT (*message_box)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
  bool (*is_window)(HWND handle);
};

// Called once by the widget library as it loads; the table must outlive the
// process.
COMRT_CXX_API void SetWidgetSide(const WidgetSide* side);

}  // namespace comrt::detail
