// korvel-soak: failover soak and end-to-end load runs of the client against real
// korvel-sim processes. See the README's "Reliability" section.

#include "SoakClient.h"
#include "SoakSim.h"
#include "SoakStats.h"

#include "alarms/TAlarmsFrame.h"
#include "events/ServerEventUnit.h"
#include "schema/ui/WebMoviePlayer.h"
#include "sim/SimScript.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QThread>

#include <cstdio>
#include <map>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Run settings. main overwrites every field from the command line except seed, so every simulator
// started gets seed 7.
struct Options
{
    QString mode;
    QString sim;
    QString plantDir;
    QString logDir;
    double rate = 20000;
    double eventRate = 50;
    int durationS = 600;
    int killEveryS = 30;
    bool web = false;
    int probeEvery = 100;
    quint64 seed = 7;
    int warmupS = 300;
};

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Summary lines go to standard output and to summary.txt in the log folder.
class Summary
{
public:
    // Truncate starts a new summary for each run; the same file name is used by both modes.
    explicit Summary(const QString &path) : m_file(path) { m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    void line(const QString &text)
    {
        out() << text << Qt::endl;
        m_file.write(text.toUtf8() + '\n');
        // Flushed per line so the file holds every line so far even when the run is stopped early.
        m_file.flush();
    }

private:
    QFile m_file;
};

// Waits out `ms` through waitUntil with a condition that never holds. Zero or negative is a no-op,
// which is the case when a kill time has already passed.
void runFor(int ms)
{
    if (ms <= 0)
        return;
    SimScript::waitUntil([] { return false; }, ms);
}

double nowMs() { return double(monotonicNs()) / 1e6; }

// VmRSS in kB from the status file, e.g. "VmRSS:   123456 kB" gives 123456; 0 when the process is
// gone or the line is absent.
qint64 rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Processor seconds (user + system) of one process.
double processSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // The process name may hold spaces and parentheses, so the fields start two bytes after the
    // last ')'. fields[0] is then the state, and utime and stime land at 11 and 12, both in clock
    // ticks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Seconds the machine's processors were taken by the host for other guests (the steal
// column of /proc/stat, summed over the processors): a virtual machine that is slower
// for a while shows here.
double machineStealSeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The first line is the total over all processors; simplified collapses the double space after
    // "cpu", which puts steal at index 8.
    const QList<QByteArray> fields = f.readLine().simplified().split(' ');
    // "cpu user nice system idle iowait irq softirq steal ..."
    return fields.size() > 8 ? double(fields[8].toLongLong()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// The leading number of a value text ("102.35", "102.35 A").
bool leadingNumber(const QString &text, double *value)
{
    // Takes only an optional sign, digits and an optional fraction: "1e5" reads as 1 and ".5" does
    // not match.
    static const QRegularExpression re(QStringLiteral("^\\s*([-+]?\\d+(?:\\.\\d+)?)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    *value = m.captured(1).toDouble();
    return true;
}

bool showsValue(const QString &text, double value, int digits)
{
    double shown = 0;
    if (!leadingNumber(text, &shown))
        return false;
    // Half a unit in the last shown digit, plus a relative and an absolute slack. With 2 digits
    // and 102.35 that is about 0.0051, so "102.35 A" matches and "102.34" does not.
    const double tolerance = 0.5 * std::pow(10.0, -digits) + 1e-6 * std::abs(value) + 1e-9;
    return std::abs(shown - value) <= tolerance;
}

// The main thread's processor time and its time runnable but waiting for a processor
// (the kernel's schedstat), to tell a late turn the client spent working from one it
// spent waiting for a machine busy with other work.
class ThreadTimes
{
public:
    // Opened once for the main thread that builds the object; on failure m_fd is -1 and now()
    // returns zeros.
    ThreadTimes() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadTimes()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Nanoseconds run and waited so far (both 0 where the kernel does not say).
    std::pair<qint64, qint64> now() const
    {
        char buf[96];
        // pread from offset 0 rereads the current counters on each call without seeking, and one
        // byte is kept for the terminator.
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, buf, sizeof buf - 1, 0) : -1;
        if (n <= 0)
            return {0, 0};
        buf[n] = 0;
        long long run = 0, wait = 0;
        if (std::sscanf(buf, "%lld %lld", &run, &wait) != 2)
            return {0, 0};
        return {run, wait};
    }

private:
    int m_fd;
};

// The client against the server's truth.
struct Comparison
{
    int elements = 0;
    int stale = 0;
    int eventsServer = 0, eventsClient = 0, eventsLost = 0, eventsExtra = 0, eventsDuplicated = 0;
    int alarmsServer = 0, alarmsMissing = 0, alarmsExtra = 0;
    QStringList examples;

    // Only the difference counts decide; elements and the server and client totals do not.
    bool clean() const
    {
        return stale == 0 && eventsLost == 0 && eventsExtra == 0 && eventsDuplicated == 0 && alarmsMissing == 0
               && alarmsExtra == 0;
    }
    QString text() const
    {
        return QStringLiteral("stale %1/%2, events lost %3 duplicated %4 extra %5 (server %6, client %7), "
                              "alarms missing %8 extra %9 (server %10)")
            .arg(stale).arg(elements).arg(eventsLost).arg(eventsDuplicated).arg(eventsExtra).arg(eventsServer)
            .arg(eventsClient).arg(alarmsMissing).arg(alarmsExtra).arg(alarmsServer);
    }
};

// Three checks share one Comparison. Each non-alarm binding whose signal the dump lists must show
// that value. Event ids are compared as sets both ways. Active server alarms are matched against
// the client's unended alarms. The examples list is shared, so its caps of 5, 8 and 10 are
// cumulative.
Comparison compare(SoakClient &client, const SimDump &dump)
{
    Comparison c;
    const auto &shown = client.recorder.shown();
    for (const BindingEntry &e : client.ctx.schema.levels.entries()) {
        if (e.elementKind() == BindingEntry::AlarmEntry)
            continue;
        ++c.elements;
        const auto server = dump.analogs.constFind(e.signalNumber());
        const auto it = shown.constFind(e.path());
        if (server == dump.analogs.cend())
            continue;   // not a signal of this server: nothing to show
        // An element the recorder never saw written counts as stale.
        if (it == shown.cend() || !showsValue(it->text, server->value, server->digits)) {
            ++c.stale;
            if (c.examples.size() < 5)
                c.examples << QStringLiteral("%1 shows \"%2\", server %3")
                                  .arg(e.path(), it == shown.cend() ? QStringLiteral("(nothing)") : it->text)
                                  .arg(server->value);
        }
    }
    const LinkedListEvent &list = client.ctx.events.current.events();
    QSet<qint32> clientIds;
    for (int i = 0; i < list.count(); ++i)
        clientIds.insert(list.eventAt(i)->eventId);
    // Held events add to the client total but not to the id set, so they are never lost, extra or
    // duplicated.
    c.eventsClient = list.count() + list.heldCount();
    // For example, 10 listed events carrying 9 distinct ids count as 1 duplicate.
    c.eventsDuplicated = list.count() - int(clientIds.size());
    const QSet<qint32> serverIds(dump.events.cbegin(), dump.events.cend());
    c.eventsServer = int(serverIds.size());
    for (qint32 id : serverIds)
        if (!clientIds.contains(id)) {
            ++c.eventsLost;
            if (c.examples.size() < 8)
                c.examples << QStringLiteral("event %1 missing").arg(id);
        }
    for (qint32 id : clientIds)
        if (!serverIds.contains(id)) {
            ++c.eventsExtra;
            if (c.examples.size() < 8)
                c.examples << QStringLiteral("event %1 not current on the server").arg(id);
        }
    QSet<qint32> clientAlarms;
    client.ctx.alarms.alarms.forEach([&](const TAlarm *a) {
        if (!a->ended)
            clientAlarms.insert(a->signalKey);
    });
    for (auto it = dump.alarms.cbegin(); it != dump.alarms.cend(); ++it) {
        // An inactive server alarm is skipped. If the client still shows it as active, it stays in
        // clientAlarms and counts as extra.
        if (!it.value())
            continue;
        ++c.alarmsServer;
        // remove both checks and consumes the alarm, so whatever is left afterwards is exactly the
        // client's extras.
        if (!clientAlarms.remove(it.key())) {
            ++c.alarmsMissing;
            if (c.examples.size() < 10)
                c.examples << QStringLiteral("alarm %1 missing").arg(it.key());
        }
    }
    c.alarmsExtra = int(clientAlarms.size());
    return c;
}

// Holds the server still, then gives the client up to `settleMs` to show it all.
Comparison checkAgainst(SoakSim &sim, SoakClient &client, int settleMs, bool *dumped)
{
    // The server is held before the client is polled, so the client chases a fixed target. Polling
    // stops on the first clean result or after settleMs. A failed dump returns an all-zero
    // Comparison with *dumped false.
    SimDump dump;
    Comparison c;
    *dumped = sim.holdAndDump(&dump);
    if (!*dumped)
        return c;
    SimScript::waitUntil(
        [&] {
            c = compare(client, dump);
            return c.clean();
        },
        settleMs);
    // Compared once more so the result reflects the end of the wait; the simulator is resumed only
    // after that.
    c = compare(client, dump);
    sim.resume();
    return c;
}

QStringList simArguments(const Options &o, const QString &probe)
{
    QStringList a{QStringLiteral("--plant"), QDir(o.plantDir).filePath(QStringLiteral("plant.json")),
                  QStringLiteral("--rate"), QString::number(o.rate), QStringLiteral("--event-rate"),
                  QString::number(o.eventRate), QStringLiteral("--seed"), QString::number(o.seed),
                  QStringLiteral("--history-days"), QStringLiteral("0")};
    // Only load runs give a probe path; the failover simulators run without one.
    if (!probe.isEmpty())
        a << QStringLiteral("--probe-file") << probe << QStringLiteral("--probe-every") << QString::number(o.probeEvery);
    return a;
}

// ---- failover ---------------------------------------------------------------------------

int runFailover(const Options &o)
{
    Summary summary(QDir(o.logDir).filePath(QStringLiteral("summary.txt")));
    // Both simulators get the same arguments and differ only in port, name and log.
    const quint16 portA = SoakSim::freePort(), portB = SoakSim::freePort();
    SoakSim a(QStringLiteral("sim-a"), o.sim, simArguments(o, {}), portA, o.logDir);
    SoakSim b(QStringLiteral("sim-b"), o.sim, simArguments(o, {}), portB, o.logDir);
    // If a fails to start, b is not tried. Exit code 2 marks a setup failure, apart from 1 for
    // wrong results.
    if (!a.start() || !b.start()) {
        summary.line(QStringLiteral("FAIL: a simulator did not start (logs in %1)").arg(o.logDir));
        return 2;
    }
    SoakClientOptions co;
    // Both ports go to the client so it has a second server to move to when one is killed.
    co.ports = {portA, portB};
    co.schemasDir = QDir(o.plantDir).filePath(QStringLiteral("schemas"));
    co.logDir = o.logDir;
    co.web = o.web;
    SoakClient client(co);

    // First times after a mark: link up, settings (re-login), data complete (re-subscribed).
    double connectedAt = 0, loginAt = 0, dataAt = 0;
    int expected = 0;
    // connectedAt keeps only the first up after each reset; a down clears dataAt so it times the
    // re-subscription.
    QObject::connect(&client.ctx, &ClientContext::linkStateChanged, [&](bool up) {
        if (up && !connectedAt)
            connectedAt = nowMs();
        if (!up)
            dataAt = 0;   // the link-loss reset drops the signal lists
    });
    QObject::connect(&client.ctx, &ClientContext::firstOperatorSettings, [&] {
        if (!loginAt)
            loginAt = nowMs();
    });
    // Where the time of a reconnection goes: the first moment of each phase.
    std::map<QString, double> phases;
    // Records the first moment each named condition holds. The map prints phases ordered by name,
    // which here matches their order of arrival.
    const auto phase = [&](const char *name, bool reached) {
        if (reached && !phases.count(QString::fromLatin1(name)))
            phases[QString::fromLatin1(name)] = nowMs();
    };
    QTimer dataProbe;
    // Polled every millisecond, so the phase times are as fine as the event loop allows.
    dataProbe.setInterval(1);
    QObject::connect(&dataProbe, &QTimer::timeout, [&] {
        if (!dataAt && client.ctx.signalLists.dataReady())
            dataAt = nowMs();
        const SignalListBase *analogs = client.ctx.signalLists.list(SignalKind::Analog);
        phase("definitions begun", analogs && analogs->expectedCount() > 0);
        phase("definitions complete", analogs && analogs->expectedCount() > 0
                                           && analogs->receivedCount() >= analogs->expectedCount());
        // Uses `expected` as fixed by the start-up wait, so this phase stays open while the
        // schema's count is below it.
        phase("elements bound", expected > 0 && client.ctx.schema.levels.count() >= expected);
    });
    dataProbe.start();

    const double t0 = nowMs();
    client.start();
    double stableSince = 0;
    // Every element written since `sinceNs`.
    const auto allShownSince = [&](qint64 sinceNs) {
        if (!client.ctx.signalLists.dataReady())
            return false;
        // The schema's full count: bindings arrive over a few turns, so at the start the
        // count has to stay the same for a second.
        if (sinceNs == 0) {
            // At start-up the bound count must stay the same for a full second. Each change
            // restarts that second and sets the new target.
            const int now = client.boundElements();
            if (now != expected) {
                expected = now;
                stableSince = nowMs();
            }
            if (nowMs() - stableSince < 1000)
                return false;
        }
        // The recorder counts the fresh elements as they are written: a poll every few
        // milliseconds must not cost the client's thread a pass over every element.
        if (expected == 0 || client.recorder.freshSinceMark() < expected)
            return false;
        // The bound count must also be back at the target, since fresh writes alone could come
        // from a partly bound schema.
        return client.boundElements() >= expected;
    };
    // A client that never settles ends the run with code 2 before any kill.
    if (!SimScript::waitUntil([&] { return allShownSince(0); }, 120000)) {
        summary.line(QStringLiteral("FAIL: the client did not show the schema within 120 s (client.log)"));
        return 2;
    }
    summary.line(QStringLiteral("start: %1 elements shown %2 ms after start, first value at %3 ms")
                     .arg(expected).arg(nowMs() - t0, 0, 'f', 0)
                     .arg(double(client.recorder.firstValueNs()) / 1e6 - t0, 0, 'f', 0));

    std::vector<double> reconnect, relogin, resubscribe, allShown;
    int kills = 0, missedTarget = 0, staleTotal = 0, lostTotal = 0, dupTotal = 0, extraTotal = 0, alarmTotal = 0;
    int failures = 0;
    // Kills fall at t0 + k·killEvery up to the end. With 600 s every 30 s that is k = 1..20, and k
    // = 21 at 630 s breaks the loop.
    const double end = t0 + o.durationS * 1000.0;
    for (int k = 1;; ++k) {
        const double killAt = t0 + double(k) * o.killEveryS * 1000.0;
        if (killAt > end)
            break;
        runFor(int(killAt - nowMs()));
        // The victim is whichever simulator the client's link is on now, found by port.
        SoakSim &victim = client.ctx.linkInfo.serverPort == a.port() ? a : b;
        SoakSim &survivor = &victim == &a ? b : a;
        // The kill is skipped and counted as a failure. No restart is tried, so the next round may
        // find the same state.
        if (!client.connected() || !survivor.running()) {
            summary.line(QStringLiteral("kill %1: FAIL: not connected before the kill").arg(k));
            ++failures;
            continue;
        }
        // Cleared so the connection handlers and phase probe time this kill only.
        connectedAt = loginAt = dataAt = 0;
        phases.clear();
        const qint64 killNs = monotonicNs();
        const double killMs = double(killNs) / 1e6;
        // Marked before the kill, so only writes after it count toward every element being shown
        // again.
        client.recorder.markFresh(killNs);
        victim.kill();
        ++kills;
        const bool back = SimScript::waitUntil([&] { return allShownSince(killNs); }, 30000);
        const double shownAt = nowMs();
        // The first value written after the kill that came over the new link.
        double firstValue = 0;
        // The smallest write time at or after the kill among the elements' current entries, in ms;
        // 0 when none.
        for (const auto &s : client.recorder.shown())
            if (s.ns >= killNs && (!firstValue || double(s.ns) / 1e6 < firstValue))
                firstValue = double(s.ns) / 1e6;
        bool dumped = false;
        // Only a client that came back is compared, with 5 s to settle against the surviving
        // simulator.
        const Comparison c = back ? checkAgainst(survivor, client, 5000, &dumped) : Comparison();
        // -1 stands for no value after the kill; it is still pushed as a sample when the client
        // came back.
        const double rec = firstValue ? firstValue - killMs : -1;
        if (back) {
            reconnect.push_back(rec);
            relogin.push_back(loginAt ? loginAt - killMs : -1);
            resubscribe.push_back(dataAt ? dataAt - killMs : -1);
            allShown.push_back(shownAt - killMs);
        }
        // The timing target fails for a client not back within 30 s or a first value later than 2
        // s after the kill.
        if (!back || rec > 2000)
            ++missedTarget;
        // Comparison differences do not count here; they add to the totals checked at the end.
        if (!back || !dumped)
            ++failures;
        staleTotal += c.stale;
        lostTotal += c.eventsLost;
        dupTotal += c.eventsDuplicated;
        extraTotal += c.eventsExtra;
        alarmTotal += c.alarmsMissing + c.alarmsExtra;
        summary.line(QStringLiteral("kill %1: %2 killed, on %3: first value %4 ms, connected %5 ms, re-login %6 ms, "
                                    "re-subscribed %7 ms, all %8 elements %9 ms; %10%11")
                         .arg(k).arg(victim.name(), survivor.name())
                         .arg(rec, 0, 'f', 0).arg(connectedAt ? connectedAt - killMs : -1, 0, 'f', 0)
                         .arg(loginAt ? loginAt - killMs : -1, 0, 'f', 0).arg(dataAt ? dataAt - killMs : -1, 0, 'f', 0)
                         .arg(expected).arg(back ? shownAt - killMs : -1, 0, 'f', 0)
                         .arg(back ? (dumped ? c.text() : QStringLiteral("FAIL: no dump")) : QStringLiteral("FAIL: not back within 30 s"))
                         .arg(c.examples.isEmpty() ? QString() : QStringLiteral(" [") + c.examples.join(u"; ") + u']'));
        QStringList phaseText;
        for (const auto &[name, at] : phases)
            phaseText << QStringLiteral("%1 %2").arg(name).arg(at - killMs, 0, 'f', 0);
        summary.line(QStringLiteral("    phases (ms after the kill): ") + phaseText.join(u", "));
        // The victim starts again on its old port so the client has a failover target for the next
        // kill; a failed restart ends the run.
        if (!victim.start()) {
            summary.line(QStringLiteral("FAIL: %1 did not start again").arg(victim.name()));
            return 2;
        }
    }
    const Percentiles r = Percentiles::of(reconnect);
    summary.line(QStringLiteral("failover: %1 kills in %2 s (every %3 s), %4 value updates/s, %5 events/s, %6 elements")
                     .arg(kills).arg(o.durationS).arg(o.killEveryS).arg(o.rate).arg(o.eventRate).arg(expected));
    summary.line(QStringLiteral("reconnection (kill to first value): ") + r.text());
    summary.line(QStringLiteral("re-login: ") + Percentiles::of(relogin).text());
    summary.line(QStringLiteral("re-subscribed (signal lists complete): ") + Percentiles::of(resubscribe).text());
    summary.line(QStringLiteral("every element shown again: ") + Percentiles::of(allShown).text());
    summary.line(QStringLiteral("stale elements %1, events lost %2, duplicated %3, extra %4, alarm differences %5")
                     .arg(staleTotal).arg(lostTotal).arg(dupTotal).arg(extraTotal).arg(alarmTotal));
    // A run with no kills fails both targets.
    const bool within = kills > 0 && missedTarget == 0;
    const bool exact = kills > 0 && failures == 0 && staleTotal == 0 && lostTotal == 0 && dupTotal == 0 && extraTotal == 0
                       && alarmTotal == 0;
    summary.line(QStringLiteral("target back within 2 s every time: %1").arg(within ? "PASS" : "FAIL"));
    summary.line(QStringLiteral("target zero stale, lost or duplicated: %1").arg(exact ? "PASS" : "FAIL"));
    // The exit code speaks of correctness only; the timing verdict is in the summary.
    return exact ? 0 : 1;
}

// ---- load ---------------------------------------------------------------------------------

struct ProbeRecord
{
    double value = 0;
    qint64 ns = 0;
    QString text;
};

// Reads lines of the form "<number> <middle> <ns>". The number runs up to the first space and the
// time follows the last one, so a text middle may contain spaces. Lines with fewer than two spaces
// are skipped. Records stay in file order, which matchLatencies' binary search relies on being
// time order.
std::map<int, std::vector<ProbeRecord>> readProbe(const QString &path, bool text)
{
    std::map<int, std::vector<ProbeRecord>> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const qsizetype first = line.indexOf(' '), last = line.lastIndexOf(' ');
        if (first < 0 || last <= first)
            continue;
        ProbeRecord r;
        r.ns = line.mid(last + 1).toLongLong();
        const QByteArray middle = line.mid(first + 1, last - first - 1);
        if (text) {
            r.text = QString::fromUtf8(middle);
            // A text with no leading number leaves the value at 0.
            leadingNumber(r.text, &r.value);
        } else {
            r.value = middle.toDouble();
        }
        out[line.left(first).toInt()].push_back(r);
    }
    return out;
}

// Send-to-write latencies: each value the server sent against the first write of that
// signal's element, at or after the send, showing it or a newer value (a value the
// player coalesced away is shown by the newer one). The server sends a value again now
// and then; the client writes nothing for it when it is already shown (the value before
// was the same and its write came before this send), and such a repeat is left out.
std::vector<double> matchLatencies(const QString &sentPath, const QString &writtenPath, qint64 fromNs,
                                   int digits, int *unmatched, int *repeats)
{
    const auto sent = readProbe(sentPath, false);
    const auto written = readProbe(writtenPath, true);
    std::vector<double> lat;
    *unmatched = 0;
    *repeats = 0;
    // With 2 digits, half a unit in the last place (0.005) plus a small slack.
    const double tolerance = 0.5 * std::pow(10.0, -digits) + 1e-6;
    for (const auto &[number, sends] : sent) {
        const auto w = written.find(number);
        for (size_t i = 0; i < sends.size(); ++i) {
            // Sends before fromNs are not scored but still serve as the previous send in the
            // repeat check.
            if (sends[i].ns < fromNs)
                continue;
            bool found = false;
            if (w != written.end()) {
                const auto &writes = w->second;
                // The first write of this signal at or after the send.
                auto it = std::lower_bound(writes.begin(), writes.end(), sends[i].ns,
                                           [](const ProbeRecord &r, qint64 t) { return r.ns < t; });
                // A repeat is a send equal to the previous one, where the last write before it
                // shows that value and came no earlier than the previous send. For example, sends
                // of 5.00 at 10 and 20 with a write at 12 make the second send a repeat.
                if (i > 0 && sends[i - 1].value == sends[i].value && it != writes.begin()
                    && std::abs(std::prev(it)->value - sends[i].value) <= tolerance + 1e-6 * std::abs(sends[i].value)
                    && std::prev(it)->ns >= sends[i - 1].ns) {
                    ++*repeats;
                    continue;   // already on screen: nothing to write
                }
                // Looks at up to 64 writes. A write also satisfies this send if it shows any of
                // the next 64 sends made no later than the write. Sends at 100 and 105 ms with a
                // single write of the second value at 110 ms give the first send 10 ms.
                for (int n = 0; it != writes.end() && n < 64 && !found; ++it, ++n) {
                    for (size_t k = i; k < sends.size() && k < i + 64 && sends[k].ns <= it->ns; ++k)
                        if (std::abs(it->value - sends[k].value) <= tolerance + 1e-6 * std::abs(sends[k].value)) {
                            lat.push_back(double(it->ns - sends[i].ns) / 1e6);
                            found = true;
                            break;
                        }
                }
            }
            // Includes sends of a signal that never had a write.
            if (!found)
                ++*unmatched;
        }
    }
    return lat;
}

int runLoad(const Options &o)
{
    Summary summary(QDir(o.logDir).filePath(QStringLiteral("summary.txt")));
    const QString sentProbe = QDir(o.logDir).filePath(QStringLiteral("sent.probe"));
    const QString writtenProbe = QDir(o.logDir).filePath(QStringLiteral("written.probe"));
    const quint16 port = SoakSim::freePort();
    // The simulator writes the sent side of the probe; the client's recorder writes the written
    // side.
    SoakSim sim(QStringLiteral("sim"), o.sim, simArguments(o, sentProbe), port, o.logDir);
    if (!sim.start()) {
        summary.line(QStringLiteral("FAIL: the simulator did not start (logs in %1)").arg(o.logDir));
        return 2;
    }
    SoakClientOptions co;
    co.ports = {port};
    co.schemasDir = QDir(o.plantDir).filePath(QStringLiteral("schemas"));
    co.logDir = o.logDir;
    co.web = o.web;
    co.windows = true;
    co.probePath = writtenProbe;
    co.probeEvery = o.probeEvery;

    // Event-loop lateness: a 1 ms timer and how late it fires.
    LatenessHistogram loop;
    QElapsedTimer loopClock;
    QTimer loopTimer;
    // A precise 1 ms timer, so any gap beyond 1 ms is time the event loop could not turn.
    loopTimer.setTimerType(Qt::PreciseTimer);
    loopTimer.setInterval(1);
    qint64 lastTick = -1;
    bool measuring = false;
    // Turns late by more than 50 ms, with when they happened and how much of the time the
    // client's thread ran and how much it waited for a processor, to find what blocked.
    QFile stallLog(QDir(o.logDir).filePath(QStringLiteral("stalls.tsv")));
    stallLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
    stallLog.write("seconds\tlate_ms\tran_ms\twaited_ms\n");
    double measureStartMs = 0;
    const ThreadTimes threadTimes;
    std::pair<qint64, qint64> lastTimes = threadTimes.now();
    int stalls = 0;
    double stalledMs = 0, stalledRanMs = 0, stalledWaitedMs = 0;
    QObject::connect(&loopTimer, &QTimer::timeout, [&] {
        const qint64 t = loopClock.nsecsElapsed();
        const std::pair<qint64, qint64> times = threadTimes.now();
        if (measuring && lastTick >= 0) {
            // The gap between ticks minus the 1 ms interval, floored at 0: ticks 1.3 ms apart
            // count as 0.3 ms late.
            const double late = std::max(0.0, double(t - lastTick) / 1e6 - 1.0);
            loop.add(late);
            // A stall logs how much the thread ran and how long it waited for a processor since
            // the previous tick, to tell a busy client from a busy machine.
            if (late > 50) {
                const double ran = double(times.first - lastTimes.first) / 1e6;
                const double waited = double(times.second - lastTimes.second) / 1e6;
                ++stalls;
                stalledMs += late;
                stalledRanMs += ran;
                stalledWaitedMs += waited;
                stallLog.write(QStringLiteral("%1\t%2\t%3\t%4\n").arg((nowMs() - measureStartMs) / 1000.0, 0, 'f', 3)
                                   .arg(late, 0, 'f', 1).arg(ran, 0, 'f', 1).arg(waited, 0, 'f', 1).toUtf8());
                stallLog.flush();
            }
        }
        // Updated even when not measuring, so the first measured gap starts from a real tick.
        lastTick = t;
        lastTimes = times;
    });

    // Taken before the client is built, so start-up time includes its construction.
    const double t0 = nowMs();
    SoakClient client(co);
    client.start();
    loopClock.start();
    loopTimer.start();
    if (!SimScript::waitUntil([&] { return client.recorder.firstValueNs() != 0; }, 120000)) {
        summary.line(QStringLiteral("FAIL: no value shown within 120 s (client.log)"));
        return 2;
    }
    const double firstValue = double(client.recorder.firstValueNs()) / 1e6 - t0;
    // The result is not checked; after 120 s the count is taken as it stands.
    SimScript::waitUntil([&] { return client.ctx.signalLists.dataReady() && client.boundElements() > 0; }, 120000);
    const int elements = client.boundElements();
    // Opened only once values show, as the windows are hidden again by the link-loss reset and the
    // first settings.
    client.openWindows();
    summary.line(QStringLiteral("start-up to the first value on screen: %1 ms (%2 elements bound)")
                     .arg(firstValue, 0, 'f', 0).arg(elements));

    // Measurements from when the schema is complete.
    const double measureFrom = nowMs();
    // Kept in monotonic ns for the probe matching, on the same clock as the probe files.
    const qint64 measureFromNs = monotonicNs();
    measureStartMs = measureFrom;
    measuring = true;
    // `at` is seconds since the measurement began; the rss figures are kB; the processor and steal
    // figures are cumulative seconds.
    struct Sample
    {
        double at;
        qint64 rss, pages;
        double clientCpu, pageCpu, simCpu, steal;
    };
    std::vector<Sample> memory;
    QFile memoryLog(QDir(o.logDir).filePath(QStringLiteral("memory.tsv")));
    memoryLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
    memoryLog.write("seconds\tclient_rss_kb\tpage_rss_kb\tvalue_writes\tclient_cpu_s\tpage_cpu_s\tsim_cpu_s\tsteal_s\n");
    QTimer sampler;
    sampler.setInterval(5000);
    // Runs every 5 s and once at each end of the measurement, so `memory` always has at least two
    // entries. Page processes are read only with the web player.
    const auto sample = [&] {
        qint64 pages = 0;
        double pageCpu = 0;
        if (o.web)
            for (qint64 pid : client.pageProcesses()) {
                pages += rssKb(pid);
                pageCpu += processSeconds(pid);
            }
        const qint64 self = QCoreApplication::applicationPid();
        const Sample s{(nowMs() - measureFrom) / 1000.0, rssKb(self), pages,
                       processSeconds(self), pageCpu, processSeconds(sim.pid()), machineStealSeconds()};
        memory.push_back(s);
        memoryLog.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                            .arg(s.at, 0, 'f', 1).arg(s.rss).arg(s.pages).arg(client.recorder.valueWrites())
                            .arg(s.clientCpu, 0, 'f', 2).arg(s.pageCpu, 0, 'f', 2).arg(s.simCpu, 0, 'f', 2)
                            .arg(s.steal, 0, 'f', 2).toUtf8());
        memoryLog.flush();
    };
    QObject::connect(&sampler, &QTimer::timeout, sample);
    sample();
    sampler.start();
    // Writes are counted from the start of the measurement, not from start-up.
    const quint64 writesAtStart = client.recorder.valueWrites();
    // When every element bound to a measurement has shown a value: the subscription's
    // first values (one per signal, all at once) are worked off by then.
    const int valueElements = client.analogElements();
    qint64 allShownNs = 0;
    QTimer allShownPoll;
    allShownPoll.setInterval(10);
    // Polled every 10 ms. The first time the count reaches valueElements is kept, and the poll
    // then stops itself.
    QObject::connect(&allShownPoll, &QTimer::timeout, [&] {
        if (client.recorder.freshSinceMark() >= valueElements) {
            allShownNs = monotonicNs();
            allShownPoll.stop();
        }
    });
    allShownPoll.start();
    runFor(o.durationS * 1000);
    allShownPoll.stop();
    sampler.stop();
    sample();
    measuring = false;
    const double seconds = (nowMs() - measureFrom) / 1000.0;
    const quint64 writes = client.recorder.valueWrites() - writesAtStart;
    const bool stillConnected = client.connected();
    const bool windowsOpen = client.windowsVisible();
    // Closed before the files are read. The 500 ms wait lets the simulator's periodic flush reach
    // the sent file before it is killed.
    client.recorder.closeProbe();
    runFor(500);   // the simulator flushes its probe file a few times a second
    sim.kill();

    int unmatched = 0, repeats = 0;
    // Scored with 2 digits for every signal.
    const std::vector<double> lat = matchLatencies(sentProbe, writtenProbe, measureFromNs, 2, &unmatched, &repeats);
    const Percentiles p = Percentiles::of(lat);
    summary.line(QStringLiteral("load: %1 s measured, %2 value updates/s asked, %3 element writes/s seen, %4 events/s, "
                                "%5 player, event and alarm windows %8, %6 current events, %7 alarms")
                     .arg(seconds, 0, 'f', 0).arg(o.rate).arg(double(writes) / seconds, 0, 'f', 0).arg(o.eventRate)
                     .arg(o.web ? "web" : "trace").arg(client.ctx.events.current.events().count())
                     .arg(client.ctx.alarms.totalCount())
                     .arg(windowsOpen ? QStringLiteral("open") : QStringLiteral("NOT open")));
    summary.line(QStringLiteral("send to movie write: %1; %2 sends without a matching write, %3 repeats of the value "
                                "shown left out")
                     .arg(p.text()).arg(unmatched).arg(repeats));
    // A second score starting once every measurement element has shown a value, leaving the
    // subscription's first burst out.
    if (allShownNs) {
        int unmatchedAfter = 0, repeatsAfter = 0;
        const Percentiles after =
            Percentiles::of(matchLatencies(sentProbe, writtenProbe, allShownNs, 2, &unmatchedAfter, &repeatsAfter));
        summary.line(QStringLiteral("send to movie write once all %4 measurement elements have shown a value (%1 s "
                                    "into the measurement, %2 s after start): %3")
                         .arg(double(allShownNs - measureFromNs) / 1e9, 0, 'f', 1)
                         .arg((double(allShownNs) / 1e6 - t0) / 1000.0, 0, 'f', 1)
                         .arg(after.text()).arg(valueElements));
    } else {
        summary.line(QStringLiteral("send to movie write once all measurement elements have shown a value: never "
                                    "(%1 of %2 shown)")
                         .arg(client.recorder.freshSinceMark()).arg(valueElements));
    }
    summary.line(QStringLiteral("event loop lateness (1 ms timer): p99 %1 ms, worst %2 ms (%3 ticks)")
                     .arg(loop.quantile(0.99), 0, 'f', 1).arg(loop.worst(), 0, 'f', 1).arg(loop.count()));
    summary.line(QStringLiteral("turns late by more than 50 ms: %1, %2 ms in all; the client's thread ran %3 ms "
                                "of it and waited %4 ms for a processor (stalls.tsv)")
                     .arg(stalls).arg(stalledMs, 0, 'f', 0).arg(stalledRanMs, 0, 'f', 0).arg(stalledWaitedMs, 0, 'f', 0));
    // Growth after the warm-up (a fifth of short runs).
    const double warm = std::min<double>(o.warmupS, seconds / 5.0);
    const Sample *base = nullptr;
    // The base is the first sample at or after the warm-up; without one, growth stays 0.
    for (const Sample &s : memory)
        if (s.at >= warm) {
            base = &s;
            break;
        }
    const Sample &last = memory.back();
    const double growth = base && base->rss ? 100.0 * double(last.rss - base->rss) / double(base->rss) : 0;
    const double pageGrowth = base && base->pages ? 100.0 * double(last.pages - base->pages) / double(base->pages) : 0;
    summary.line(QStringLiteral("memory: client %1 MB at %2 s, %3 MB at the end (%4 %)%5")
                     .arg(base ? base->rss / 1024.0 : 0, 0, 'f', 1).arg(base ? base->at : 0, 0, 'f', 0)
                     .arg(last.rss / 1024.0, 0, 'f', 1).arg(growth, 0, 'f', 2)
                     .arg(o.web ? QStringLiteral("; page processes %1 MB -> %2 MB (%3 %)")
                                      .arg(base ? base->pages / 1024.0 : 0, 0, 'f', 1)
                                      .arg(last.pages / 1024.0, 0, 'f', 1).arg(pageGrowth, 0, 'f', 2)
                                : QString()));
    const Sample &first = memory.front();
    // Processor seconds divided by the span give processors busy on average, e.g. 90 s over 60 s
    // is 1.5. The 1 ms floor keeps a zero span from dividing by zero.
    const double span = std::max(1e-3, last.at - first.at);
    summary.line(QStringLiteral("processors used (of %1): client %2, %3simulator %4; taken by the host for other "
                                "guests (steal): %5")
                     .arg(QThread::idealThreadCount())
                     .arg((last.clientCpu - first.clientCpu) / span, 0, 'f', 2)
                     .arg(o.web ? QStringLiteral("page processes %1, ").arg((last.pageCpu - first.pageCpu) / span, 0, 'f', 2)
                                : QString())
                     .arg((last.simCpu - first.simCpu) / span, 0, 'f', 2)
                     .arg((last.steal - first.steal) / span, 0, 'f', 2));
    const auto verdict = [](bool ok) { return ok ? "PASS" : "FAIL"; };
    // p.count is required, so a run without latency samples fails instead of passing on zeros.
    summary.line(QStringLiteral("target send-to-write p99 < 50 ms: %1; worst < 200 ms: %2")
                     .arg(verdict(p.count && p.p99 < 50), verdict(p.count && p.worst < 200)));
    summary.line(QStringLiteral("target event loop p99 < 20 ms: %1").arg(verdict(loop.quantile(0.99) < 20)));
    summary.line(QStringLiteral("target memory growth < 5 %: %1").arg(verdict(growth < 5 && (!o.web || pageGrowth < 5))));
    summary.line(QStringLiteral("target start-up to first value < 3 s: %1").arg(verdict(firstValue < 3000)));
    // Correctness for the exit code: the client stayed connected, values flowed and
    // the probe saw them arrive.
    const bool ok = stillConnected && writes > 0 && p.count > 0;
    if (!ok)
        summary.line(QStringLiteral("FAIL: connected %1, writes %2, latency samples %3")
                         .arg(stillConnected).arg(writes).arg(p.count));
    return ok ? 0 : 1;
}

} // namespace

