#pragma once

#include "sim/SimModel.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <vector>

class QTimer;
class SimServer;
struct SimSession;
struct SimMessage;
class MessageReader;

// One event as the server keeps it.
struct SimEventRecord
{
    qint32 id = 0;
    int type = 0;
    qint32 objectId = -1;
    QDateTime time;
    int kind = 0;
    float value = 0;
    int flags = 0;
    QDateTime ackTime;            // invalid: not acknowledged
    int priority = 3;
    qint32 group = -1;
    QString station, status, name, bay, voltageClass, unit;
    bool alarm = false;
};

// The event side of the simulator: current events and their acknowledgement, history
// and object history by range, and the server time.
//
// Current events: an event stream from the live plant (limit crossings of analog
// signals, breaker operations, measurement bans from operators) and from the clients
// (log-ins, registrations, refused attempts), plus generated events at `rate` per second
// for load tests. Each client gets the current events its subscription 'E','p' asks for
// (group, lowest priority, exact); 'E','v' acknowledges, and every client hears 'E','d'.
// History: the plant's listed events and `historyDays` days of generated past events
// (deterministic by seed), and every live event from then on; 'E','e','H' and 'E','e','N'
// are answered with the stored events of the range followed by 'E','y'.
// 'O','e',code is answered with 'O','g', the server's time and the code.
class SimEvents : public QObject
{
    Q_OBJECT
public:
    explicit SimEvents(SimServer &server);
    ~SimEvents() override;

    // Starts over from the plant (the stored history is generated again).
    void reset();
    void setHistoryDays(int days);
    // Generated live events per second (0: only the plant's own).
    void setRate(double perSecond);
    double rate() const { return m_rate; }

    // Adds a live event now: stored, current, and sent to the subscribed clients.
    // Returns its identifier.
    qint32 raise(SimEventRecord record);
    // Acknowledges a current event (as 'E','v' does); false when it is not current.
    bool acknowledge(qint32 id, const QString &by = QString());
    // 'E','r' list to every client.
    void clearList(char list);

    const std::vector<SimEventRecord> &stored() const { return m_store; }
    QList<qint32> currentIds() const;
    // The stored events of a range, as 'E','e','H' answers it (all groups and priorities).
    std::vector<const SimEventRecord *> inRange(const QDateTime &from, const QDateTime &to, qint32 objectId = -2) const;
    // Generates `count` events now (load tests).
    void generate(int count);

    static QByteArray recordMessage(const SimEventRecord &e, char list, bool silent = false);
    static QDateTime fromWire(const char *bytes);

private:
    struct Subscription
    {
        bool active = false;
        qint32 group = -1;
        int priority = 4;
        bool exact = false;
    };

    void registerHandlers();
    void subscribe(SimSession &s, MessageReader &r);
    void historyRequest(SimSession &s, MessageReader &r);
    bool matches(const Subscription &sub, const SimEventRecord &e) const;
    void plantChanged(const SimModel::Changes &c);
    void generateOne();
    void seedHistory();
    SimEventRecord fromAnalog(int pos, const QDateTime &at, int limitClass);
    SimEventRecord fromDigital(int pos, const QDateTime &at, int state);

    SimServer &m_server;
    std::vector<SimEventRecord> m_store;       // by time
    QHash<qint32, size_t> m_current;            // id -> store position of current events
    QHash<int, Subscription> m_subs;
    qint32 m_nextId = 1;
    int m_historyDays = 3;
    double m_rate = 0;
    double m_budget = 0;
    qint64 m_lastTickMs = -1;
    SimRandom m_random;
    QTimer *m_timer = nullptr;
    std::vector<int> m_limitClass;              // per analog position, as last seen
    std::vector<int> m_state;                   // per digital position
};
