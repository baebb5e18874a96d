/*
 * Gathers progress text in a string and shows it whole in a Qt window that may be closed or
 * destroyed while the text goes on growing.
 */
#include "print/mirvale/CPrintProgressDlg.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "comrt/widgets.hpp"

namespace {

// Dialog units of the template (203 x 126) at the usual 1.5 pixels a unit.
constexpr int kWidth = 305;
// 203 * 1.5 is 304.5, taken as 305; 126 * 1.5 is exactly 189.
constexpr int kHeight = 189;

class ProgressWindow : public QDialog {
 public:
  using QDialog::QDialog;
  // OK and Cancel (Enter, Escape) only hide the window.
  void accept() override { hide(); }
  void reject() override { hide(); }
};

}  // namespace

// An owner that goes first deletes its child window; the QPointer is then null and the delete does
// nothing.
CPrintProgressDlg::~CPrintProgressDlg() { delete m_window.data(); }

BOOL CPrintProgressDlg::Create(QWidget* owner) {
  // A second call keeps the existing window, ignores the new owner and does not show a hidden one
  // again.
  if (m_window) return TRUE;
  if (!comrt::EnsureApplication()) return FALSE;
  auto* window = new ProgressWindow(owner);
  window->setObjectName(QStringLiteral("dlg112"));
  window->setWindowTitle(QStringLiteral("Printing Document"));
  window->resize(kWidth, kHeight);
  m_edit = new QPlainTextEdit(window);
  m_edit->setObjectName(QStringLiteral("ctl219"));
  m_edit->setReadOnly(true);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_edit);
  m_window = window;
  window->show();
  // Paints now, without waiting for the event loop, which a busy caller may not reach soon.
  window->repaint();
  return TRUE;
}

BOOL CPrintProgressDlg::SetText(const char16_t* text) {
  if (!text) return 0;
  m_strText += text;
  // The text is already kept here, so what arrives before Create appears with the first later
  // call. m_window is tested first because m_edit, its child, is not nulled when the window is
  // destroyed.
  if (!m_window || !m_edit) return 0;
  m_edit->setPlainText(QString::fromStdU16String(m_strText));
  m_window->repaint();
  return 1;
}
