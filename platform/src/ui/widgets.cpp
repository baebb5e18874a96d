// The widget side of the runtime (libcomrt_ui): the QApplication, message
// boxes on a screen, the table of window handles and the dialog font. Only
// what shows widgets links this library; as it loads it hands the runtime
// what MessageBoxW and IsWindow need of it.
#include "comrt/widgets.hpp"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "comrt/dynamic_library.hpp"
#include "core/application.hpp"
#include "ui/widget_side.hpp"

namespace {

QString from_utf16(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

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

// ---- whether a screen can be opened ------------------------------------

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// An X connection of the X client library, closed with the object.
class XConnection {
 public:
  using Disconnect = void (*)(void*);
  XConnection() = default;
  XConnection(void* connection, Disconnect disconnect)
      : connection_(connection), disconnect_(disconnect) {}
  XConnection(XConnection&& other) noexcept
      : connection_(std::exchange(other.connection_, nullptr)), disconnect_(other.disconnect_) {}
  XConnection& operator=(XConnection&& other) noexcept {
    std::swap(connection_, other.connection_);
    std::swap(disconnect_, other.disconnect_);
    return *this;
  }
  ~XConnection() {
    if (connection_) disconnect_(connection_);
  }
  explicit operator bool() const { return connection_ != nullptr; }

 private:
  void* connection_ = nullptr;
  Disconnect disconnect_ = nullptr;
};

// A connection to the X server that DISPLAY names, if it lets this process
// in: made by the X client library, as the xcb platform makes it, with the
// process's authorization. Qt ends the process when its platform cannot
// connect, so this is asked before; the caller keeps the connection until
// Qt has its own (a server whose last client leaves resets, and turns away
// who comes meanwhile). The library is the one that platform itself
// loads; without it there is no X screen either. A server that accepts and
// never answers is given up after a few seconds (the asking thread is left
// behind and closes what it gets; it holds nothing of the caller's).
XConnection ConnectXServer() {
  if (!Env("DISPLAY")) return {};
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  comrt::DynamicLibrary library("libxcb.so.1");
  Connect connect = nullptr;
  HasError has_error = nullptr;
  XConnection::Disconnect disconnect = nullptr;
  if (!library.Resolve(connect, "xcb_connect") ||
      !library.Resolve(has_error, "xcb_connection_has_error") ||
      !library.Resolve(disconnect, "xcb_disconnect"))
    return {};
  // The asking thread may outlive this call, and Qt's platform loads the
  // same library: it stays.
  library.Keep();
  struct Answer {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    bool abandoned = false;
    XConnection connection;
  };
  const auto answer = std::make_shared<Answer>();
  std::thread([answer, connect, has_error, disconnect] {
    void* raw = connect(nullptr, nullptr);
    // A refused connection is one in error; it is closed all the same.
    XConnection connection(raw, disconnect);
    if (raw && has_error(raw) != 0) connection = XConnection();
    std::lock_guard<std::mutex> guard(answer->lock);
    answer->answered = true;
    if (!answer->abandoned) answer->connection = std::move(connection);
    answer->done.notify_all();
  }).detach();
  constexpr auto kPatience = std::chrono::seconds(5);
  std::unique_lock<std::mutex> wait(answer->lock);
  if (!answer->done.wait_for(wait, kPatience, [&] { return answer->answered; })) {
    answer->abandoned = true;
    return {};
  }
  return std::move(answer->connection);
}

// Whether a Wayland compositor answers on the socket WAYLAND_DISPLAY names
// (a path, or a name in XDG_RUNTIME_DIR); a socket left by a compositor
// that is gone refuses the connection.
bool WaylandOpens() {
  const char* name = Env("WAYLAND_DISPLAY");
  if (!name) return false;
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = Env("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool opens =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), socklen_t(sizeof address)) == 0;
  ::close(fd);
  return opens;
}

}  // namespace

namespace comrt {
namespace {

// The usable platforms; `held` keeps the X server's connection open.
std::string UsablePlatforms(XConnection& held) {
  if (Env("QT_QPA_PLATFORM")) return {};
  std::string platforms;
  const char* session = Env("XDG_SESSION_TYPE");
  const bool wayland = WaylandOpens();
  const bool wayland_first = wayland && session && std::strcmp(session, "wayland") == 0;
  if (wayland_first) platforms += "wayland;";
  held = ConnectXServer();
  if (held) platforms += "xcb;";
  if (wayland && !wayland_first) platforms += "wayland;";
  return platforms + "offscreen";
}

}  // namespace

std::string UsablePlatforms() {
  XConnection held;
  return UsablePlatforms(held);
}

}  // namespace comrt

namespace {

// ---- the application object -------------------------------------------

// The runtime's own application object: made at most once at a time, under
// the lock, on the thread that first needs it. Qt lets an application be
// used and destroyed only on its own thread, so it ends with that thread:
// a worker thread's at the thread's end, the main thread's at exit before
// any exit handler (so before Qt's own process-wide objects go). Another
// thread meanwhile gets none.
struct OwnedApplication {
  std::mutex lock;
  int argc = 1;
  // The program name Qt is given: the application the runtime serves.
  std::string name = comrt::application::kName;
  char option[10] = "-platform";
  std::string platforms;
  char* argv[4] = {name.data(), nullptr, nullptr, nullptr};
  QApplication* app = nullptr;
};

OwnedApplication& owned_application() {
  static OwnedApplication owned;
  return owned;
}

// Destroys the runtime's application when the thread that made it ends.
struct ApplicationEnd {
  ~ApplicationEnd() {
    OwnedApplication& owned = owned_application();
    std::lock_guard<std::mutex> guard(owned.lock);
    delete owned.app;
    owned.app = nullptr;
  }
};

// The host's locale, each category on its own, as it stood before Qt's
// application object set the whole process's locale from the environment
// (QCoreApplication calls setlocale(LC_ALL, "")); put back as it goes. A
// component never changes its host's number formatting.
class HostLocale {
 public:
  HostLocale() {
    for (size_t i = 0; i < kCategories.size(); ++i) {
      const char* name = std::setlocale(kCategories[i], nullptr);
      saved_[i] = name ? std::optional<std::string>(name) : std::nullopt;
    }
  }
  ~HostLocale() {
    for (size_t i = 0; i < kCategories.size(); ++i) {
      const char* now = std::setlocale(kCategories[i], nullptr);
      if (saved_[i] && (!now || *saved_[i] != now))
        std::setlocale(kCategories[i], saved_[i]->c_str());
    }
  }
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;

 private:
  static constexpr std::array<int, 12> kCategories = {
      LC_CTYPE, LC_NUMERIC, LC_TIME,    LC_COLLATE,   LC_MONETARY,    LC_MESSAGES,
      LC_PAPER, LC_NAME,    LC_ADDRESS, LC_TELEPHONE, LC_MEASUREMENT, LC_IDENTIFICATION};
  std::array<std::optional<std::string>, kCategories.size()> saved_;
};

bool widget_has_screen() { return comrt::HasScreen(); }

std::atomic<bool> g_windows_answered{false};

bool widget_is_window(HWND handle) { return comrt::WidgetFromHandle(handle) != nullptr; }

const comrt::detail::WidgetSide kWidgetSide{&widget_has_screen, &box_on_screen, &widget_is_window};

// Hands the table over while the library loads, before any code of the
// program can ask for a box.
const struct WidgetSideInstaller {
  WidgetSideInstaller() { comrt::detail::SetWidgetSide(&kWidgetSide); }
} g_installer;

// Qt takes the first thread that asks for its thread data as the process's
// main thread, and frees that thread's data at exit whatever has become of
// the thread. Were that an apartment's thread that ends before the process
// (its application ends with it), Qt's teardown at exit would destroy what
// it made with the application (the platform plugin's objects, which keep
// that data) over freed memory, and the process would end in the
// allocator's abort after all its calls had returned. So a thread of the
// runtime's own that lives to the end of the process asks first, unless
// the process's main thread is the one here.
void LetALastingThreadBeQtsMain() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::gettid() == ::getpid()) {
      QThread::currentThread();
      return;
    }
    std::mutex lock;
    std::condition_variable done;
    bool asked = false;
    std::thread([&] {
      QThread::currentThread();
      {
        const std::lock_guard<std::mutex> guard(lock);
        asked = true;
      }
      done.notify_all();
      for (;;) ::pause();
    }).detach();
    std::unique_lock<std::mutex> wait(lock);
    done.wait(wait, [&] { return asked; });
  });
}

}  // namespace

