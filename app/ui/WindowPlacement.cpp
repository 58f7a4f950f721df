/*
 * Collects the available area of every current screen and lets storedPlaceUsable judge the stored
 * rectangle against them. A rejected place is logged at level 1 with the file name and rectangle.
 */
#include "app/ui/WindowPlacement.h"

#include "app/ClientLog.h"
#include "app/platform/UserState.h"

#include <QGuiApplication>
#include <QScreen>

bool storedPlaceOnScreen(const QRect &stored, ClientLog &log, const QString &file)
{
    QList<QRect> screens;
    // Available geometry, so areas such as a taskbar do not count as screen room.
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    if (storedPlaceUsable(stored, screens))
        return true;
    log.log(1, QStringLiteral("%1: the stored place %2,%3 %4x%5 is not on a screen, the window keeps its own")
                   .arg(file)
                   .arg(stored.x())
                   .arg(stored.y())
                   .arg(stored.width())
                   .arg(stored.height()));
    return false;
}
