/*
 * Captures link frames for the packet window and serves them as a table model. addFrame queues
 * each frame with a serial number and a time, and scheduleFlush posts one queued flush per
 * event-loop turn. flush moves the queue into the fixed-size ring, trimming the oldest rows first,
 * so a view sees at most one removal and one insertion per turn. data decodes a row through
 * PacketDecoder only when a view asks for it, and PacketFilterProxy filters rows by reading the
 * records directly.
 */
#include "link/PacketLog.h"

#include "link/PacketDecoder.h"

#include <QDateTime>
#include <QMetaObject>
#include <QSet>

PacketLogModel::PacketLogModel(const ClientLog *scrubber, int capacity, QObject *parent)
    : QAbstractTableModel(parent),
      m_scrubber(scrubber),
      m_capacity(qMax(1, capacity)),
      m_slack(m_capacity / 20),
      m_ringSize(m_capacity + m_slack)
{
}

void PacketLogModel::frameReceived(const char *payload, int length)
{
    addFrame(false, QByteArray(payload, length), QDateTime::currentMSecsSinceEpoch());
}

void PacketLogModel::frameSent(const QByteArray &payload)
{
    addFrame(true, payload, QDateTime::currentMSecsSinceEpoch());
}

void PacketLogModel::addFrame(bool outgoing, QByteArray payload, qint64 msecs)
{
    // Serial numbers start at 1 and keep counting across clear().
    m_pending.push_back(Record{++m_serial, msecs, outgoing, std::move(payload)});
    if (int(m_pending.size()) > m_capacity + m_slack) {
        // Only while paused can the queue outgrow the ring: the oldest waiting frames
        // would fall out of the ring on resume anyway.
        m_pending.erase(m_pending.begin());
        ++m_droppedPending;
    }
    scheduleFlush();
}

void PacketLogModel::scheduleFlush()
{
    // At most one flush is queued at a time, and none while paused; setPaused schedules one on
    // resume.
    if (m_paused || m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &PacketLogModel::flush, Qt::QueuedConnection);
}

void PacketLogModel::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    if (!paused && !m_pending.empty())
        scheduleFlush();
}

void PacketLogModel::flush()
{
    // Cleared first, so frames added from here on schedule a new flush.
    m_flushQueued = false;
    if (m_paused || m_pending.empty())
        return;
    const int incoming = int(m_pending.size());
    // The ring holds up to capacity + slack frames; once it would hold more, the oldest
    // go in one step down to capacity, so that a list view's (and a filter's) work for
    // the removal is paid once per `slack` frames, not on every turn.
    const int excess = m_count + incoming - (m_capacity + m_slack);
    // Take capacity 100 and slack 5: 103 rows and 4 waiting give excess 2, so 7 rows go, 96 remain
    // and 100 stand after the insertion. removed is capped at m_count, since the queue alone may
    // hold more than capacity.
    if (excess > 0) {
        const int removed = qMin(m_count, m_count + incoming - m_capacity);
        if (removed > 0) {
            beginRemoveRows(QModelIndex(), 0, removed - 1);
            for (int i = 0; i < removed; ++i)
                m_ring[size_t((m_head + i) % m_ringSize)].payload = QByteArray();
            m_head = (m_head + removed) % m_ringSize;
            m_count -= removed;
            endRemoveRows();
        }
    }
    beginInsertRows(QModelIndex(), m_count, m_count + incoming - 1);
    for (Record &r : m_pending) {
        const char *p = r.payload.constData();
        qsizetype at = 0;
        // Uses the same prefix skip as PacketDecoder::prefixLength, so the key describes the
        // message and not its version prefix.
        while (r.payload.size() >= at + 3 && uint8_t(p[at]) == 0xE6)
            at += 3;
        // The family key holds the type byte in the high byte and the second byte of 'W' messages
        // in the low byte, and is 0 for an empty message. familySeen fires once per new key, e.g.
        // on the first 'W','A' frame.
        const quint16 key = r.payload.size() > at
            ? quint16((uint8_t(p[at]) << 8) | (p[at] == 'W' && r.payload.size() > at + 1 ? uint8_t(p[at + 1]) : 0))
            : 0;
        if (!m_families.contains(key)) {
            m_families.insert(key);
            emit familySeen(PacketDecoder::familyOf(r.payload));
        }
        // Until the vector reaches m_ringSize slots, the next slot is its end, so it grows by
        // push_back; after that, slots are reused in place.
        const size_t slot = size_t((m_head + m_count) % m_ringSize);
        if (slot < m_ring.size())
            m_ring[slot] = std::move(r);
        else
            m_ring.push_back(std::move(r));
        ++m_count;
    }
    m_pending.clear();
    endInsertRows();
}

