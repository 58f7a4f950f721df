// A table of 16 signals over 30 days at one-minute samples (about 690 000 samples):
//
// 1. Through the receive path in memory: the 211 frames of the whole transfer, read
//    in 131072-byte chunks, through FrameReader + Dispatcher + ChartData into the sample
//    store, against framing alone (FrameReader counting frames) over the same bytes.
//    Target: at least 500 000 samples/s, and framing / store within 10x.
// 2. From the simulator on loopback TCP (one process, one event loop, as the end-to-end
//    tests run): transfer rate, the event loop's worst gap during the transfer (target
//    under 100 ms), the store's bytes per sample and the process's peak resident memory
//    per sample (target under 64 bytes).
// 3. The grids over that store: time to build and first paint the every-sample grid
//    (target under 300 ms), the hourly and the daily grid.
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/FrameReader.h"
#include "link/ServerLink.h"
#include "sim/SimServer.h"
#include "sim/SimTables.h"
#include "tables/ChartData.h"
#include "tables/TableGridModel.h"
#include "tables/ui/NTableShowForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTcpSocket>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Signals = 16;
constexpr int Minutes = 30 * 1440;
// Each 'T' message carries at most this many samples, so the 691 200 samples (16 × 43 200) become
// 1382 full messages and a last one of 200.
constexpr int Batch = 500;

// The 16 column signal ids, 5000 to 5015, are the ids stream() writes into its samples, so every
// decoded sample has a column to go to.
ASignalTable benchTable()
{
    ASignalTable t;
    t.Id = 900;
    t.Name = QStringLiteral("Bench");
    t.GroupId = 1;
    t.Flags = 0x3D;
    for (int s = 0; s < Signals; ++s) {
        Cols c;
        c.SignalId = 5000 + s;
        c.Name = QStringLiteral("Signal %1").arg(s);
        c.Decimals = 2;
        t.Columns.append(c);
    }
    t.Columns.first().Flags = 0x02;
    return t;
}

// Frame layout: a 0 byte, the payload length low byte then high byte, the payload, and a 0xFF end
// byte. For example, a 300-byte payload starts 0x00 0x2C 0x01. Only 16 bits of the length are
// written, so a payload over 65 535 bytes would get a wrong length. Batch keeps each message's
// size bounded.
QByteArray frame(const QByteArray &payload)
{
    QByteArray f;
    // The 4 extra bytes are the start byte, the two length bytes and the end byte.
    f.reserve(payload.size() + 4);
    f.append(char(0));
    f.append(char(payload.size() & 0xFF));
    f.append(char((payload.size() >> 8) & 0xFF));
    f.append(payload);
    f.append(char(0xFF));
    return f;
}

// The whole transfer as it comes off the socket.
const QByteArray &stream()
{
    // Built once on the first call, then shared by every later call and every benchmark.
    static const QByteArray bytes = [] {
        QByteArray out;
        // Times are in days: sample m is stamped start + m/1440, so m = 1440 gives 46001.0, one
        // day later.
        const double start = 46000.0;
        // The writer starts with the two header characters, and writeInt(0) reserves the count.
        // flush() patches the count in place at offset 2 in native byte order, so the header must
        // stay exactly two bytes long.
        MessageWriter w{'T', char(0xD3)};
        int n = 0;
        // The reset writer must get a new count placeholder right away. Without it, the next patch
        // at offset 2 would overwrite sample data.
        auto flush = [&] {
            QByteArray m = w.bytes();
            const qint32 count = n;
            std::memcpy(m.data() + 2, &count, 4);
            out.append(frame(m));
            w = MessageWriter{'T', char(0xD3)};
            w.writeInt(0);
            n = 0;
        };
        // The first message's placeholder: flush() writes one only after it resets the writer.
        w.writeInt(0);
        for (int m = 0; m < Minutes; ++m)
            for (int s = 0; s < Signals; ++s) {
                // The value repeats every day and differs per signal. For example, signal 3 at
                // minute 1500 gives 100 + 3 + 60 × 0.01 = 103.6.
                const double v = 100 + s + (m % 1440) * 0.01;
                w.writeInt(5000 + s).writeDouble(v).writeDouble(v + 1).writeDouble(v - 1).writeDouble(v).writeInt(0)
                    .writeDouble(start + m / 1440.0);
                if (++n == Batch)
                    flush();
            }
        // Sends the last 200 samples, then the two-byte 'Tz' frame closes the transfer.
        flush();
        out.append(frame(QByteArray("Tz")));
        return out;
    }();
    return bytes;
}

