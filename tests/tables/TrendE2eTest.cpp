#include "e2e/E2eSupport.h"
#include "support/DemoCredentials.h"

#include "sim/SimTables.h"
#include "tables/NGraphUnit.h"
#include "tables/ui/NGraphShowForm.h"
#include "tables/ui/TrendPlot.h"

#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A table opened as a trend against the simulator over loopback: the samples the server
// sends are the points the chart draws, in two bands with several value axes.
// KORVEL_TREND_SHOT=file.png keeps a picture of the window.

namespace {

struct TrendE2e : ::testing::Test
{
    SimServer sim;
    e2e::Client client;
    QTemporaryDir dir;

    void SetUp() override
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);
        ASSERT_TRUE(sim.listen(0));
        client.ctx.log.setPath(dir.filePath("client.log"));
        client.setPorts({sim.serverPort()});
        client.start();
        ASSERT_TRUE(e2e::waitUntil([this] { return client.connected(); }));
        client.typeAndOk(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword));
        ASSERT_TRUE(e2e::waitUntil([this] { return client.ctx.operatorSettings.received; }));
    }
};

} // namespace

TEST_F(TrendE2e, ATableOpenedAsATrendShowsTheSimulatorsSamples)
{
    ClientContext &ctx = client.ctx;
    ASignalTable def;
    def.Id = 78;
    def.Name = QStringLiteral("Feeders");
    def.GroupId = 1;
    def.Flags = ASignalTable::ShowVal | ASignalTable::ShowMax | ASignalTable::ShowMin | ASignalTable::ShowAvg;
    for (const SimAnalog &a : sim.plant().analogs) {
        if (a.timeValue || def.Columns.size() == 5)
            continue;
        Cols c;
        c.SignalId = a.number;
        c.Name = a.name;
        c.Unit = a.unit;
        c.StationId = a.station;
        c.Decimals = quint16(a.digits);
        c.Colour = int(def.Columns.size());
        def.Columns.append(c);
    }
    sim.tables().setDefinitions({def});
    ctx.tables.requestGroup(1);
    ASSERT_TRUE(e2e::waitUntil([&ctx] { return ctx.tables.count() == 1; }));

    TNGraphForm form(ctx);
    form.resize(1400, 850);
    CChart &engine = form.GetEngine();
    engine.LoadTable(ctx.tables.at(0));
    bool finished = false;
    QObject::connect(&ctx.chartData, &ChartData::transferFinished, &form, [&finished] { finished = true; });
    const double end = nowDateTime();
    engine.RequestRange(end - 0.5, end);
    ASSERT_TRUE(e2e::waitUntil([&finished] { return finished; }, 30000));
    form.show();
    engine.SetLevelCount(2);
    form.redraw();

    // Every signal's points are the server's samples.
    ASSERT_EQ(engine.Signals.size(), 5u);
    for (const auto &s : engine.Signals) {
        const SampleSeries &series = s->series();
        ASSERT_GT(series.size(), 100);
        for (int i = 0; i < series.size(); i += 37) {
            const auto expected = sim.tables().sample(s->signalId(), std::llround(series.time(i) * 1440));
            ASSERT_TRUE(expected.has_value());
            if (!series.isNull(i)) {
                EXPECT_EQ(series.value(SampleSeries::Val, i), expected->value);
            }
        }
    }
    // Two bands with the five value axes spread over them, the plot holding points.
    EXPECT_EQ(form.plot().axisRects().size(), 2);
    EXPECT_GE(engine.Levels->at(1)->visibleAxisCount(), 2);
    EXPECT_GT(form.plot().pointsHeld(), 1000);
    // The indicator's values in the grid.
    engine.MoveIndicatorTo(engine.LastSampleTime() - 0.1);
    EXPECT_NE(form.AdvStringGrid1->item(0, 7)->text(), QStringLiteral("-"));
    // A zoom (rubber band over the middle) and a pan redraw the window.
    const QRect plot = form.plot().plotRect();
    engine.BeginZoomDrag(plot.left() + plot.width() / 3, plot.top() + 10);
    engine.ZoomDragTo(plot.left() + 2 * plot.width() / 3, plot.top() + 15);
    const double before = engine.TimeMax - engine.TimeMin;
    engine.EndZoomDrag();
    EXPECT_LT(engine.TimeMax - engine.TimeMin, before * 0.5);
    engine.ScrollBack(0.5);
    form.redraw();
    engine.MoveIndicatorTo((engine.TimeMin + engine.TimeMax) / 2);
    form.redraw();
    const QByteArray shot = qgetenv("KORVEL_TREND_SHOT");
    if (!shot.isEmpty())
        form.grab().save(QString::fromLocal8Bit(shot));
}
