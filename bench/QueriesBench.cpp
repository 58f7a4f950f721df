// The cost of the query, server log and packet list paths, each against a baseline
// measured in the same run:
//  - receive path with the packet window closed (the link's frame tap not installed)
//    against the same path without the tap test at all, and with the window open;
//  - 100 000 server log lines ('2','h') through the dispatcher into the list model,
//    inserted once per 500 lines as the event loop would, against decoding the same
//    messages into a plain list;
//  - 10 000 analog query rows ('W','A','l') into a result grid against decoding them
//    into the log-only sink;
//  - 200 000 frames into the packet ring of 100 000 (half of them pushed out), shown
//    through the family filter, against appending them to a plain vector.
// Prints each ratio.
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/FrameTap.h"
#include "link/PacketLog.h"
#include "queries/QueryCenter.h"
#include "sim/SimMessages.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include "RateReporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Bare payloads without the frame header or terminator, as the dispatcher receives them. Status 0,
// mode 2 and output 0 are the same in every message; only the index and the value vary.
std::vector<QByteArray> valueMessages()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < 4096; ++i)
        out.push_back(MessageWriter{'W', 'A', 'a'}.writeWord(i % 250).writeSingle(230.0f + float(i % 100)).writeWord(0).writeWord(2).writeWord(0).bytes());
    return out;
}

// Each arg fills the lowest remaining marker in turn, with minutes and seconds zero-padded to two
// digits: for i = 125 the line reads 08:02:05 and connection 125.
std::vector<QByteArray> logMessages()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < 100000; ++i)
        out.push_back(MessageWriter{'2', 'h'}
                          .writeString(QStringLiteral("2026-12-13 08:%1:%2 connection %3: user demo logged in")
                                           .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                           .arg(i % 60, 2, 10, QLatin1Char('0'))
                                           .arg(i))
                          .bytes());
    return out;
}

// Written for protocol version 4 and server version number 5280012. The query benchmarks set
// ctx.version to these same numbers so the rows decode as they were written.
std::vector<QByteArray> queryRows()
{
    std::vector<QByteArray> out;
    for (int i = 0; i < 10000; ++i) {
        SimMessages::QueryRow r;
        r.row = i + 1;
        r.number = 1000 + i;
        r.name = QStringLiteral("Signal %1 current").arg(i);
        r.stationName = QStringLiteral("Northfield");
        r.bay = QStringLiteral("L1");
        r.voltageClass = QStringLiteral("110 kV");
        r.value = 400.5f + float(i % 7);
        r.normalValue = 180;
        r.kind = 2;
        r.comments = QStringList{QStringLiteral("above alarm limit 400")};
        out.push_back(SimMessages::analogQueryRow(r, 4, 5280012));
    }
    return out;
}

// The link's receive step as ServerLink::dispatchFrame does it.
void receive(ClientContext &ctx, const QByteArray &m)
{
    // With the packet window closed, frameTap is null and the only added cost is this pointer
    // test; that is what the Closed run measures against NoTest.
    if (ctx.frameTap)
        ctx.frameTap->frameReceived(m.constData(), int(m.size()));
    ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
}

// Runs the receive path over the value messages: bare dispatch, or the link's receive
// step with or without a packet window.
enum class Tap { NoTest, Closed, Open };
void receiveBench(benchmark::State &state, Tap tap)
{
    static const std::vector<QByteArray> messages = valueMessages();
    ClientContext ctx;
    ctx.log.setLevel(-1);
    // The model is built in every mode so that all three runs set up the same objects; only Open
    // installs it as the tap.
    PacketLogModel packets(&ctx.log);
    if (tap == Tap::Open)
        ctx.frameTap = &packets;
    int64_t n = 0;
    // Reads one unsigned word from each message and sums it, so the decode has a result that
    // DoNotOptimize keeps alive.
    ctx.dispatcher.registerWHandler('A', [&](MessageReader &r) { n += r.readUWord(); });
    for (auto _ : state) {
        for (const QByteArray &m : messages) {
            if (tap == Tap::NoTest)
                ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
            else
                receive(ctx, m);
        }
        // Called in every mode, so the three runs differ only in the tap.
        packets.flush();
    }
    // packets is declared after ctx and so is destroyed first; clearing the pointer keeps ctx from
    // holding a dangling tap.
    ctx.frameTap = nullptr;
    benchmark::DoNotOptimize(n);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(messages.size()));
}

void BM_ReceiveWithoutTapTest(benchmark::State &state) { receiveBench(state, Tap::NoTest); }
void BM_ReceivePacketWindowClosed(benchmark::State &state) { receiveBench(state, Tap::Closed); }
void BM_ReceivePacketWindowOpen(benchmark::State &state) { receiveBench(state, Tap::Open); }

void BM_ServerLogDecodeOnly(benchmark::State &state)
{
    static const std::vector<QByteArray> messages = logMessages();
    for (auto _ : state) {
        QStringList lines;
        for (const QByteArray &m : messages) {
            // Starts reading after the two identifier bytes '2','h', matching what the dispatcher
            // hands on.
            MessageReader r(m, 2);
            lines << r.readString();
        }
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(messages.size()));
}

