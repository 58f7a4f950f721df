/*
 * Drives a full client in-process for soak runs. The client's context is configured for local
 * servers and an automatic login, and the web or trace player is wired to a WriteRecorder. The
 * recorder sees every value write the player passes on. It keeps the last value and time per
 * element, counts fresh elements and writes, and can log sampled writes, resolved to signal
 * numbers through the binding table, to a probe file. SoakClient builds the context, player,
 * schema host and optional windows in its constructor; start() opens the server link, and the
 * destructor takes these down in the reverse order. The count helpers and pageProcesses report on
 * the bindings and on the web engine's processes.
 */
#include "SoakClient.h"

#include "support/DemoCredentials.h"

#include "alarms/ui/TAlarmsFormUnit.h"
#include "app/ReadConfUnit.h"
#include "events/ui/ServerEventFormUnit.h"
#include "schema/ui/WebMoviePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QWidget>

#include <ctime>

qint64 monotonicNs()
{
    // CLOCK_MONOTONIC does not jump with wall-clock changes, so differences between these values
    // are elapsed nanoseconds.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool WriteRecorder::openProbe(const QString &path, int every)
{
    m_probe = std::make_unique<QFile>(path);
    // An interval below 1 becomes 1, which keeps the modulo in written() valid and records every
    // signal.
    m_every = qMax(1, every);
    if (!m_probe->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // When the file cannot be opened, the probe is dropped, so written() records nothing.
        m_probe.reset();
        return false;
    }
    return true;
}

void WriteRecorder::closeProbe()
{
    if (m_probe)
        m_probe->close();
    m_probe.reset();
}

int WriteRecorder::signalOf(const QString &element)
{
    // Without a binding table no element can be resolved.
    if (!m_levels)
        return -1;
    auto it = m_signalOf.constFind(element);
    if (it != m_signalOf.cend())
        return it.value();
    // Rebuilt when the bindings changed, at most twice a second: while a large schema
    // binds, rebuilding on every write would cost more than the client's own work.
    const qint64 now = monotonicNs();
    // Both conditions are required: an unchanged count never rebuilds, and a changed count waits
    // until 500 ms have passed since the last rebuild, so lookups in that time return -1.
    if (m_levels->count() != m_mappedCount && now - m_mappedAt > 500000000LL) {
        m_mappedAt = now;
        m_signalOf.clear();
        // Alarm entries are left out, so only value bindings map an element path to a signal
        // number.
        for (const BindingEntry &e : m_levels->entries())
            if (e.elementKind() != BindingEntry::AlarmEntry)
                m_signalOf.insert(e.path(), e.signalNumber());
        m_mappedCount = m_levels->count();
        it = m_signalOf.constFind(element);
        if (it != m_signalOf.cend())
            return it.value();
    }
    return -1;
}

void WriteRecorder::written(const QString &path, const QString &value)
{
    if (!path.endsWith(QLatin1String(".val.vv")))
        return;
    const qint64 now = monotonicNs();
    // chopped(7) removes the ".val.vv" suffix, so "T1.val.vv" is counted under "T1".
    const QString element = path.chopped(7);
    // One lookup per write: the harness must cost the client as little as it can.
    Shown &s = m_shown[element];
    // An element counts as fresh once: on its first write, or on its first write after
    // m_freshFrom. Later writes in the same period do not count again.
    if (s.ns < m_freshFrom || s.ns == 0)
        ++m_fresh;
    s.ns = now;
    s.text = value;
    ++m_valueWrites;
    if (!m_firstValueNs)
        m_firstValueNs = now;
    m_lastValueNs = now;
    if (m_probe) {
        // An unresolved element is looked up again only while its signal holds -2, or once the
        // binding count differs from the one last mapped; otherwise its stored -1 is kept without
        // a lookup.
        if (s.signal < 0 && (s.signal == -2 || m_levels->count() != m_mappedCount))
            s.signal = signalOf(element);
        const int number = s.signal;
        // Only every m_every-th signal number is recorded: with 10, signals 0, 10 and 20 are,
        // signal 15 is not.
        if (number >= 0 && number % m_every == 0) {
            // One line per write: the signal number, the value and the monotonic time in ns.
            m_probe->write(QByteArray::number(number) + ' ' + value.toUtf8() + ' ' + QByteArray::number(now)
                           + '\n');
        }
    }
}

namespace {

// The web player with the recorder: a write counts when it is handed to the page.
class RecordingWebPlayer : public WebMoviePlayer
{
public:
    explicit RecordingWebPlayer(WriteRecorder &recorder) : m_recorder(recorder)
    {
        // The observer captures this and writes into the recorder, so the recorder must outlive
        // the player.
        setWriteObserver([this](const QString &path, const QString &value) { m_recorder.written(path, value); });
    }
    void setMovie(const QString &path) override
    {
        // The recorder is told before the base player loads a movie or rebuilds its page.
        m_recorder.movieGone();
        WebMoviePlayer::setMovie(path);
    }
    void recreate() override
    {
        m_recorder.movieGone();
        WebMoviePlayer::recreate();
    }

private:
    WriteRecorder &m_recorder;
};

} // namespace

SoakClient::SoakClient(const SoakClientOptions &options) : m_options(options)
{
    // The log is written as client.log in the folder given by the options.
    ctx.log.setPath(QDir(options.logDir).filePath(QStringLiteral("client.log")));
    ctx.log.setLevel(1);
    ctx.audio.setBackend(&m_sound);
    Configuration &c = ctx.config;
    c.serverIPs.clear();
    c.serverPorts.clear();
    for (quint16 p : options.ports) {
        c.serverIPs << QStringLiteral("127.0.0.1");
        c.serverPorts << QString::number(p);
    }
    c.AutoLogin = true;
    c.AutoLoginUser = QStringLiteral("demo");
    c.AutoLoginPIN = QString::fromLatin1(kDemoPassword);
    c.DefaultSchema = QStringLiteral("load");
    c.PathToSchemas = QDir(options.schemasDir).absolutePath() + QLatin1Char('/');
    c.Player = options.web ? QStringLiteral("web") : QStringLiteral("trace");
    // Called after all configuration fields are set and before the schema is configured from them.
    registerConfigurationSecrets(c, ctx.log);
    ctx.schema.configure();

    if (options.web) {
        // m_player owns the web player; its widget is reparented into a 1280x900 window that is
        // shown at once.
        auto *web = new RecordingWebPlayer(recorder);
        m_player.reset(web);
        m_movieWindow = std::make_unique<QWidget>();
        m_movieWindow->resize(1280, 900);
        web->widget()->setParent(m_movieWindow.get());
        web->widget()->resize(1280, 900);
        m_movieWindow->show();
    } else {
        auto *trace = new RecordingTracePlayer(recorder);
        trace->setLog(&ctx.log);
        m_player.reset(trace);
    }
    // The binding table is set before the probe opens, so written() has a table once writes reach
    // it.
    recorder.setLevels(&ctx.schema.levels);
    if (!options.probePath.isEmpty())
        recorder.openProbe(options.probePath, options.probeEvery);
    m_host = std::make_unique<ContextSchemaHost>(ctx);
    // The host is built before attach, which binds both the player and the host to the schema.
    ctx.schema.attach(*m_player, *m_host);
    ctx.liveSignals.setPlayer(m_player.get());

    // The event and alarm windows exist only with the windows option; openWindows and
    // windowsVisible depend on this.
    if (options.windows) {
        m_eventWindow = std::make_unique<TServerEventForm>(ctx, ctx.events, ctx.events.current);
        m_alarmWindow = std::make_unique<TAlarmsForm>(ctx, ctx.alarms);
    }
}

void SoakClient::openWindows()
{
    // Does nothing when the windows were not made.
    if (!m_eventWindow)
        return;
    ctx.events.current.showCurrent(true);
    ctx.alarms.showAlarms(true);
}

bool SoakClient::windowsVisible() const
{
    // True only when both windows exist and both are shown.
    return m_eventWindow && m_eventWindow->isVisible() && m_alarmWindow && m_alarmWindow->isVisible();
}

SoakClient::~SoakClient()
{
    // The link shuts down first, so no further data reaches the player while the rest is taken
    // down.
    if (m_link)
        m_link->shutdown();
    recorder.closeProbe();
    // The player is detached from the live signals before the members that own it are destroyed.
    ctx.liveSignals.setPlayer(nullptr);
    m_eventWindow.reset();
    m_alarmWindow.reset();
}

void SoakClient::start()
{
    // Each call builds a new link and replaces the previous one.
    m_link = std::make_unique<ServerLink>(ctx, m_view);
    m_link->start();
}

int SoakClient::boundElements() const
{
    int n = 0;
    // Counts the same non-alarm bindings that the recorder maps to signals.
    for (const BindingEntry &e : ctx.schema.levels.entries())
        if (e.elementKind() != BindingEntry::AlarmEntry)
            ++n;
    return n;
}

int SoakClient::analogElements() const
{
    QSet<qint32> analogs;
    // Without an analog signal list the set stays empty and the count is 0.
    if (const SignalListBase *list = ctx.signalLists.list(SignalKind::Analog))
        for (int i = 0; i < list->size(); ++i)
            analogs.insert(list->generalAt(i)->id.number);
    int n = 0;
    for (const BindingEntry &e : ctx.schema.levels.entries())
        if (e.elementKind() != BindingEntry::AlarmEntry && analogs.contains(e.signalNumber()))
            ++n;
    return n;
}

QList<qint64> SoakClient::pageProcesses() const
{
    // The web engine's processes: children of this process and theirs (the engine's
    // zygote starts the renderers), whatever else this process started (the simulator).
    QList<qint64> out;
    // Breadth-first walk over /proc, starting at this process. Each thread's children file lists
    // the child pids separated by spaces.
    QList<qint64> todo{QCoreApplication::applicationPid()};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeFirst();
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(tasks.filePath(tid + QStringLiteral("/children")));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &c : f.readAll().split(' '))
                if (const qint64 child = c.trimmed().toLongLong(); child > 0 && !out.contains(child)) {
                    out << child;
                    todo << child;
                }
        }
    }
    QList<qint64> engine;
    for (qint64 pid : std::as_const(out))
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().endsWith(QLatin1String("/QtWebEngineProcess")))
            engine << pid;
    return engine;
}
