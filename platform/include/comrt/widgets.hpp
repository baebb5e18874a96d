// The widget side of the runtime, in its own library (libcomrt_ui, target
// comrt_ui) so that the runtime and the clients that show no widgets load no
// Qt: the QApplication that the component needs for its dialogs, the table of
// 32-bit window handles and the dialog font. While this library is in the
// process, MessageBoxW shows real boxes where a screen exists and IsWindow
// knows the handles made here.
#pragma once

#include <string>

#include "comrt/ui.hpp"

class QFont;
class QRect;
class QSize;
class QWidget;

namespace comrt {

// Makes sure a QApplication exists and may be used on this thread. A caller
// that has its own keeps it; otherwise the runtime creates one, under a
// lock, on the first thread that asks, and destroys it when that thread ends
// (the main thread's at exit, before any exit handler runs). Unless
// QT_QPA_PLATFORM chooses, it is made on a screen that can really be
// opened (UsablePlatforms), else on the offscreen platform: a DISPLAY with
// no X server behind it or one that refuses the process, or a Wayland
// socket left behind, never ends the process. Returns false when the
// application lives on another thread (Qt allows widgets only on the
// application's own), or when none could be made.
COMRT_CXX_API bool EnsureApplication();

// Lets Qt load its plugins (platforms, styles, accessibility bridges, image
// formats) only from its own plugin folder of the system, never from the
// program's folder or another folder someone else may have put code in.
// Called before the application object is made and again right after it:
// making it adds the program's folder to Qt's plugin folders again (where
// a plugin is looked for by name while it is made, the system's folder
// comes first). EnsureApplication does both.
COMRT_CXX_API void UseSystemPluginsOnly();

// The Qt platforms an application object may be made on now, in the order
// to try them, as Qt's "-platform" option takes them ("xcb;offscreen"):
// a Wayland compositor that answers on its socket, an X server that lets
// this process in (within a few seconds), and last "offscreen", which
// always opens. Empty when QT_QPA_PLATFORM chooses the platform itself.
COMRT_CXX_API std::string UsablePlatforms();

// True when the runtime shows real message boxes: not in batch mode, a
// QApplication exists and it does not run on the offscreen platform.
COMRT_CXX_API bool HasScreen();

// True when a modal window of this process gets an answer: a screen exists
// (HasScreen), or the program answers its windows itself and said so with
// SetWindowsAnswered (a test that clicks them on the offscreen platform, in
// place of a person). A window nobody answers would wait for ever.
COMRT_CXX_API bool WindowsAnswered();
COMRT_CXX_API void SetWindowsAnswered(bool answered);

// The 32-bit handle that stands for a widget; the same widget always gets the
// same handle, and the handle dies with the widget. Null gives 0.
COMRT_CXX_API HWND HandleFromWidget(QWidget* widget);
// The widget behind a handle, or null for 0, an unknown or a dead handle.
COMRT_CXX_API QWidget* WidgetFromHandle(HWND handle);

// The font the dialog layouts are drawn for, "MS Sans Serif" at 8 points,
// or the face the system puts in its place.
COMRT_CXX_API QFont DialogFont();

// Dialog units of a font, as a dialog resource means them: a horizontal
// unit is a quarter of the font's average character width (that of the 52
// Latin letters), a vertical unit an eighth of its height. A layout given
// in these units grows with the font, so that its texts keep fitting.
class COMRT_CXX_API DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int x, int y, int width, int height) const;
  QSize Size(int width, int height) const;
  int BaseWidth() const { return base_width_; }
  int BaseHeight() const { return base_height_; }

 private:
  int base_width_;
  int base_height_;
};

}  // namespace comrt
