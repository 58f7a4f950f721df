#pragma once

#include <QDateTime>
#include <QPoint>
#include <QSize>
#include <QString>

// Window-free parts of the main window: what the bottom panel's colour says, which
// button a hot key stands for, the screen capture's file name and print scale, and
// where a dialog goes on a two-display desk. Kept apart so they are tested without
// a window.

// The colour of the bottom button panel: red while there is no link, green while
// signal data is being loaded, otherwise the colour the panel was designed with.
class LinkPanelState
{
public:
    enum class Colour { Saved, Red, Green };

    Colour colour() const
    {
        if (!m_linkUp)
            return Colour::Red;
        return m_loadingCount > 0 ? Colour::Green : Colour::Saved;
    }

    bool linkUp() const { return m_linkUp; }
    void setLinkUp(bool up) { m_linkUp = up; }

    int loadingCount() const { return m_loadingCount; }
    void loadingStarted() { ++m_loadingCount; }
    // True when this call brought the count to 0.
    bool loadingFinished()
    {
        if (m_loadingCount <= 0)
            return false;   // more finishes than starts: stay at 0
        return --m_loadingCount == 0;
    }
    void loadingReset() { m_loadingCount = 0; }

private:
    bool m_linkUp = false;
    int m_loadingCount = 0;
};

// Hot keys F4 to F8: each stands for a button of the main window.
enum class HotKeyAction { None, Queries, Events, History, Tables, Schemas };

// functionKey: 4 to 8 for F4 to F8. While the login state is user login (before the
// first login and after a lost connection) every hot key does nothing.
HotKeyAction hotKeyAction(int functionKey, bool userLoginMode);

// "Korvel_" + yymmddhhmmss (24-hour clock) + ".bmp".
QString screenCaptureFileName(const QDateTime &when);

// Scale of a screen capture on a landscape page: the ratio of the printer's to the
// screen's text height, reduced so that the image fits the page's height and width.
double captureScale(double printerTextHeight, double screenTextHeight, const QSize &image,
                    const QSize &page);

// A screen-centred dialog on a desk of two displays (MultiDisplay): centred on the half
// of the work area where the mouse pointer is. Coordinates relative to the work area.
QPoint multiDisplayPosition(const QSize &workArea, const QSize &window, int mouseX);

// The movie background as the player wants it: "#" and six upper-case hex digits,
// red, green, blue.
QString playerColourText(int red, int green, int blue);
