#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class TimeFormats;
class vantatime;

// The x positions (relative to the list) of the left edges of the time, station,
// voltage class, bay, name, status, value and acknowledgement columns and of the
// acknowledgement column's right edge. Event and alarm lists draw their rows at them.
struct ColumnOffsets
{
    int time = 55, station = 227, voltageClass = 325, bay = 444, name = 569, status = 698, value = 953,
        ackTime = 1069, rightEdge = 1306;
};

// The column headers of a list window with their drag handles. Nine read-only headers
// (C_pri, C_time, C_station, C_VoltageClass, C_Bay, C_name, C_status, C_value,
// C_kvittime) whose left edges define the columns, and a narrow handle at the right
// edge of each (Button1, Button2, Button3, Button9, Button8, Button4, Button5, Button6,
// Button7) that the operator drags. A boundary stays more than 25 pixels right of the
// one before it (no gap is needed between voltage class, bay and name) and left of the
// next one.
class ListColumnHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 9;
    static constexpr int HandleWidth = 4;
    enum Column { Pri, Time, Station, VoltageClass, Bay, Name, Status, Value, AckTime };

    explicit ListColumnHeader(QWidget *parent = nullptr);

    void setTexts(const QStringList &texts);
    // Left edges of the columns after the priority column (C_time .. C_kvittime) and the
    // width of the last one (negative: hidden).
    std::array<int, 8> lefts() const;
    int lastWidth() const { return m_lastWidth; }
    void setLayout(const std::array<int, 8> &lefts, int lastWidth);
    void setLastColumnVisible(bool visible);
    bool lastColumnVisible() const { return m_lastVisible; }
    ColumnOffsets offsets() const;
    // Left and width of a header (for the filter choices above the columns).
    int headerLeft(Column c) const { return m_edges[size_t(c)]; }
    int headerWidth(Column c) const;
    QLabel *header(Column c) const { return m_headers[size_t(c)]; }
    QWidget *handle(Column c) const { return m_handles[size_t(c)]; }

    // Moves the handle of a column's right edge to x (relative to the header); false when
    // the rules refuse the place. Used by the handles and by tests.
    bool dragBoundary(Column c, int x);

    QSize sizeHint() const override;

signals:
    // The operator moved a boundary: the list redraws at the new offsets.
    void columnsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    int rightLimit(Column c) const;

    std::array<QLabel *, ColumnCount> m_headers{};
    std::array<QWidget *, ColumnCount> m_handles{};
    std::array<int, ColumnCount> m_edges{0, 55, 227, 325, 444, 569, 698, 953, 1069};
    int m_lastWidth = 237;
    bool m_lastVisible = true;
    int m_dragging = -1;
};

// Drawing helpers shared by the event and alarm lists.
namespace ListPaint {

// The time cell: with the time before the date or after it, as the configuration
// orders them. `stripTemplates` uses the quick strip's date-first templates.
void drawEventTime(QPainter &p, int x, int y, int clipRight, const vantatime &time, const TimeFormats &formats,
                   bool stripTemplates = false);
// Text drawn from x, clipped at clipRight (no clipping when clipRight < 0).
void drawClipped(QPainter &p, int x, int y, int clipRight, const QString &text);
// Text right-aligned so that it ends at right, clipped to [clipLeft, right].
void drawRightAligned(QPainter &p, int right, int y, int clipLeft, const QString &text);
// The rows' font at a point size (9 when not above 0), and the row height it needs.
QFont rowFont(int pointSize, int &rowHeight);
// The frame of the selected row.
void drawSelection(QPainter &p, const QRect &row);

const QColor kAlarmRed(255, 0, 0);
const QColor kNormalGreen(0, 153, 0);
const QColor kControlPurple(128, 0, 128);
const QColor kFrameGrey(193, 193, 193);
const QColor kAcknowledgedGrey(238, 238, 238);
const QColor kUserMessageCyan(238, 255, 255);

} // namespace ListPaint
