// The transfer progress window: a small modeless window with an animation,
// a progress bar, a transfer line, a status line and a Cancel button. The
// manager shows it, through its ProgressPort, for the run of a Send and
// answers every progress event of the mailbox component with the state of
// the Cancel button.
//
// The window is made on the first Show and reused; Step pumps the thread's
// pending events, so the Cancel button stays responsive while a transfer
// runs on the caller's thread.
#ifndef CORVANTA_WIDGETS_CPROGRESSDLG_H
#define CORVANTA_WIDGETS_CPROGRESSDLG_H

#include <memory>

#include "comrt/types.h"
#include "model/ProgressPort.h"

class CProgressDlg final : public ProgressPort {
 public:
  // Size of each animation frame in pixels, frame count and rate.
  static constexpr int kFrameWidth = 272;
  static constexpr int kFrameHeight = 60;
  static constexpr int kFrameCount = 26;
  static constexpr int kFramesPerSecond = 10;

  CProgressDlg();
  ~CProgressDlg() override;

  // Makes the window on first use (as a child of parent when that handle
  // names a window), or hides the existing one first; sets the caption,
  // clears the cancel flag, puts the bar at 0, starts the animation from
  // its first frame, empties both lines and brings the window up.
  void Show(HWND parent, const OLECHAR* caption) override;
  // percent 0 to 100 moves the bar, any other value leaves it; a non-null
  // text replaces its line. Then the pending events of the thread are
  // handled. 1, or 0 when there is no window.
  int Step(int percent, const OLECHAR* transferLine, const OLECHAR* statusLine) override;
  // Stops the animation and hides the window.
  void Hide() override;
  // The Cancel button was pressed since the window was last shown.
  BOOL Cancelled() const override { return m_bCancelled; }

  // The window (a QDialog), 0 until the first Show (or when no application
  // could be made). Its controls carry the object names "progress",
  // "animation", "transferLine", "statusLine" and "cancel".
  HWND Window() const override;

 private:
  struct Widgets;
  void Create(HWND parent);

  std::unique_ptr<Widgets> m_widgets;
  HWND m_hParent = 0;
  BOOL m_bCancelled = FALSE;
};

#endif
