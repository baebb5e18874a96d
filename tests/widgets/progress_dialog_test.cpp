// The transfer progress window offscreen, driven through the manager's
// event callbacks as the mailbox component calls them during a transfer.
#include <gtest/gtest.h>

#include "comrt/ui.hpp"
#include "comrt/widgets.hpp"
#include "tests/TextFits.h"
#include "tests/model/ManagerTestAccess.h"
#include "tests/xml/mailbox_test_support.h"
#include "widgets/CProgressDlg.h"

// Qt last: its keyword macros would change the platform's headers.
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

using mailbox_test::ManagerFixture;

class ProgressWindow : public ManagerFixture {
 protected:
  void SetUp() override {
    StartManager();
    ManagerTestAccess::Progress(manager_).Show(0, u"Transfering File ...");
    window_ = qobject_cast<QDialog*>(
        comrt::WidgetFromHandle(ManagerTestAccess::Progress(manager_).Window()));
    ASSERT_NE(nullptr, window_);
  }
  void TearDown() override { StopManager(); }

  QString Line(const char* name) const { return window_->findChild<QLabel*>(name)->text(); }
  int Bar() const { return window_->findChild<QProgressBar*>("progress")->value(); }
  VARIANT_BOOL Progress(LONG bytes) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    EXPECT_EQ(S_OK, manager_->OnFileProgress(bytes, &cancel));
    return cancel;
  }

  QDialog* window_ = nullptr;
};

TEST_F(ProgressWindow, WindowShowsItsControls) {
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isModal());
  EXPECT_EQ("Transfering File ...", window_->windowTitle());
  EXPECT_EQ("&Cancel", window_->findChild<QPushButton*>("cancel")->text());
  EXPECT_EQ("", Line("transferLine"));
  EXPECT_EQ("", Line("statusLine"));
  EXPECT_EQ(0, Bar());
  // The animation plays its frames.
  QLabel* animation = window_->findChild<QLabel*>("animation");
  const QImage first = animation->pixmap().toImage();
  EXPECT_EQ(QSize(CProgressDlg::kFrameWidth, CProgressDlg::kFrameHeight), first.size());
  QEventLoop wait;
  QTimer::singleShot(350, &wait, &QEventLoop::quit);
  wait.exec();
  EXPECT_NE(first, animation->pixmap().toImage());
  ManagerTestAccess::Progress(manager_).Hide();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ProgressWindow, LinesAndBarFollowTheEvents) {
  EXPECT_EQ(S_OK, manager_->OnConnected());
  EXPECT_EQ("Connected", Line("statusLine"));
  EXPECT_EQ(S_OK, manager_->OnFileCount(3));
  EXPECT_EQ(S_OK, manager_->OnTransferStart());
  for (int file = 0; file < 2; ++file) {
    EXPECT_EQ(S_OK, manager_->OnFileStart(1000, mailbox_test::Text("doc.xml")));
    EXPECT_EQ(VARIANT_FALSE, Progress(427));
    if (file == 1) {
      EXPECT_EQ("2/3      42% doc.xml", Line("transferLine"));
      // (0.427 + 1) / 3
      EXPECT_EQ(47, Bar());
    }
    EXPECT_EQ(S_OK, manager_->OnFileDone());
  }
  EXPECT_EQ(66, Bar());
  EXPECT_EQ("2/3      100% doc.xml", Line("transferLine"));
  EXPECT_EQ(S_OK, manager_->OnDisconnected());
  EXPECT_EQ("Disconnected", Line("statusLine"));
  EXPECT_EQ("", Line("transferLine"));
  EXPECT_EQ(66, Bar());
}

// The layout is in dialog units of the window's font: the transfer line of
// a document named as Store names it fits, and so do the other texts.
TEST_F(ProgressWindow, EveryLineFitsItsControl) {
  EXPECT_EQ(S_OK, manager_->OnConnected());
  EXPECT_EQ(S_OK, manager_->OnFileCount(120));
  EXPECT_EQ(S_OK, manager_->OnFileStart(
                      65536, mailbox_test::Text("7601000000001_R-2024-0001_1718000000")));
  EXPECT_EQ(VARIANT_FALSE, Progress(65535));
  EXPECT_EQ("1/120      99% 7601000000001_R-2024-0001_1718000000", Line("transferLine"));
  EXPECT_EQ(std::vector<std::string>{}, text_fits::CutTexts(window_));
}

// A name too long for the line is shown with an ellipsis that keeps its
// start and its end, never cut in the middle of a character; the whole line
// is the tool tip.
TEST_F(ProgressWindow, ALongDocumentNameIsElided) {
  const std::string name = "7601000000001_" + std::string(60, 'R') + "\xC3\xA9_1718000000";
  EXPECT_EQ(S_OK, manager_->OnFileCount(1));
  EXPECT_EQ(S_OK, manager_->OnFileStart(1000, mailbox_test::Text(name.c_str())));
  EXPECT_EQ(VARIANT_FALSE, Progress(500));
  const QString line = Line("transferLine");
  const QString whole = QStringLiteral("1/1      50% ") + QString::fromUtf8(name);
  EXPECT_TRUE(line.contains(QChar(0x2026))) << line.toStdString();
  EXPECT_TRUE(line.startsWith(QStringLiteral("1/1      50% 76"))) << line.toStdString();
  EXPECT_TRUE(line.endsWith(QStringLiteral("_1718000000"))) << line.toStdString();
  EXPECT_EQ(whole, window_->findChild<QLabel*>("transferLine")->toolTip());
  EXPECT_EQ(std::vector<std::string>{}, text_fits::CutTexts(window_));
}

TEST_F(ProgressWindow, ZeroSizeOrCountShowsNoPercent) {
  EXPECT_EQ(S_OK, manager_->OnFileStart(0, mailbox_test::Text("empty.xml")));
  EXPECT_EQ(VARIANT_FALSE, Progress(10));
  EXPECT_EQ("1/0      0% empty.xml", Line("transferLine"));
  EXPECT_EQ(0, Bar());
  EXPECT_EQ(S_OK, manager_->OnFileDone());
  EXPECT_EQ(0, Bar());
}

TEST_F(ProgressWindow, CancelHidesAndAnswersTheNextProgress) {
  EXPECT_EQ(S_OK, manager_->OnFileCount(1));
  EXPECT_EQ(S_OK, manager_->OnFileStart(100, mailbox_test::Text("a.xml")));
  EXPECT_EQ(VARIANT_FALSE, Progress(10));
  window_->findChild<QPushButton*>("cancel")->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(VARIANT_TRUE, Progress(20));
  // A null answer pointer changes nothing.
  const QString line = Line("transferLine");
  EXPECT_EQ(E_POINTER, manager_->OnFileProgress(90, nullptr));
  EXPECT_EQ(line, Line("transferLine"));
  // Showing again clears the flag.
  ManagerTestAccess::Progress(manager_).Show(0, u"Transfering File ...");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(VARIANT_FALSE, Progress(30));
}

TEST(ProgressDialog, StepWithoutAWindowDoesNothing) {
  CProgressDlg dialog;
  EXPECT_EQ(0, dialog.Step(50, u"x", u"y"));
  dialog.Hide();
  EXPECT_EQ(0, dialog.Window());
}

}  // namespace