void PacketLogModel::clear()
{
    beginResetModel();
    m_ring.clear();
    // Releases the ring's memory. Serial numbers are not reset, so new rows continue the
    // numbering.
    m_ring.shrink_to_fit();
    m_pending.clear();
    m_head = 0;
    m_count = 0;
    endResetModel();
}

int PacketLogModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int PacketLogModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString PacketLogModel::rowText(int row) const
{
    QStringList cells;
    // The loop starts at ColTime, so the exported text leaves out the serial column.
    for (int c = ColTime; c < ColumnCount; ++c)
        cells << data(index(row, c)).toString();
    return cells.join(QLatin1Char(';'));
}

QVariant PacketLogModel::data(const QModelIndex &index, int role) const
{
    // Rows at or beyond m_count, like invalid indexes, yield an empty value.
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const Record &r = record(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColSerial: return QString::number(r.serial);
        case ColTime:
            return QDateTime::fromMSecsSinceEpoch(r.msecs).toString(QStringLiteral("HH:mm:ss.zzz"));
        case ColDirection: return r.outgoing ? QStringLiteral(">>>") : QStringLiteral("<<<");
        case ColFamily: {
            const QString family = PacketDecoder::familyOf(r.payload);
            const QString name = PacketDecoder::familyName(family);
            return name.isEmpty() ? family : family + QStringLiteral("  ") + name;
        }
        case ColType: {
            // The row is decoded again on every request for this cell. When a version is present
            // it is put before the type bytes, e.g. "v4 L A".
            const PacketDecoder::Decoded d = PacketDecoder::decode(r.payload, r.outgoing, m_scrubber);
            return d.version >= 0 ? QStringLiteral("v%1 %2").arg(d.version).arg(d.typeBytes) : d.typeBytes;
        }
        case ColLength: return QString::number(r.payload.size());
        case ColFields: return PacketDecoder::decode(r.payload, r.outgoing, m_scrubber).fields;
        default: return {};
        }
    // Sorting by serial keeps arrival order even where two frames share a millisecond.
    case SortKeyRole: return r.serial;
    case FamilyRole: return PacketDecoder::familyOf(r.payload);
    case OutgoingRole: return r.outgoing;
    case Qt::TextAlignmentRole:
        if (index.column() == ColSerial || index.column() == ColLength)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default: return {};
    }
}

QVariant PacketLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColSerial: return QStringLiteral("No.");
    case ColTime: return QStringLiteral("Time");
    case ColDirection: return QStringLiteral("Dir");
    case ColFamily: return QStringLiteral("Family");
    case ColType: return QStringLiteral("Type");
    case ColLength: return QStringLiteral("Bytes");
    case ColFields: return QStringLiteral("Fields");
    default: return {};
    }
}

// ---------------------------------------------------------------------------------

void PacketFilterProxy::setFamily(const QString &family)
{
    m_family = family;
    // Re-runs filterAcceptsRow over every source row.
    invalidateFilter();
}

void PacketFilterProxy::setDirection(Direction direction)
{
    m_direction = direction;
    invalidateFilter();
}

bool PacketFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const auto *model = qobject_cast<const PacketLogModel *>(sourceModel());
    // Any other source model is left unfiltered.
    if (!model)
        return true;
    const PacketLogModel::Record &r = model->record(sourceRow);
    if (m_direction == Direction::In && r.outgoing)
        return false;
    if (m_direction == Direction::Out && !r.outgoing)
        return false;
    // An empty family accepts every row; otherwise the row's family text must match exactly, as
    // familySeen reports it.
    return m_family.isEmpty() || PacketDecoder::familyOf(r.payload) == m_family;
}
