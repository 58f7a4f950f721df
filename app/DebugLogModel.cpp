/*
 * Collects log lines from ClientLog as its watcher and shows them as list rows. logLine only
 * queues a line and schedules a single flush, so many lines in one turn of the event loop become
 * one insert. flush first trims the oldest rows so that the total stays within capacity.
 */
#include "app/DebugLogModel.h"

#include <QMetaObject>

DebugLogModel::DebugLogModel(int capacity, QObject *parent) : QAbstractListModel(parent), m_capacity(qMax(1, capacity)) {}

void DebugLogModel::logLine(int level, const QString &text)
{
    m_pending.push_back(Line{QDateTime::currentMSecsSinceEpoch(), level, text});
    // The queue is trimmed as well, so it never holds more than capacity lines.
    if (int(m_pending.size()) > m_capacity)
        m_pending.erase(m_pending.begin());
    if (!m_flushQueued) {
        m_flushQueued = true;
        // The flag allows one pending flush. flush clears it, so the next line schedules another.
        QMetaObject::invokeMethod(this, &DebugLogModel::flush, Qt::QueuedConnection);
    }
}

void DebugLogModel::flush()
{
    m_flushQueued = false;
    if (m_pending.empty())
        return;
    // The queue never exceeds capacity, so trimming old rows is enough. With capacity 5, 4 rows
    // and 3 queued, min(4, 7 - 5) = 2 rows go.
    const int overflow = qMin(int(m_lines.size()), int(m_lines.size() + m_pending.size()) - m_capacity);
    if (overflow > 0) {
        beginRemoveRows(QModelIndex(), 0, overflow - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + overflow);
        endRemoveRows();
    }
    const int first = int(m_lines.size());
    beginInsertRows(QModelIndex(), first, first + int(m_pending.size()) - 1);
    for (Line &l : m_pending)
        m_lines.push_back(std::move(l));
    m_pending.clear();
    endInsertRows();
}

void DebugLogModel::clear()
{
    beginResetModel();
    m_lines.clear();
    m_pending.clear();
    endResetModel();
}

QString DebugLogModel::lineText(int row) const
{
    const Line &l = line(row);
    static const char marks[] = {'C', 'S', 'D'};
    // A level outside 0 to 2 shows "?" instead of indexing past the table.
    const char mark = l.level >= 0 && l.level <= 2 ? marks[l.level] : '?';
    return QDateTime::fromMSecsSinceEpoch(l.msecs).toString(QStringLiteral("HH:mm:ss.zzz")) + QLatin1Char(' ')
        + QLatin1Char(mark) + QLatin1Char(' ') + l.text;
}

int DebugLogModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant DebugLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_lines.size()))
        return {};
    switch (role) {
    case Qt::DisplayRole: return lineText(index.row());
    case LevelRole: return line(index.row()).level;
    case TimeRole: return line(index.row()).msecs;
    default: return {};
    }
}
