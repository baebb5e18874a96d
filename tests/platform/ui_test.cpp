#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "comrt/widgets.hpp"

namespace {

struct Box {
  std::u16string text, caption;
  UINT type;
};

}  // namespace

TEST(MessageBox, HookSeesEveryBoxAndAnswers) {
  std::vector<Box> seen;
  {
    comrt::ScopedMessageBoxHook hook(
        [&](HWND, std::u16string_view text, std::u16string_view caption, UINT type) {
          seen.push_back({std::u16string(text), std::u16string(caption), type});
          return IDNO;
        });
    EXPECT_EQ(MessageBoxW(0, u"Prüfung", u"Titel", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(MessageBoxA(0,
                          "Gr\xC3\xBC"
                          "ezi",
                          nullptr, MB_OK),
              IDNO);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, u"Prüfung");
  EXPECT_EQ(seen[0].caption, u"Titel");
  EXPECT_EQ(seen[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(seen[1].text, u"Grüezi");
  EXPECT_EQ(seen[1].caption, u"");
}

TEST(MessageBox, BatchRunWritesToStandardErrorWithTheDefaultButton) {
  comrt_SetBatchMode(TRUE);
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(0, u"Datei fehlt", u"Quillet", c.type), c.answer) << c.type;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quillet: Datei fehlt\n");
  }
  EXPECT_FALSE(comrt::HasScreen());
  comrt_SetBatchMode(FALSE);
}

TEST(Application, MadeOnceOffscreenWithoutAScreen) {
  ASSERT_TRUE(comrt::EnsureApplication());
  QCoreApplication* first = QCoreApplication::instance();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(comrt::EnsureApplication());
  EXPECT_EQ(QCoreApplication::instance(), first);
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(comrt::HasScreen());
}

TEST(WindowHandles, StableAndDieWithTheWidget) {
  ASSERT_TRUE(comrt::EnsureApplication());
  EXPECT_EQ(comrt::HandleFromWidget(nullptr), 0);
  EXPECT_EQ(comrt::WidgetFromHandle(0), nullptr);
  auto* a = new QWidget;
  QWidget b;
  const HWND ha = comrt::HandleFromWidget(a);
  const HWND hb = comrt::HandleFromWidget(&b);
  EXPECT_GT(ha, 0);
  EXPECT_NE(ha, hb);
  EXPECT_EQ(comrt::HandleFromWidget(a), ha);
  EXPECT_EQ(comrt::WidgetFromHandle(ha), a);
  EXPECT_TRUE(IsWindow(ha));
  delete a;
  EXPECT_EQ(comrt::WidgetFromHandle(ha), nullptr);
  EXPECT_FALSE(IsWindow(ha));
  EXPECT_EQ(comrt::WidgetFromHandle(hb), &b);
  EXPECT_FALSE(IsWindow(12345));
}

namespace {

// An X server of the test's own (Xvfb on a display it picks itself), with
// or without a cookie that the clients lack; stopped with the object. It
// does not reset when its last client leaves, as a desktop's server with
// its window manager never does: a client that comes while it resets is
// turned away.
class XServer {
 public:
  explicit XServer(bool refusing, const std::string& folder) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    const std::string auth = folder + "/server.auth";
    if (refusing) {
      // A cookie the clients do not have: every connection is refused.
      const std::string add =
          "xauth -q -f " + auth + " add :0 . 0123456789abcdef0123456789abcdef 2>/dev/null";
      if (std::system(add.c_str()) != 0) return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      const std::string fd = std::to_string(pipe_fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      if (refusing)
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-auth",
                 auth.c_str(), nullptr);
      else
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", nullptr);
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    char number[16] = {};
    pollfd wait{pipe_fds[0], POLLIN, 0};
    if (pid_ > 0 && ::poll(&wait, 1, 15000) == 1 && ::read(pipe_fds[0], number, 15) > 0)
      display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    ::close(pipe_fds[0]);
  }
  ~XServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Empty when the server could not be started.
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

bool HaveXvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// The application object made in this process as a host without
// QT_QPA_PLATFORM would have it: its platform and whether it is a screen.
[[noreturn]] void MakeApplicationAndSay(
    const std::vector<std::pair<const char*, std::string>>& env) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
    ::unsetenv(name);
  for (const auto& [name, value] : env) ::setenv(name, value.c_str(), 1);
  const bool made = comrt::EnsureApplication();
  std::fprintf(stderr, "made=%d platform=%s screen=%d\n", int(made),
               QGuiApplication::platformName().toUtf8().constData(), int(comrt::HasScreen()));
  std::exit(0);
}

}  // namespace

// Qt ends a process whose platform cannot open its screen (SIGABRT): the
// runtime makes its application object on a screen only when one really
// opens, else offscreen. Each case is a child process of its own (a death
// test), since a process makes its application object once.
TEST(Application, AScreenThatDoesNotOpenNeverEndsTheProcess) {
  if (QCoreApplication::instance())
    GTEST_SKIP() << "this process has its application object already; run the test alone";
  const std::string folder =
      std::string(CORVANTA_TEST_DIR) + "/screens-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // A Wayland socket whose compositor is gone, and a listener that takes an
  // X connection and never answers.
  const std::string stale = folder + "/wayland-stale";
  ::unlink(stale.c_str());
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof local;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&local), &size), 0);
  // X display n listens on TCP port 6000 + n.
  const int port = ntohs(local.sin_port);
  const std::string silentDisplay =
      port > 6000 ? "127.0.0.1:" + std::to_string(port - 6000) : std::string();

  const std::string offscreen = "made=1 platform=offscreen screen=0";
  EXPECT_EXIT(MakeApplicationAndSay({{"DISPLAY", ":77"}}), testing::ExitedWithCode(0), offscreen);
  EXPECT_EXIT(MakeApplicationAndSay({{"WAYLAND_DISPLAY", stale}, {"XDG_SESSION_TYPE", "wayland"}}),
              testing::ExitedWithCode(0), offscreen);
  EXPECT_EXIT(MakeApplicationAndSay({{"WAYLAND_DISPLAY", "wayland-77"}, {"DISPLAY", ":77"}}),
              testing::ExitedWithCode(0), offscreen);
  if (!silentDisplay.empty()) {
    EXPECT_EXIT(MakeApplicationAndSay({{"DISPLAY", silentDisplay}}), testing::ExitedWithCode(0),
                offscreen);
  }
  ::close(silent);
  if (!HaveXvfb()) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the X servers that "
                    "refuse and that let the process in are not tried";
  }
  {
    const XServer refusing(true, folder);
    ASSERT_FALSE(refusing.Display().empty()) << "Xvfb did not start";
    EXPECT_EXIT(MakeApplicationAndSay(
                    {{"DISPLAY", refusing.Display()}, {"XAUTHORITY", folder + "/none.auth"}}),
                testing::ExitedWithCode(0), offscreen);
  }
