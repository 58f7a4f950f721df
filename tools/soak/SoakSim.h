#pragma once

#include <QHash>
#include <QList>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>

// What a simulator held still reports (korvel-sim --dump-file, SIGUSR1).
struct SimDump
{
    struct Analog
    {
        double value = 0;
        int digits = 0;
    };
    QHash<int, Analog> analogs;                 // by signal number
    QList<qint32> events;                       // the client's current events
    QHash<qint32, bool> alarms;                 // the client's alarms: number -> active
    int clients = 0;
    bool subscribedEvents = false, subscribedAlarms = false;

    bool parse(const QByteArray &text, QString *error);
};

// One korvel-sim process: started on a fixed port (the client's server list names it),
// killed with SIGKILL, held still and asked for its state.
class SoakSim
{
public:
    SoakSim(QString name, QString program, QStringList arguments, quint16 port, QString logDir);
    ~SoakSim();

    bool start(int timeoutMs = 60000);
    void kill();
    bool running() const { return m_process.state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    const QString &name() const { return m_name; }
    qint64 pid() const { return m_process.processId(); }

    // SIGUSR1: the plant stands still; the dump it writes.
    bool holdAndDump(SimDump *dump, int timeoutMs = 20000);
    // SIGUSR2: the plant moves again.
    void resume();

    // A free loopback port now.
    static quint16 freePort();

private:
    QString m_name;
    QString m_program;
    QStringList m_arguments;
    quint16 m_port;
    QString m_logDir;
    QString m_dumpPath;
    QProcess m_process;
    int m_starts = 0;
};
