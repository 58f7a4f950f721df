#pragma once

#include "app/AudioUnit.h"
#include "app/ClientContext.h"
#include "link/ServerLink.h"
#include "link/SessionView.h"
#include "schema/ContextSchemaHost.h"
#include "schema/TracePlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QString>

#include <memory>

class QWidget;

qint64 monotonicNs();

// Every variable the player is asked to write, as the harness sees it: the value each
// element shows now (its ".val.vv"), when it was written, and, for the probe signals,
// a line "<number> <text> <monotonic ns>" in the probe file.
class WriteRecorder
{
public:
    struct Shown
    {
        qint64 ns = 0;
        QString text;
        int signal = -2;   // -2: not looked up yet
    };

    void setLevels(const FlashLevels *levels) { m_levels = levels; }
    bool openProbe(const QString &path, int every);
    void closeProbe();

    void written(const QString &path, const QString &value);
    // The movie is gone (recreated): nothing is shown any more.
    void movieGone()
    {
        m_shown.clear();
        m_fresh = 0;
    }
    // Counts the elements written from `ns` on, so that waiting for all of them to show
    // again costs the client's thread nothing per poll.
    void markFresh(qint64 ns)
    {
        m_freshFrom = ns;
        m_fresh = 0;
        for (const Shown &s : std::as_const(m_shown))
            if (s.ns >= ns)
                ++m_fresh;
    }
    int freshSinceMark() const { return m_fresh; }

    const QHash<QString, Shown> &shown() const { return m_shown; }
    quint64 valueWrites() const { return m_valueWrites; }
    qint64 lastValueNs() const { return m_lastValueNs; }
    qint64 firstValueNs() const { return m_firstValueNs; }

private:
    int signalOf(const QString &element);

    const FlashLevels *m_levels = nullptr;
    QHash<QString, Shown> m_shown;       // element path -> its value text
    QHash<QString, int> m_signalOf;      // element path -> signal number
    int m_mappedCount = -1;
    qint64 m_mappedAt = 0;
    quint64 m_valueWrites = 0;
    qint64 m_freshFrom = 0;
    int m_fresh = 0;
    qint64 m_firstValueNs = 0;
    qint64 m_lastValueNs = 0;
    std::unique_ptr<QFile> m_probe;
    int m_every = 0;
};

// The headless player with the recorder.
class RecordingTracePlayer : public TracePlayer
{
public:
    explicit RecordingTracePlayer(WriteRecorder &recorder) : m_recorder(recorder) { setRecordLimit(1000); }
    void setVariable(const QString &path, const QString &value) override
    {
        TracePlayer::setVariable(path, value);
        m_recorder.written(path, value);
    }
    void setMovie(const QString &path) override
    {
        m_recorder.movieGone();
        TracePlayer::setMovie(path);
    }
    void recreate() override
    {
        m_recorder.movieGone();
        TracePlayer::recreate();
    }

private:
    WriteRecorder &m_recorder;
};

class SilentSound : public SoundBackend
{
public:
    QString playLooping(const QString &) override { return {}; }
    QString playOnce(const QString &) override { return {}; }
    QString stop() override { return {}; }
};

struct SoakClientOptions
{
    QList<quint16> ports;
    QString schemasDir;       // the generated plant's movies
    QString logDir;
    bool web = false;
    bool windows = false;     // the event and alarm windows open
    QString probePath;        // client side of the latency probe (empty: none)
    int probeEvery = 100;
};

// One client as the program builds it (context, link, schema display, player), logged
// in automatically as the demo operator, showing the "load" schema.
class SoakClient
{
public:
    explicit SoakClient(const SoakClientOptions &options);
    ~SoakClient();

    void start();
    // What the Events and Alarms buttons do (the link-loss reset and the first settings
    // hide the event window, so they are opened once the schema shows values).
    void openWindows();
    // Both windows open and shown.
    bool windowsVisible() const;
    ClientContext ctx;
    WriteRecorder recorder;

    bool connected() const { return m_link && m_link->isConnected(); }
    // Bound elements of the schema (alarm entries left out).
    // Bound elements showing an analog measurement's value (what the recorder counts).
    int analogElements() const;
    int boundElements() const;
    MoviePlayer &player() { return *m_player; }
    // The web page's processes (render process and others started by the engine).
    QList<qint64> pageProcesses() const;

private:
    SoakClientOptions m_options;
    NullSessionView m_view;
    SilentSound m_sound;
    std::unique_ptr<MoviePlayer> m_player;
    std::unique_ptr<ContextSchemaHost> m_host;
    std::unique_ptr<ServerLink> m_link;
    std::unique_ptr<QWidget> m_eventWindow, m_alarmWindow, m_movieWindow;
};
