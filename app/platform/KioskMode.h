#pragma once

class QWidget;

// The kiosk handling of the main window.
//
// Without -w/-d the window is borderless and maximised: it covers the work area and
// leaves the desktop's taskbar or panel usable. With -f in addition it becomes a
// full-screen kiosk that stays on top:
// - Windows: the taskbar window (class "Shell_TrayWnd") is disabled and hidden and the
//   system is told a screen saver runs, which suppresses the task-switch keys; both
//   are undone when the client closes.
// - X11 and Wayland: there is no taskbar window a program may hide. The window asks
//   the window manager for the full-screen state (EWMH _NET_WM_STATE_FULLSCREEN), in
//   which it covers the whole screen including panels and docks, and for staying
//   above other windows. The desktop's panels themselves are left alone, so nothing
//   needs restoring if the client ends abnormally. The task-switch keys belong to the
//   window manager and stay active; a locked-down kiosk configures its session for that.
//   The screen-saver notification has no counterpart and does nothing.
namespace KioskMode {

// Sets the window flags and state before the window is first shown.
void applyWindowMode(QWidget *window, bool borderlessMaximised, bool fullScreen);
// Gives the window its full size; also where no window manager applies the state
// (a bare X server such as Xvfb).
void fitToScreen(QWidget *window, bool fullScreen);

void hideTaskbar();
void restoreTaskbar();
void setScreenSaverRunning(bool running);

} // namespace KioskMode
