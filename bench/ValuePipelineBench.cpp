// The value pipeline end to end in one process: a stream of 'W','A','a' frames (and a
// mix with 'W','D','a') for 10000 analog and 10000 digital signals, each bound to two
// movie elements (20000 elements per kind), read in 131072-byte chunks as the socket
// delivers them, through FrameReader, Dispatcher, the signal lists' update algorithms
// and a no-op player. Every update in the streams changes its signal, so every update
// writes its variables.
//
// Compared in the same run with the framing floor of the receive path: scanning the same
// bytes for 0xFF with memchr, and FrameReader alone; and with the memory floor of
// scattered updates: one dependent memory access per update over a working set of the
// pipeline's size. Heap use is counted by
// interposing malloc (Qt allocates its texts with malloc, not operator new) and
// replacing operator new: per update the only allocation allowed is the value text.
//
// Updates visit the signals scattered (the main figure) and, for reference, in signal
// order; a third stream repeats unchanged values (updates that write nothing).
//
// Prints updates per second, allocations and bytes per update, and the ratios against
// the floors (targets: at least 1 000 000 analog updates per second, at most 10 times
// the framing-only time per frame, at most one allocation per analog update).
#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/FrameReader.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/MoviePlayer.h"
#include "signals/LiveSignals.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// ---- Heap counting ---------------------------------------------------------------------

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
bool g_counting = false;
uint64_t g_allocations = 0;
uint64_t g_bytes = 0;

inline void countAllocation(size_t n)
{
    if (g_counting) {
        ++g_allocations;
        g_bytes += n;
    }
}

struct HeapCount
{
    uint64_t allocations = 0;
    uint64_t bytes = 0;
};

HeapCount heapNow() { return {g_allocations, g_bytes}; }
} // namespace

extern "C" void *malloc(size_t n)
{
    countAllocation(n);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t count, size_t n)
{
    countAllocation(count * n);
    return __libc_calloc(count, n);
}
extern "C" void *realloc(void *p, size_t n)
{
    countAllocation(n);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p)
{
    __libc_free(p);
}

