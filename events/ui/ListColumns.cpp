/*
 * Implements the column header and the painting helpers of the event and alarm lists.
 * ListColumnHeader keeps the layout in m_edges, the left edge of each of the nine columns, plus
 * m_lastWidth for the last column. place() turns it into label and handle geometry, offsets() into
 * the ColumnOffsets that row painters use, and lefts() and setLayout() into the values kept in
 * layout files. Handle drags go through eventFilter to dragBoundary, which checks the limits,
 * moves an edge, re-places the children and emits columnsChanged. The ListPaint functions draw
 * with the painter's current font and pen.
 */
#include "events/ui/ListColumns.h"

#include "signals/vantatime.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Both arrays are in Column enum order: index i names the header and the handle of Column(i).
const char *const kHeaderNames[] = {"C_pri", "C_time", "C_station", "C_VoltageClass", "C_Bay",
                                    "C_name", "C_status", "C_value", "C_kvittime"};
const char *const kHandleNames[] = {"Button1", "Button2", "Button3", "Button9", "Button8",
                                    "Button4", "Button5", "Button6", "Button7"};

} // namespace

ListColumnHeader::ListColumnHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("columnHeader"));
    // Each column gets a raised label and a handle widget on top of the label's right edge.
    for (int i = 0; i < ColumnCount; ++i) {
        auto *h = new QLabel(this);
        h->setObjectName(QString::fromLatin1(kHeaderNames[i]));
        h->setFrameShape(QFrame::Panel);
        h->setFrameShadow(QFrame::Raised);
        h->setIndent(3);
        h->setAutoFillBackground(true);
        m_headers[size_t(i)] = h;
        auto *handle = new QWidget(this);
        handle->setObjectName(QString::fromLatin1(kHandleNames[i]));
        handle->setCursor(Qt::SplitHCursor);
        handle->setAutoFillBackground(true);
        QPalette pal = handle->palette();
        // The handles are painted a fixed grey so they stand out from the labels.
        pal.setColor(QPalette::Window, QColor(150, 150, 150));
        handle->setPalette(pal);
        // The handles' mouse events reach this widget's eventFilter, which turns them into drags.
        handle->installEventFilter(this);
        m_handles[size_t(i)] = handle;
    }
    // The height is fixed at the font's line height plus 8 pixels; place() positions the children
    // before the first resize.
    setFixedHeight(fontMetrics().height() + 8);
    place();
}

QSize ListColumnHeader::sizeHint() const { return QSize(offsets().rightEdge, fontMetrics().height() + 8); }

void ListColumnHeader::setTexts(const QStringList &texts)
{
    // Extra texts are ignored; with fewer texts the remaining headers keep their old text.
    for (int i = 0; i < ColumnCount && i < texts.size(); ++i)
        m_headers[size_t(i)]->setText(texts[i]);
}

std::array<int, 8> ListColumnHeader::lefts() const
{
    std::array<int, 8> out{};
    // m_edges[0], the priority column's left edge, is left out, so lefts()[0] is the time column's
    // edge: {55, 227, ..., 1069} by default.
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = m_edges[size_t(i + 1)];
    return out;
}

void ListColumnHeader::setLayout(const std::array<int, 8> &lefts, int lastWidth)
{
    // Edge 0 never changes; the order of the given edges is not checked here.
    for (int i = 0; i < 8; ++i)
        m_edges[size_t(i + 1)] = lefts[size_t(i)];
    m_lastWidth = lastWidth;
    place();
    // Unlike setLastColumnVisible, a new layout tells the lists to redraw.
    emit columnsChanged();
}

void ListColumnHeader::setLastColumnVisible(bool visible)
{
    m_lastVisible = visible;
    place();
}

int ListColumnHeader::headerWidth(Column c) const
{
    // The last column's width is m_lastWidth and not the distance between edges; it is 0 when
    // hidden, and a negative width counts as 0.
    if (c == AckTime)
        return m_lastVisible ? std::max(0, m_lastWidth) : 0;
    // Other widths are the next left edge minus this one: station 325 - 227 = 98 by default.
    return m_edges[size_t(c) + 1] - m_edges[size_t(c)];
}

