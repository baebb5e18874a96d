// What the manager asks of the transfer progress window that Send shows:
// show it with a caption, move its bar and lines, hide it, and whether its
// Cancel button was pressed. The model declares the port and never sees the
// window; the widget layer implements it, one window per manager, made through
// the hand-over of model/ManagerSubsystems.h.
#ifndef CORVANTA_MODEL_PROGRESSPORT_H
#define CORVANTA_MODEL_PROGRESSPORT_H

#include "comrt/types.h"

class ProgressPort {
 public:
  ProgressPort() = default;
  // Gives up the window.
  virtual ~ProgressPort() = default;
  ProgressPort(const ProgressPort&) = delete;
  ProgressPort& operator=(const ProgressPort&) = delete;

  // Brings the window up (as a child of parent when that handle names a
  // window) with the caption, the bar at 0, both lines empty and the
  // cancel flag cleared.
  virtual void Show(HWND parent, const OLECHAR* caption) = 0;
  // percent 0 to 100 moves the bar, any other value leaves it; a non-null
  // text replaces its line. Then the pending events of the thread are
  // handled, so the Cancel button stays responsive. 1, or 0 when there is
  // no window.
  virtual int Step(int percent, const OLECHAR* transferLine, const OLECHAR* statusLine) = 0;
  virtual void Hide() = 0;
  // The Cancel button was pressed since the window was last shown.
  virtual BOOL Cancelled() const = 0;
  // The window's handle, 0 until the first Show (or when no window could
  // be made).
  virtual HWND Window() const = 0;
};

#endif