void *operator new(size_t n)
{
    if (void *p = malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n)
{
    return operator new(n);
}
void operator delete(void *p) noexcept
{
    free(p);
}
void operator delete[](void *p) noexcept
{
    free(p);
}
void operator delete(void *p, size_t) noexcept
{
    free(p);
}
void operator delete[](void *p, size_t) noexcept
{
    free(p);
}

namespace {

// ---- Streams ---------------------------------------------------------------------------

constexpr int Signals = 10000;
constexpr int Passes = 20;                    // updates per signal and kind in one stream
constexpr int AnalogNumberBase = 100000;
constexpr int DigitalNumberBase = 300000;

void appendFrame(std::vector<char> &out, const QByteArray &payload)
{
    out.push_back(0);
    out.push_back(char(payload.size() & 0xFF));
    out.push_back(char(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(char(0xFF));
}

// The order in which updates visit the signals: one after the other, or scattered
// (7919 is prime to 10000), as a server reporting changes across the plant sends them.
enum class Order { Scattered, Sequential };

int signalOf(int k, Order order)
{
    return order == Order::Sequential ? k % Signals : int((int64_t(k) * 7919) % Signals);
}

QByteArray analogUpdate(int k, Order order)
{
    const int i = signalOf(k, order);
    const float value = 100.0f + float(k / Signals) * 0.5f + float(i) * 0.001f;
    return MessageWriter{'W', 'A', 'a'}.writeWord(i).writeSingle(value).writeWord(0x1000).writeWord(2).writeWord(-1);
}

QByteArray digitalUpdate(int k, Order order)
{
    const int i = signalOf(k, order);
    return MessageWriter{'W', 'D', 'a'}.writeWord(i).writeWord(1 + (k / Signals) % 2).writeWord(0x1000).writeWord(2)
        .writeWord(-1).writeWord(1);
}

std::vector<char> makeAnalogStream(Order order)
{
    std::vector<char> out;
    for (int k = 0; k < Signals * Passes; ++k)
        appendFrame(out, analogUpdate(k, order));
    return out;
}

const std::vector<char> &analogStream(Order order = Order::Scattered)
{
    static const std::vector<char> scattered = makeAnalogStream(Order::Scattered);
    static const std::vector<char> sequential = makeAnalogStream(Order::Sequential);
    return order == Order::Scattered ? scattered : sequential;
}

const std::vector<char> &mixedStream()
{
    static const std::vector<char> bytes = [] {
        std::vector<char> out;
        for (int k = 0; k < Signals * Passes; ++k) {
            appendFrame(out, analogUpdate(k, Order::Scattered));
            appendFrame(out, digitalUpdate(k, Order::Scattered));
        }
        return out;
    }();
    return bytes;
}

template<typename Fn>
void forEachRead(const std::vector<char> &s, Fn &&fn)
{
    for (size_t pos = 0; pos < s.size(); pos += FrameReader::MaxReadChunk)
        fn(s.data() + pos, std::min<size_t>(FrameReader::MaxReadChunk, s.size() - pos));
}

// ---- The client side -------------------------------------------------------------------

class NoopPlayer : public MoviePlayer
{
public:
    uint64_t writes = 0;
    void setMovie(const QString &) override {}
    QString movie() const override { return {}; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &path, const QString &value) override
    {
        ++writes;
        benchmark::DoNotOptimize(path.constData());
        benchmark::DoNotOptimize(value.constData());
    }
    QString getVariable(const QString &) override { return {}; }
    void tCallFrame(const QString &, int) override {}
    void recreate() override {}
};

struct Pipeline
{
    ClientLog log;
    ProtocolVersion version;
    Dispatcher dispatcher{version, log};
    FlashLevels levels{log};
    NoopPlayer player;
    LiveSignals live{log};
    FrameReader reader;
    uint64_t frames = 0;

    Pipeline()
    {
        log.setPath(QStringLiteral("/dev/null"));
        log.setLevel(0);
        live.analogtrendTimer.stop();
        live.wiring.bindings = &levels;
        live.wiring.player = &player;
        live.wiring.version = &version;
        live.registerHandlers(dispatcher);
        reader.setSink([this](const char *payload, int length) {
            ++frames;
            dispatcher.dispatchMessage(payload, length);
        });

        deliver(MessageWriter{'W', 'A', 'n'}.writeWord(Signals));
        deliver(MessageWriter{'W', 'D', 'n'}.writeWord(Signals));
        for (int i = 0; i < Signals; ++i) {
            MessageWriter x{'W', 'A', 'x'};
            x.writeWord(i).writeInt(AnalogNumberBase + i).writeInt(1).writeInt(1).writeString(QStringLiteral("I%1").arg(i));
            x.writeString(QStringLiteral("A")).writeWord(1).writeWord(1).writeWord(2).writeByte(0);
            x.writeSingle(0).writeSingle(1000).writeWord(-1);
            for (int f = 0; f < 5; ++f)
                x.writeSingle(0);
            x.writeString(QStringLiteral("B")).writeString(QStringLiteral("V")).writeString(QString()).writeWord(2);
            deliver(x);

            MessageWriter g{'W', 'D', 'g'};
            g.writeWord(i).writeWord(-1).writeInt(DigitalNumberBase + i).writeInt(1).writeInt(1)
                .writeString(QStringLiteral("Q%1").arg(i));
            g.writeWord(2).writeWord(1).writeWord(1);
            for (int t = 0; t < 4; ++t)
                g.writeString(QStringLiteral("t"));
            g.writeByte(0).writeWord(1).writeString(QStringLiteral("B")).writeString(QStringLiteral("V"));
            deliver(g);

            for (int e = 1; e <= 2; ++e) {
                levels.bind(QStringLiteral("_level0.a%1.e%2").arg(i).arg(e), true, AnalogNumberBase + i,
                            BindingEntry::MovieElement, 0);
                levels.bind(QStringLiteral("_level0.d%1.e%2").arg(i).arg(e), true, DigitalNumberBase + i,
                            BindingEntry::MovieElement, 0);
            }
        }
        if (!live.analog.loaded() || !live.digital.loaded())
            std::fprintf(stderr, "definitions not loaded\n");
    }

    void deliver(const QByteArray &message) { dispatcher.dispatchMessage(message.constData(), int(message.size())); }
    void feed(const std::vector<char> &s)
    {
        forEachRead(s, [&](const char *p, size_t n) { reader.feed(p, qsizetype(n)); });
    }
};

// Runs one stream through a fresh pipeline; one warm-up pass first (the first update of
// each signal writes its units and codes).
void runPipeline(benchmark::State &state, const std::vector<char> &stream)
{
    Pipeline pipe;
    pipe.feed(stream);
    pipe.frames = 0;
    pipe.player.writes = 0;
    const uint64_t droppedBefore = pipe.dispatcher.droppedMessages();
    const HeapCount before = heapNow();
    g_counting = true;
    for (auto _ : state)
        pipe.feed(stream);
    g_counting = false;
    const HeapCount after = heapNow();
    if (pipe.dispatcher.droppedMessages() != droppedBefore)
        state.SkipWithError("messages dropped");
    const double updates = double(pipe.frames);
    state.SetItemsProcessed(int64_t(pipe.frames));
    state.counters["allocs_per_update"] = double(after.allocations - before.allocations) / updates;
    state.counters["bytes_per_update"] = double(after.bytes - before.bytes) / updates;
    state.counters["writes_per_update"] = double(pipe.player.writes) / updates;
}

void BM_AnalogPipeline(benchmark::State &state) { runPipeline(state, analogStream(Order::Scattered)); }
void BM_AnalogSequential(benchmark::State &state) { runPipeline(state, analogStream(Order::Sequential)); }
void BM_MixedPipeline(benchmark::State &state) { runPipeline(state, mixedStream()); }

// The same frames repeated with unchanged values: updates that write nothing.
void BM_AnalogUnchanged(benchmark::State &state)
{
    static const std::vector<char> stream = [] {
        std::vector<char> out;
        for (int k = 0; k < Signals * Passes; ++k)
            appendFrame(out, analogUpdate(k % Signals, Order::Sequential));
        return out;
    }();
    runPipeline(state, stream);
}

void BM_FramingOnly(benchmark::State &state)
{
    const std::vector<char> &s = analogStream();
    int64_t frames = 0;
    FrameReader reader([&](const char *p, int) {
        benchmark::DoNotOptimize(p);
        ++frames;
    });
    for (auto _ : state)
        forEachRead(s, [&](const char *p, size_t n) { reader.feed(p, qsizetype(n)); });
    state.SetItemsProcessed(frames);
}

void BM_MemchrFloor(benchmark::State &state)
{
    const std::vector<char> &s = analogStream();
    int64_t frames = 0;
    for (auto _ : state) {
        int64_t found = 0;
        forEachRead(s, [&](const char *p, size_t n) {
            const char *end = p + n;
            while (const void *hit = std::memchr(p, 0xFF, size_t(end - p))) {
                ++found;
                p = static_cast<const char *>(hit) + 1;
            }
        });
        benchmark::DoNotOptimize(found);
        frames += found;
    }
    state.SetItemsProcessed(frames);
}

// The memory floor of scattered updates: one dependent memory access per update over a
// working set the size of the pipeline's (records, elements and variable names of 20000
// signals and 40000 elements come to about 14 MB, of which an analog update stream
// touches about 6.5 MB: 8 MB is taken, more than an L2 cache). Each step
// reads a 64-byte line whose address came from the previous read, as an update whose
// signal record must arrive before its elements can be found.
void BM_DependentAccessFloor(benchmark::State &state)
{
    constexpr size_t Lines = (size_t(8) << 20) / 64;
    struct alignas(64) Line
    {
        uint32_t next;
        char pad[60];
    };
    static const std::vector<Line> lines = [] {
        std::vector<uint32_t> order(Lines);
        for (size_t i = 0; i < Lines; ++i)
            order[i] = uint32_t(i);
        uint64_t x = 88172645463325252ull;  // xorshift: the same cycle every run
        for (size_t i = Lines - 1; i > 0; --i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::swap(order[i], order[x % (i + 1)]);
        }
        std::vector<Line> out(Lines);
        for (size_t i = 0; i < Lines; ++i)
            out[order[i]].next = order[(i + 1) % Lines];
        return out;
    }();
    const int64_t steps = int64_t(Signals) * Passes;
    uint32_t at = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < steps; ++i)
            at = lines[at].next;
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * steps);
}

BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DependentAccessFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalogPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalogSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedPipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalogUnchanged)->Unit(benchmark::kMillisecond);

struct Result
{
    double rate = 0;
    std::map<std::string, double> counters;
};

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            Result &r = results[run.run_name.function_name];
            for (const auto &[name, counter] : run.counters)
                r.counters[name] = counter.value;
            r.rate = r.counters["items_per_second"];
        }
    }
    std::map<std::string, Result> results;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto &res = reporter.results;
    const double memchrFloor = res["BM_MemchrFloor"].rate;
    const double framing = res["BM_FramingOnly"].rate;
    const double dependent = res["BM_DependentAccessFloor"].rate;
    const Result &analog = res["BM_AnalogPipeline"];
    const Result &sequential = res["BM_AnalogSequential"];
    const Result &mixed = res["BM_MixedPipeline"];
    const Result &unchanged = res["BM_AnalogUnchanged"];
    std::printf("\n");
    if (memchrFloor > 0)
        std::printf("memchr floor:            %8.2f M frames/s\n", memchrFloor / 1e6);
    if (framing > 0)
        std::printf("framing only:            %8.2f M frames/s\n", framing / 1e6);
    if (dependent > 0)
        std::printf("dependent 8 MB access:   %8.2f M accesses/s (%.1f ns each)\n", dependent / 1e6, 1e9 / dependent);
    const auto line = [](const char *name, const Result &r) {
        if (r.rate <= 0)
            return;
        std::printf("%-24s %8.2f M updates/s  %.3f allocations, %.1f bytes, %.2f variable writes per update\n",
                    name, r.rate / 1e6, r.counters.count("allocs_per_update") ? r.counters.at("allocs_per_update") : 0.0,
                    r.counters.count("bytes_per_update") ? r.counters.at("bytes_per_update") : 0.0,
                    r.counters.count("writes_per_update") ? r.counters.at("writes_per_update") : 0.0);
    };
    line("analog pipeline:", analog);
    line("analog, in signal order:", sequential);
    line("analog + digital mix:", mixed);
    line("analog unchanged:", unchanged);
    if (analog.rate > 0 && framing > 0) {
        const double ratio = framing / analog.rate;
        std::printf("analog pipeline / framing only: %.2f x the time per frame (target <= 10): %s\n", ratio,
                    ratio <= 10.0 ? "within target" : "MISSED");
        if (memchrFloor > 0)
            std::printf("analog pipeline / memchr floor: %.2f x the time per frame\n", memchrFloor / analog.rate);
        if (dependent > 0)
            std::printf("analog pipeline / one dependent memory access: %.2f x the time per update\n",
                        dependent / analog.rate);
        if (sequential.rate > 0)
            std::printf("analog in signal order / framing only: %.2f x the time per frame\n", framing / sequential.rate);
        std::printf("analog updates per second >= 1 000 000: %s\n", analog.rate >= 1e6 ? "within target" : "MISSED");
        const double allocs = analog.counters.count("allocs_per_update") ? analog.counters.at("allocs_per_update") : 0;
        std::printf("allocations per analog update <= 1 (the value text): %s\n",
                    allocs <= 1.0 + 1e-9 ? "within target" : "MISSED");
    }
    return 0;
}