namespace comrt {

namespace {

// Whether this is the process's only thread.
bool OnlyThread() {
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir("/proc/self/task"), ::closedir);
  if (!tasks) return false;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks.get()))
    if (entry->d_name[0] != '.') ++count;
  return count == 1;
}

}  // namespace

void UseSystemPluginsOnly() {
  const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
  // Changing the environment is safe only while no other thread may read
  // it: in a host's process with threads of its own the program's folder
  // is taken out once the object is made.
  if (QCoreApplication::instance() == nullptr && OnlyThread()) {
    // Making the application object adds the program's folder to the
    // plugin folders, and then takes back out what was removed from the
    // list before: so the list is made with the program's folder in it
    // first (through QT_PLUGIN_PATH, restored at once), and the program's
    // folder stays out when the object is made.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      const QString folder = QFileInfo(QString::fromLocal8Bit(self)).canonicalPath();
      const bool had = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
      const QByteArray saved = qgetenv("QT_PLUGIN_PATH");
      qputenv("QT_PLUGIN_PATH", QFile::encodeName(folder));
      (void)QCoreApplication::libraryPaths();
      if (had)
        qputenv("QT_PLUGIN_PATH", saved);
      else
        qunsetenv("QT_PLUGIN_PATH");
    }
  }
  QCoreApplication::setLibraryPaths({system});
}

bool EnsureApplication() {
  OwnedApplication& owned = owned_application();
  std::lock_guard<std::mutex> guard(owned.lock);
  if (QCoreApplication* existing = QCoreApplication::instance()) {
    // The caller's, or the one this runtime made: usable on its own thread only.
    return qobject_cast<QApplication*>(existing) && existing->thread() == QThread::currentThread();
  }
  LetALastingThreadBeQtsMain();
  // The platform is chosen among the screens that really open (else
  // offscreen), on the application's own command line: the host's
  // environment stays as it is.
  // The probe's X connection stays open until Qt has its own.
  XConnection held;
  owned.platforms = UsablePlatforms(held);
  owned.argc = 1;
  if (!owned.platforms.empty()) {
    owned.argv[owned.argc++] = owned.option;
    owned.argv[owned.argc++] = owned.platforms.data();
  }
  owned.argv[owned.argc] = nullptr;
  UseSystemPluginsOnly();
  {
    const HostLocale host;
    owned.app = new QApplication(owned.argc, owned.argv);
  }
  UseSystemPluginsOnly();
  static thread_local ApplicationEnd end_with_thread;
  (void)end_with_thread;
  return true;
}

bool HasScreen() {
  if (comrt_IsBatchMode()) return false;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
  return QGuiApplication::platformName() != QLatin1String("offscreen") &&
         QGuiApplication::platformName() != QLatin1String("minimal");
}

bool WindowsAnswered() { return g_windows_answered.load() || HasScreen(); }

void SetWindowsAnswered(bool answered) { g_windows_answered.store(answered); }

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
