// What the controls add to the digital state path. Every 'W','D','a' of a signal with a
// control runs the control's state update, and every digital update lets the open
// digital-only dialogs follow their signal. Measured on 10000 digital signals (half of
// them with a control, one digital-only dialog open) through the dispatcher, with the
// controls attached and, as the baseline in the same run, with the log-only stand-in.
//
// Prints "controls/baseline ratio: X" (target: at most 2: the controlled half of the
// updates reads and writes one more record, the control's, which lies elsewhere in
// memory; the rest is a few compares).
#include "CpuTimeReporter.h"
#include "app/ClientContext.h"
#include "link/FieldCodec.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kDigitals = 10000;

struct Plant
{
    ClientContext ctx;
    std::vector<QByteArray> updates;

    Plant()
    {
        ctx.log.setLevel(-1);
        ctx.operatorSettings.controlAllowed = true;
        const auto receive = [this](const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); };
        receive(MessageWriter{'W', 'D', 'n'}.writeWord(kDigitals).bytes());
        for (int i = 0; i < kDigitals; ++i) {
            MessageWriter w{'W', 'D', 'g'};
            w.writeWord(i).writeWord(i % 2 == 0 ? i / 2 : -1);
            writeId(w, TId{20000 + i, 1, 1, QStringLiteral("Q%1").arg(i)});
            w.writeWord(2).writeWord(1).writeWord(1);
            w.writeString(QStringLiteral("Close")).writeString(QStringLiteral("Open"));
            w.writeString(QStringLiteral("On")).writeString(QStringLiteral("Off"));
            w.writeByte(0).writeWord(1).writeString(QStringLiteral("Bay")).writeString(QStringLiteral("10 kV"));
            receive(w.bytes());
        }
        receive(MessageWriter{'W', 'C', 'n'}.writeWord(kDigitals / 2).bytes());
        for (int c = 0; c < kDigitals / 2; ++c) {
            MessageWriter w{'W', 'C', 'g'};
            w.writeWord(c).writeWord(c * 2);
            writeId(w, TId{30000 + c, 1, 1, QStringLiteral("C%1").arg(c)});
            receive(w.writeInt(c).writeInt(1).bytes());
        }
        // One digital-only dialog open (a signal without a control).
        ctx.controlCommands.openDigitalOnlyDialog(1);
        // Scattered updates, each changing its signal's state.
        for (int k = 0; k < 2 * kDigitals; ++k) {
            const int i = int((qint64(k) * 7919) % kDigitals);
            const int state = 1 + (k / kDigitals) % 2;
            updates.push_back(MessageWriter{'W', 'D', 'a'}
                                  .writeWord(i)
                                  .writeWord(state)
                                  .writeWord(0x1000)
                                  .writeWord(2)
                                  .writeWord(i % 2 == 0 ? i / 2 : -1)
                                  .writeWord(1)
                                  .bytes());
        }
    }
};

Plant &plant()
{
    static Plant p;
    return p;
}

void run(benchmark::State &state, bool withControls)
{
    Plant &p = plant();
    p.ctx.liveSignals.setControlPort(withControls ? static_cast<SignalControlPort *>(&p.ctx.controlCommands) : nullptr);
    size_t k = 0;
    for (auto _ : state) {
        const QByteArray &m = p.updates[k];
        p.ctx.dispatcher.dispatchMessage(m.constData(), int(m.size()));
        if (++k == p.updates.size())
            k = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void Baseline(benchmark::State &state) { run(state, false); }
void WithControls(benchmark::State &state) { run(state, true); }

BENCHMARK(Baseline);
BENCHMARK(WithControls);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (const double ratio = reporter.ratio("WithControls", "Baseline"); ratio > 0) {
        std::printf("controls/baseline ratio: %.2f (target <= 2): %s\n", ratio, ratio <= 2.0 ? "within target" : "MISSED");
    }
    return 0;
}
