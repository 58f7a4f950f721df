/*
 * Covers a display area with a dimming overlay and a red text strip while the link-loss notice is
 * active, and hides otherwise. It follows the notice's changed signal and filters the area's
 * events to keep matching its size and staying on top; mouse events pass through to the area
 * beneath.
 */
#include "app/ui/LinkLossBanner.h"

#include "app/LinkLossNotice.h"

#include <QEvent>
#include <QPainter>

LinkLossBanner::LinkLossBanner(LinkLossNotice &notice, QWidget *area) : QWidget(area), m_notice(notice)
{
    setObjectName(QStringLiteral("linkLossBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    area->installEventFilter(this);
    connect(&m_notice, &LinkLossNotice::changed, this, &LinkLossBanner::follow);
    hide();
    // Hiding first and then following makes the initial state match the notice, which may already
    // be active.
    follow();
}

void LinkLossBanner::follow()
{
    m_text = m_notice.text();
    if (m_notice.active()) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    } else {
        hide();
    }
}

bool LinkLossBanner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        else if (event->type() == QEvent::ChildAdded && isVisible())
            raise(); // a new player view must not cover the banner
    }
    return QWidget::eventFilter(watched, event);
}

void LinkLossBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The schematic shows old values: dim it.
    p.fillRect(rect(), QColor(40, 40, 40, 120));
    // A full-width strip BannerHeight pixels tall at the top; the text is centred in it with 12
    // pixels clear at each side.
    const QRect strip(0, 0, width(), BannerHeight);
    p.fillRect(strip, QColor(176, 0, 0, 235));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(strip.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignHCenter | Qt::TextSingleLine, m_text);
}
