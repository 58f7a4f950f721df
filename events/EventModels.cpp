/*
 * Presents an event list to item views. EventListModel owns a LinkedListEvent and wraps each
 * change of it in the matching begin/end notifications, so rows and records stay in step.
 * EventFilterModel listens to those notifications and, while the record is still in the list (or,
 * on insertion, through the pending record), works out whether it passes the filter and which
 * filtered row it takes, opening its own insert or remove only then. Whole-list changes and filter
 * changes reach the proxy as resets. QuickEventModel shows a quick list whose row count catches up
 * only on sync().
 */
#include "events/EventModels.h"

#include "signals/vantatime.h"

EventListModel::EventListModel(bool timeOrder, const TimeFormats *formats, QObject *parent)
    : QAbstractTableModel(parent), m_list(timeOrder), m_formats(formats)
{
}

int EventListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_list.count(); }

int EventListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Reads the record pointer through RecordRole, so it works for indices of this model or of a model
// that forwards that role.
const Event *EventListModel::recordOf(const QModelIndex &index)
{
    return index.isValid() ? static_cast<const Event *>(index.data(RecordRole).value<const void *>()) : nullptr;
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    const Event *e = index.isValid() ? m_list.eventAt(index.row()) : nullptr;
    if (!e)
        return {};
    if (role == RecordRole)
        return QVariant::fromValue(static_cast<const void *>(e));
    // Without configured formats a default TimeFormats is used.
    static const TimeFormats defaults;
    const TimeFormats &formats = m_formats ? *m_formats : defaults;
    // Priority, times and value sort on typed keys (priority 1 before 4 as numbers, an
    // unacknowledged time as a null variant); every other column sorts on its display text.
    if (role == SortKeyRole) {
        switch (index.column()) {
        case Priority: return int(e->priority);
        case Time: return e->eventTime.asDateTime();
        case AckTime: return e->ackTime.empty ? QVariant() : QVariant(e->ackTime.asDateTime());
        case Value: return e->value;
        default: break;
        }
        role = Qt::DisplayRole;
    }
    if (role == FlagsRole)
        return int(e->flags);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Priority: return priorityMark(e->priority);
    case Time: return e->eventTime.dateTimeText(formats, true, true);
    case Station: return e->station.str();
    case VoltageClass: return e->voltageClass.str();
    case Bay: return e->bay.str();
    case Name: return e->name.str();
    case Status: return e->statusText.str();
    case Value: return e->signalKind == EventKind::Digital ? QString() : QString::number(e->value, 'f', 2);
    case AckTime: return e->ackTime.empty ? QString() : e->ackTime.dateTimeText(formats, false, true);
    default: return {};
    }
}

int EventListModel::insert(EventPtr event)
{
    // A null record is reported as Duplicate and nothing changes.
    if (!event)
        return LinkedListEvent::Duplicate;
    // While the list is sorting or paused the list alone decides and no row signals are sent.
    if (m_list.sorting || m_list.paused)
        return m_list.insert(std::move(event));
    // The duplicate check comes before beginInsertRows so no insertion is announced that does not
    // happen.
    if (m_list.findId(event->eventId))
        return LinkedListEvent::Duplicate;
    // The slot must be known before the insert to announce it; the assertion checks that the list
    // put the record there.
    const int slot = m_list.timeOrder ? m_list.timeSlot(*event) : m_list.idSlot(*event);
    // Lets the filter proxy test the record in rowsAboutToBeInserted, before it is in the list;
    // cleared once the insert is done.
    m_pending = event.get();
    beginInsertRows(QModelIndex(), slot, slot);
    const int at = m_list.insert(std::move(event));
    endInsertRows();
    m_pending = nullptr;
    Q_ASSERT(at == slot);
    return at;
}

int EventListModel::append(EventPtr event)
{
    if (!event)
        return LinkedListEvent::Duplicate;
    if (m_list.sorting || m_list.paused)
        return m_list.append(std::move(event));
    if (m_list.findId(event->eventId))
        return LinkedListEvent::Duplicate;
    const int slot = m_list.count();
    m_pending = event.get();
    beginInsertRows(QModelIndex(), slot, slot);
    const int at = m_list.append(std::move(event));
    endInsertRows();
    m_pending = nullptr;
    return at;
}

EventPtr EventListModel::takeId(qint32 eventId)
{
    // The position is looked up before removal because beginRemoveRows, and the proxy's mapping,
    // must see the record still in the list.
    const int pos = m_list.indexOfId(eventId);
    if (pos < 0)
        return nullptr;
    beginRemoveRows(QModelIndex(), pos, pos);
    EventPtr e = m_list.takeId(eventId);
    endRemoveRows();
    return e;
}

Event *EventListModel::setAckTime(qint32 eventId, const vantatime &time)
{
    Event *e = m_list.findId(eventId);
    if (!e)
        return nullptr;
    e->ackTime = time;
    const int pos = m_list.order().positionOf(e);
    emit dataChanged(index(pos, 0), index(pos, ColumnCount - 1));
    return e;
}