// The probe files of a finished load run read again: send-to-write from `fromS`
// seconds after the first value the simulator sent (to leave the start-up burst out, or
// to read a run measured before the matching changed).
int runLatency(const QString &logDir, double fromS)
{
    const QString sentProbe = QDir(logDir).filePath(QStringLiteral("sent.probe"));
    const QString writtenProbe = QDir(logDir).filePath(QStringLiteral("written.probe"));
    // The earliest send over all signals; the scored window starts fromS seconds after it.
    qint64 firstNs = 0;
    for (const auto &[number, sends] : readProbe(sentProbe, false))
        if (!sends.empty() && (firstNs == 0 || sends.front().ns < firstNs))
            firstNs = sends.front().ns;
    if (firstNs == 0) {
        std::fprintf(stderr, "korvel-soak: no sends in %s\n", qPrintable(sentProbe));
        return 2;
    }
    int unmatched = 0, repeats = 0;
    const Percentiles p = Percentiles::of(
        matchLatencies(sentProbe, writtenProbe, firstNs + qint64(fromS * 1e9), 2, &unmatched, &repeats));
    std::printf("send to movie write from %.1f s after the first send: %s; %d sends without a matching write, "
                "%d repeats of the value shown left out\n",
                fromS, qPrintable(p.text()), unmatched, repeats);
    return 0;
}

