// The manager's transfer progress: the window of model/ProgressPort.h when
// the widget layer was handed over, else nothing at all: nothing shows, Step
// answers 0 and no transfer is cancelled, as when no window can be made.
#ifndef CORVANTA_MODEL_TRANSFERPROGRESS_H
#define CORVANTA_MODEL_TRANSFERPROGRESS_H

#include <memory>
#include <utility>

#include "comrt/types.h"
#include "model/ProgressPort.h"

class TransferProgress {
 public:
  explicit TransferProgress(std::unique_ptr<ProgressPort> window = nullptr)
      : m_pWindow(std::move(window)) {}

  void Show(HWND parent, const OLECHAR* caption) {
    if (m_pWindow) m_pWindow->Show(parent, caption);
  }
  int Step(int percent, const OLECHAR* transferLine, const OLECHAR* statusLine) {
    return m_pWindow ? m_pWindow->Step(percent, transferLine, statusLine) : 0;
  }
  void Hide() {
    if (m_pWindow) m_pWindow->Hide();
  }
  BOOL Cancelled() const { return m_pWindow ? m_pWindow->Cancelled() : FALSE; }
  HWND Window() const { return m_pWindow ? m_pWindow->Window() : 0; }

 private:
  std::unique_ptr<ProgressPort> m_pWindow;
};

#endif
