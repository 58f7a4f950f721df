/*
 * Watches a SimServer to record what clients see. Incoming 'Ep' and '@p' messages fill each
 * client's event and alarm subscription in m_subs. Once setProbeFile has run, outgoing 'WAa'
 * analog updates go to a probe file with a monotonic timestamp. Once setDumpFile has run, SIGUSR1
 * holds the plant by zeroing the update and event rates, then writes a dump of logged-in clients,
 * the events and alarms their subscriptions match, and the live analog values. SIGUSR2 restores
 * the saved rates. Signals reach the event loop through a socketpair: the handler writes one byte
 * and a QSocketNotifier reads it on the main thread.
 */
#include "sim/SimProbe.h"

#include "alarms/AlarmMessages.h"
#include "link/FieldCodec.h"
#include "sim/SimAlarms.h"
#include "sim/SimEvents.h"
#include "sim/SimModel.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Shared by the signal handler, which writes to [0], and the notifier, which reads [1]; both stay
// -1 until setDumpFile creates the pair.
int g_fds[2] = {-1, -1};

// Runs in signal context, so it only writes one byte: 1 for SIGUSR1 (hold and dump), 2 for the
// other signal (resume); the write result is ignored.
void onUserSignal(int sig)
{
    const char b = sig == SIGUSR1 ? 1 : 2;
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
}

} // namespace

SimProbe::SimProbe(SimServer &server, QObject *parent) : QObject(parent), m_server(server)
{
    connect(&server, &SimServer::messageReceived, this, &SimProbe::received);
    // Keeps m_subs from holding entries for clients that are gone.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) { m_subs.remove(id); });
}

SimProbe::~SimProbe()
{
    // Writes out probe lines buffered since the last 200 ms flush.
    if (m_probe)
        m_probe->flush();
}

