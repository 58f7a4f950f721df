/*
 * Paints event rows for list views, printouts and previews. paint() finds the Event behind an
 * index, through the record source if one was set or else from the event list model, and hands it
 * to paintRecord(), which draws every cell at the stored column offsets. setOffsets() supplies the
 * offsets, and setFontSize() supplies the font and the row height. sizeHint() returns the offsets'
 * right edge by the row height, so offsets set after the view has laid out its rows only take
 * effect on the next layout. The Window and Strip styles differ in background, clipping, value and
 * acknowledgement handling.
 */
#include "events/ui/EventRowDelegate.h"

#include "events/Event.h"
#include "events/EventModels.h"

#include <QPainter>

EventRowDelegate::EventRowDelegate(const TimeFormats &formats, Style style, QObject *parent)
    : QStyledItemDelegate(parent), m_formats(formats), m_style(style)
{
    // Gives m_font and m_rowHeight valid values before a caller applies the configured size.
    setFontSize(9);
}

// rowFont writes the row height through its reference argument, so the font and m_rowHeight always
// change together.
void EventRowDelegate::setFontSize(int pointSize) { m_font = ListPaint::rowFont(pointSize, m_rowHeight); }

QSize EventRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Every row has the same size: the acknowledgement column's right edge by the row height, 1306
    // by 16 with the default offsets.
    return QSize(m_offsets.rightEdge, m_rowHeight);
}

QColor EventRowDelegate::textColour(const Event &e)
{
    // Alarm events of types 2 to 9 are red when any bit of 0x1F0 is set in flags, otherwise green;
    // for example flags 0x010 gives red and 0x008 gives green.
    if (e.alarm == 1 && e.eventType >= 2 && e.eventType <= 9)
        return (e.flags & 0x1F0) ? ListPaint::kAlarmRed : ListPaint::kNormalGreen;
    if (e.alarm == 1 && (e.eventType == 10 || e.eventType == 11)) {
        // For types 10 and 11 bit 0x004 is checked before 0x008; with neither bit set the colour
        // falls through to black.
        if (e.flags & 0x004)
            return ListPaint::kAlarmRed;
        if (e.flags & 0x008)
            return ListPaint::kNormalGreen;
    }
    return Qt::black;
}

void EventRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A record source set with setRecordSource is used instead of the model lookup; with no record
    // the row is left unpainted.
    const Event *e = m_record ? m_record(index) : EventListModel::recordOf(index);
    if (!e)
        return;
    paintRecord(*painter, option.rect, *e, option.state & QStyle::State_Selected);
}

void EventRowDelegate::paintRecord(QPainter &p, const QRect &row, const Event &e, bool selected) const
{
    const bool strip = m_style == Style::Strip;
    p.save();
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const int x0 = row.left();
    // Centres the font's line height in the row: row 16 and font height 13 give an offset of 1.
    // The max keeps text at the top when the font is taller than the row.
    const int y = row.top() + std::max(0, (row.height() - fm.height()) / 2);
    // Background.
    QColor background = e.acknowledged() ? ListPaint::kAcknowledgedGrey : QColor(Qt::white);
    // In the window style the cyan of user messages replaces both the white and the acknowledged
    // grey.
    if (!strip && e.isUserMessage())
        background = ListPaint::kUserMessageCyan;
    p.fillRect(row, background);
    // Priority cell.
    const int priWidth = fm.horizontalAdvance(QStringLiteral("******")) + 4;
    // Priority 1 is red, 2 and 3 yellow, and any other value white.
    const QColor priColour = e.priority == 1 ? QColor(Qt::red)
                             : (e.priority == 2 || e.priority == 3) ? QColor(Qt::yellow)
                                                                    : QColor(Qt::white);
    p.fillRect(QRect(x0, row.top(), priWidth, row.height()), priColour);
    p.setPen(Qt::black);
    p.drawText(x0 + 2, y + fm.ascent(), priorityMark(e.priority));

    const ColumnOffsets &o = m_offsets;
    const QColor colour = textColour(e);
    // Time: control events with an imprecise time in purple (window only).
    p.setPen(!strip && e.eventTime.imprecise && e.isControlEvent() ? ListPaint::kControlPurple : colour);
    // In the strip style a clip of -1 turns clipping off; in the window style the time is clipped
    // at the station column.
    ListPaint::drawEventTime(p, x0 + o.time, y, strip ? -1 : x0 + o.station, e.eventTime, m_formats, strip);
    p.setPen(colour);
    // Returns -1 (no clipping) for the strip, otherwise the absolute x of the given column edge.
    const auto clip = [&](int right) { return strip ? -1 : x0 + right; };
    // Station and voltage class are both clipped at the bay column's left edge.
    ListPaint::drawClipped(p, x0 + o.station, y, clip(o.bay), e.station);
    ListPaint::drawClipped(p, x0 + o.voltageClass, y, clip(o.bay), e.voltageClass);
    ListPaint::drawClipped(p, x0 + o.bay, y, clip(o.name), e.bay);
    ListPaint::drawClipped(p, x0 + o.name, y, clip(o.status), e.name);
    ListPaint::drawClipped(p, x0 + o.status, y, clip(o.value), e.statusText);
    // Value.
    const bool showValue = strip ? e.signalKind != EventKind::Digital : e.signalKind == EventKind::Analog;
    // The strip shows values of every kind but digital; the window shows only analog values, with
    // their unit appended.
    if (showValue) {
        QString v = QString::number(e.value, 'f', 2);
        if (!strip)
            v += QLatin1Char(' ') + e.unit.str();
        // The value ends 10 (strip) or 20 (window) pixels before the acknowledgement column and is
        // clipped at the value column; with default window offsets it ends at 1049, leaving 96
        // pixels.
        const int right = x0 + o.ackTime - (strip ? 10 : 20);
        ListPaint::drawRightAligned(p, right, y, x0 + o.value, v);
    }
    if (!strip) {
        // Acknowledgement time.
        if (e.acknowledged()) {
            const QString date = e.ackTime.dateText(m_formats);
            const QString time = e.ackTime.timeText(m_formats, false, true);
            // timeFirst() decides which part goes at the column start and which is right-aligned
            // at the row end.
            const QString first = m_formats.timeFirst() ? time : date;
            const QString second = m_formats.timeFirst() ? date : time;
            ListPaint::drawClipped(p, x0 + o.ackTime, y, -1, first);
            // The second part ends 5 pixels inside the right edge.
            p.drawText(x0 + o.rightEdge - 5 - fm.horizontalAdvance(second), y + fm.ascent(), second);
        }
        p.setPen(ListPaint::kFrameGrey);
        // Starting one pixel above the row makes neighbouring rows share a frame line; width - 1
        // keeps the right side inside the row.
        p.drawRect(QRect(x0, row.top() - 1, row.width() - 1, row.height()));
    }
    // The selection frame is drawn last so it lies over every cell.
    if (selected)
        ListPaint::drawSelection(p, row);
    // Undoes the font and pen changes on the caller's painter.
    p.restore();
}
