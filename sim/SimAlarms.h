#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <vector>

class MessageReader;
class QTimer;
class SimServer;
struct SimSession;

// The alarm side of the simulator: the server's alarm list and the '@' messages.
//
// An analog signal outside its alarm limits (priority 2) or its critical limits
// (priority 1), and a breaker away from its normal state (its own priority), springs
// up as an alarm; back in normal the alarm disappears (kept, with its end time, until it
// springs up again or the server starts over). Each client's '@','p' (group, station,
// lowest priority, exact) is answered with the complete list '@','g' of the alarms it
// asks for, newest first and as many as one frame carries; from then on it hears every
// spring-up and disappearance of those alarms ('@','h').
//
// storm(N) raises N alarms of made-up signals (numbers from StormBase on, every group
// and station) spread over one second, for load tests.
class SimAlarms : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 StormBase = 9000000;

    explicit SimAlarms(SimServer &server);
    ~SimAlarms() override;

    struct Alarm
    {
        qint32 number = -1;
        QDateTime start;
        QDateTime end;           // invalid while the alarm lasts
        int priority = 3;
        qint32 group = -1;       // -1: every group
        qint32 station = -1;     // -1: every station
    };

    void reset();
    // Polls the live plant for limit and state changes (also run by the timer).
    void plantChanged();
    void springUp(const Alarm &alarm);
    void disappear(qint32 number);
    void storm(int count);

    const QHash<qint32, Alarm> &alarms() const { return m_alarms; }
    int pendingStorm() const { return m_stormLeft; }

    // The complete list for a subscription, newest first, cut to what one frame carries.
    QByteArray listMessage(qint32 group, int priority, bool exact, qint32 station) const;

private:
    struct Subscription
    {
        qint32 group = -1;
        int priority = 4;
        bool exact = false;
        qint32 station = -1;
    };
    bool matches(const Subscription &s, const Alarm &a) const;
    void sendChange(const Alarm &a, bool ended);
    void stormStep();

    SimServer &m_server;
    QHash<qint32, Alarm> m_alarms;
    QHash<int, Subscription> m_subs;
    std::vector<int> m_limitClass;   // per analog position, as last seen
    std::vector<int> m_state;        // per digital position
    QTimer *m_timer = nullptr;
    QTimer *m_stormTimer = nullptr;
    int m_stormLeft = 0;
    int m_stormChunk = 0;
    qint32 m_stormNext = StormBase;
};