qint64 SimProbe::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 2 s and 5 ns give 2000000005; the monotonic clock does not jump when the wall
    // clock is set.
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool SimProbe::setDumpFile(const QString &path)
{
    m_dumpPath = path;
    // A later call only changes the path; the pair, notifier and handlers exist once, because
    // g_fds is global.
    if (g_fds[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return false;
    // Reading the pair here means hold, writeDump and resume run in the event loop, not inside the
    // signal handler.
    auto *notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char b = 0;
        if (::read(g_fds[1], &b, 1) != 1)
            return;
        if (b == 1) {
            hold();
            if (!writeDump())
                m_server.log().error(QStringLiteral("dump: cannot write %1").arg(m_dumpPath));
        } else {
            resume();
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = onUserSignal;
    sigemptyset(&sa.sa_mask);
    // Calls interrupted by the signal are restarted instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGUSR2, &sa, nullptr);
    return true;
}

bool SimProbe::setProbeFile(const QString &path, int every)
{
    m_probe = std::make_unique<QFile>(path);
    if (!m_probe->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_probe.reset();
        return false;
    }
    // At least 1, so the modulo in sent never divides by zero.
    m_every = qMax(1, every);
    connect(&m_server, &SimServer::messageSent, this, &SimProbe::sent);
    auto *flusher = new QTimer(this);
    connect(flusher, &QTimer::timeout, this, [this] { m_probe->flush(); });
    flusher->start(200);
    return true;
}

void SimProbe::hold()
{
    // A repeated SIGUSR1 while held keeps the saved rates instead of overwriting them with 0; the
    // dump is still rewritten.
    if (m_held)
        return;
    m_held = true;
    m_rate = m_server.updateRate();
    m_eventRate = m_server.events().rate();
    m_server.setUpdateRate(0);
    m_server.events().setRate(0);
    m_server.log().info(QStringLiteral("dump: plant held"));
}

void SimProbe::resume()
{
    if (!m_held)
        return;
    m_held = false;
    m_server.setUpdateRate(m_rate);
    m_server.events().setRate(m_eventRate);
    m_server.log().info(QStringLiteral("dump: plant moving again"));
}

void SimProbe::received(int clientId, const QByteArray &message)
{
    try {
        // After the two tag bytes: int group, word priority, byte exact.
        if (message.startsWith("Ep")) {
            MessageReader r(message, 2);
            Subscriptions &s = m_subs[clientId];
            s.eventGroup = r.readInt();
            s.eventPriority = r.readWord();
            s.eventExact = r.readByte() != 0;
            s.events = true;
        } else if (message.startsWith("@p")) {
            MessageReader r(message, 2);
            const AlarmSubscription a = readAlarmSubscription(r);
            Subscriptions &s = m_subs[clientId];
            s.alarmGroup = a.groupId;
            s.alarmPriority = a.priority;
            s.alarmExact = a.exact;
            s.alarmStation = a.stationId;
            s.alarms = true;
        }
    } catch (const std::exception &) {
        // the server's own handler logs malformed messages
    }
}

void SimProbe::sent(int clientId, const QByteArray &message)
{
    // 9 bytes is the minimum: the 3 tag bytes, a 2-byte index and a 4-byte single.
    if (!m_probe || message.size() < 9 || message[0] != 'W' || message[1] != 'A' || message[2] != 'a')
        return;
    const SimClientView *view = m_server.signalService().view(clientId);
    if (!view)
        return;
    MessageReader r(message, 3);
    // The index points into this client's own list of analogs; it is mapped to a plant position,
    // then to the signal number.
    const int index = r.readUWord();
    const float value = r.readSingle();
    if (index >= view->analogs.size())
        return;
    const SimModel &model = m_server.signalService().model();
    const qint32 number = model.plant().analogs[view->analogs[index]].number;
    // With m_every 10, only analogs numbered 0, 10, 20, … are logged.
    if (number % m_every != 0)
        return;
    // One line per update: "number value nanoseconds"; 9 significant digits keep the float exact.
    const QByteArray line = QByteArray::number(number) + ' ' + QByteArray::number(value, 'g', 9) + ' '
        + QByteArray::number(monotonicNs()) + '\n';
    m_probe->write(line);
}

bool SimProbe::writeDump() const
{
    if (m_dumpPath.isEmpty())
        return false;
    const SimModel &model = m_server.signalService().model();
    // Dump layout: a hold line with the server clock, then client lines each followed by their
    // event and alarm lines, then analog lines and "end".
    QByteArray out = "hold " + QByteArray::number(m_server.clockMs()) + '\n';
    const SimEvents &events = m_server.events();
    QHash<qint32, const SimEventRecord *> byId;
    for (const SimEventRecord &e : events.stored())
        byId.insert(e.id, &e);
    // Current ids are resolved through byId; an id not found among the stored records is skipped.
    const QList<qint32> current = events.currentIds();
    for (int id : m_server.clients()) {
        const SimSession *session = m_server.session(id);
        if (!session || !session->loggedIn())
            continue;
        const Subscriptions s = m_subs.value(id);
        out += "client " + QByteArray::number(id) + ' ' + session->user.toUtf8() + " events ";
        out += s.events ? QByteArray::number(s.eventGroup) + ' ' + QByteArray::number(s.eventPriority) + ' '
                              + QByteArray::number(int(s.eventExact))
                        : QByteArray("- - -");
        out += " alarms ";
        out += s.alarms ? QByteArray::number(s.alarmGroup) + ' ' + QByteArray::number(s.alarmPriority) + ' '
                              + QByteArray::number(int(s.alarmExact)) + ' ' + QByteArray::number(s.alarmStation)
                        : QByteArray("- - - -");
        out += '\n';
        if (s.events) {
            for (qint32 eid : current) {
                const SimEventRecord *e = byId.value(eid);
                if (!e)
                    continue;
                // A group of -1 on either side matches any group.
                if (s.eventGroup != -1 && e->group != -1 && e->group != s.eventGroup)
                    continue;
                // Exact: the priority must be equal; otherwise any priority number up to the
                // subscribed one passes.
                if (s.eventExact ? e->priority != s.eventPriority : e->priority > s.eventPriority)
                    continue;
                out += "event " + QByteArray::number(eid) + '\n';
            }
        }
        if (s.alarms) {
            for (const SimAlarms::Alarm &a : m_server.alarms().alarms()) {
                // Same priority rule as for events, and -1 is a wildcard for both group and
                // station.
                const bool priority = s.alarmExact ? a.priority == s.alarmPriority : a.priority <= s.alarmPriority;
                if (!priority || !(s.alarmGroup == -1 || a.group == -1 || a.group == s.alarmGroup)
                    || !(s.alarmStation == -1 || a.station == -1 || a.station == s.alarmStation))
                    continue;
                // The last field is 1 while the alarm has no valid end, and 0 once it has ended.
                out += "alarm " + QByteArray::number(a.number) + ' ' + QByteArray::number(a.priority) + ' '
                    + (a.end.isValid() ? "0" : "1") + '\n';
            }
        }
    }
    const QList<SimAnalog> &analogs = model.plant().analogs;
    for (int pos = 0; pos < analogs.size(); ++pos) {
        const SimAnalogLive &live = model.analog(pos);
        // Deleted analogs are left out of the dump.
        if (live.deleted)
            continue;
        out += "analog " + QByteArray::number(analogs[pos].number) + ' ' + QByteArray::number(live.value, 'g', 9)
            + ' ' + QByteArray::number(analogs[pos].digits) + '\n';
    }
    out += "end\n";
    // QSaveFile replaces the file only on commit, so a reader never sees a half-written dump.
    QSaveFile f(m_dumpPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        return false;
    return f.commit();
}
