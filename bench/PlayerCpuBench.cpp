// What showing a live schematic costs in processor time: the demo network map at
// 1600 x 900 with ten value updates a second (value, unit and display code of a
// measurement, as the client writes them), played by the web player (Ruffle in Qt
// WebEngine: the client process and the page's processes) and by the trace player
// (the client's own work alone), measured in the same run.
//
//   xvfb-run -a -s "-screen 0 1600x900x24" build/bench/bench_PlayerCpuBench [seconds [fps [quality]]]
//   (or QT_QPA_PLATFORM=offscreen; as root also QTWEBENGINE_DISABLE_SANDBOX=1)
//
// Cores = processor seconds / wall seconds. Target: the web player at its default
// settings under 0.3 cores (client and page together), with every written value read
// back from the movie at the end.

#include "schema/TracePlayer.h"
#include "schema/ui/WebMoviePlayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Processor seconds (user + system) of one process, from /proc/<pid>/stat.
double processSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const qsizetype close = line.lastIndexOf(')');
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

qint64 parentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// Processor seconds of every process below this one (the web engine's processes).
double descendantSeconds()
{
    const qint64 self = getpid();
    double total = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        for (qint64 p = parentOf(pid), hops = 0; p > 1 && hops < 16; p = parentOf(p), ++hops) {
            if (p == self) {
                total += processSeconds(pid);
                break;
            }
        }
    }
    return total;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        runFor(20);
    return done();
}

const char *const Elements[] = {"m.1.1", "m.1.2", "m.1.3", "m.1.7", "m.1.101", "m.1.104", "m.1.201"};

struct Figures
{
    double clientCores = 0;
    double pageCores = 0;
    int updates = 0;
};

// Ten updates a second for `seconds`, after the movie is up; processor time measured
// over the updates only.
Figures measure(MoviePlayer &player, int seconds)
{
    Figures out;
    const double client0 = processSeconds(getpid());
    const double page0 = descendantSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer updates;
    updates.setInterval(100);
    QObject::connect(&updates, &QTimer::timeout, [&] {
        const QString element = QStringLiteral("_level0.") + QLatin1String(Elements[out.updates % 7]);
        player.setVariable(element + QStringLiteral(".val.vv"), QString::number(100 + out.updates % 50) + QStringLiteral(".25"));
        player.setVariable(element + QStringLiteral(".unit"), QStringLiteral("A"));
        player.setVariable(element + QStringLiteral(".set.s3xx"), QString::number(out.updates % 4));
        ++out.updates;
    });
    updates.start();
    runFor(seconds * 1000);
    updates.stop();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    out.clientCores = (processSeconds(getpid()) - client0) / elapsed;
    out.pageCores = (descendantSeconds() - page0) / elapsed;
    return out;
}

struct WebRun
{
    Figures figures;
    bool loaded = false;
    bool valuesArrived = false;
};

WebRun webRun(const QString &movie, double fps, const QString &quality, int seconds)
{
    WebRun run;
    auto player = std::make_unique<WebMoviePlayer>();
    player->setFrameRate(fps);
    player->setQuality(quality);
    player->widget()->resize(1600, 860);
    player->widget()->show();
    bool loaded = false;
    QObject::connect(player.get(), &MoviePlayer::fsCommand, [&](const QString &c, const QString &) {
        if (c == QLatin1String("loaded"))
            loaded = true;
    });
    player->setMovie(movie);
    run.loaded = waitFor([&] { return loaded && player->movieReady(); }, 60000);
    if (!run.loaded)
        return run;
    runFor(3000); // start-up over
    run.figures = measure(*player, seconds);
    // The last value of every element reached the movie.
    int matched = 0;
    int pending = 0;
    for (const char *e : Elements) {
        const QString path = QStringLiteral("_level0.") + QLatin1String(e) + QStringLiteral(".val.vv");
        const QString expected = player->getVariable(path);
        ++pending;
        player->readVariable(path, [&, expected](const QString &v) {
            matched += v == expected;
            --pending;
        });
    }
    waitFor([&] { return pending == 0; }, 20000);
    run.valuesArrived = matched == int(std::size(Elements));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    WebMoviePlayer::prepareEngine();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(3, atoi(argv[1])) : 15;
    // Optional: the tuned run's frame rate and quality (defaults: the player's own).
    const double fps = argc > 2 ? atof(argv[2]) : WebMoviePlayer::DefaultFrameRate;
    const QString quality = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("low");
    const QString movie = QCoreApplication::applicationDirPath() + QStringLiteral("/../demo/schemas/map.swf");
    if (!QFile::exists(movie)) {
        std::fprintf(stderr, "no demo map at %s: build the demo schematics first\n", qPrintable(movie));
        return 1;
    }

    TracePlayer trace;
    trace.setMovie(movie);
    const Figures traced = measure(trace, seconds);

    const WebRun tuned = webRun(movie, fps, quality, seconds);
    const WebRun full = webRun(movie, 0, QStringLiteral("high"), seconds);
    if (!tuned.loaded || !full.loaded) {
        std::fprintf(stderr, "the web player did not load the map\n");
        return 1;
    }

    auto line = [](const char *what, const Figures &f) {
        std::printf("%-44s client %.3f cores, page %.3f cores, total %.3f cores (%d updates)\n", what,
                    f.clientCores, f.pageCores, f.clientCores + f.pageCores, f.updates);
    };
    line("trace player", traced);
    const QByteArray tunedName = QStringLiteral("web player, %1 fps, %2 quality").arg(fps).arg(quality).toLatin1();
    line(tunedName.constData(), tuned.figures);
    line("web player, movie's own rate, high quality", full.figures);
    const double tunedTotal = tuned.figures.clientCores + tuned.figures.pageCores;
    const double fullTotal = full.figures.clientCores + full.figures.pageCores;
    const double traceTotal = qMax(traced.clientCores, 0.001);
    std::printf("web default / trace player: %.1fx\n", tunedTotal / traceTotal);
    std::printf("web default / web at the movie's own rate: %.2f\n", tunedTotal / qMax(fullTotal, 0.001));
    std::printf("every last value read back from the movie: %s\n",
                tuned.valuesArrived && full.valuesArrived ? "yes" : "NO");
    std::printf("target web default under 0.3 cores: %s\n", tunedTotal < 0.3 ? "met" : "missed");
    return 0;
}
