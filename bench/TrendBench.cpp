// The trend chart: 16 signals x 4 series at 10 000, 100 000 and 1 000 000 points per
// series, drawn at 1600 x 900 offscreen.
//
//   ours: the samples in the sample store, one min/max pyramid per series, the plot
//         handed only what the visible window needs at the current width (TrendPlot)
//   raw:  QCustomPlot fed all points of every series (its own adaptive sampling on),
//         the same 16 value axes in one axis rect and the same drawing settings
//         (polylines without antialiasing)
//
// Measured per size: load (samples in, first picture drawn), a full replot after a pan
// (the window moved by 10 %), a full replot after a zoom (the middle half), and the
// process's peak resident memory while only our chart exists. Ratios are printed at the
// end: raw / ours per replot (target at 1 000 000 points: at least 6x), ours at
// 1 000 000 / ours at 10 000 (target: within 2x), load (target under 600 ms) and peak
// memory (target under 1.2 GB), and the load in its parts.
//
//   build/bench/bench_TrendBench            (QT_QPA_PLATFORM=offscreen is set by itself)
//   build/bench/bench_TrendBench --sizes=10000,100000   (smaller runs)
#include "app/ClientLog.h"
#include "tables/ChartData.h"
#include "tables/NGraphUnit.h"
#include "tables/ui/TrendPlot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Signals = 16;
constexpr int Width = 1600, Height = 900;
constexpr int Replots = 11;                // pans and zooms each, per size (the median is kept)
constexpr double T0 = 45000.0;          // a date-time value (2023)
constexpr double Step = 1.0 / 86400.0;  // one sample per second

std::map<std::string, double> g_ms;     // name -> milliseconds (median of the runs)

long peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// One random walk, made before anything is timed; signal s uses it shifted by s steps.
std::vector<double> g_walk;
void makeWalk(int n)
{
    if (int(g_walk.size()) >= n + Signals)
        return;
    std::mt19937 rng(7);
    g_walk.resize(size_t(n + Signals));
    double w = 0;
    for (double &v : g_walk)
        v = w += std::normal_distribution<double>(0, 1)(rng);
}

ASignalTable benchTable()
{
    ASignalTable t;
    t.Id = 1;
    t.Name = QStringLiteral("Bench");
    t.Flags = ASignalTable::ShowVal | ASignalTable::ShowMax | ASignalTable::ShowMin | ASignalTable::ShowAvg;
    for (int s = 0; s < Signals; ++s) {
        Cols c;
        c.SignalId = 100 + s;
        c.Name = QStringLiteral("Signal %1").arg(s);
        c.Decimals = 2;
        c.Colour = s % 6;
        t.Columns.append(c);
    }
    return t;
}

// What this machine needs to write the store's memory and nothing else: the same
// arrays (a time and four values per sample and column, and the time index) in chunks
// of the same size, fresh from the allocator, written in the order samples arrive. The
// samples-into-the-store part of the load cannot be faster than this.
double freshMemoryFloorMs(int n, double &megabytes)
{
    constexpr int Chunk = ChunkedArray<double>::ChunkSize;
    const int streams = Signals * 5 + 1;
    std::vector<std::vector<std::unique_ptr<double[]>>> chunks{size_t(streams)};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < n; ++i) {
        const int at = i % Chunk;
        for (int s = 0; s < streams; ++s) {
            if (at == 0)
                chunks[size_t(s)].emplace_back(new double[Chunk]);
            chunks[size_t(s)].back()[at] = g_walk[size_t(i)] + s;
        }
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    megabytes = double(streams) * ((n + Chunk - 1) / Chunk) * Chunk * sizeof(double) / 1e6;
    return ms;
}