#if defined(__SANITIZE_ADDRESS__)
#define UI_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UI_TEST_UNDER_ASAN 1
#endif
#endif
#ifdef UI_TEST_UNDER_ASAN
  // Qt's xcb platform loads the system's X keyboard library, which reads a
  // keymap name past its end; AddressSanitizer's strict string checks end
  // the process there, outside this code. The optimised build runs it.
  std::filesystem::remove_all(folder);
  GTEST_SKIP() << "under AddressSanitizer: the X server that lets the process in is not tried";
#endif
  {
    const XServer open(false, folder);
    ASSERT_FALSE(open.Display().empty()) << "Xvfb did not start";
    // Xvfb names its display a moment before it lets clients in.
    const std::string chosen = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    const char* display = std::getenv("DISPLAY");
    const std::string before = display ? display : "";
    ::setenv("QT_QPA_PLATFORM", "", 1);
    ::setenv("DISPLAY", open.Display().c_str(), 1);
    bool ready = false;
    for (int i = 0; i < 150 && !ready; ++i) {
      ready = comrt::UsablePlatforms() == "xcb;offscreen";
      if (!ready) ::usleep(100000);
    }
    ::setenv("QT_QPA_PLATFORM", chosen.c_str(), 1);
    ::setenv("DISPLAY", before.c_str(), 1);
    if (!ready) {
      std::filesystem::remove_all(folder);
      GTEST_SKIP() << "Xvfb on " << open.Display() << " let no client in within 15 s";
    }
    EXPECT_EXIT(MakeApplicationAndSay({{"DISPLAY", open.Display()}, {"WAYLAND_DISPLAY", stale}}),
                testing::ExitedWithCode(0), "made=1 platform=xcb screen=1");
  }
  std::filesystem::remove_all(folder);
}
