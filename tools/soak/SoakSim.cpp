/*
 * Runs one simulator process and talks to it only through its port, its files and signals. start
 * appends the port and dump path to the given arguments, sends both output streams to a per-name
 * log, then waits until the port accepts a connection. kill sends SIGKILL and waits for the exit.
 * holdAndDump removes the old dump, sends SIGUSR1 and polls until the new file opens, then parses
 * it into a SimDump. Each hold is meant to be followed by resume, which sends SIGUSR2.
 */
#include "SoakSim.h"

#include "sim/SimScript.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <sys/types.h>

// Resets the dump, then dispatches each line on its first space-separated word; lines too short
// for their kind are skipped. Event and alarm lines count only between the first client line and a
// second one. Analog lines count anywhere, and a repeated signal number replaces the earlier
// entry. Only an end line makes the parse succeed; lines after it are still read.
bool SimDump::parse(const QByteArray &text, QString *error)
{
    *this = SimDump();
    bool ended = false;
    int clientId = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.isEmpty() || f[0].isEmpty())
            continue;
        if (f[0] == "end") {
            ended = true;
        } else if (f[0] == "client" && f.size() >= 12) {
            // One client is expected: the one under test. A second one would be a
            // leftover connection; its lists are not mixed in.
            ++clients;
            if (clientId)
                continue;
            clientId = f[1].toInt();
            // A "-" in the field means no subscription.
            subscribedEvents = f[4] != "-";
            subscribedAlarms = f[8] != "-";
        } else if (f[0] == "event" && f.size() >= 2) {
            if (clients == 1)
                events << f[1].toInt();
        } else if (f[0] == "alarm" && f.size() >= 4) {
            if (clients == 1)
                alarms.insert(f[1].toInt(), f[3] == "1");
        } else if (f[0] == "analog" && f.size() >= 4) {
            analogs.insert(f[1].toInt(), Analog{f[2].toDouble(), f[3].toInt()});
        }
    }
    if (!ended && error)
        *error = QStringLiteral("dump without its end line");
    return ended;
}

SoakSim::SoakSim(QString name, QString program, QStringList arguments, quint16 port, QString logDir)
    : m_name(std::move(name)), m_program(std::move(program)), m_arguments(std::move(arguments)), m_port(port),
      m_logDir(std::move(logDir))
{
    m_dumpPath = QDir(m_logDir).filePath(m_name + ".dump");
}

SoakSim::~SoakSim()
{
    kill();
}

quint16 SoakSim::freePort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 0;
    return s.serverPort();
}

bool SoakSim::start(int timeoutMs)
{
    // A process already running counts as started, and m_starts is not raised.
    if (running())
        return true;
    ++m_starts;
    const QString log = QDir(m_logDir).filePath(m_name + ".log");
    // Append keeps every restart's output in the same log.
    m_process.setStandardOutputFile(log, QIODevice::Append);
    m_process.setStandardErrorFile(log, QIODevice::Append);
    QStringList args = m_arguments;
    args << QStringLiteral("-p") << QString::number(m_port) << QStringLiteral("--dump-file") << m_dumpPath;
    m_process.start(m_program, args);
    if (!m_process.waitForStarted(10000))
        return false;
    // Listening once a connection is accepted (the plant may take a while to load).
    return SimScript::waitUntil(
        [&] {
            // If the process died, waiting stops here and the trailing running() turns the result
            // into failure.
            if (!running())
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            return probe.waitForConnected(100);
        },
        timeoutMs) && running();
}

void SoakSim::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(10000);
}

bool SoakSim::holdAndDump(SimDump *dump, int timeoutMs)
{
    // Removing the old dump first keeps the poll from reading the previous hold's file; a
    // half-written file has no end line, so parse then fails.
    QFile::remove(m_dumpPath);
    if (!running() || ::kill(pid_t(m_process.processId()), SIGUSR1) != 0)
        return false;
    QByteArray text;
    const bool ok = SimScript::waitUntil(
        [&] {
            QFile f(m_dumpPath);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            text = f.readAll();
            return true;
        },
        timeoutMs);
    QString error;
    return ok && dump->parse(text, &error);
}

void SoakSim::resume()
{
    if (running())
        ::kill(pid_t(m_process.processId()), SIGUSR2);
}