struct Ours
{
    ClientLog log;
    ChartData data{log};
    std::unique_ptr<CChart> chart;
    std::unique_ptr<TrendPlot> plot;
    // The load in parts: the samples into the store (the pyramids take in each full
    // block of samples on a worker thread meanwhile), what is left of the pyramids after
    // the last sample; the rest is the plot and its first picture.
    double samplesMs = 0, pyramidsMs = 0;
    explicit Ours(int n)
    {
        QElapsedTimer clock;
        clock.start();
        data.loadTable(benchTable());
        chart = std::make_unique<CChart>(data);
        for (int i = 0; i < n; ++i) {
            const double t = T0 + i * Step;
            for (int s = 0; s < Signals; ++s) {
                const double v = g_walk[size_t(i + s)];
                if (i % 50000 == 49999)
                    data.addPoint(s, SampleStore::NullPoint, 0, 0, 0, 0, t);
                else
                    data.addPoint(s, 0, v, v - 0.1, v + 0.5, v - 0.5, t);
            }
        }
        samplesMs = clock.nsecsElapsed() / 1e6;
        chart->Axes->Style = CAxes::FourStep;
        chart->setTimeWindow(T0, T0 + (n - 1) * Step);
        // (the axis scaling would bring the pyramids up to date itself)
        chart->updatePyramids();
        pyramidsMs = clock.nsecsElapsed() / 1e6 - samplesMs;
        chart->Axes->Rescale();
        plot = std::make_unique<TrendPlot>(*chart);
        // Showing the plot draws its first picture (the resize event replots); a second
        // replot only if it did not.
        int replots = 0;
        const QMetaObject::Connection counting =
            QObject::connect(plot.get(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
        plot->resize(Width, Height);
        plot->show();
        QObject::disconnect(counting);
        if (replots == 0)
            plot->replot(QCustomPlot::rpImmediateRefresh);
    }
};

struct Raw
{
    std::unique_ptr<QCustomPlot> plot;
    explicit Raw(int n)
    {
        plot = std::make_unique<QCustomPlot>();
        plot->resize(Width, Height);
        // The same drawing settings as the trend's plot: only the data path differs.
        plot->setPlottingHint(QCP::phFastPolylines, true);
        plot->setNotAntialiasedElements(QCP::aePlottables);
        QCPAxisRect *rect = plot->axisRect();
        std::vector<QVector<QCPGraphData>> series(Signals * 4);
        for (auto &s : series)
            s.reserve(n);
        for (int i = 0; i < n; ++i) {
            const double key = TrendPlot::keyOf(T0 + i * Step);
            for (int s = 0; s < Signals; ++s) {
                const double v = g_walk[size_t(i + s)];
                const bool gap = i % 50000 == 49999;
                const double nan = std::nan("");
                series[size_t(s * 4 + 0)].append(QCPGraphData(key, gap ? nan : v - 0.5));
                series[size_t(s * 4 + 1)].append(QCPGraphData(key, gap ? nan : v + 0.5));
                series[size_t(s * 4 + 2)].append(QCPGraphData(key, gap ? nan : v - 0.1));
                series[size_t(s * 4 + 3)].append(QCPGraphData(key, gap ? nan : v));
            }
        }
        for (int s = 0; s < Signals; ++s) {
            QCPAxis *value = s == 0 ? rect->axis(QCPAxis::atLeft) : rect->addAxis(QCPAxis::atLeft);
            for (int k = 0; k < 4; ++k) {
                auto *g = new QCPGraph(rect->axis(QCPAxis::atBottom), value);
                g->setPen(QPen(Qt::black, k < 2 ? 1 : 2));
                g->data()->set(series[size_t(s * 4 + k)], true);
                series[size_t(s * 4 + k)] = {};
            }
            value->setRange(-300, 300);
        }
        rect->axis(QCPAxis::atBottom)->setRange(TrendPlot::keyOf(T0), TrendPlot::keyOf(T0 + (n - 1) * Step));
        int replots = 0;
        const QMetaObject::Connection counting =
            QObject::connect(plot.get(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
        plot->show();
        QObject::disconnect(counting);
        if (replots == 0)
            plot->replot(QCustomPlot::rpImmediateRefresh);
    }
};

double msSince(const QElapsedTimer &t) { return t.nsecsElapsed() / 1e6; }

void record(const std::string &name, std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    g_ms[name] = runs[runs.size() / 2];
}

void runSize(benchmark::State &state, int n, bool ours)
{
    const std::string tag = std::string(ours ? "ours/" : "raw/") + std::to_string(n);
    makeWalk(n);
    for (auto _ : state) {
        resetPeak();
        QElapsedTimer load;
        load.start();
        std::unique_ptr<Ours> o;
        std::unique_ptr<Raw> r;
        if (ours) {
            double mb = 0;
            g_ms["floor/" + tag] = freshMemoryFloorMs(n, mb);
            g_ms["floorMB/" + tag] = mb;
            resetPeak();
            load.start();
            o = std::make_unique<Ours>(n);
        }
        else
            r = std::make_unique<Raw>(n);
        const double loadMs = msSince(load);
        QCustomPlot &plot = ours ? static_cast<QCustomPlot &>(*o->plot) : *r->plot;
        std::vector<double> pans, zooms;
        const double span = (n - 1) * Step;
        for (int i = 0; i < Replots; ++i) {
            QElapsedTimer t;
            // Pan by 10 %.
            const double start = T0 + span * 0.1 * (i % 2 ? 1 : 0) + span * 0.01 * i;
            t.start();
            if (ours)
                o->chart->setTimeWindow(start, start + span);
            else
                plot.xAxis->setRange(TrendPlot::keyOf(start), TrendPlot::keyOf(start + span));
            plot.replot(QCustomPlot::rpImmediateRefresh);
            pans.push_back(msSince(t));
            // Zoom to the middle half.
            const double zs = T0 + span * 0.25 + span * 0.01 * i;
            t.start();
            if (ours)
                o->chart->setTimeWindow(zs, zs + span / 2);
            else
                plot.xAxis->setRange(TrendPlot::keyOf(zs), TrendPlot::keyOf(zs + span / 2));
            plot.replot(QCustomPlot::rpImmediateRefresh);
            zooms.push_back(msSince(t));
        }
        record("load/" + tag, {loadMs});
        record("pan/" + tag, pans);
        record("zoom/" + tag, zooms);
        g_ms["peakMB/" + tag] = peakKb() / 1024.0;
        if (ours)
            state.counters["points_held"] = double(o->plot->pointsHeld());
        state.SetIterationTime(g_ms["pan/" + tag] / 1000.0);
        state.counters["load_ms"] = loadMs;
        if (ours) {
            state.counters["samples_in_ms"] = o->samplesMs;
            state.counters["pyramids_ms"] = o->pyramidsMs;
            g_ms["samples/" + tag] = o->samplesMs;
            g_ms["pyramids/" + tag] = o->pyramidsMs;
        }
        state.counters["pan_ms"] = g_ms["pan/" + tag];
        state.counters["zoom_ms"] = g_ms["zoom/" + tag];
        state.counters["peak_MB"] = g_ms["peakMB/" + tag];
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> sizes{10000, 100000, 1000000};
    std::vector<char *> args;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--sizes=", 0) == 0) {
            sizes.clear();
            for (const QString &s : QString::fromStdString(a.substr(8)).split(QLatin1Char(',')))
                sizes.push_back(s.toInt());
        } else {
            args.push_back(argv[i]);
        }
    }
    int bargc = int(args.size());
    for (int n : sizes) {
        benchmark::RegisterBenchmark(("Trend/ours/" + std::to_string(n)).c_str(), [n](benchmark::State &s) { runSize(s, n, true); })
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Trend/raw/" + std::to_string(n)).c_str(), [n](benchmark::State &s) { runSize(s, n, false); })
            ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&bargc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nTrend chart, 16 signals x 4 series, %dx%d (median of %d replots):\n", Width, Height, Replots);
    std::printf("%10s %10s %10s %10s %10s %10s %10s %9s %9s\n", "points", "load ms", "pan ms", "zoom ms", "raw load",
                "raw pan", "raw zoom", "pan x", "zoom x");
    for (int n : sizes) {
        const std::string o = "/ours/" + std::to_string(n), r = "/raw/" + std::to_string(n);
        std::printf("%10d %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %8.1fx %8.1fx\n", n, g_ms["load" + o],
                    g_ms["pan" + o], g_ms["zoom" + o], g_ms["load" + r], g_ms["pan" + r], g_ms["zoom" + r],
                    g_ms["pan" + r] / g_ms["pan" + o], g_ms["zoom" + r] / g_ms["zoom" + o]);
    }
    const std::string lo = "/ours/" + std::to_string(sizes.front()), hi = "/ours/" + std::to_string(sizes.back());
    std::printf("ours: replot after pan at %d / at %d points: %.2fx (target within 2x)\n", sizes.back(), sizes.front(),
                g_ms["pan" + hi] / g_ms["pan" + lo]);
    std::printf("ours: peak resident memory at %d points: %.0f MB (target under 1200); load %.0f ms (target under 600)\n",
                sizes.back(), g_ms["peakMB" + hi], g_ms["load" + hi]);
    std::printf("ours: load at %d points = samples into the store %.0f ms + the rest of the pyramids %.0f ms + plot and first picture "
                "%.0f ms\n",
                sizes.back(), g_ms["samples" + hi], g_ms["pyramids" + hi],
                g_ms["load" + hi] - g_ms["samples" + hi] - g_ms["pyramids" + hi]);
    std::printf("ours: writing the store's %.0f MB of fresh memory alone, in the same chunks and order, takes %.0f ms "
                "on this machine (samples into the store / that: %.2fx)\n",
                g_ms["floorMB" + hi], g_ms["floor" + hi], g_ms["samples" + hi] / g_ms["floor" + hi]);
    return 0;
}
