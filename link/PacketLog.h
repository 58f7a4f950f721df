#pragma once

#include "link/FrameTap.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QSortFilterProxyModel>

#include <vector>

class ClientLog;

// The packet list of the diagnostics: every frame the link received or sent while the
// packet window was open, with its time, direction and payload, in a ring of at least
// the last `capacity` frames (100 000 by default; up to 5 % more before the oldest are
// dropped in one step). Decoding happens only for the rows a view
// shows. Frames are queued as they pass and inserted once per turn of the event loop
// (one beginRemoveRows for what falls out of the ring, one beginInsertRows); while
// paused they wait in the queue (at most a ring's worth) and appear on resume.
//
// It is a FrameTap: installing it in the client context starts the capture, removing
// it stops it; the link does nothing for it otherwise.
class PacketLogModel : public QAbstractTableModel, public FrameTap
{
    Q_OBJECT
public:
    enum Column { ColSerial, ColTime, ColDirection, ColFamily, ColType, ColLength, ColFields, ColumnCount };
    enum Role { RecordRole = Qt::UserRole, SortKeyRole, FlagsRole, FamilyRole, OutgoingRole };
    static constexpr int DefaultCapacity = 100000;

    struct Record
    {
        quint64 serial = 0;       // from 1 since the model was created
        qint64 msecs = 0;         // wall time, milliseconds since the epoch
        bool outgoing = false;
        QByteArray payload;
    };

    explicit PacketLogModel(const ClientLog *scrubber = nullptr, int capacity = DefaultCapacity, QObject *parent = nullptr);

    // FrameTap
    void frameReceived(const char *payload, int length) override;
    void frameSent(const QByteArray &payload) override;
    void addFrame(bool outgoing, QByteArray payload, qint64 msecs);

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    int pendingCount() const { return int(m_pending.size()); }
    // Frames dropped from the queue because it outgrew the ring while paused.
    quint64 droppedWhilePaused() const { return m_droppedPending; }
    void flush();
    void clear();

    int capacity() const { return m_capacity; }
    const Record &record(int row) const { return m_ring[size_t((m_head + row) % m_ringSize)]; }
    quint64 totalFrames() const { return m_serial; }

    // The text of one row as exported ("time;direction;family;type;length;fields").
    QString rowText(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void familySeen(const QString &family);

private:
    void scheduleFlush();

    const ClientLog *m_scrubber;
    int m_capacity;
    int m_slack;         // frames the ring may hold beyond capacity before it is trimmed
    int m_ringSize;      // capacity + slack
    std::vector<Record> m_ring;
    int m_head = 0;      // ring index of row 0
    int m_count = 0;
    std::vector<Record> m_pending;
    quint64 m_serial = 0;
    quint64 m_droppedPending = 0;
    bool m_paused = false;
    bool m_flushQueued = false;
    QSet<quint16> m_families;   // type byte, and the second byte of 'W' messages
};

// The packet window's filters: a family ("" for all) and a direction.
class PacketFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    enum class Direction { Both, In, Out };
    explicit PacketFilterProxy(QObject *parent = nullptr) : QSortFilterProxyModel(parent) {}

    void setFamily(const QString &family);
    void setDirection(Direction direction);
    QString family() const { return m_family; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_family;
    Direction m_direction = Direction::Both;
};
