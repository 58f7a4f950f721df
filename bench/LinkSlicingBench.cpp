// The link working off a burst of received frames over loopback, as a server sends them
// after a subscription: a real ServerLink reading a real socket, the frames dispatched to
// a handler. Two ways of reading, measured in the same run:
//   sliced: 4 KiB slices for at most 8 ms a turn (the link's own setting),
//   whole:  one 128 KiB read a turn, dispatched to the end.
// Cheap: a handler that only counts (the price of slicing in frames per second).
// Costly: a handler that spends 20 us a frame, as a value message writing many elements
//   does; the figure is the event loop's longest turn while the burst is worked off.
// Prints the throughput ratio sliced / whole and the longest turns of both.
// Run: build/bench/bench_LinkSlicingBench
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/ServerLink.h"
#include "link/SessionView.h"

#include "RateReporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int BurstFrames = 20000;

const QByteArray &burst()
{
    static const QByteArray bytes = [] {
        QByteArray out;
        for (int i = 0; i < BurstFrames; ++i)
            out += ServerLink::buildFrame(MessageWriter{'e'}.writeInt(i).writeInt(0).writeInt(0).bytes(), false, 0);
        return out;
    }();
    return bytes;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A client link connected to a loopback server.
struct Loopback
{
    ClientContext ctx;
    NullSessionView view;
    QTcpServer server;
    QTcpSocket *peer = nullptr;
    std::unique_ptr<ServerLink> link;

    bool open()
    {
        ctx.log.setLevel(-1);
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        ctx.config.serverIPs = QStringList{QStringLiteral("127.0.0.1")};
        ctx.config.serverPorts = QStringList{QString::number(server.serverPort())};
        link = std::make_unique<ServerLink>(ctx, view);
        link->setIntervals(1, 1000000);
        link->start();
        return waitFor([&] {
            if (!peer && server.hasPendingConnections())
                peer = server.nextPendingConnection();
            return peer && link->isConnected();
        });
    }
};

void run(benchmark::State &state, bool sliced, int costNs)
{
    Loopback lo;
    if (!lo.open()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    if (sliced)
        lo.link->setReadSlicing(4096, 8);
    else
        lo.link->setReadSlicing(131072, 1000000);
    int received = 0;
    lo.ctx.dispatcher.registerHandler('e', [&](MessageReader &) {
        ++received;
        if (costNs > 0) {
            QElapsedTimer cost;
            cost.start();
            while (cost.nsecsElapsed() < costNs) {
            }
        }
    });
    // The event loop's turns: a 0 ms timer notes the longest gap between its runs.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestNs = 0;
    bool measuring = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring)
            longestNs = std::max(longestNs, now - lastTick);
        lastTick = now;
    });
    ticker.start();
    for (auto _ : state) {
        received = 0;
        lo.peer->write(burst());
        lo.peer->flush();
        // The burst piles up in the sockets before the client's event loop runs again, as
        // when the server answers a whole subscription at once.
        QThread::msleep(50);
        lastTick = clock.nsecsElapsed();
        measuring = true;
        if (!waitFor([&] { return received == BurstFrames; })) {
            state.SkipWithError("burst not received");
            break;
        }
        measuring = false;
    }
    state.SetItemsProcessed(state.iterations() * BurstFrames);
    state.counters["longest_turn_ms"] = double(longestNs) / 1e6;
}

void BM_LinkSlicedCheap(benchmark::State &state) { run(state, true, 0); }
void BM_LinkWholeCheap(benchmark::State &state) { run(state, false, 0); }
void BM_LinkSlicedCostly(benchmark::State &state) { run(state, true, 20000); }
void BM_LinkWholeCostly(benchmark::State &state) { run(state, false, 20000); }

BENCHMARK(BM_LinkSlicedCheap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LinkWholeCheap)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LinkSlicedCostly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinkWholeCostly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's longest turn beside its rate.
class TurnReporter : public RateReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        RateReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto it = run.counters.find("longest_turn_ms");
            if (it != run.counters.end())
                longest[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> longest;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TurnReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double slicedCheap = reporter.rates["BM_LinkSlicedCheap"], wholeCheap = reporter.rates["BM_LinkWholeCheap"];
    if (slicedCheap > 0 && wholeCheap > 0)
        std::printf("\ncheap frames: sliced %.2f M/s, whole reads %.2f M/s, ratio sliced / whole %.2f\n",
                    slicedCheap / 1e6, wholeCheap / 1e6, slicedCheap / wholeCheap);
    const double slicedTurn = reporter.longest["BM_LinkSlicedCostly"], wholeTurn = reporter.longest["BM_LinkWholeCostly"];
    if (slicedTurn > 0 && wholeTurn > 0)
        std::printf("costly frames (20 us each): longest turn sliced %.1f ms, whole reads %.1f ms (%.0fx shorter)\n",
                    slicedTurn, wholeTurn, wholeTurn / slicedTurn);
    benchmark::Shutdown();
    return 0;
}