// Slices the stream into MaxReadChunk pieces, as socket reads would deliver it. The last piece is
// shorter. Frames straddle piece boundaries, so the reader must carry partial frames from one
// feed() call to the next.
template <typename Fn>
void forEachRead(Fn &&fn)
{
    const QByteArray &s = stream();
    for (qsizetype pos = 0; pos < s.size(); pos += FrameReader::MaxReadChunk)
        fn(s.constData() + pos, std::min<qsizetype>(FrameReader::MaxReadChunk, s.size() - pos));
}

// The reader lives across iterations. Because the stream ends on a complete frame, each iteration
// starts with no partial frame left over.
void BM_FramingOnly(benchmark::State &state)
{
    int64_t frames = 0;
    FrameReader reader([&](const char *, int) { ++frames; });
    for (auto _ : state)
        forEachRead([&](const char *p, qsizetype n) { reader.feed(p, n); });
    // Rate in samples so that both sides compare the same work.
    state.SetItemsProcessed(int64_t(state.iterations()) * Signals * Minutes);
    benchmark::DoNotOptimize(frames);
}

// Framing that also reads every payload byte once: the floor of any decoding.
void BM_FramingReadingPayload(benchmark::State &state)
{
    // Sums the payload as 8-byte words through memcpy, which avoids unaligned loads, then adds the
    // remaining bytes one by one. For example, a 21-byte payload takes two word reads and five
    // byte reads.
    uint64_t sum = 0;
    FrameReader reader([&](const char *payload, int length) {
        int i = 0;
        for (; i + 8 <= length; i += 8) {
            uint64_t v;
            std::memcpy(&v, payload + i, 8);
            sum += v;
        }
        for (; i < length; ++i)
            sum += uint8_t(payload[i]);
    });
    for (auto _ : state)
        forEachRead([&](const char *p, qsizetype n) { reader.feed(p, n); });
    state.SetItemsProcessed(int64_t(state.iterations()) * Signals * Minutes);
    benchmark::DoNotOptimize(sum);
}

// Every iteration refills an emptied store. The clearing is kept out of the timing, and it leaves
// the store after the loop holding exactly one transfer, which the count check against 691 200
// relies on.
void BM_ReassembleDecodeStore(benchmark::State &state)
{
    ClientContext ctx;
    ctx.log.setLevel(-1);
    ctx.chartData.loadTable(benchTable());
    FrameReader reader([&](const char *payload, int length) { ctx.dispatcher.dispatchMessage(payload, length); });
    for (auto _ : state) {
        state.PauseTiming();
        ctx.chartData.clearData();
        state.ResumeTiming();
        forEachRead([&](const char *p, qsizetype n) { reader.feed(p, n); });
    }
    if (ctx.chartData.store().pointCount() != qint64(Signals) * Minutes)
        state.SkipWithError("samples lost");
    state.SetItemsProcessed(int64_t(state.iterations()) * Signals * Minutes);
    state.counters["bytes_per_sample"] = double(ctx.chartData.store().memoryBytes()) / double(Signals * Minutes);
}

BENCHMARK(BM_FramingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingReadingPayload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReassembleDecodeStore)->Unit(benchmark::kMillisecond);

// Keeps items_per_second only for iteration runs, so aggregate rows such as mean or median from
// repetitions never overwrite it. The key is the function name that main() looks up.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

