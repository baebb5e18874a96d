#include "widgets/CProgressDlg.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <vector>

#include "comrt/widgets.hpp"

namespace {

QString ToQString(const OLECHAR* text) { return text ? QString::fromUtf16(text) : QString(); }

// A modeless window without a close button that only its Cancel button
// dismisses: Escape does not end it.
class ProgressWindow : public QDialog {
 public:
  explicit ProgressWindow(QWidget* parent)
      : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}
  void reject() override {}
};

// One picture of the animation: a sheet of paper flying from a folder on
// the left to one on the right, frame by frame.
QPixmap DrawFrame(int frame) {
  QPixmap picture(CProgressDlg::kFrameWidth, CProgressDlg::kFrameHeight);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor folder(230, 190, 80);
  painter.setPen(QPen(QColor(120, 90, 20), 1));
  painter.setBrush(folder);
  painter.drawRect(8, 22, 44, 30);
  painter.drawRect(CProgressDlg::kFrameWidth - 52, 22, 44, 30);

  const int start = 40;
  const int end = CProgressDlg::kFrameWidth - 60;
  const int x = start + (end - start) * frame / (CProgressDlg::kFrameCount - 1);
  // The sheet rises and falls along its way.
  const int lift = frame * (CProgressDlg::kFrameCount - 1 - frame) * 28 /
                   ((CProgressDlg::kFrameCount - 1) * (CProgressDlg::kFrameCount - 1) / 4);
  const int y = 26 - lift / 2;
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.setBrush(Qt::white);
  painter.drawRect(x, y, 18, 24);
  for (int line = 0; line < 4; ++line)
    painter.drawLine(x + 3, y + 5 + 4 * line, x + 15, y + 5 + 4 * line);
  return picture;
}

// To the foreground, where there is a screen to bring it up on.
void BringUp(QWidget& window) {
  if (!comrt::HasScreen()) return;
  window.raise();
  window.activateWindow();
}

// A line too long for its control (a long document name) is shown with an
// ellipsis in its middle, so both its start and its end stay readable and no
// character is cut; the whole text is the control's tool tip.
void SetLine(QLabel& line, const QString& text) {
  const QString shown =
      line.fontMetrics().elidedText(text, Qt::ElideMiddle, line.contentsRect().width());
  line.setText(shown);
  line.setToolTip(shown == text ? QString() : text);
}

}  // namespace

struct CProgressDlg::Widgets {
  QPointer<QDialog> window;
  QProgressBar* bar = nullptr;
  QLabel* animation = nullptr;
  QRect animationRect;
  QLabel* transferLine = nullptr;
  QLabel* statusLine = nullptr;
  QTimer* clock = nullptr;
  std::vector<QPixmap> frames;
  int frame = 0;
};

CProgressDlg::CProgressDlg() : m_widgets(std::make_unique<Widgets>()) {}

CProgressDlg::~CProgressDlg() {
  // The timer and the controls are children of the window and go with it;
  // a window whose parent went first is already gone.
  delete m_widgets->window.data();
}

HWND CProgressDlg::Window() const { return comrt::HandleFromWidget(m_widgets->window.data()); }

void CProgressDlg::Create(HWND parent) {
  if (!comrt::EnsureApplication()) return;
  Widgets& w = *m_widgets;
  auto* window = new ProgressWindow(comrt::WidgetFromHandle(parent));
  window->setModal(false);
  // The layout is in dialog units of the window's font.
  window->setFont(comrt::DialogFont());
  const comrt::DialogUnits units(window->font());
  auto FromDialogUnits = [&units](int x, int y, int w, int h) { return units.Rect(x, y, w, h); };
  window->setFixedSize(units.Size(210, 113));

  // The bar stands over where the dialog places its hidden progress frame,
  // the animation over its animation frame.
  w.bar = new QProgressBar(window);
  w.bar->setObjectName(QStringLiteral("progress"));
  w.bar->setGeometry(FromDialogUnits(7, 43, 196, 12));
  w.bar->setTextVisible(false);

  w.animationRect = FromDialogUnits(9, 3, 196, 30);
  w.animation = new QLabel(window);
  w.animation->setObjectName(QStringLiteral("animation"));
  w.animation->setGeometry(w.animationRect);
  w.animation->setAlignment(Qt::AlignCenter);
  w.animation->setAttribute(Qt::WA_TranslucentBackground);

  w.transferLine = new QLabel(QStringLiteral("(empty)"), window);
  w.transferLine->setObjectName(QStringLiteral("transferLine"));
  w.transferLine->setGeometry(FromDialogUnits(7, 61, 196, 8));
  w.statusLine = new QLabel(QStringLiteral("(empty)"), window);
  w.statusLine->setObjectName(QStringLiteral("statusLine"));
  w.statusLine->setGeometry(FromDialogUnits(7, 78, 196, 8));

  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), window);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setGeometry(FromDialogUnits(79, 92, 50, 14));
  QObject::connect(cancel, &QPushButton::clicked, window, [this] {
    m_bCancelled = TRUE;
    if (m_widgets->window) m_widgets->window->hide();
  });

  w.frames.clear();
  for (int i = 0; i < kFrameCount; ++i) w.frames.push_back(DrawFrame(i));
  w.clock = new QTimer(window);
  w.clock->setInterval(1000 / kFramesPerSecond);
  QObject::connect(w.clock, &QTimer::timeout, window, [this] {
    Widgets& ws = *m_widgets;
    ws.frame = (ws.frame + 1) % kFrameCount;
    ws.animation->setPixmap(ws.frames[ws.frame]);
  });
  w.window = window;
}

void CProgressDlg::Show(HWND parent, const OLECHAR* caption) {
  m_hParent = parent;
  if (m_widgets->window)
    Hide();
  else
    Create(parent);
  Widgets& w = *m_widgets;
  if (!w.window) return;

  w.window->setWindowTitle(ToQString(caption));
  w.window->show();
  if (QWidget* owner = w.window->parentWidget()) {
    w.window->move(owner->geometry().center() - w.window->rect().center());
  }
  m_bCancelled = FALSE;
  w.bar->setRange(0, 100);
  w.bar->setValue(0);
  if (w.animation) {
    w.animation->show();
    w.frame = 0;
    w.animation->setPixmap(w.frames[0]);
    w.clock->start();
    w.transferLine->clear();
    w.statusLine->clear();
  }
  BringUp(*w.window);
  w.window->repaint();
}

int CProgressDlg::Step(int percent, const OLECHAR* transferLine, const OLECHAR* statusLine) {
  Widgets& w = *m_widgets;
  if (!w.window) return 0;
  if (percent >= 0 && percent <= 100) w.bar->setValue(percent);
  if (transferLine) SetLine(*w.transferLine, ToQString(transferLine));
  if (statusLine) SetLine(*w.statusLine, ToQString(statusLine));
  if (w.window->isVisible()) {
    BringUp(*w.window);
    w.window->repaint();
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 1;
}

void CProgressDlg::Hide() {
  Widgets& w = *m_widgets;
  if (!w.window) return;
  if (w.clock) w.clock->stop();
  w.window->hide();
}
