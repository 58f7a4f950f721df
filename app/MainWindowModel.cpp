/*
 * Stateless helpers that map plain inputs (key number, time, sizes, colour parts) to the main
 * window's choices.
 */
#include "app/MainWindowModel.h"

#include <algorithm>

HotKeyAction hotKeyAction(int functionKey, bool userLoginMode)
{
    if (userLoginMode)
        return HotKeyAction::None;
    switch (functionKey) {
    case 4: return HotKeyAction::Queries;
    case 5: return HotKeyAction::Events;
    case 6: return HotKeyAction::History;
    case 7: return HotKeyAction::Tables;
    case 8: return HotKeyAction::Schemas;
    default: return HotKeyAction::None;
    }
}

QString screenCaptureFileName(const QDateTime &when)
{
    return QStringLiteral("Korvel_") + when.toString(QStringLiteral("yyMMddHHmmss")) + QStringLiteral(".bmp");
}

double captureScale(double printerTextHeight, double screenTextHeight, const QSize &image,
                    const QSize &page)
{
    // Example: printer height 20 over screen 10 gives 2; an image 600 high on a page 1000 high
    // would need 1200, so the scale drops to 1000/600, about 1.67.
    double scale = (screenTextHeight > 0 && printerTextHeight > 0) ? printerTextHeight / screenTextHeight : 1.0;
    if (image.height() > 0 && image.height() * scale > page.height())
        scale = double(page.height()) / image.height();
    if (image.width() > 0 && image.width() * scale > page.width())
        scale = double(page.width()) / image.width();
    // A negative page size could make the scale negative; it is clamped to 0.
    return std::max(scale, 0.0);
}

QPoint multiDisplayPosition(const QSize &workArea, const QSize &window, int mouseX)
{
    // Integer division rounds toward zero, as the placement has always done.
    const int top = std::max(0, (workArea.height() - window.height()) / 2);
    const int half = workArea.width() / 2;
    // Example: work area 1920 wide, window 400: half 960, left (960-400)/2 = 280; a mouse at x
    // 1200 moves it to 1240.
    int left = (half - window.width()) / 2;
    if (mouseX > half)
        left += half;
    return QPoint(std::max(0, left), top);
}

QString playerColourText(int red, int green, int blue)
{
    // Masking keeps each part to two hex digits: 255, 0, 16 gives "#FF0010".
    return QStringLiteral("#%1%2%3")
        .arg(red & 0xff, 2, 16, QLatin1Char('0'))
        .arg(green & 0xff, 2, 16, QLatin1Char('0'))
        .arg(blue & 0xff, 2, 16, QLatin1Char('0'))
        .toUpper();
}
