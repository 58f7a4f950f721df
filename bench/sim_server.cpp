// Throughput of the simulator's input path, per message: frame splitting alone, then
// the whole server (prefix handling, record, dispatch, reply) for a keep-alive and for a
// list request answered with a list. Run: build/bench/bench_sim_server
#include "sim/SimMessages.h"
#include "sim/SimServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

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
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
