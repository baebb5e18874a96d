// quillet: the dialog program for testers of the component.
#include <signal.h>

#include <QApplication>

#include "CQuilletApp.h"
#include "QuilletIcon.h"

int main(int argc, char** argv) {
  // A write past the file-size limit fails with EFBIG and is reported, rather
  // than ending the program before it can say so.
  signal(SIGXFSZ, SIG_IGN);
  // A batch run shows no window: it needs no screen.
  if (argc > 1 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // Every window of the program, message boxes included, carries its icon.
  QApplication::setWindowIcon(quillet::ProgramIcon());
  CQuilletApp app(QCoreApplication::applicationDirPath().toStdString() + "/");
  return app.InitInstance(QCoreApplication::arguments());
}