ColumnOffsets ListColumnHeader::offsets() const
{
    ColumnOffsets o;
    o.time = m_edges[Time];
    o.station = m_edges[Station];
    o.voltageClass = m_edges[VoltageClass];
    o.bay = m_edges[Bay];
    o.name = m_edges[Name];
    o.status = m_edges[Status];
    o.value = m_edges[Value];
    o.ackTime = m_edges[AckTime];
    // The right edge includes m_lastWidth even when the column is hidden: 1069 + 237 = 1306 by
    // default.
    o.rightEdge = m_edges[AckTime] + std::max(0, m_lastWidth);
    return o;
}

void ListColumnHeader::place()
{
    const int h = height();
    for (int i = 0; i < ColumnCount; ++i) {
        const int left = m_edges[size_t(i)];
        const int w = headerWidth(Column(i));
        QLabel *header = m_headers[size_t(i)];
        header->setGeometry(left, 0, std::max(0, w), h);
        // The acknowledgement header is shown only when that column is visible and its width is
        // positive.
        const bool visible = i != AckTime || (m_lastVisible && m_lastWidth > 0);
        header->setVisible(visible);
        // The handle lies inside the column at its right edge: the time column (left 55, width
        // 172) gets a handle from 223 to 227.
        m_handles[size_t(i)]->setGeometry(left + w - HandleWidth, 0, HandleWidth, h);
        m_handles[size_t(i)]->setVisible(visible && w > 0);
        // Raised so the handles stay above the neighbouring labels.
        m_handles[size_t(i)]->raise();
    }
    update();
}

int ListColumnHeader::rightLimit(Column c) const
{
    // The boundary being dragged is m_edges[c + 1]; it must stay left of the next column's right
    // edge. For Time, the station edge 227 must stay below 325.
    if (c + 1 < AckTime)
        return m_edges[size_t(c) + 2];
    // The value column's boundary may reach the last column's right edge while that column is
    // shown, otherwise the header's width.
    if (c + 1 == AckTime)   // the value column's handle: before the last handle or the edge
        return m_lastVisible && m_lastWidth > 0 ? m_edges[AckTime] + m_lastWidth : width();
    return width();
}

bool ListColumnHeader::dragBoundary(Column c, int x)
{
    const int previous = m_edges[size_t(c)];
    // No gap is needed around the bay column (voltage class | bay | name).
    const int gap = (c == VoltageClass || c == Bay) ? 0 : 25;
    // Both limits are strict; a refused place changes nothing and emits nothing. For Station the
    // new edge must be above 227 + 25 = 252.
    if (x <= previous + gap || x >= rightLimit(c))
        return false;
    // The last column's handle changes its width; it has no edge after it.
    if (c == AckTime)
        m_lastWidth = x - previous;
    else
        m_edges[size_t(c) + 1] = x;
    place();
    emit columnsChanged();
    return true;
}

bool ListColumnHeader::eventFilter(QObject *watched, QEvent *event)
{
    int index = -1;
    // Finds which handle the event belongs to; events of any other object go to the base class.
    for (int i = 0; i < ColumnCount; ++i)
        if (m_handles[size_t(i)] == watched)
            index = i;
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    auto *handle = m_handles[size_t(index)];
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Only the left button starts a drag, but every press on a handle is consumed.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_dragging = index;
        return true;
    case QEvent::MouseMove:
        if (m_dragging == index) {
            const int mouseX = int(static_cast<QMouseEvent *>(event)->position().x());
            // Converts the handle-local mouse x to header coordinates; the new edge is the
            // handle's x + mouse x + HandleWidth / 2. A handle at 223 grabbed at x 2 gives 227,
            // the unchanged edge, so the grab does not jump.
            const int newLeft = handle->x() + mouseX - HandleWidth / 2;
            // A refused position is ignored, and the handle stays at its last accepted place.
            dragBoundary(Column(index), newLeft + HandleWidth);
        }
        return true;
    case QEvent::MouseButtonRelease:
        // Any release ends the drag.
        m_dragging = -1;
        return true;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void ListColumnHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new height has to reach the labels and handles.
    place();
}

