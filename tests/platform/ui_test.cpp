#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comrt/widgets.hpp"
#include "tests/XServer.h"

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
  // Plugins come from Qt's own folder alone, never from the program's.
  EXPECT_EQ(QCoreApplication::libraryPaths(),
            QStringList{QLibraryInfo::path(QLibraryInfo::PluginsPath)});
  EXPECT_FALSE(QCoreApplication::libraryPaths().contains(QCoreApplication::applicationDirPath()));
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

namespace {

// Makes the application on a worker thread that then ends, twice, and says
// how often Qt warned that an application was made on a thread other than
// the one it takes for the process's main thread: each time, when neither
// worker is that thread.
[[noreturn]] void MakeApplicationOnWorkersAndSay() {
  static int warned = 0;
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QStringLiteral("not created in the main() thread"))) ++warned;
  });
  int made = 0;
  for (int i = 0; i < 2; ++i)
    std::thread([&made] { made += comrt::EnsureApplication() ? 1 : 0; }).join();
  std::fprintf(stderr, "made=%d warned=%d\n", made, warned);
  std::exit(0);
}

}  // namespace

// Qt frees the data of the thread it takes for the process's main thread at
// exit, and its teardown then destroys what it made with the application
// over that data: an apartment's thread that ends before the process must
// not be that thread, though its application ends with it and a later
// apartment makes its own.
TEST(Application, AnApartmentThatEndsIsNotQtsMainThread) {
  if (QCoreApplication::instance())
    GTEST_SKIP() << "this process has its application object already; run the test alone";
  EXPECT_EXIT(MakeApplicationOnWorkersAndSay(), testing::ExitedWithCode(0), "made=2 warned=2");
}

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
  if (!XvfbInstalled()) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh installs it): the X servers that "
                    "refuse and that let the process in are not tried";
  }
  {
    XServer refusing(XServer::Kind::kRefuses, folder);
    ASSERT_FALSE(refusing.Display().empty()) << refusing.Failure();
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
    XServer open(XServer::Kind::kLetsIn, folder);
    ASSERT_FALSE(open.Display().empty()) << open.Failure();
    EXPECT_EXIT(MakeApplicationAndSay({{"DISPLAY", open.Display()}, {"WAYLAND_DISPLAY", stale}}),
                testing::ExitedWithCode(0), "made=1 platform=xcb screen=1");
  }
  std::filesystem::remove_all(folder);
}
