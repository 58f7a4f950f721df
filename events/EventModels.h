#pragma once

#include "events/LinkedListEvent.h"

#include <QAbstractProxyModel>
#include <QAbstractListModel>
#include <QAbstractTableModel>

class TimeFormats;

// An event list as an item model: one row per record of the visible order, in list
// order. Every change of the list goes through this model so that rows and records
// stay in step; the list itself is owned by the model.
class EventListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Priority, Time, Station, VoltageClass, Bay, Name, Status, Value, AckTime, ColumnCount };
    enum Role { RecordRole = Qt::UserRole, SortKeyRole, FlagsRole };

    explicit EventListModel(bool timeOrder, const TimeFormats *formats = nullptr, QObject *parent = nullptr);

    LinkedListEvent &list() { return m_list; }
    const LinkedListEvent &list() const { return m_list; }
    void setTimeFormats(const TimeFormats *formats) { m_formats = formats; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    static const Event *recordOf(const QModelIndex &index);

    // Inserts a received record in the list's order; returns its position, or
    // LinkedListEvent::Held / Duplicate.
    int insert(EventPtr event);
    // Appends at the end of the visible order (or to a hold list).
    int append(EventPtr event);
    // Takes a record out (null when there is none with that identifier).
    EventPtr takeId(qint32 eventId);
    // Stores an acknowledgement time; returns the record or null.
    Event *setAckTime(qint32 eventId, const vantatime &time);
    void clearAll();
    void toggleOrder();
    std::vector<Event *> releasePauseHold();
    // A changed local filter: the proxies follow.
    void setFilter(const EventFilter &filter);

    // The record being inserted, between rowsAboutToBeInserted and rowsInserted.
    const Event *pendingRecord() const { return m_pending; }

signals:
    void filterAboutToChange();
    void filterChanged();

private:
    LinkedListEvent m_list;
    const TimeFormats *m_formats;
    const Event *m_pending = nullptr;
};

// The rows a window shows: the records of an EventListModel that pass the list's local
// filter, in list order. Mapping a row to its record and a record to its row costs
// O(log n) (the list keeps the counts); no per-row table is kept, so a million records
// take no more memory here than ten.
class EventFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit EventFilterModel(EventListModel *source, QObject *parent = nullptr);

    EventListModel *eventSource() const { return m_source; }
    const Event *recordAtRow(int row) const { return m_source->list().recordAtRow(row); }
    int rowOf(const Event *event) const { return m_source->list().rowOf(event); }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    void sourceAboutToInsert(const QModelIndex &parent, int first, int last);
    void sourceAboutToRemove(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    EventListModel *m_source;
    bool m_inserting = false;
    bool m_removing = false;
};

// The main window's quick strip: the rows of the quick list. The row count follows the
// list only when sync() is called (the strip's update timer), so a burst of arrivals
// repaints once.
class QuickEventModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit QuickEventModel(const QuickEventList &list, QObject *parent = nullptr) : QAbstractListModel(parent), m_list(list) {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    const Event *recordAtRow(int row) const { return row < m_rows ? m_list.at(row) : nullptr; }
    // Rows := the list's size (surplus rows deleted from the end, new rows added), then
    // every row repaints.
    void sync();

private:
    const QuickEventList &m_list;
    int m_rows = 0;
};
