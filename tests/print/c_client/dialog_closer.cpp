// Loaded into a test's client program (LD_PRELOAD) in place of a person:
// once the program has an application object, every modal dialog it shows
// is accepted a moment later. The program itself knows nothing of it.
#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "comrt/widgets.hpp"

namespace {

void AcceptDialogs() {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  timer->start(200);
}

const struct Closer {
  Closer() {
    // The windows of the program get an answer, though the offscreen
    // platform is no screen.
    comrt::SetWindowsAnswered(true);
    std::thread([] {
      for (int i = 0; i < 600; ++i) {
        if (QCoreApplication::instance()) {
          QMetaObject::invokeMethod(QCoreApplication::instance(), &AcceptDialogs,
                                    Qt::QueuedConnection);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }).detach();
  }
} g_closer;

}  // namespace