void EventListModel::clearAll()
{
    beginResetModel();
    m_list.clearAll();
    endResetModel();
}

void EventListModel::toggleOrder()
{
    beginResetModel();
    m_list.toggleOrder();
    endResetModel();
}

std::vector<Event *> EventListModel::releasePauseHold()
{
    beginResetModel();
    std::vector<Event *> added = m_list.releasePauseHold();
    endResetModel();
    return added;
}

void EventListModel::setFilter(const EventFilter &filter)
{
    // Source rows do not change with the filter; only the proxies reset around it.
    emit filterAboutToChange();
    m_list.setFilter(filter);
    emit filterChanged();
}

// ---------------------------------------------------------------------------

EventFilterModel::EventFilterModel(EventListModel *source, QObject *parent)
    : QAbstractProxyModel(parent), m_source(source)
{
    // The inserting and removing flags pair each end call with a begin this proxy actually made.
    QAbstractProxyModel::setSourceModel(source);
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, &EventFilterModel::sourceAboutToInsert);
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_inserting) {
            m_inserting = false;
            endInsertRows();
        }
    });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &EventFilterModel::sourceAboutToRemove);
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_removing) {
            m_removing = false;
            endRemoveRows();
        }
    });
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // A filter change resets only the proxy's rows.
    connect(source, &EventListModel::filterAboutToChange, this, [this] { beginResetModel(); });
    connect(source, &EventListModel::filterChanged, this, [this] { endResetModel(); });
    connect(source, &QAbstractItemModel::dataChanged, this, &EventFilterModel::sourceDataChanged);
}

QModelIndex EventFilterModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex EventFilterModel::parent(const QModelIndex &) const { return {}; }

int EventFilterModel::rowCount(const QModelIndex &parent) const
{
    // The row count is the list's count of records that pass the filter.
    return parent.isValid() ? 0 : m_source->list().rowCount();
}

int EventFilterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : EventListModel::ColumnCount;
}

QModelIndex EventFilterModel::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid())
        return {};
    const Event *e = recordAtRow(proxyIndex.row());
    if (!e)
        return {};
    return m_source->index(m_source->list().order().positionOf(e), proxyIndex.column());
}

QModelIndex EventFilterModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // A record hidden by the filter has no row and maps to an invalid index.
    const int row = m_source->list().rowOf(m_source->list().eventAt(sourceIndex.row()));
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

void EventFilterModel::sourceAboutToInsert(const QModelIndex &, int first, int)
{
    const LinkedListEvent &list = m_source->list();
    const Event *e = m_source->pendingRecord();
    // A record that fails the filter announces nothing and m_inserting stays false, so
    // rowsInserted ends nothing.
    if (e && !list.passes(*e))
        return;
    const int row = list.rowAtPosition(first);
    m_inserting = true;
    beginInsertRows(QModelIndex(), row, row);
}

void EventFilterModel::sourceAboutToRemove(const QModelIndex &, int first, int)
{
    const LinkedListEvent &list = m_source->list();
    // The record is still in the list here, so its filtered row can be found; a negative row means
    // it is hidden. Only the first row is mapped, as the source removes one row at a time.
    const int row = list.rowOf(list.eventAt(first));
    if (row < 0)
        return;
    m_removing = true;
    beginRemoveRows(QModelIndex(), row, row);
}

void EventFilterModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QList<int> &roles)
{
    // Each changed source row is mapped on its own; hidden rows send nothing.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const int row = m_source->list().rowOf(m_source->list().eventAt(r));
        if (row >= 0)
            emit dataChanged(index(row, topLeft.column()), index(row, bottomRight.column()), roles);
    }
}

// ---------------------------------------------------------------------------

QVariant QuickEventModel::data(const QModelIndex &index, int role) const
{
    const Event *e = index.isValid() ? recordAtRow(index.row()) : nullptr;
    if (!e)
        return {};
    if (role == EventListModel::RecordRole)
        return QVariant::fromValue(static_cast<const void *>(e));
    // Display text is station, name and status joined by blanks.
    if (role == Qt::DisplayRole)
        return e->station.str() + QLatin1Char(' ') + e->name.str() + QLatin1Char(' ') + e->statusText.str();
    return {};
}

void QuickEventModel::sync()
{
    // With 5 rows shown and 3 in the list, rows 3 to 4 are removed; with 7 in the list, rows 5 to
    // 6 are added.
    const int want = m_list.count();
    if (want < m_rows) {
        beginRemoveRows(QModelIndex(), want, m_rows - 1);
        m_rows = want;
        endRemoveRows();
    } else if (want > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, want - 1);
        m_rows = want;
        endInsertRows();
    }
    // Every remaining row repaints because the list's contents may have moved under unchanged
    // rows.
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1));
}
