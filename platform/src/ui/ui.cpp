// Message boxes and the message-box hook. Boxes on a screen and window
// handles belong to the widget library (widgets.cpp); the runtime reaches
// them only when that library is in the process, so that the runtime itself
// needs no Qt.
#include "comrt/ui.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "comrt/codepage.h"
#include "core/application.hpp"
#include "ui/widget_side.hpp"

namespace {

struct HookSlot {
  std::mutex lock;
  COMRT_MESSAGEBOX_HOOK hook = nullptr;
  void* context = nullptr;
};

HookSlot& hook_slot() {
  static HookSlot slot;
  return slot;
}

std::atomic<int> g_batch{-1};  // -1: not decided yet, read from the environment
std::atomic<const comrt::detail::WidgetSide*> g_widgets{nullptr};

bool env_batch() {
  const char* v = std::getenv(comrt::application::kBatchVariable);
  return v && std::strcmp(v, "1") == 0;
}

// Standard error and the default button: what a box answers in batch runs.
int box_to_stderr(LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string cap = comrt::to_utf8(caption);
  const std::string body = comrt::to_utf8(text);
  if (cap.empty()) {
    std::fprintf(stderr, "%s\n", body.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", cap.c_str(), body.c_str());
  }
  std::fflush(stderr);
  const bool second = (type & MB_DEFBUTTON2) != 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE:
      return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return second ? IDNO : IDYES;
    case MB_RETRYCANCEL:
      return second ? IDCANCEL : IDRETRY;
    default:
      return IDOK;
  }
}

}  // namespace

namespace comrt::detail {

void SetWidgetSide(const WidgetSide* side) { g_widgets.store(side); }

}  // namespace comrt::detail

extern "C" {

INT MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  static const OLECHAR empty[1] = {0};
  if (!lpText) lpText = empty;
  if (!lpCaption) lpCaption = empty;
  COMRT_MESSAGEBOX_HOOK hook;
  void* context;
  {
    HookSlot& slot = hook_slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    hook = slot.hook;
    context = slot.context;
  }
  if (hook) return hook(context, hWnd, lpText, lpCaption, uType);
  const comrt::detail::WidgetSide* widgets = g_widgets.load();
  if (widgets && widgets->has_screen()) return widgets->message_box(hWnd, lpText, lpCaption, uType);
  return box_to_stderr(lpText, lpCaption, uType);
}

INT MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const std::u16string text = comrt::from_utf8(lpText ? lpText : "");
  const std::u16string caption = comrt::from_utf8(lpCaption ? lpCaption : "");
  return MessageBoxW(hWnd, text.c_str(), caption.c_str(), uType);
}

BOOL MessageBeep(UINT) { return TRUE; }

COMRT_MESSAGEBOX_HOOK comrt_SetMessageBoxHook(COMRT_MESSAGEBOX_HOOK hook, void* context,
                                              void** previous_context) {
  HookSlot& slot = hook_slot();
  std::lock_guard<std::mutex> guard(slot.lock);
  COMRT_MESSAGEBOX_HOOK previous = slot.hook;
  if (previous_context) *previous_context = slot.context;
  slot.hook = hook;
  slot.context = hook ? context : nullptr;
  return previous;
}

void comrt_SetBatchMode(BOOL batch) { g_batch = batch ? 1 : 0; }

BOOL comrt_IsBatchMode(void) {
  int b = g_batch.load();
  if (b < 0) {
    b = env_batch() ? 1 : 0;
    int expected = -1;
    g_batch.compare_exchange_strong(expected, b);
    b = g_batch.load();
  }
  return b ? TRUE : FALSE;
}

// Handles are made only by the widget library: without it no handle is a
// window.
BOOL IsWindow(HWND hWnd) {
  const comrt::detail::WidgetSide* widgets = g_widgets.load();
  return widgets && widgets->is_window(hWnd) ? TRUE : FALSE;
}

}  // extern "C"

namespace comrt {

ScopedMessageBoxHook::ScopedMessageBoxHook(MessageBoxHook hook) : hook_(std::move(hook)) {
  previous_ = comrt_SetMessageBoxHook(&Trampoline, this, &previous_context_);
}

ScopedMessageBoxHook::~ScopedMessageBoxHook() {
  comrt_SetMessageBoxHook(previous_, previous_context_, nullptr);
}

INT STDMETHODCALLTYPE ScopedMessageBoxHook::Trampoline(void* context, HWND owner, LPCWSTR text,
                                                       LPCWSTR caption, UINT type) {
  auto* self = static_cast<ScopedMessageBoxHook*>(context);
  return self->hook_(owner, text, caption, type);
}

}  // namespace comrt