namespace ListPaint {

QFont rowFont(int pointSize, int &rowHeight)
{
    QFont font;
    // Point sizes of 0 or below fall back to 9.
    font.setPointSize(pointSize > 0 ? pointSize : 9);
    const QFontMetrics fm(font);
    // A bounding height of 14 for "T_" gives lround(14.7) + 1 = 16; the next line keeps the row at
    // least one pixel taller than the font's line height.
    rowHeight = int(std::lround(fm.boundingRect(QStringLiteral("T_")).height() * 1.05)) + 1;
    rowHeight = std::max(rowHeight, fm.height() + 1);
    return font;
}

void drawSelection(QPainter &p, const QRect &row)
{
    // A 2-pixel blue frame without fill, inset by one pixel so it stays inside the row.
    QPen pen(QColor(0, 90, 200));
    pen.setWidth(2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(row.adjusted(1, 1, -1, -1));
}

void drawClipped(QPainter &p, int x, int y, int clipRight, const QString &text)
{
    // Empty text draws nothing.
    if (text.isEmpty())
        return;
    const QFontMetrics fm = p.fontMetrics();
    // y is the top of the text; the baseline is y plus the ascent.
    if (clipRight < 0) {
        p.drawText(x, y + fm.ascent(), text);
        return;
    }
    // No room left of the clip edge draws nothing.
    if (clipRight <= x)
        return;
    // Texts that fit need no clipping (most do).
    if (fm.horizontalAdvance(text) <= clipRight - x) {
        p.drawText(x, y + fm.ascent(), text);
        return;
    }
    // Wider texts are drawn into a rectangle of the available width, which cuts them off on the
    // right.
    p.drawText(QRect(x, y, clipRight - x, fm.height() + 2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void drawRightAligned(QPainter &p, int right, int y, int clipLeft, const QString &text)
{
    // Empty text, or a right edge not beyond clipLeft, draws nothing.
    if (text.isEmpty() || right <= clipLeft)
        return;
    const QFontMetrics fm = p.fontMetrics();
    const int w = fm.horizontalAdvance(text);
    // Text that fits ends exactly at right; wider text is right-aligned in the rectangle and loses
    // its beginning.
    if (w <= right - clipLeft) {
        p.drawText(right - w, y + fm.ascent(), text);
        return;
    }
    p.drawText(QRect(clipLeft, y, right - clipLeft, fm.height() + 2),
               Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, text);
}

void drawEventTime(QPainter &p, int x, int y, int clipRight, const vantatime &t, const TimeFormats &formats,
                   bool stripTemplates)
{
    const QFontMetrics fm = p.fontMetrics();
    // Offsets are measured from template strings in the current font, so every row's time parts
    // start at the same x.
    const auto width = [&](const char *s) { return fm.horizontalAdvance(QString::fromLatin1(s)); };
    const QString date = t.dateText(formats);
    if (formats.timeFirst()) {
        // Imprecise times start at x with a false first flag; precise ones start one asterisk's
        // width further right with a true flag.
        if (t.imprecise) {
            drawClipped(p, x, y, clipRight, t.timeText(formats, false, true));
        } else {
            drawClipped(p, x + width("*"), y, clipRight, t.timeText(formats, true, true));
        }
        // With the time first, the date starts after the width of the widest time template.
        drawClipped(p, x + width("*00:00:00.000  "), y, clipRight, date);
        return;
    }
    // With the date first, the time follows after a date template; the strip's template uses
    // colons and the window's dots.
    drawClipped(p, x, y, clipRight, date);
    if (t.imprecise)
        drawClipped(p, x + width(stripTemplates ? "00:00:00  " : "00.00.00  "), y, clipRight,
                    t.timeText(formats, false, true));
    else
        drawClipped(p, x + width(stripTemplates ? "00:00:00  *" : "00.00.00  *"), y, clipRight,
                    t.timeText(formats, true, true));
}

} // namespace ListPaint
