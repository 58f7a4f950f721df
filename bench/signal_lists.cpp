// Signal list and time value costs.
//
// - A value update finds its signal by index: compared with the number lookup, and
//   counted for heap allocations (must be 0).
// - The number lookup (each element a schema binds looks its signal up) against a
//   scan of the list, the way it was done before the list kept a number index.
// - Time texts through the compiled formats, compared with a printf-style baseline
//   built from the same fields.
#include "signals/TGeneralSignalUnit.h"
#include "signals/vantatime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
}

void *operator new(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

struct BenchSignal : TGeneralSignal
{
    float value = 0;
    quint16 status = 0;
    bool refreshPending = true;
};

struct BenchList : SignalList<BenchSignal>
{
    BenchList() : SignalList<BenchSignal>(SignalKind::Analog, QStringLiteral("bench: add ")) {}
};

constexpr int Signals = 20000;

BenchList &loadedList()
{
    static BenchList list;
    if (list.size() == 0) {
        list.startLoading(Signals);
        for (int i = 0; i < Signals; ++i)
            list.define(i, [i](BenchSignal &s) { s.id.number = 100000 + i; });
    }
    return list;
}

void BM_UpdateByIndex(benchmark::State &state)
{
    BenchList &list = loadedList();
    int i = 0;
    const long before = g_allocations.load();
    long updates = 0;
    for (auto _ : state) {
        BenchSignal *s = list.at(i);
        if (s && s->defined) {
            s->value += 1.0f;
            s->status ^= 1;
        }
        benchmark::DoNotOptimize(s);
        i = (i + 7919) % Signals;
        ++updates;
    }
    state.counters["allocs_per_update"] = double(g_allocations.load() - before) / double(updates);
}
BENCHMARK(BM_UpdateByIndex);

void BM_FindByNumber(benchmark::State &state)
{
    BenchList &list = loadedList();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.withNumber(100000 + i));
        i = (i + 7919) % Signals;
    }
}
BENCHMARK(BM_FindByNumber);

// Baseline: the same lookup as a scan from index 0.
void BM_FindByNumberScanBaseline(benchmark::State &state)
{
    BenchList &list = loadedList();
    int i = 0;
    for (auto _ : state) {
        const BenchSignal *found = nullptr;
        for (const auto &s : list)
            if (s->id.number == 100000 + i) {
                found = s.get();
                break;
            }
        benchmark::DoNotOptimize(found);
        i = (i + 7919) % Signals;
    }
}
BENCHMARK(BM_FindByNumberScanBaseline);

void BM_LoadList(benchmark::State &state)
{
    for (auto _ : state) {
        BenchList l;
        l.startLoading(Signals);
        for (int i = 0; i < Signals; ++i)
            l.define(i, [i](BenchSignal &s) { s.id.number = i; });
        benchmark::DoNotOptimize(l.loaded());
    }
    state.SetItemsProcessed(state.iterations() * Signals);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);

vantatime sampleTime()
{
    vantatime t;
    t.setFields(12, 5, 12, 31, 12, 7);
    t.milliseconds = 345;
    t.invalid = false;
    return t;
}

void BM_DateTimeTextCompiled(benchmark::State &state)
{
    const TimeFormats formats(QStringLiteral("hh:mm:ss.ccc"), QStringLiteral("DD.NN.YY"),
                              QStringLiteral("DD.NN.YY hh:mm:ss.ccc"));
    const vantatime t = sampleTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.dateTimeText(formats, true, true));
}
BENCHMARK(BM_DateTimeTextCompiled);

void BM_DateTimeTextPrintfBaseline(benchmark::State &state)
{
    const vantatime t = sampleTime();
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::asprintf("%s%.2d.%.2d.%.2d %.2d:%.2d:%.2d.%.3d", t.imprecise ? "*" : "", t.day,
                                                   t.month, t.year % 100, t.hour, t.minute, t.second, t.milliseconds));
}
BENCHMARK(BM_DateTimeTextPrintfBaseline);

} // namespace

BENCHMARK_MAIN();