int main(int argc, char **argv)
{
    WebMoviePlayer::prepareEngine();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvel-soak"));
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Failover soak and load runs of the Korvel client against korvel-sim.\n"
        "  korvel-soak failover --plant DIR --logs DIR   kill the server in use every 30 s for 10 min\n"
        "  korvel-soak load --plant DIR --logs DIR       values, events and alarms for 30 min\n"
        "  korvel-soak latency --logs DIR [--from S]     a load run's send-to-write again, from S s after the\n"
        "                                                first send"));
    cli.addHelpOption();
    cli.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("failover, load or latency"));
    const QCommandLineOption simOpt("sim", "The korvel-sim program.", "path");
    const QCommandLineOption plantOpt("plant", "Folder written by scripts/gen-plant.py.", "dir");
    const QCommandLineOption logsOpt("logs", "Folder for every log, probe and the summary.", "dir");
    const QCommandLineOption rateOpt("rate", "Value updates per second (default 20000).", "n", "20000");
    const QCommandLineOption eventRateOpt("event-rate", "Generated events per second (default 50).", "n", "50");
    const QCommandLineOption durationOpt("duration", "Seconds (failover default 600, load 1800).", "s");
    const QCommandLineOption killOpt("kill-every", "Seconds between kills (default 30).", "s", "30");
    const QCommandLineOption playerOpt("player", "trace (default) or web.", "name", "trace");
    const QCommandLineOption probeOpt("probe-every", "Latency probe on signal numbers divisible by this (default 100).",
                                      "n", "100");
    const QCommandLineOption warmupOpt("warmup", "Seconds before memory growth is counted (default 300).", "s", "300");
    const QCommandLineOption fromOpt("from", "latency: seconds after the first send (default 0).", "s", "0");
    cli.addOptions({simOpt, plantOpt, logsOpt, rateOpt, eventRateOpt, durationOpt, killOpt, playerOpt, probeOpt, warmupOpt,
                    fromOpt});
    cli.process(app);
    // Latency mode needs only the log folder, so it is handled before the plant and simulator
    // checks.
    if (cli.positionalArguments().value(0) == u"latency") {
        bool ok = false;
        const double from = cli.value(fromOpt).toDouble(&ok);
        if (cli.value(logsOpt).isEmpty() || !ok || from < 0) {
            std::fprintf(stderr, "korvel-soak: latency needs --logs DIR and --from S (S >= 0)\n");
            return 2;
        }
        return runLatency(cli.value(logsOpt), from);
    }

    Options o;
    o.mode = cli.positionalArguments().value(0);
    // Without --sim, a simulator program next to this one is used.
    o.sim = cli.isSet(simOpt) ? cli.value(simOpt)
                              : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("korvel-sim"));
    o.plantDir = cli.value(plantOpt);
    o.logDir = cli.value(logsOpt);
    o.rate = cli.value(rateOpt).toDouble();
    o.eventRate = cli.value(eventRateOpt).toDouble();
    // Without --duration, load runs 1800 s and failover 600 s.
    o.durationS = cli.isSet(durationOpt) ? cli.value(durationOpt).toInt() : (o.mode == u"load" ? 1800 : 600);
    // At least 2 s between kills, whatever is given.
    o.killEveryS = qMax(2, cli.value(killOpt).toInt());
    o.web = cli.value(playerOpt) == u"web";
    // Floored at 1, as the probe takes the signal numbers divisible by it.
    o.probeEvery = qMax(1, cli.value(probeOpt).toInt());
    o.warmupS = cli.value(warmupOpt).toInt();
    if ((o.mode != u"failover" && o.mode != u"load") || o.plantDir.isEmpty() || o.logDir.isEmpty()
        || !QFileInfo::exists(QDir(o.plantDir).filePath(QStringLiteral("plant.json")))) {
        std::fprintf(stderr, "korvel-soak: give failover or load, --plant DIR (with plant.json) and --logs DIR\n");
        return 2;
    }
    if (!QFileInfo(o.sim).isExecutable()) {
        std::fprintf(stderr, "korvel-soak: %s is not a program (--sim)\n", qPrintable(o.sim));
        return 2;
    }
    // Created before any run opens its summary, logs or probe files there.
    QDir().mkpath(o.logDir);
    return o.mode == u"failover" ? runFailover(o) : runLoad(o);
}
