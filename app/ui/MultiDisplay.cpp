/*
 * Moves a dialog before it is shown, onto the screen under the mouse pointer, or the primary
 * screen when none is there. With no screen at all, the dialog stays where it is.
 */
#include "app/ui/MultiDisplay.h"

#include "app/MainWindowModel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void placeCentredDialog(QWidget *dialog, bool multiDisplay)
{
    const QPoint mouse = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(mouse);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Per dimension, the larger of the frame size and the size hint, so a dialog not yet laid out
    // is centred by the size it will have.
    const QSize size = dialog->frameGeometry().size().expandedTo(dialog->sizeHint());
    if (multiDisplay) {
        // The work area of the whole desktop, both displays together.
        const QRect work = screen->availableVirtualGeometry();
        // The pointer's x is made relative to the desktop's left edge; multiDisplayPosition
        // chooses the offset within the combined work area from it.
        const QPoint p = multiDisplayPosition(work.size(), size, mouse.x() - work.left());
        dialog->move(work.topLeft() + p);
        return;
    }
    const QRect work = screen->availableGeometry();
    // Example: work area (0,0) 1920x1040 and dialog 400x300 give (760,370).
    dialog->move(work.left() + (work.width() - size.width()) / 2, work.top() + (work.height() - size.height()) / 2);
}
