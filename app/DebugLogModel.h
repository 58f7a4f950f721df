#pragma once

#include "app/ClientLog.h"

#include <QAbstractListModel>
#include <QDateTime>

#include <deque>
#include <vector>

// The debug window's lines: what the client log writes, live, at the level the window
// chose (which may be above the file's level), secrets already replaced. It keeps the
// last `capacity` lines; lines are queued and inserted once per turn of the event loop.
// While it is no watcher of the log it costs the log nothing.
class DebugLogModel : public QAbstractListModel, public ClientLogWatcher
{
    Q_OBJECT
public:
    enum Role { LevelRole = Qt::UserRole + 1, TimeRole };
    static constexpr int DefaultCapacity = 50000;

    struct Line
    {
        qint64 msecs = 0;
        int level = 0;
        QString text;
    };

    explicit DebugLogModel(int capacity = DefaultCapacity, QObject *parent = nullptr);

    // ClientLogWatcher
    void logLine(int level, const QString &text) override;

    void flush();
    void clear();
    const Line &line(int row) const { return m_lines[size_t(row)]; }
    // "HH:mm:ss.zzz L text" (L: C, S or D).
    QString lineText(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    int m_capacity;
    std::deque<Line> m_lines;
    std::vector<Line> m_pending;
    bool m_flushQueued = false;
};
