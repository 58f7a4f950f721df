// Sustained variable writes through WebMoviePlayer (Ruffle in Qt WebEngine, offscreen)
// against the same writes into a recording player, with the event loop's worst gap
// measured by a 1 ms timer, and the idle jitter of the same loop in the same run.
//
//   QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 build/bench/bench_WebPlayerBench [movie.json]
//   KORVEL_BENCH_DISTINCT=100000 ... (every write to another variable: the page's own intake)
//
// The default movie is the Northfield demo substation; the writes go to its values and
// display codes as the client's value updates do.
//
// Targets: at least 80 000 writes/s into Ruffle; while a burst of 20 000 writes is
// delivered, no event-loop gap longer than the idle jitter.

#include "schema/ui/WebMoviePlayer.h"
#include "tools/swf/Schematic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Records operations and nothing else: the cost of the client side of a write.
class RecordingPlayer : public MoviePlayer
{
public:
    void setMovie(const QString &m) override { m_movie = m; }
    QString movie() const override { return m_movie; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &path, const QString &value) override { ops.push_back(path + '\t' + value); }
    QString getVariable(const QString &) override { return {}; }
    void tCallFrame(const QString &, int) override {}
    void recreate() override { ops.clear(); }
    std::vector<QString> ops;

private:
    QString m_movie;
};

// Worst gap between ticks of a 1 ms timer while `run` goes on; `run` calls done().
struct GapMeter
{
    qint64 worstMs = 0;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer timer;

