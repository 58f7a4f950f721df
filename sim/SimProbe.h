#pragma once

#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class SimServer;

// Lets a test harness outside the process see the server's truth.
//
// Hold and dump (setDumpFile): SIGUSR1 stops the live plant (no value motion, no
// generated events, so nothing changes any more) and writes the server's state to the
// dump file (written to FILE.tmp and renamed, so a reader never sees half of it):
//   hold <clock ms>
//   client <id> <user> events <group> <priority> <exact> alarms <group> <priority> <exact> <station>
//   analog <number> <value> <digits>                       every live analog signal
//   event <id>                                             current events the client's 'E','p' asks for
//   alarm <number> <priority> <active 1|0>                 alarms the client's '@','p' asks for
//   end
// The client lines, events and alarms are given per logged-in client (subscriptions as
// that client last sent them; "-" when it has sent none). SIGUSR2 sets the plant moving
// again at the rate and event rate it had.
//
// Send probe (setProbeFile): every analog value sent to a client whose signal number is
// a multiple of `every` is recorded as "<number> <value> <CLOCK_MONOTONIC ns>", one line
// each, flushed a few times a second, for latency measurements against the receiving
// side's clock (one machine: the monotonic clock is shared by its processes).
class SimProbe : public QObject
{
    Q_OBJECT
public:
    explicit SimProbe(SimServer &server, QObject *parent = nullptr);
    ~SimProbe() override;

    // Installs the SIGUSR1/SIGUSR2 handlers (once per process).
    bool setDumpFile(const QString &path);
    bool setProbeFile(const QString &path, int every);

    void hold();
    void resume();
    bool writeDump() const;

    static qint64 monotonicNs();

private:
    struct Subscriptions
    {
        bool events = false;
        qint32 eventGroup = -1;
        int eventPriority = 4;
        bool eventExact = false;
        bool alarms = false;
        qint32 alarmGroup = -1;
        int alarmPriority = 4;
        bool alarmExact = false;
        qint32 alarmStation = -1;
    };
    void received(int clientId, const QByteArray &message);
    void sent(int clientId, const QByteArray &message);

    SimServer &m_server;
    QString m_dumpPath;
    QHash<int, Subscriptions> m_subs;
    bool m_held = false;
    double m_rate = 0;
    double m_eventRate = 0;

    std::unique_ptr<QFile> m_probe;
    int m_every = 0;
};
