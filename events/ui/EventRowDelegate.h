#pragma once

#include "events/ui/ListColumns.h"

#include <QStyledItemDelegate>

#include <functional>

struct Event;
class TimeFormats;

// Paints one event per row at the column offsets of a ListColumnHeader: background by
// acknowledgement, the priority cell, the text colour of alarm events, the time, the
// texts clipped to their columns, the value and the acknowledgement time, and a grey
// frame. The strip style draws the main window's quick strip (no clipping of texts,
// values of every kind but digital, no acknowledgement time, no frame).
class EventRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum class Style { Window, Strip };

    EventRowDelegate(const TimeFormats &formats, Style style, QObject *parent = nullptr);

    void setOffsets(const ColumnOffsets &offsets) { m_offsets = offsets; }
    const ColumnOffsets &offsets() const { return m_offsets; }
    void setFontSize(int pointSize);
    int rowHeight() const { return m_rowHeight; }
    // The record of an index (EventListModel::RecordRole).
    void setRecordSource(std::function<const Event *(const QModelIndex &)> source) { m_record = std::move(source); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Draws a record into a row rectangle (also used for printing previews and tests).
    void paintRecord(QPainter &p, const QRect &row, const Event &e, bool selected) const;
    // The text colour of a record (black, alarm red or normal green).
    static QColor textColour(const Event &e);

private:
    const TimeFormats &m_formats;
    Style m_style;
    ColumnOffsets m_offsets;
    QFont m_font;
    int m_rowHeight = 16;
    std::function<const Event *(const QModelIndex &)> m_record;
};
