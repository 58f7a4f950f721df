// Throughput of the simulator's input path, per message: frame splitting alone, then
// the whole server (prefix handling, record, dispatch, reply) for a keep-alive and for a
// list request answered with a list.
//
// Value generation: how many analog value updates per second the server can push to one
// client (the ceiling of every load benchmark that uses it as its source). The rotation
// of 12 subscribed signals, each stepped by the live model, encoded, framed and written
// to a socket-less client; beside it in the same run, the floor of building and framing
// the same messages without the server, and the model's stepping alone.
// Subscriptions: a client subscribes its signals one message per signal, and the server
// finds each signal's position by its number; every signal of a plant of N measurements
// found through the model's index, against a pass over the plant for each (printed as a
// ratio at the end).
// Run: build/bench/bench_sim_server
#include "RateReporter.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"
#include "sim/SimSignals.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
constexpr int kBatch = 1000;

QByteArray batch(const QByteArray &message, int prefixVersion = -1)
{
    QByteArray payload = prefixVersion < 0 ? message : SimFrame::prefix(prefixVersion) + message;
    QByteArray bytes;
    const QByteArray f = SimFrame::frame(payload);
    for (int i = 0; i < kBatch; ++i)
        bytes += f;
    return bytes;
}

SimPlant fastPlant()
{
    SimPlant p = SimPlant::demo();
    for (SimUser &u : p.users) {
        u.passwordHash.clear();
        u.password = u.name;
    }
    return p;
}

void FrameReaderOnly(benchmark::State &state)
{
    const QByteArray bytes = batch("WGf", 4);
    SimFrameReader reader;
    QList<QByteArray> out;
    for (auto _ : state) {
        out.clear();
        reader.feed(bytes, out);
        benchmark::DoNotOptimize(out.size());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(FrameReaderOnly);

void ServerMessages(benchmark::State &state, const QByteArray &message, bool record)
{
    SimServer server(fastPlant());
    server.log().setLevel(-1);
    server.setRecordLimit(record ? 100000 : 0);
    const int id = server.addVirtualClient();
    server.feed(id, SimFrame::frame(QByteArray("LL\x00\x04\x00" "demo\x04\x00" "demo", 15)));
    server.takeOutput(id);
    const QByteArray bytes = batch(message, 4);
    qint64 out = 0;
    for (auto _ : state) {
        server.feed(id, bytes);
        out += server.takeOutput(id).size();
        if (record)
            server.clearReceived();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["reply_bytes"] = benchmark::Counter(double(out) / double(state.iterations() * kBatch));
}
BENCHMARK_CAPTURE(ServerMessages, keepAlive, QByteArray("z"), false);
BENCHMARK_CAPTURE(ServerMessages, keepAliveRecorded, QByteArray("z"), true);
BENCHMARK_CAPTURE(ServerMessages, groupList, QByteArray("WGf"), false);
BENCHMARK_CAPTURE(ServerMessages, stationSignals, QByteArray("WTe\x0A\x00\x00\x00t", 8), false);

// ---------------------------------------------------------------------------------
// Value generation

constexpr int kUpdatesPerPump = 1000;

void ValueUpdatesToOneClient(benchmark::State &state)
{
    SimPlant plant = fastPlant();
    plant.simulation.seed = 1;
    SimServer server(plant);
    server.log().setLevel(-1);
    server.setRecordLimit(0);
    const int id = server.addVirtualClient();
    server.feed(id, SimFrame::frame(QByteArray("LL\x00\x04\x00" "demo\x04\x00" "demo", 15)));
    server.feed(id, SimFrame::frame(MessageWriter({'W', 'S', 'e'}).writeInt(2).bytes()));   // northfield
    for (const SimAnalog &a : server.plant().analogs)
        if (a.onSchema("northfield"))
            server.feed(id, SimFrame::frame(MessageWriter({'W', 'S', 'h'}).writeInt(a.number).bytes()));
    // kUpdatesPerPump per simulated millisecond.
    server.setUpdateRate(kUpdatesPerPump * 1000.0);
    SimSignals &signalService = server.signalService();
    qint64 t = 1000000;
    signalService.pump(t);
    server.takeOutput(id);
    qint64 bytes = 0, updates = 0;
    for (auto _ : state) {
        updates += signalService.pump(++t);
        bytes += server.takeOutput(id).size();
    }
    state.SetItemsProcessed(updates);
    state.counters["bytes_per_update"] = benchmark::Counter(double(bytes) / double(std::max<qint64>(1, updates)));
}
BENCHMARK(ValueUpdatesToOneClient);

// The floor: the same messages built and framed, nothing else.
void ValueUpdateEncodingOnly(benchmark::State &state)
{
    qint64 bytes = 0;
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kUpdatesPerPump; ++k, ++i) {
            const QByteArray frame =
                SimFrame::frame(SimMessages::analogValue(i % 12, 115.0f + float(i % 7), 0x5000, 2, -1));
            bytes += frame.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * kUpdatesPerPump);
}
BENCHMARK(ValueUpdateEncodingOnly);

// The live model's stepping alone (one analog step per item).
void ModelStepsOnly(benchmark::State &state)
{
    SimModel model(SimPlant::demo(), 1);
    const int n = int(model.plant().analogs.size());
    qint64 t = 0;
    for (auto _ : state) {
        t += 1;
        for (int k = 0; k < kUpdatesPerPump; ++k)
            model.sampleAnalog(k % n, t);
    }
    state.SetItemsProcessed(state.iterations() * kUpdatesPerPump);
}
BENCHMARK(ModelStepsOnly);

// ---------------------------------------------------------------------------------
// Subscriptions

constexpr int kPlantSizes[] = {2000, 20000};

SimPlant plantOf(int analogs)
{
    SimPlant p = SimPlant::demo();
    const SimAnalog model = p.analogs.value(0);
    p.analogs.clear();
    for (int i = 0; i < analogs; ++i) {
        SimAnalog a = model;
        a.number = 100000 + i;
        p.analogs << a;
    }
    return p;
}

void SignalByNumberIndexed(benchmark::State &state, int analogs)
{
    const SimModel model(plantOf(analogs), 1);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < analogs; ++i)
            sum += model.analogPos(100000 + i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * analogs);
}

// The baseline: a pass over the plant for each signal.
void SignalByNumberScan(benchmark::State &state, int analogs)
{
    const SimModel model(plantOf(analogs), 1);
    const QList<SimAnalog> &list = model.plant().analogs;
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < analogs; ++i) {
            int pos = -1;
            for (qsizetype k = 0; k < list.size(); ++k)
                if (list[k].number == 100000 + i) {
                    pos = int(k);
                    break;
                }
            sum += pos;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * analogs);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (int n : kPlantSizes) {
        benchmark::RegisterBenchmark(("SignalByNumberIndexed/" + std::to_string(n)).c_str(), SignalByNumberIndexed, n);
        benchmark::RegisterBenchmark(("SignalByNumberScan/" + std::to_string(n)).c_str(), SignalByNumberScan, n);
    }
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int n : kPlantSizes) {
        const double indexed = reporter.rates["SignalByNumberIndexed/" + std::to_string(n)];
        const double scan = reporter.rates["SignalByNumberScan/" + std::to_string(n)];
        if (indexed > 0 && scan > 0)
            std::printf("subscribing every signal of %d: index %.0fx faster than a pass over the plant each\n", n,
                        indexed / scan);
    }
    benchmark::Shutdown();
    return 0;
}