void BM_ServerLogIntoModel(benchmark::State &state)
{
    static const std::vector<QByteArray> messages = logMessages();
    ClientContext ctx;
    ctx.log.setLevel(-1);
    for (auto _ : state) {
        // The row check below expects exactly messages.size() rows in every iteration, so this
        // '2','r' message has to leave the model empty before the lines arrive.
        ctx.dispatcher.dispatchMessage("2r", 2);
        int i = 0;
        for (const QByteArray &m : messages) {
            ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
            // 100 000 lines flushed every 500 lines give 200 flushes. The final flush below picks
            // up any remainder, which is none for these counts.
            if (++i % 500 == 0)
                ctx.serverLog.model().flush();
        }
        ctx.serverLog.model().flush();
        if (ctx.serverLog.model().rowCount() != int(messages.size()))
            state.SkipWithError("lines lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(messages.size()));
}

void BM_QueryRowsDecodeOnly(benchmark::State &state)
{
    static const std::vector<QByteArray> rows = queryRows();
    ClientContext ctx;
    ctx.log.setLevel(-1);
    ctx.version.serverVersionNumber = 5280012;
    ctx.version.ProtVersionToUse = 4;
    // With a null sink, the decoded rows reach no grid.
    ctx.liveSignals.setQueryRowSink(nullptr);   // the log-only stand-in
    for (auto _ : state)
        for (const QByteArray &m : rows)
            ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}

void BM_QueryRowsIntoGrid(benchmark::State &state)
{
    static const std::vector<QByteArray> rows = queryRows();
    ClientContext ctx;
    ctx.log.setLevel(-1);
    ctx.version.serverVersionNumber = 5280012;
    ctx.version.ProtVersionToUse = 4;
    QueryChoices choices;
    choices.kind = QueryKind::Analog;
    for (auto _ : state) {
        // Each iteration opens a new query, and all 10 000 rows must land in that newest result
        // for the row check to pass.
        QueryResult *result = ctx.queries.sendQuery(choices);
        int i = 0;
        for (const QByteArray &m : rows) {
            ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
            if (++i % 500 == 0)
                result->model().flush();
        }
        result->model().flush();
        if (result->model().rowCount() != int(rows.size()))
            state.SkipWithError("rows lost");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}

void BM_FramesIntoVector(benchmark::State &state)
{
    static const std::vector<QByteArray> messages = valueMessages();
    for (auto _ : state) {
        std::vector<PacketLogModel::Record> v;
        quint64 serial = 0;
        for (int i = 0; i < 200000; ++i)
            v.push_back({++serial, i, false, messages[size_t(i) % messages.size()]});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200000);
}

void BM_FramesIntoPacketRing(benchmark::State &state)
{
    static const std::vector<QByteArray> messages = valueMessages();
    for (auto _ : state) {
        // A new model and proxy each iteration, so the ring starts empty. Feeding 200 000 frames
        // into a ring of DefaultCapacity pushes out the oldest.
        PacketLogModel model;
        PacketFilterProxy proxy;
        proxy.setSourceModel(&model);
        // Every message here belongs to the 'W','A' family, so the filter keeps all rows, and its
        // row count must equal the model's.
        proxy.setFamily(QStringLiteral("W A"));
        for (int i = 0; i < 200000; ++i) {
            model.addFrame(false, messages[size_t(i) % messages.size()], i);
            // Flushes every 100 frames, which is 2000 flushes per iteration.
            if (i % 100 == 99)
                model.flush();
        }
        model.flush();
        if (model.rowCount() < PacketLogModel::DefaultCapacity || proxy.rowCount() != model.rowCount())
            state.SkipWithError("ring wrong");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200000);
}

BENCHMARK(BM_ReceiveWithoutTapTest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceivePacketWindowClosed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceivePacketWindowOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerLogDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServerLogIntoModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryRowsDecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryRowsIntoGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesIntoVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesIntoPacketRing)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &r = reporter.rates;
    // Dividing baseline rate by measured rate is the same as measured time over baseline time: a
    // baseline at 40 M/s against a measured run at 20 M/s prints 2.00.
    const auto ratio = [&r](const char *what, const char *baseline, const char *measured) {
        if (r[baseline] > 0 && r[measured] > 0)
            std::printf("%-58s %6.2f\n", what, r[baseline] / r[measured]);
    };
    std::printf("\nTime ratios (measured / baseline; 1.00 = no cost):\n");
    ratio("receive, packet window closed / no tap test", "BM_ReceiveWithoutTapTest", "BM_ReceivePacketWindowClosed");
    ratio("receive, packet window open / no tap test", "BM_ReceiveWithoutTapTest", "BM_ReceivePacketWindowOpen");
    ratio("100 000 server log lines into the list / decode only", "BM_ServerLogDecodeOnly", "BM_ServerLogIntoModel");
    ratio("10 000 query rows into the grid / decode only", "BM_QueryRowsDecodeOnly", "BM_QueryRowsIntoGrid");
    ratio("200 000 frames into the filtered ring / plain vector", "BM_FramesIntoVector", "BM_FramesIntoPacketRing");
    benchmark::Shutdown();
    return 0;
}
