// Message boxes, window handles and the application object.
#include "comrt/ui.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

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

bool env_batch() {
  const char* v = std::getenv("CORVANTA_BATCH");
  return v && std::strcmp(v, "1") == 0;
}

QString from_utf16(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

// Standard error and the default button: what a box answers in batch runs.
int box_to_stderr(LPCWSTR text, LPCWSTR caption, UINT type) {
  const QByteArray cap = from_utf16(caption).toUtf8();
  const QByteArray body = from_utf16(text).toUtf8();
  if (cap.isEmpty()) {
    std::fprintf(stderr, "%s\n", body.constData());
  } else {
    std::fprintf(stderr, "%s: %s\n", cap.constData(), body.constData());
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

int box_on_screen(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  QMessageBox box(comrt::WidgetFromHandle(owner));
  box.setText(from_utf16(text));
  box.setWindowTitle(from_utf16(caption));
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int id;
  };
  std::vector<Choice> choices;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT},
                 {QMessageBox::Retry, IDRETRY},
                 {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {
          {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  const size_t def = (type & MB_DEFBUTTON2) && choices.size() > 1 ? 1 : 0;
  box.setDefaultButton(choices[def].button);
  const int pressed = box.exec();
  for (const Choice& c : choices) {
    if (pressed == c.button) return c.id;
  }
  // Closed without a button: the platform answers with Cancel where there is one.
  for (const Choice& c : choices) {
    if (c.id == IDCANCEL) return IDCANCEL;
  }
  return choices[def].id;
}

// ---- window handles ------------------------------------------------------

struct HandleTable {
  std::mutex lock;
  std::unordered_map<HWND, QPointer<QWidget>> widgets;
  std::unordered_map<const QWidget*, HWND> handles;
  HWND next = 0x1000;
};

HandleTable& handle_table() {
  static HandleTable table;
  return table;
}

// ---- the application object -------------------------------------------

struct OwnedApplication {
  int argc = 1;
  std::string name;
  char* argv[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app;
};

OwnedApplication& owned_application() {
  static OwnedApplication owned;
  return owned;
}

}  // namespace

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
  if (comrt::HasScreen()) return box_on_screen(hWnd, lpText, lpCaption, uType);
  return box_to_stderr(lpText, lpCaption, uType);
}

INT MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  const std::u16string text = QString::fromUtf8(lpText ? lpText : "").toStdU16String();
  const std::u16string caption = QString::fromUtf8(lpCaption ? lpCaption : "").toStdU16String();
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

BOOL IsWindow(HWND hWnd) { return comrt::WidgetFromHandle(hWnd) ? TRUE : FALSE; }

}  // extern "C"

namespace comrt {

bool EnsureApplication() {
  if (QCoreApplication::instance())
    return qobject_cast<QApplication*>(QCoreApplication::instance());
  const bool platform_chosen = std::getenv("QT_QPA_PLATFORM") && *std::getenv("QT_QPA_PLATFORM");
  const bool display = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                       (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
  if (!platform_chosen && !display) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  OwnedApplication& owned = owned_application();
  owned.name = "corvanta";
  owned.argv[0] = owned.name.data();
  owned.app = std::make_unique<QApplication>(owned.argc, owned.argv);
  // Registered after Qt's own process-wide objects exist, so the application
  // goes away before them at exit.
  std::atexit([] { owned_application().app.reset(); });
  return true;
}

bool HasScreen() {
  if (comrt_IsBatchMode()) return false;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

HWND HandleFromWidget(QWidget* widget) {
  if (!widget) return 0;
  HandleTable& table = handle_table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.handles.find(widget);
  if (found != table.handles.end()) return found->second;
  HWND handle = table.next;
  // Handles stay positive 32-bit numbers; after a wrap, skip those still in use.
  do {
    table.next = table.next == INT32_MAX ? 0x1000 : table.next + 1;
  } while (table.widgets.count(table.next));
  table.widgets.emplace(handle, QPointer<QWidget>(widget));
  table.handles.emplace(widget, handle);
  QObject::connect(widget, &QObject::destroyed, [handle](QObject* gone) {
    HandleTable& t = handle_table();
    std::lock_guard<std::mutex> g(t.lock);
    t.widgets.erase(handle);
    t.handles.erase(static_cast<const QWidget*>(gone));
  });
  return handle;
}

QWidget* WidgetFromHandle(HWND handle) {
  if (!handle) return nullptr;
  HandleTable& table = handle_table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.widgets.find(handle);
  return found == table.widgets.end() ? nullptr : found->second.data();
}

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

QFont DialogFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

namespace {
// a * b / c rounded to the nearest integer, as dialog units are converted.
int MulDiv(int a, int b, int c) {
  const long long product = static_cast<long long>(a) * b;
  return static_cast<int>((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}
}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  base_width_ = std::max(1, (letters / 26 + 1) / 2);
  base_height_ = std::max(1, metrics.height());
}

int DialogUnits::X(int units) const { return MulDiv(units, base_width_, 4); }
int DialogUnits::Y(int units) const { return MulDiv(units, base_height_, 8); }
QRect DialogUnits::Rect(int x, int y, int width, int height) const {
  return QRect(X(x), Y(y), X(width), Y(height));
}
QSize DialogUnits::Size(int width, int height) const { return QSize(X(width), Y(height)); }

}  // namespace comrt
