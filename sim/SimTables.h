#pragma once

#include "tables/TableClassUnit.h"

#include <QObject>

#include <map>
#include <optional>
#include <vector>

class QTimer;
class SimServer;
struct SimSession;
struct SimMessage;
class MessageReader;
struct SimAnalog;

// The server's tables: stored table definitions per user group and the history of
// every analog measurement, served with the 'T' messages.
//
//   'T','I' group        'T','i' (protocol 4 and later) and 'T','l' with the group's
//                        tables (group -1: all); the group is remembered per client
//   'T','e' id, start, end   the samples of the table's signals in start..end: 210
//                        (expected count, seconds), 211 messages of 500 samples (the
//                        last one shorter, possibly empty), then 'z'. Protocol 2 and
//                        older: 'g' messages of 500 samples, then 'z'. Unknown tables,
//                        or a request made to fail (failNextRequest), answer 'y'.
//   'T','y'              the running transfer stops, answered with 'y'
//   'T','h' definition   stored (-1: a new table with the next free id); every client
//                        gets its group's list again
//   'T','d' id           deleted; the lists are sent again
//
// History: one sample per signal and minute over the last historyDays days, made up
// deterministically from the plant's seed, the signal and the minute (the same minute
// always has the same sample): a daily wave around the signal's nominal value with
// noise; some hours are missing, some invalid (211: status word 0x0200; 'g': the
// time marked invalid). Time-valued signals have no history.
//
// Transfers are paced: a few messages per event-loop turn while the client has taken
// what was sent, so the server stays responsive and the client's loop is never
// flooded.
class SimTables : public QObject
{
    Q_OBJECT
public:
    explicit SimTables(SimServer &server);
    ~SimTables() override;

    // Table definitions made from the plant: per group an overview of its measurements
    // (at most 16, changes allowed) and one table per station of the group, plus an
    // empty draft table for the first group.
    void reset();
    const std::vector<ASignalTable> &definitions() const { return m_tables; }
    void setDefinitions(std::vector<ASignalTable> tables);
    const ASignalTable *table(qint32 id) const;

    int historyDays() const { return m_days; }
    void setHistoryDays(int days) { m_days = days; }
    // Messages per event-loop turn of a transfer (at least 1).
    void setMessagesPerTurn(int n) { m_perTurn = qMax(n, 1); }
    // Held transfers send nothing until released (tests cut a transfer half-way).
    void holdTransfers(bool hold);
    // The next 'T','e' is answered with 'y' (scenario command "tables fail").
    void failNextRequest() { m_failNext = true; }

    struct Sample
    {
        double value, maximum, minimum, average;
        bool invalid;
    };
    // The history sample of a signal at a minute (minutes since 30 December 1899
    // 00:00), std::nullopt when the signal has no history or the minute is missing.
    std::optional<Sample> sample(qint32 signal, qint64 minute) const;
    // Whether a minute lies inside the history kept at this moment.
    bool inHistory(qint64 minute) const;
    static qint64 nowMinute();

    // Transfers in progress (for tests).
    bool transferRunning(int clientId) const { return m_transfers.count(clientId) != 0; }

private:
    struct Transfer
    {
        ASignalTable table;
        qint64 minute = 0;     // next minute to send
        qint64 lastMinute = 0;
        int column = 0;        // next column within the minute
        bool oldForm = false;  // 'g' messages
        std::vector<const SimAnalog *> analogs;   // per column, null: no history
        std::vector<quint64> hashes;               // per column
    };

    const SimAnalog *historyOf(qint32 signal) const;
    quint64 signalHash(qint32 signal) const;
    static bool hourMissing(quint64 signalHash, qint64 hour);
    static std::optional<Sample> sampleOf(const SimAnalog &analog, quint64 signalHash, qint64 minute);

    void handleGroup(SimSession &s, MessageReader &r);
    void handleRequest(SimSession &s, MessageReader &r);
    void handleCancel(SimSession &s);
    void handleDefinition(SimSession &s, MessageReader &r);
    void handleDelete(SimSession &s, MessageReader &r);
    void sendList(int clientId, qint32 group);
    void sendListsAgain();
    void pump();
    // Builds the next message of a transfer; true when the transfer is complete.
    bool nextMessage(Transfer &t, QByteArray &message);

    SimServer &m_server;
    std::vector<ASignalTable> m_tables;
    std::map<int, qint32> m_groups;     // client -> the group it asked for last
    std::map<int, Transfer> m_transfers;
    QTimer *m_timer;
    int m_days = 35;
    int m_perTurn = 8;
    bool m_failNext = false;
    bool m_hold = false;
};
