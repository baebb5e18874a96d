// Drives a modal dialog from inside its exec(): the step runs once the
// dialog is the active modal window and shown, and may click, type and
// close it with QTest.
#ifndef CORVANTA_TESTS_PRINT_MODALDRIVER_H
#define CORVANTA_TESTS_PRINT_MODALDRIVER_H

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "comrt/widgets.hpp"

// While it lives the test answers the windows the print road opens, in
// place of a person at a screen: without it the offscreen platform is no
// screen, and the road shows no window that would wait.
class AnsweredWindows {
 public:
  AnsweredWindows() { comrt::SetWindowsAnswered(true); }
  ~AnsweredWindows() { comrt::SetWindowsAnswered(false); }
  AnsweredWindows(const AnsweredWindows&) = delete;
  AnsweredWindows& operator=(const AnsweredWindows&) = delete;
};

// Runs `step` on the next modal dialog; a dialog that never comes leaves
// the step unrun, which the test sees from its own checks.
inline void WhenModal(std::function<void(QWidget*)> step, int triesLeft = 500) {
  QTimer::singleShot(triesLeft == 500 ? 0 : 10, [step, triesLeft] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible()) {
      if (triesLeft > 0) WhenModal(step, triesLeft - 1);
      return;
    }
    (void)QTest::qWaitForWindowExposed(dialog);
    step(dialog);
    // A step that stopped early (a failed assertion) must not leave the
    // test waiting in exec().
    if (dialog->isVisible()) {
      ADD_FAILURE() << "the step left the dialog open";
      QMetaObject::invokeMethod(dialog, "reject");
    }
  });
}

// Focus leaves the widget, as when the user tabs to the next control.
inline void Leave(QWidget* widget) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(widget, &out);
}

// Types the text into an edit in place of what it holds.
template <class Edit>
void Retype(Edit* edit, const QString& text) {
  edit->clear();
  QTest::keyClicks(edit, text);
}

#endif