// Reads the VmHWM line, for example "VmHWM:   123456 kB". It drops the six-character tag, trims,
// and takes the first space-separated field. The result is -1 if the file cannot be read or the
// line is missing.
long peakResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The same parse on VmRSS, the current resident size rather than the peak.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The simulator on loopback: log in, ask for 30 days, wait for 'z'.
void loopbackRun()
{
    SimPlant plant = SimPlant::demo();
    plant.simulation.rate = 0;
    SimServer sim(plant);
    sim.log().setLevel(SimLog::Error);
    // One day more than the 30-day range requested below.
    sim.tables().setHistoryDays(31);
    ASignalTable t = benchTable();
    // The simulator's history is for its plant's measurements.
    QList<qint32> numbers;
    // Columns take the plant's analog numbers whose timeValue is not set, in turn: column s gets
    // numbers[s % count]. With 20 such numbers, the columns get the first 16.
    for (const SimAnalog &a : sim.plant().analogs)
        if (!a.timeValue)
            numbers << a.number;
    for (int s = 0; s < Signals; ++s)
        t.Columns[s].SignalId = numbers[s % numbers.size()];
    // 16 distinct signals: the demo plant has more than 16 measurements.
    sim.tables().setDefinitions({t});
    // Port 0 lets the system pick a free port, which serverPort() reports for the connect below.
    if (!sim.listen(0)) {
        std::printf("loopback: cannot listen\n");
        return;
    }

    ClientContext ctx;
    ctx.log.setLevel(-1);
    ctx.chartData.loadTable(t);
    QTcpSocket socket;
    FrameReader reader([&](const char *payload, int length) { ctx.dispatcher.dispatchMessage(payload, length); });
    bool loggedIn = false, finished = false;
    // The login succeeds only when the reply's first character is 'A'. Any other reply leaves the
    // pump below to time out.
    ctx.dispatcher.registerHandler('L', [&](MessageReader &r) { loggedIn = r.readChar() == 'A'; });
    QObject::connect(&ctx.chartData, &ChartData::transferFinished, [&] { finished = true; });
    // Drains the socket in MaxReadChunk pieces, the same slicing the in-memory benchmarks use.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        while (socket.bytesAvailable() > 0) {
            const QByteArray chunk = socket.read(FrameReader::MaxReadChunk);
            reader.feed(chunk.constData(), chunk.size());
        }
    });
    socket.connectToHost(QHostAddress::LocalHost, sim.serverPort());
    // Runs the event loop in steps of at most 5 ms until the condition holds or ms milliseconds
    // pass. It returns the condition's final value, so a success on the last step still counts.
    auto pump = [](const std::function<bool()> &until, int ms) {
        QElapsedTimer t;
        t.start();
        while (!until() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return until();
    };
    if (!pump([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        std::printf("loopback: no connection\n");
        return;
    }
    MessageWriter login{'L', 'L'};
    login.writeByte(0).writeString(u"demo").writeString(u"demo");
    socket.write(frame(login.bytes()));
    if (!pump([&] { return loggedIn; }, 5000)) {
        std::printf("loopback: login failed\n");
        return;
    }

    // Measured after login, so the growth covers the transfer and the grids' data only.
    const long rssBefore = residentKb();
    const double end = nowDateTime();
    const double start = end - 30.0;
    // The event loop's worst gap: a 1 ms timer and the longest time between its ticks.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QElapsedTimer transfer;
    transfer.start();
    // Reset just before the timer starts, so the first gap does not include the setup above.
    last = clock.elapsed();
    tick.start();
    socket.write(frame(ChartData::rangeRequestMessage(t.Id, start, end)));
    QEventLoop loop;
    // The local loop ends on transferFinished or after 120 s. The finished flag skips exec() when
    // the signal already fired, since otherwise the wait would last the full timeout.
    QObject::connect(&ctx.chartData, &ChartData::transferFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    if (!finished)
        loop.exec();
    const qint64 ms = transfer.elapsed();
    tick.stop();
    const qint64 samples = ctx.chartData.store().pointCount();
    const long rssAfter = residentKb();
    std::printf("\nloopback transfer: %lld samples of %d expected in %lld ms: %.0f samples/s\n", (long long)samples,
                ctx.chartData.expectedCount, (long long)ms, ms > 0 ? samples * 1000.0 / ms : 0.0);
    std::printf("event loop worst gap during the transfer: %lld ms (target < 100): %s\n", (long long)worst,
                worst < 100 ? "within target" : "MISSED");
    // qMax with 1 avoids a division by zero when no samples arrived. The resident growth covers
    // the whole process, simulator included.
    const double storeBytes = double(ctx.chartData.store().memoryBytes()) / double(qMax<qint64>(samples, 1));
    const double rssBytes = double(rssAfter - rssBefore) * 1024.0 / double(qMax<qint64>(samples, 1));
    std::printf("sample store: %.1f bytes/sample; resident memory growth over the transfer (client and simulator): "
                "%.1f bytes/sample (target < 64): %s; peak resident %ld kB\n",
                storeBytes, rssBytes, storeBytes < 64 ? "within target" : "MISSED", peakResidentKb());

    // The grids over that store.
    auto timeGrid = [&](TableGridModel::RowMode mode, const char *name, bool paint) {
        QElapsedTimer g;
        g.start();
        TableGridModel model(ctx.chartData, ctx.texts, ctx.timeFormats);
        TableGridModel::Options o;
        for (bool &k : o.kinds)
            k = true;
        o.changes = true;
        o.mode = mode;
        model.setOptions(o);
        model.setWindow(start, end);
        model.rebuild(true);
        qint64 shown = g.elapsed();
        if (paint) {
            QTableView view;
            view.setHorizontalHeader(new TableGridHeader(&view));
            view.setModel(&model);
            view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            view.resize(1200, 700);
            view.grab();   // lays out and paints the first screen
            view.scrollToBottom();
            view.grab();
            shown = g.elapsed();
        }
        std::printf("%s grid: %d rows built and shown in %lld ms\n", name, model.dataRowCount(), (long long)shown);
        return shown;
    };
    const qint64 every = timeGrid(TableGridModel::RowMode::EverySample, "every-sample", true);
    timeGrid(TableGridModel::RowMode::Hourly, "hourly", true);
    timeGrid(TableGridModel::RowMode::Daily, "daily", true);
    std::printf("every-sample grid shown in %lld ms (target < 300): %s\n", (long long)every,
                every < 300 ? "within target" : "MISSED");
    socket.abort();
}

} // namespace

int main(int argc, char **argv)
{
    // Keeps a platform the user set, and otherwise uses offscreen. It must be set before
    // QApplication is created.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // QApplication takes its own options out of argv first, so the benchmark library sees only the
    // rest.
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] yields 0 for a benchmark a filter left out, so the ratios print only when both
    // ran. For example, 20 M/s framing against 2.5 M/s store gives a ratio of 8.
    const double framing = reporter.rates["BM_FramingOnly"];
    const double store = reporter.rates["BM_ReassembleDecodeStore"];
    if (framing > 0 && store > 0) {
        std::printf("\nframing alone:                     %8.2f M samples/s\n", framing / 1e6);
        std::printf("reassembly + decoding + store:     %8.2f M samples/s (target >= 0.5): %s\n", store / 1e6,
                    store >= 5e5 ? "within target" : "MISSED");
        const double ratio = framing / store;
        std::printf("ratio framing / store: %.2f (target <= 10): %s\n", ratio, ratio <= 10.0 ? "within target" : "MISSED");
        const double reading = reporter.rates["BM_FramingReadingPayload"];
        if (reading > 0)
            std::printf("ratio framing reading every payload byte / store: %.2f (target <= 10): %s\n", reading / store,
                        reading / store <= 10.0 ? "within target" : "MISSED");
    }
    // Runs after the registered benchmarks whatever filter was given.
    loopbackRun();
    benchmark::Shutdown();
    return 0;
}
