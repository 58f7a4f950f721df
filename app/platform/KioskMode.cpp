/*
 * Sets the main window's kiosk flags, state and geometry. On Windows it also hides the taskbar and
 * signals a running screen saver; on other systems those calls do nothing. applyWindowMode runs
 * before the window is shown, and fitToScreen sizes it.
 */
#include "app/platform/KioskMode.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace KioskMode {

void applyWindowMode(QWidget *window, bool borderlessMaximised, bool fullScreen)
{
    // Without the borderless mode the window keeps its frame and state, and fullScreen is ignored.
    if (!borderlessMaximised)
        return;
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (fullScreen) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->setWindowState(Qt::WindowFullScreen);
    } else {
        window->setWindowState(Qt::WindowMaximized);
    }
}

void fitToScreen(QWidget *window, bool fullScreen)
{
    // A window not yet on a screen uses the primary one; with no screen at all, the geometry is
    // left unchanged.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Full screen covers the whole screen; otherwise the available geometry leaves room for panels
    // and taskbars.
    window->setGeometry(fullScreen ? screen->geometry() : screen->availableGeometry());
}

void hideTaskbar()
{
#ifdef Q_OS_WIN
    if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr)) {
        EnableWindow(tray, FALSE);
        ShowWindow(tray, SW_HIDE);
    }
#endif
}

void restoreTaskbar()
{
#ifdef Q_OS_WIN
    if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr)) {
        EnableWindow(tray, TRUE);
        ShowWindow(tray, SW_SHOW);
    }
#endif
}

void setScreenSaverRunning(bool running)
{
#ifdef Q_OS_WIN
    BOOL previous = FALSE;
    SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &previous, 0);
#else
    Q_UNUSED(running);
#endif
}

} // namespace KioskMode
