// The progress window (dialog 112, "Printing Document"): a modeless dialog
// whose one read-only, multi-line edit field (control 219) shows the text
// accumulated so far. Enter and Escape only hide it.
#ifndef CORVANTA_PRINT_CPRINTPROGRESSDLG_H
#define CORVANTA_PRINT_CPRINTPROGRESSDLG_H

#include <QDialog>
#include <QPointer>
#include <string>

#include "comrt/types.h"

class QPlainTextEdit;

class CPrintProgressDlg {
 public:
  CPrintProgressDlg() = default;
  ~CPrintProgressDlg();
  CPrintProgressDlg(const CPrintProgressDlg&) = delete;
  CPrintProgressDlg& operator=(const CPrintProgressDlg&) = delete;

  // Creates the window modeless with that owner and shows it.
  BOOL Create(QWidget* owner);
  // Appends the text and repaints at once; null does nothing and answers 0.
  BOOL SetText(const char16_t* text);

  QDialog* Window() const { return m_window.data(); }
  const std::u16string& Text() const { return m_strText; }

 private:
  QPointer<QDialog> m_window;
  QPlainTextEdit* m_edit = nullptr;
  std::u16string m_strText;
};

#endif
