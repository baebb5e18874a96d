// quillet: the dialog program for testers of the component.
#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "CQuilletApp.h"
#include "QuilletIcon.h"
#include "comrt/widgets.hpp"

int main(int argc, char** argv) {
  // A write past the file-size limit fails with EFBIG and is reported, rather
  // than ending the program before it can say so.
  signal(SIGXFSZ, SIG_IGN);
  // A batch run shows no window: it needs no screen. The dialog needs one
  // that really opens (Qt would end the program over a display that is not
  // there or refuses it, or a Wayland socket left behind).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    const std::string platforms = argc > 1 ? "offscreen" : comrt::UsablePlatforms();
    if (platforms == "offscreen" && argc <= 1) {
      std::fprintf(stderr,
                   "quillet: no screen can be opened (DISPLAY '%s', WAYLAND_DISPLAY '%s')\n",
                   qgetenv("DISPLAY").constData(), qgetenv("WAYLAND_DISPLAY").constData());
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms));
  }
  // Plugins come from Qt's own folder only, not the program's.
  comrt::UseSystemPluginsOnly();
  QApplication application(argc, argv);
  comrt::UseSystemPluginsOnly();
  // Every window of the program, message boxes included, carries its icon.
  QApplication::setWindowIcon(quillet::ProgramIcon());
  CQuilletApp app(QCoreApplication::applicationDirPath().toStdString() + "/");
  return app.InitInstance(QCoreApplication::arguments());
}
