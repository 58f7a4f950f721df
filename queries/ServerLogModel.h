#pragma once

#include "signals/vantatime.h"

#include <QAbstractListModel>
#include <QObject>

#include <vector>

class ClientLog;
class MessageReader;
class PackageSender;

// The lines of the server's log as the server log window shows them: one plain text
// per line, in arrival order. Lines come one message each, often by the thousand;
// they are queued and inserted once per turn of the event loop with one
// beginInsertRows, so that 100 000 lines stay smooth. flush() inserts what is queued
// at once.
class ServerLogModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ServerLogModel(QObject *parent = nullptr);

    void append(QString line);
    void clear();
    void flush();

    // Lines received, inserted or queued.
    int lineCount() const { return int(m_lines.size() + m_pending.size()); }
    // All lines (queued ones included).
    QStringList lines() const;
    const QString &line(int row) const { return m_lines[size_t(row)]; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<QString> m_lines;
    std::vector<QString> m_pending;
    bool m_flushQueued = false;
};

// The server log family '2': the request of a time range ('2','e', start, end) and the
// replies: '2','h' one line (appended), '2','r' clear the list, '2','z' end of the reply
// (the line "OK" is appended). A reply that is cut short changes nothing (the reader
// raises before anything is applied).
//
// Opening the window asks the server for its time (the server time round trip, 'g');
// the answer sets the range to the server time's hour and asks for it.
class ServerLogUnit : public QObject
{
    Q_OBJECT
public:
    explicit ServerLogUnit(ClientLog &log, QObject *parent = nullptr);

    void setSender(PackageSender *sender) { m_sender = sender; }
    ServerLogModel &model() { return m_model; }

    const vantatime &start() const { return m_start; }
    const vantatime &end() const { return m_end; }

    // The server's time arrived: the range becomes its hour (from the start of the hour
    // to the start of the next), the window is asked to show itself and the range is
    // requested.
    void setTime(const vantatime &serverTime);
    // Sends '2','e' for the range. A range whose end precedes its start is not sent:
    // returns false.
    bool requestRange(const vantatime &start, const vantatime &end);
    static QByteArray requestMessage(const vantatime &start, const vantatime &end);
    static bool validRange(const vantatime &start, const vantatime &end);

    // The '2' message, reader positioned after the type byte.
    void handleMessage(MessageReader &reader);

signals:
    // setTime: the window shows the range and itself.
    void rangeChanged(const vantatime &start, const vantatime &end);
    void showRequested();

private:
    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    ServerLogModel m_model;
    vantatime m_start;
    vantatime m_end;
};