    GapMeter()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            worstMs = qMax(worstMs, now - last);
            last = now;
        });
    }
    void start()
    {
        worstMs = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    void stop() { timer.stop(); }
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The variables written in turn. The few of a schematic by default: most writes then
// replace a queued value of the same variable (coalesced) and measure the client side;
// KORVEL_BENCH_DISTINCT=N writes N different variables "_level0.a.<i>" (as a schema of
// N bound elements does), so every write reaches the page.
QStringList Paths = {
    QStringLiteral("_level0.m.1.val.vv"), QStringLiteral("_level0.m.1.set.s3xx"),
    QStringLiteral("_level0.fa.0.8.val.vv"), QStringLiteral("_level0.sw.1.1.set.s3xx"),
    QStringLiteral("_level0.m.4.val.vv"), QStringLiteral("_level0.fd.1.6.set.s3xx"),
};

// Issues `total` writes, `perTurn` per event-loop turn, and returns when the player has
// executed them all (drained); the elapsed milliseconds.
double writeSustained(MoviePlayer &player, int total, int perTurn, const std::function<bool()> &drained)
{
    QElapsedTimer t;
    t.start();
    int issued = 0;
    QTimer producer;
    producer.setInterval(0);
    QObject::connect(&producer, &QTimer::timeout, [&] {
        for (int i = 0; i < perTurn && issued < total; ++i, ++issued)
            player.setVariable(Paths[issued % Paths.size()], QString::number(issued));
        if (issued >= total)
            producer.stop();
    });
    producer.start();
    waitUntil([&] { return issued >= total && drained(); }, 600000);
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WebMoviePlayer::prepareEngine();
    QApplication app(argc, argv);

    if (const int distinct = qEnvironmentVariableIntValue("KORVEL_BENCH_DISTINCT"); distinct > 0) {
        Paths.clear();
        for (int i = 0; i < distinct; ++i)
            Paths.append(QStringLiteral("_level0.a.%1").arg(i));
    }
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral(KORVEL_SOURCE_DIR "/demo/schemas/northfield.json");
    QTemporaryDir dir;
    const QString moviePath = dir.path() + "/bench.swf";
    {
        const swf::CompiledMovie m = swf::compileSchematicFile(source);
        QFile f(moviePath);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(reinterpret_cast<const char *>(m.swf.data()), qsizetype(m.swf.size()));
    }

    GapMeter meter;
    // Idle jitter of the bare event loop, before any web view exists (10 s).
    meter.start();
    spin(10000);
    meter.stop();
    const qint64 bareJitter = meter.worstMs;

    WebMoviePlayer web;
    if (qEnvironmentVariableIsSet("KORVEL_BENCH_BATCH"))
        web.setMaxBatch(qEnvironmentVariableIntValue("KORVEL_BENCH_BATCH"));
    web.widget()->resize(800, 600);
    web.widget()->show();
    // A movie loaded cold (the first web page of the process), then loaded again.
    double coldMs = 0, warmMs = 0;
    for (double *ms : {&coldMs, &warmMs}) {
        QElapsedTimer load;
        load.start();
        web.setMovie(moviePath);
        if (!waitUntil([&] { return web.movieReady(); }, 60000)) {
            std::fprintf(stderr, "the movie did not load\n");
            return 1;
        }
        *ms = double(load.nsecsElapsed()) / 1e6;
    }
    spin(500);

    // Idle jitter with the movie playing (10 s).
    meter.start();
    spin(10000);
    meter.stop();
    const qint64 playingJitter = meter.worstMs;
    const qint64 idleJitter = bareJitter;

    // Baseline: the same writes into a recording player.
    constexpr int Total = 200000;
    RecordingPlayer recorder;
    const double recMs = writeSustained(recorder, Total, 1000, [] { return true; });

    // Warm-up, then sustained writes into Ruffle.
    auto drained = [&] { return web.pendingOperations() == 0 && web.movieReady(); };
    bool flushedOut = false;
    QObject::connect(&web, &WebMoviePlayer::drained, [&] { flushedOut = true; });
    writeSustained(web, 20000, 1000, [&] { return drained() && flushedOut; });
    flushedOut = false;
    meter.start();
    const double webMs = writeSustained(web, Total, 1000, [&] { return drained() && flushedOut; });
    meter.stop();
    const qint64 sustainedGap = meter.worstMs;

    // What queuing costs the caller: 20 000 writes issued in one turn, timed alone.
    double queueMs = 0;
    {
        QElapsedTimer q;
        q.start();
        for (int i = 0; i < 20000; ++i)
            web.setVariable(Paths[i % Paths.size()], QString::number(i));
        queueMs = double(q.nsecsElapsed()) / 1e6;
        flushedOut = false;
        waitUntil([&] { return drained() && flushedOut; }, 600000);
    }

    // A burst of 20 000 writes issued at once.
    flushedOut = false;
    meter.start();
    const double burstMs = writeSustained(web, 20000, 20000, [&] { return drained() && flushedOut; });
    meter.stop();
    const qint64 burstGap = meter.worstMs;

    // The writes really reach the movie: a last write read back from it.
    web.setVariable(QStringLiteral("_level0.m.1.val.vv"), QStringLiteral("final"));
    QString last;
    bool done = false;
    web.readVariable(QStringLiteral("_level0.m.1.val.vv"), [&](const QString &v) {
        last = v;
        done = true;
    });
    waitUntil([&] { return done; }, 20000);

    const double webRate = Total / (webMs / 1000.0);
    const double recRate = Total / (recMs / 1000.0);
    std::printf("idle jitter of the bare event loop (worst gap in 10 s): %lld ms; with the movie playing: %lld ms\n",
                static_cast<long long>(bareJitter), static_cast<long long>(playingJitter));
    std::printf("movie loaded and its first frame run: %.0f ms in a new process, %.0f ms the second time\n", coldMs,
                warmMs);
    std::printf("recording player: %d writes in %.1f ms = %.0f writes/s\n", Total, recMs, recRate);
    std::printf("WebMoviePlayer:   %d writes in %.1f ms = %.0f writes/s (%.3f of the recording player)\n",
                Total, webMs, webRate, webRate / recRate);
    std::printf("  worst event-loop gap while writing:          %lld ms (%.2f x idle jitter)\n",
                static_cast<long long>(sustainedGap), idleJitter ? double(sustainedGap) / idleJitter : 0.0);
    std::printf("burst of 20000 writes delivered in %.1f ms = %.0f writes/s, worst gap %lld ms (%.2f x idle jitter)\n",
                burstMs, 20000 / (burstMs / 1000.0), static_cast<long long>(burstGap),
                idleJitter ? double(burstGap) / idleJitter : 0.0);
    std::printf("queuing 20000 writes in one turn takes the caller %.1f ms (%.2f us a write)\n", queueMs,
                queueMs * 1000.0 / 20000);
    std::printf("last write read back from the movie: %s\n", qPrintable(last));
    const bool rateOk = webRate >= 80000;
    const bool stallOk = burstGap <= qMax<qint64>(idleJitter, 1);
    std::printf("target >= 80000 writes/s: %s; burst stall within idle jitter: %s\n", rateOk ? "met" : "MISSED",
                stallOk ? "met" : "MISSED");
    return 0;
}
