/*
 * Tests the trend chart engine: the axis number helpers, loading a table into signals, axes and
 * bands, and axis scaling. It also covers adding samples with flags, realtime following, time
 * navigation and zoom, storing the view back into the table, and the min-max pyramids behind
 * decimated drawing. The TrendChart fixture builds a CChart on the context's chart data with the
 * recording sender and a linear pixel geometry, so pixel arguments map to exact times and values.
 * load() must run before a test touches the chart. The pyramid tests compare pyramids built step
 * by step with ones built afresh from the series.
 */
#include "TablesTestSupport.h"

#include "tables/MinMaxPyramid.h"
#include "tables/NGraphUnit.h"

#include <random>

using namespace tablestest;

namespace {

// One second as a fraction of a day, the unit of the date-time values.
constexpr double kSec = 1.0 / 86400.0;

// Pixels map linearly: x 0..1000 over the time window, y 0..500 over each axis (top =
// RangeMax).
struct LinearGeometry : ChartGeometry
{
    const CChart *chart = nullptr;
    // With a 100-minute window, x = 100 is 10 minutes in and x = 500 is 50 minutes in.
    double timeAt(int x) const override { return chart->TimeMin + (chart->TimeMax - chart->TimeMin) * x / 1000.0; }
    // y = 0 is RangeMax and y = 500 is RangeMin.
    double valueAt(const CAxis *a, int y) const override { return a->RangeMax - (a->RangeMax - a->RangeMin) * y / 500.0; }
    QRect plotRect() const override { return QRect(0, 0, 1000, 500); }
};

struct TrendChart : Context
{
    std::unique_ptr<CChart> chart;
    LinearGeometry geometry;
    void load(const ASignalTable &t)
    {
        // The old chart is destroyed before the new one is made on the same chart data; the
        // realtime hook test expects releases that only the old chart's hook can record.
        chart.reset();
        chart = std::make_unique<CChart>(ctx.chartData);
        chart->setSender(&sent);
        // The geometry reads the chart's TimeMin and TimeMax, so it must point at the current
        // chart before any pixel is mapped.
        geometry.chart = chart.get();
        chart->setGeometry(&geometry);
        chart->LoadTable(t);
    }
    CSignal *sig(int i) { return chart->Signals[size_t(i)].get(); }
    static Cols limited(qint32 id, double min, double max, quint16 flags = 0)
    {
        // Columns are named S followed by their id, which the axis titles below are built from.
        Cols c = column(id, QStringLiteral("S%1").arg(id));
        c.MinValue = float(min);
        c.MaxValue = float(max);
        c.Flags = flags;
        return c;
    }
};

} // namespace

// ---- number helpers and the scaling step --------------------------------------------

TEST(AxisNumbers, GridStepRoundsUpAtTheLeadingDigit)
{
    // The expected steps are a quarter of the range rounded up at its leading digit: 12.8 / 4 =
    // 3.2 becomes 4, 28 / 4 = 7 stays 7, 38.8 / 4 = 9.7 becomes 10; a negative range gives a
    // negative step.
    const struct { double range, step; } cases[] = {
        {12.8, 4}, {0.128, 0.04}, {28, 7}, {38.8, 10}, {4, 1}, {0.0002 * 4, 0.0002}, {-12.8, -4},
    };
    for (auto c : cases)
        EXPECT_NEAR(axisnum::gridStep(c.range), c.step, std::fabs(c.step) * 1e-9) << c.range;
    // A range this close to zero gives a step of 0 rather than a tiny one.
    EXPECT_EQ(axisnum::gridStep(1e-11), 0);
}

TEST(AxisNumbers, Helpers)
{
    int e = 0;
    // normalise returns the mantissa and puts the exponent in e, so 1234 = 1.234 * 10^3; the sign
    // is dropped, and -0.05 gives 5 with exponent -2.
    EXPECT_DOUBLE_EQ(axisnum::normalise(1234, e), 1.234);
    EXPECT_EQ(e, 3);
    EXPECT_DOUBLE_EQ(axisnum::normalise(-0.05, e), 5);
    EXPECT_EQ(e, -2);
    EXPECT_EQ(axisnum::normalise(1e-11, e), 0);
    // halfUp moves away from zero to the next half unless already on one: 3.2 goes to 3.5, 3.7 to
    // 4, and -3.2 to -3.5.
    EXPECT_DOUBLE_EQ(axisnum::halfUp(3.0), 3.0);
    EXPECT_DOUBLE_EQ(axisnum::halfUp(3.2), 3.5);
    EXPECT_DOUBLE_EQ(axisnum::halfUp(3.7), 4.0);
    EXPECT_DOUBLE_EQ(axisnum::halfUp(-3.2), -3.5);
    EXPECT_DOUBLE_EQ(axisnum::roundUpLeading(0.04, 0.5), 0.04);   // no float creep to 0.045
    EXPECT_DOUBLE_EQ(axisnum::roundUpLeading(320, 1), 400);
    EXPECT_DOUBLE_EQ(axisnum::nearestMultiple(7, 2), 6);           // tie: the lower one
    EXPECT_DOUBLE_EQ(axisnum::nearestMultiple(7.1, 2), 8);
    // -7 lands on -6, so the tie goes toward zero rather than to the lower number.
    EXPECT_DOUBLE_EQ(axisnum::nearestMultiple(-7, 2), -6);
    // Steps on the 1, 2, 5 series move along it; 0.3, off the series, doubles to 0.6 going up and
    // halves to 0.15 going down.
    const struct { double x, up, down; } steps[] = {{1, 2, 0.5}, {2, 5, 1}, {5, 10, 2}, {0.3, 0.6, 0.15}, {20, 50, 10}};
    for (auto s : steps) {
        EXPECT_NEAR(axisnum::nextStepUp(s.x), s.up, 1e-12) << s.x;
        EXPECT_NEAR(axisnum::nextStepDown(s.x), s.down, 1e-12) << s.x;
    }
}

// ---- loading, axis assignment and limits ---------------------------------------------

TEST_F(TrendChart, LoadingReadsColoursFlagsAndAxisNumbers)
{
    Cols a = limited(10, 0, 100);
    a.Colour = 4;
    // Bits from 4 upward hold the column's axis number, as the later checks of Flags >> 4 show;
    // axis 3 with only two columns puts the signal on an axis of its own.
    Cols b = limited(11, 0, 0, Cols::Hidden | (3 << 4));   // axis 3 of only 2: own axis
    b.Colour = 0x123456;
    load(table(7, QStringLiteral("T"), {a, b}, 1, ASignalTable::ShowMax | ASignalTable::ShowVal));
    ASSERT_EQ(chart->Signals.size(), 2u);
    // A colour value of 4 comes back as 0xFF0000, while a full RGB value such as 0x123456 is kept
    // as it is.
    EXPECT_EQ(sig(0)->Colour, 0xFF0000u);
    EXPECT_EQ(sig(1)->Colour, 0x123456u);
    EXPECT_TRUE(sig(0)->Visible);
    EXPECT_FALSE(sig(1)->Visible);
    EXPECT_TRUE(chart->ShowMax && chart->ShowVal);
    EXPECT_FALSE(chart->ShowMin || chart->ShowAvg);
    EXPECT_NE(sig(0)->Axis, sig(1)->Axis);
    EXPECT_EQ(sig(0)->Axis->Number, 1);
    EXPECT_EQ(sig(1)->seriesName(CSignal::Max), QStringLiteral("Smax_11"));
    // The axis of a hidden signal is itself not visible.
    EXPECT_FALSE(sig(1)->Axis->isVisible());
}

TEST_F(TrendChart, SharedAxisWidensLimitsIntoBothColumns)
{
    // Both columns on axis 1: 0..100 and -10..50 give -10..100 on the axis and both columns.
    load(table(7, QStringLiteral("T"), {limited(10, 0, 100), limited(11, -10, 50, 1 << 4)}));
    EXPECT_EQ(sig(0)->Axis, sig(1)->Axis);
    EXPECT_EQ(sig(0)->Axis->MinLimit, -10);
    EXPECT_EQ(sig(0)->Axis->MaxLimit, 100);
    // The widened limits are written back into every column definition of the chart data, not only
    // kept on the axis.
    for (const Cols &c : ctx.chartData.table().Columns) {
        EXPECT_EQ(c.MinValue, -10);
        EXPECT_EQ(c.MaxValue, 100);
    }
    // The title lists the names of the columns on the axis, and the shared axis gets no colour of
    // its own.
    EXPECT_EQ(sig(0)->Axis->Title, QStringLiteral("S10, S11"));
    EXPECT_FALSE(sig(0)->Axis->HasColour);
}

TEST_F(TrendChart, AllOnOneAxisAndBackWritesTheColumnsAxisNumbers)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 1), limited(11, 0, 2), limited(12, 0, 3)}));
    // Without axis numbers each signal starts on an axis of its own.
    EXPECT_EQ(chart->Axes->at(0)->Signals.size(), 1u);
    chart->SetAllOnOneAxis(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sig(i)->Axis, chart->Axes->at(0));
    // Switching writes axis number 1 into every column's flags and sets AllOnOneAxis on the table,
    // yet TableChanged stays false.
    EXPECT_EQ(ctx.chartData.table().Columns[2].Flags >> 4, 1);
    EXPECT_TRUE(ctx.chartData.table().Flags & ASignalTable::AllOnOneAxis);
    EXPECT_FALSE(chart->TableChanged());
    chart->SetAllOnOneAxis(false);
    // Switching back gives each signal its own axis again, and the column flags follow the new
    // axis numbers.
    EXPECT_NE(sig(1)->Axis, sig(2)->Axis);
    EXPECT_NE(sig(0)->Axis, sig(1)->Axis);
    EXPECT_EQ(ctx.chartData.table().Columns[1].Flags >> 4, sig(1)->Axis->Number);
}

// ---- scaling style 5 -----------------------------------------------------------------

TEST_F(TrendChart, FourStepScaling)
{
    // Every case expects RangeMax = RangeMin + 4.3 steps: 0 + 4.3 * 4 = 17.2, -8 + 4.3 * 2 = 0.6,
    // -40 + 4.3 * 40 = 132, 0 + 4.3 * 30 = 129.
    const struct { double min, max; std::vector<double> data; double lo, hi, step; } cases[] = {
        // Limits 0/0: from the data, zero included.
        {0, 0, {2, 12.8}, 0, 17.2, 4},
        {0, 0, {-7, -3}, -8, 0.6, 2},
        // A whole step below the minimum would leave the maximum off the grid: the step grows.
        {0, 0, {-1, 100}, -40, 132, 40},
        // Configured limits win over the data.
        {0, 100, {2, 12.8}, 0, 129, 30},
        // Flat data near zero: a minimal range instead of an empty one.
        {0, 0, {0, 0}, 0, 0.000215, 0.00005},
    };
    for (const auto &c : cases) {
        // Each case reloads the chart, and the expected scales assume no samples of the previous
        // case remain.
        load(table(7, QStringLiteral("T"), {limited(10, c.min, c.max)}));
        double t = dt(2024, 1, 1);
        for (double v : c.data)
            ctx.chartData.addPoint(0, 0, v, v, v, v, t += kSec);
        chart->Axes->Rescale();
        const CAxis *a = sig(0)->Axis;
        EXPECT_NEAR(a->RangeMin, c.lo, 1e-9) << c.max;
        EXPECT_NEAR(a->RangeMax, c.hi, 1e-9) << c.max;
        EXPECT_NEAR(a->Increment, c.step, 1e-12) << c.max;
    }
}

TEST_F(TrendChart, NonFiniteValuesAreGapsAndNeverReachTheScale)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 1, 1);
    const double inf = std::numeric_limits<double>::infinity();
    ctx.chartData.addPoint(0, 0, 5, 5, 5, 5, t);
    // Only the first sample is finite; the infinite one, the NaN value and the null point count as
    // gaps at indexes 1, 2 and 3, not as data.
    ctx.chartData.addPoint(0, 0, inf, inf, inf, inf, t + kSec);
    ctx.chartData.addPoint(0, 0, std::nan(""), 1, 1, 1, t + 2 * kSec);
    ctx.chartData.addPoint(0, CChart::NullPoint, 0, 0, 0, 0, t + 3 * kSec);
    chart->Axes->Rescale();
    EXPECT_NEAR(sig(0)->Axis->RangeMax, 8.6, 1e-9);   // 0..5: step 2
    EXPECT_EQ(sig(0)->pyramid(CSignal::Val).gaps(), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(TrendChart, AxisDialogLimitsEqualScaleFromData)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 100), limited(11, 0, 50, 1 << 4)}));
    CAxis *a = sig(0)->Axis;
    ctx.chartData.addPoint(0, 0, 12.8, 12.8, 12.8, 12.8, dt(2024, 1, 1));
    // Equal limits mean none: both are cleared to 0 on the axis and in the columns, so the scale
    // comes from the data, and 12.8 gives 17.2 as in the four-step cases.
    chart->Axes->SetLimits(a, 40, 40);
    EXPECT_EQ(a->MinLimit, 0);
    EXPECT_EQ(a->MaxLimit, 0);
    EXPECT_EQ(ctx.chartData.table().Columns[1].MaxValue, 0);
    EXPECT_NEAR(a->RangeMax, 17.2, 1e-9);
    // Reversed limits are swapped, and -20..20 goes to the axis and to both columns.
    chart->Axes->SetLimits(a, 20, -20);
    EXPECT_EQ(ctx.chartData.table().Columns[0].MinValue, -20);
    EXPECT_EQ(ctx.chartData.table().Columns[1].MaxValue, 20);
    chart->Axes->SetLimits(a, std::nan(""), 1);   // not a number: from the data
    EXPECT_EQ(a->MaxLimit, 0);
}

TEST_F(TrendChart, VerticalPanMovesByWholeSteps)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 16)}));
    CAxis *a = sig(0)->Axis;
    a->LabelRect = QRect(0, 0, 30, 500);
    // The label rect is set by hand because nothing is drawn; AxisAt finds the axis by a point
    // inside it.
    ASSERT_EQ(chart->Axes->AxisAt(10, 10), a);
    const double min0 = a->RangeMin;
    chart->Axes->beginPan();
    // A move of 9 leaves the range where it was, 25 moves it by two whole increments and -10 by
    // one increment down, so the range only moves in whole steps.
    chart->Axes->PanCurrent(9);
    EXPECT_EQ(a->RangeMin, min0);
    chart->Axes->PanCurrent(25);
    EXPECT_EQ(a->RangeMin, min0 + 2 * a->Increment);
    chart->Axes->PanCurrent(-10);
    EXPECT_EQ(a->RangeMin, min0 - a->Increment);
}

// ---- bands ---------------------------------------------------------------------------

TEST_F(TrendChart, BandsSpreadAxesAndClampTheirCount)
{
    load(table(7, QStringLiteral("T"), {limited(1, 0, 1), limited(2, 0, 1), limited(3, 0, 1), limited(4, 0, 1)}));
    // A freshly loaded chart has one band.
    EXPECT_EQ(chart->Levels->Count, 1);
    chart->SetLevelCount(2);
    EXPECT_EQ(chart->Levels->Count, 2);
    EXPECT_EQ(chart->Levels->at(0)->visibleAxisCount(), 2);
    EXPECT_EQ(chart->Levels->at(1)->visibleAxisCount(), 2);
    // With two bands a 5% gap separates them: the first ends at 47.5% and the second starts at
    // 52.5%.
    EXPECT_DOUBLE_EQ(chart->Levels->startPercent(1), 52.5);
    EXPECT_DOUBLE_EQ(chart->Levels->endPercent(0), 47.5);
    EXPECT_DOUBLE_EQ(chart->Levels->endPercent(1), 100);
    chart->SetLevelCount(9);
    // Counts are clamped to 1..5, so 9 gives 5 and 0 gives 1.
    EXPECT_EQ(chart->Levels->Count, 5);
    chart->SetLevelCount(0);
    EXPECT_EQ(chart->Levels->Count, 1);
    EXPECT_EQ(chart->Levels->at(0)->axisCount(), 4);   // nothing lost

    chart->SetLevelCount(2);
    CLevel *l0 = chart->Levels->at(0), *l1 = chart->Levels->at(1);
    CAxis *moved = l0->LeftAxes.front();
    // The dropped axis moves to band 1 and goes to the end of its right-hand axes.
    chart->Axes->DropAxis(moved, l1, true);
    EXPECT_EQ(moved->Level, l1);
    EXPECT_EQ(l1->RightAxes.back(), moved);
    // Swapping reorders the bands and renumbers them.
    chart->Axes->SwapLevels(l0, l1);
    EXPECT_EQ(chart->Levels->at(0), l1);
    EXPECT_EQ(l1->Number, 0);
}

// ---- samples -------------------------------------------------------------------------

TEST_F(TrendChart, AddingSamplesWithEachFlag)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0), limited(11, 0, 0)}));
    const double t = dt(2024, 1, 1, 12);
    using R = SampleStore::Result;
    // Each step adds to signal 10 and expects the result and the series size after it, so the
    // steps depend on those before them; the null point is stored like any other sample, at index
    // 5.
    const struct { int flags; double value; double time; R result; int points; } steps[] = {
        {0, 1, t, R::Added, 1},
        {0, 2, t, R::Duplicate, 1},                               // same time: ignored
        {CChart::AcceptDuplicate, 2, t, R::Added, 2},
        {CChart::Force, 3, t, R::Added, 3},
        {CChart::RealtimeDedup, 2, t + 10 * kSec, R::Dropped, 3}, // same value as the one before the last
        {CChart::RealtimeDedup, 4, t + 11 * kSec, R::Added, 4},
        {CChart::RealtimeDedup | CChart::Force, 4, t + 12 * kSec, R::Added, 5},
        {CChart::NullPoint, 9, t + 13 * kSec, R::Added, 6},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(chart->AddPointById(10, s.flags, s.value, s.value, s.value, s.value, s.time), s.result) << s.flags;
        EXPECT_EQ(sig(0)->series().size(), s.points) << s.flags;
    }
    EXPECT_TRUE(sig(0)->series().isNull(5));
    EXPECT_EQ(chart->AddPointById(99, 0, 1, 1, 1, 1, t), R::Duplicate);   // unknown signal: dropped
    // Max = min = avg, value differs: all four at the value.
    chart->AddPointById(11, 0, 7, 3, 3, 3, t);
    EXPECT_EQ(sig(1)->series().value(SampleSeries::Max, 0), 7);
    // The label uses the column's decimals, which column() sets to 1 by default.
    EXPECT_EQ(sig(1)->label(7), QStringLiteral("7.0"));
}

TEST_F(TrendChart, RealtimeSubscribesMissingSignalsAndTrimsHistory)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0), limited(11, 0, 0)}));
    double live = 5;
    // The lambda answers only for signal 10, so signal 11 has no value yet.
    chart->currentValue = [&live](qint32 id, double &v) {
        if (id != 10)
            return false;
        v = live;
        return true;
    };
    // Signal 10 has a value and is active at once; the chart as a whole is not, and one
    // subscription message goes out, for the signal without a value.
    chart->SetRealtime(true);
    EXPECT_TRUE(sig(0)->RealtimeActive);
    EXPECT_FALSE(chart->RealtimeActive);
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages[0], QByteArray("WSh\x0b\x00\x00\x00", 7));
    EXPECT_TRUE(ctx.chartData.table().Flags & ASignalTable::Realtime);
    // A tick does not repeat the subscription.
    chart->RealtimeTick(nowDateTime());
    EXPECT_EQ(sent.messages.size(), 1);   // asked once only

    // History trimming: 60 minutes behind the newest sample.
    const double t0 = dt(2030, 1, 1);
    // Thirteen samples, one every 10 minutes from minute 0 to 120; keeping 60 minutes behind the
    // newest leaves those from minute 60 on.
    for (int m = 0; m <= 120; m += 10)
        chart->AddPointById(11, 0, m, m, m, m, t0 + m / 1440.0);
    chart->SetKeepMinutes(60);
    const SampleSeries &s = sig(1)->series();
    ASSERT_GT(s.size(), 0);
    EXPECT_GE(s.time(0), t0 + 60 / 1440.0 - 1e-9);
    EXPECT_GE(chart->FirstSampleTime(), t0 + 60 / 1440.0 - 1e-9);
}

TEST_F(TrendChart, RealtimeThroughTheHookSubscribesEverySignalAndReleasesThemAll)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0), limited(11, 0, 0)}));
    QStringList calls;
    // With this hook set, the chart calls it once per signal instead of sending a message itself.
    chart->subscribeLive = [&calls](qint32 id, bool on) { calls << QStringLiteral("%1%2").arg(on ? '+' : '-').arg(id); };
    bool valued = false;
    chart->currentValue = [&valued](qint32, double &v) {
        v = 3;
        return valued;
    };
    chart->SetRealtime(true);
    EXPECT_EQ(calls, (QStringList{"+10", "+11"}));
    EXPECT_FALSE(chart->RealtimeActive);   // no value yet: waits for the first update
    EXPECT_TRUE(sent.messages.isEmpty());  // the hook subscribes, not the chart
    // Once currentValue reports values, the next tick makes the chart active without subscribing
    // again.
    valued = true;
    chart->RealtimeTick(nowDateTime());
    EXPECT_TRUE(chart->RealtimeActive);
    EXPECT_EQ(calls.size(), 2);            // subscribed once each
    chart->SetRealtime(false);
    // The two releases may come in any order, so they are sorted before comparing.
    QStringList released = calls.mid(2);
    released.sort();
    EXPECT_EQ(released, (QStringList{"-10", "-11"}));
    // A new table drops the following and whatever it subscribed.
    chart->SetRealtime(true);
    calls.clear();
    // The new chart has no hook set, so these releases are recorded by the old chart's hook; the
    // new chart starts with realtime off.
    load(table(8, QStringLiteral("U"), {limited(12, 0, 0)}));
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"-10", "-11"}));
    EXPECT_FALSE(chart->Realtime);
}

// ---- time navigation -----------------------------------------------------------------

TEST_F(TrendChart, TimeWindowNavigationAndMinimumZoom)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    for (int i = 0; i < 60; ++i)
        chart->AddPointById(10, 0, i, i, i, i, t + i * 60 * kSec);
    // setTimeWindow returns false for an empty or NaN window, as checked below.
    ASSERT_TRUE(chart->setTimeWindow(t, t + 1.0 / 24));
    // Scrolling by 0.5 moves half a window: 30 minutes of a one-hour window, 1/48 day.
    chart->ScrollForward(0.5);
    EXPECT_NEAR(chart->TimeMin, t + 1.0 / 48, 1e-9);
    chart->ScrollBack(0.5);
    EXPECT_NEAR(chart->TimeMin, t, 1e-9);
    chart->JumpToEnd();
    // The end goes to the last sample, at 59 minutes.
    EXPECT_NEAR(chart->TimeMax, t + 59 * 60 * kSec, 1e-9);
    chart->JumpToStart();
    EXPECT_NEAR(chart->TimeMin, t, 1e-9);
    // One minute asked: four minutes around its middle.
    chart->setTimeWindow(t, t + 60 * kSec);
    EXPECT_NEAR((chart->TimeMax - chart->TimeMin) * 86400, 240, 1e-3);
    EXPECT_NEAR((chart->TimeMin + chart->TimeMax) / 2, t + 30 * kSec, 1e-9);
    EXPECT_FALSE(chart->setTimeWindow(t, t));
    EXPECT_FALSE(chart->setTimeWindow(std::nan(""), t));
    chart->setTimeWindow(t, t + 1.0 / 24);
    // With arguments 2 and 10 and a time one day later, the window end is expected 6 minutes after
    // that time.
    chart->FollowTime(2, 10, t + 1);
    EXPECT_NEAR(chart->TimeMax, t + 1 + 6 * 60 * kSec, 1e-9);
}

TEST_F(TrendChart, RubberBandZoom)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    for (int i = 0; i <= 100; ++i)
        chart->AddPointById(10, 0, i, i, i, i, t + i * 60 * kSec);
    // 100 minutes over 1000 pixels, so 10 pixels is one minute.
    chart->setTimeWindow(t, t + 100 * 60 * kSec);
    const double before = chart->TimeMax;
    // Narrower than 11 pixels: nothing.
    chart->BeginZoomDrag(100, 100);
    chart->ZoomDragTo(110, 300);
    chart->EndZoomDrag();
    // 10 pixels wide, so no zoom, and the drag still ends.
    EXPECT_EQ(chart->TimeMax, before);
    EXPECT_FALSE(chart->Zooming);
    // Left to right: the window between the two x positions.
    chart->BeginZoomDrag(100, 100);
    // Pixels 100 and 500 are minutes 10 and 50; a vertical extent of only 10 pixels leaves the
    // value axes alone.
    chart->ZoomDragTo(500, 110);
    chart->EndZoomDrag();
    EXPECT_NEAR(chart->TimeMin, t + 10 * 60 * kSec, 1e-9);
    EXPECT_NEAR(chart->TimeMax, t + 50 * 60 * kSec, 1e-9);
    // Vertical extent of 21 pixels or more: the value axes follow.
    CAxis *a = sig(0)->Axis;
    // Pixels 100 and 300 are mapped to values through the same geometry the chart uses.
    const double v1 = geometry.valueAt(a, 100), v2 = geometry.valueAt(a, 300);
    chart->BeginZoomDrag(0, 100);
    chart->ZoomDragTo(1000, 300);
    chart->EndZoomDrag();
    EXPECT_DOUBLE_EQ(a->ShownMin, std::min(v1, v2));
    EXPECT_DOUBLE_EQ(a->ShownMax, std::max(v1, v2));
    // Right to left: zoom to fit.
    chart->BeginZoomDrag(600, 100);
    chart->ZoomDragTo(100, 100);
    chart->EndZoomDrag();
    // Fitting shows all the data, from minute 0 to minute 100.
    EXPECT_NEAR(chart->TimeMin, t, 1e-9);
    EXPECT_NEAR(chart->TimeMax, t + 100 * 60 * kSec, 1e-9);
}

TEST_F(TrendChart, ZoomBetweenSamplesWidensToTheNeighbours)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    for (int i = 0; i < 3; ++i)
        chart->AddPointById(10, 0, i, i, i, i, t + i * 3600 * kSec);   // hourly
    chart->setTimeWindow(t, t + 2.0 / 24);
    chart->BeginZoomDrag(510, 0);   // 61 .. 63 minutes: no sample between
    chart->ZoomDragTo(525, 0);
    chart->EndZoomDrag();
    // With no sample inside, the window spreads to the hourly samples around it and stays at least
    // 240 seconds wide.
    EXPECT_LT(chart->TimeMin, t + 1.0 / 24);   // widened to the neighbours
    EXPECT_GT(chart->TimeMax, t + 1.0 / 24);
    EXPECT_GE((chart->TimeMax - chart->TimeMin) * 86400, 240 - 1e-6);
}

TEST_F(TrendChart, IndicatorStepsThroughTheTimeIndex)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    std::vector<double> moved;
    chart->OnIndicatorMoved = [&moved](double time) { moved.push_back(time); };
    chart->StepIndicator(1);   // no samples: nothing
    EXPECT_TRUE(moved.empty());
    for (int i = 0; i < 3; ++i)
        chart->AddPointById(10, 0, i, i, i, i, t + i * kSec);
    // Between the samples at 1 and 2 seconds: step 1 goes to the next sample, at 2 seconds, and
    // step -1 from there back to 1 second.
    chart->MoveIndicatorTo(t + 1.5 * kSec);
    chart->StepIndicator(1);
    EXPECT_DOUBLE_EQ(moved.back(), t + 2 * kSec);
    chart->StepIndicator(1);
    EXPECT_DOUBLE_EQ(moved.back(), t + 2 * kSec);   // stays at the last
    chart->StepIndicator(-1);
    EXPECT_DOUBLE_EQ(moved.back(), t + kSec);
    // floorIndex gives the last sample at or before the time, which is index 1 for 1.5 seconds.
    EXPECT_EQ(sig(0)->floorIndex(t + 1.5 * kSec), 1);
}

// ---- view state ----------------------------------------------------------------------

TEST_F(TrendChart, ViewStateRoundTripsThroughTheTableFlags)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0), limited(11, 0, 0)}, 1,
               ASignalTable::ShowMax | ASignalTable::ShowMin | ASignalTable::ShowAvg));
    // Val on, Min off and signal 11 hidden all differ from the loaded flags, so the table counts
    // as changed.
    chart->SetShowVal(true);
    chart->SetShowMin(false);
    chart->SetSignalVisible(sig(1), false);
    EXPECT_TRUE(chart->TableChanged());
    ASignalTable stored = ctx.chartData.table();
    // Flags are cleared first so the check sees only what StoreViewState writes.
    stored.Flags = 0;
    chart->StoreViewState(stored);
    EXPECT_EQ(stored.Flags & 0x3C, ASignalTable::ShowVal | ASignalTable::ShowMax | ASignalTable::ShowAvg);
    EXPECT_TRUE(stored.Columns[1].Flags & Cols::Hidden);

    // Saving sends one "Th" message and clears the changed state, so a second save sends nothing.
    chart->SaveIfChanged();
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages[0].left(2), QByteArray("Th"));
    EXPECT_FALSE(chart->TableChanged());
    chart->SaveIfChanged();
    EXPECT_EQ(sent.messages.size(), 1);

    // Loading the stored definition gives the same view.
    load(stored);
    EXPECT_TRUE(chart->ShowVal && chart->ShowMax && chart->ShowAvg);
    EXPECT_FALSE(chart->ShowMin);
    EXPECT_FALSE(sig(1)->Visible);
}

TEST_F(TrendChart, OneSignalChartCannotHideItsSignal)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    // Range requests are off, so scrolling must not fetch.
    ctx.chartData.rangeRequests = false;
    // A chart with one signal keeps it visible.
    chart->SetSignalVisible(sig(0), false);
    EXPECT_TRUE(sig(0)->Visible);
    chart->ScrollFinished(true);
    EXPECT_TRUE(sent.messages.isEmpty());   // no fetch either
}

TEST_F(TrendChart, ScrollFinishedFetchesTheMissingPart)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    chart->AddPointById(10, 0, 1, 1, 1, 1, t);
    // The window ends at the first sample, so everything in it lies before the data and the whole
    // window is requested.
    chart->AddPointById(10, 0, 1, 1, 1, 1, t + 0.01);
    chart->setTimeWindow(t - 0.5, t);
    chart->ScrollFinished(true);
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages[0], ChartData::rangeRequestMessage(7, t - 0.5, t));
    // ScrollFetchPending marks that the fetch has been asked for.
    EXPECT_TRUE(chart->ScrollFetchPending);
}

// ---- the pyramid ---------------------------------------------------------------------

namespace {

// One pixel column's summary, compared between raw and decimated points.
struct Column
{
    bool any = false, gap = false;
    double min = 0, max = 0, first = 0, last = 0;
    bool operator==(const Column &) const = default;
};

// Min, max, first and last finite value per pixel column, and whether a gap falls in it.
template <class Points>
std::map<int, Column> columns(const Points &pts, double lo, double hi, int width)
{
    std::map<int, Column> out;
    for (const auto &[t, v] : pts) {
        // Points falling outside columns 0..width-1 are ignored, so only the window is compared.
        const int c = decimation::columnOf(t, lo, hi, width);
        if (c < 0 || c >= width)
            continue;
        Column &col = out[c];
        // A non-finite value only marks a gap in its column and never enters min, max, first or
        // last.
        if (!std::isfinite(v)) {
            col.gap = true;
            continue;
        }
        if (!col.any) {
            col.any = true;
            col.min = col.max = col.first = v;
        }
        col.min = std::min(col.min, v);
        col.max = std::max(col.max, v);
        col.last = v;
    }
    return out;
}

} // namespace

TEST(MinMaxPyramid, DecimationKeepsEveryColumnsExtremesForRandomData)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 60; ++round) {
        // n may be 0, which covers an empty series.
        const int n = std::uniform_int_distribution<int>(0, 5000)(rng);
        std::vector<double> times, values;
        double t = 0;
        for (int i = 0; i < n; ++i) {
            // Steps of 0 to 0.75 in quarters, so equal times occur.
            t += std::uniform_int_distribution<int>(0, 3)(rng) * 0.25;   // repeats allowed
            times.push_back(t);
            const int kind = std::uniform_int_distribution<int>(0, 60)(rng);
            // About one value in 61 is NaN and one in 61 infinite; the rest are normal with a
            // spread of 10.
            values.push_back(kind == 0   ? std::nan("")
                             : kind == 1 ? std::numeric_limits<double>::infinity()
                                         : std::normal_distribution<double>(0, 10)(rng));
        }
        // The pyramid is updated at growing lengths as data would arrive, then once more at n so
        // the last piece is in.
        MinMaxPyramid p;
        auto tv = [&times](int i) { return times[size_t(i)]; };
        auto vv = [&values](int i) { return values[size_t(i)]; };
        // Built in pieces, as data arrive.
        for (int m = 0; m <= n; m += std::max(1, n / 7))
            p.update(vv, m);
        p.update(vv, n);
        // The window may start before 0 and end past the last time, so both partial and whole
        // views are covered.
        const double lo = std::uniform_real_distribution<double>(-5, t / 2 + 1)(rng);
        const double hi = lo + std::uniform_real_distribution<double>(0.5, t + 10)(rng);
        const int width = std::uniform_int_distribution<int>(1, 900)(rng);
        std::vector<std::pair<double, double>> raw, decimated;
        for (int i = 0; i < n; ++i)
            raw.emplace_back(times[size_t(i)], values[size_t(i)]);
        decimation::decimate(tv, vv, p, n, lo, hi, width, [&decimated](double x, double y) { decimated.emplace_back(x, y); });
        // Per column, decimation must keep the same extremes, first and last values and gaps as
        // the raw points.
        std::map<int, Column> want = columns(raw, lo, hi, width), got = columns(decimated, lo, hi, width);
        // Infinite values are gaps in both (the raw path cannot draw them either).
        ASSERT_EQ(got, want) << "round " << round << " n " << n;
        ASSERT_TRUE(std::is_sorted(decimated.begin(), decimated.end(),
                                   [](const auto &a, const auto &b) { return a.first < b.first; }));
        // At most four points per column, two more, and five per gap.
        ASSERT_LE(decimated.size(), size_t(width) * 4 + 2 + p.gaps().size() * 5);
    }
}

TEST(MinMaxPyramid, SinglePointsAndEdges)
{
    std::vector<double> times{5}, values{3};
    auto tv = [&times](int i) { return times[size_t(i)]; };
    auto vv = [&values](int i) { return values[size_t(i)]; };
    MinMaxPyramid p;
    p.update(vv, 1);
    std::vector<std::pair<double, double>> out;
    auto sink = [&out](double x, double y) { out.emplace_back(x, y); };
    decimation::decimate(tv, vv, p, 1, 0, 10, 100, sink);
    // The single point inside the window comes out as it is.
    EXPECT_EQ(out, (std::vector<std::pair<double, double>>{{5, 3}}));
    out.clear();
    decimation::decimate(tv, vv, p, 1, 6, 10, 100, sink);   // only the point before the window
    EXPECT_EQ(out, (std::vector<std::pair<double, double>>{{5, 3}}));
    out.clear();
    decimation::decimate(tv, vv, p, 1, 6, 6, 100, sink);    // empty window: nothing
    EXPECT_TRUE(out.empty());
    // An insertion before the end is seen through invalidate().
    std::vector<double> v2(100);
    for (int i = 0; i < 100; ++i)
        v2[size_t(i)] = i;
    auto vv2 = [&v2](int i) { return v2[size_t(i)]; };
    MinMaxPyramid q;
    q.update(vv2, 100);
    // The change at index 3 lies before the end, so a plain update would not see it; invalidate
    // makes the next update take it in.
    v2[3] = 1000;
    q.invalidate();
    q.update(vv2, 100);
    // range returns indexes: max is 3, the index of the 1000.
    EXPECT_EQ(q.range(vv2, 0, 100).max, 3);
}

TEST_F(TrendChart, PyramidsFollowInsertionsAndTrimming)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    const double t = dt(2024, 3, 1, 10);
    for (int i = 0; i < 100; ++i)
        chart->AddPointById(10, 0, i, i, i, i, t + (i + 1) * kSec);
    const SampleSeries &s = sig(0)->series();
    auto vals = [&s](int i) { return s.value(SampleSeries::Val, i); };
    EXPECT_EQ(vals(sig(0)->pyramid(CSignal::Val).range(vals, 0, s.size()).max), 99);
    // Inserted before all others at t, the 500 becomes the maximum.
    chart->AddPointById(10, 0, 500, 500, 500, 500, t);   // before all others
    EXPECT_EQ(vals(sig(0)->pyramid(CSignal::Val).range(vals, 0, s.size()).max), 500);
    // Keeping one minute behind the newest sample, at t + 100 s, drops the 500 at t, and the
    // maximum is 99 again.
    chart->KeepMinutes = 1;
    chart->TrimHistory();
    EXPECT_EQ(vals(sig(0)->pyramid(CSignal::Val).range(vals, 0, s.size()).max), 99);
}

// Blocks of a long load are taken into the pyramids on a worker thread while later
// samples are still coming in; insertions before the end, trimming and clearing wait for
// it. Whatever the order, every pyramid answers as one built afresh from the series.
TEST_F(TrendChart, PyramidsBuiltWhileLoadingEqualOnesBuiltFromTheSeries)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0), limited(11, 0, 0)}));
    ChartData &data = chart->data();
    // Pyramids take samples in whole blocks of this many points.
    constexpr int Block = ChartData::BlockPoints;
    std::mt19937 rng(99);
    const double t0 = dt(2024, 3, 1, 0);
    int next = 0;   // seconds after t0 of the next sample
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ++next) {
            for (int c = 0; c < 2; ++c) {
                // Out of 401, kind 0 gives NaN, kind 1 minus infinity and kind 2 a null point, so
                // gaps of each sort appear.
                const int kind = std::uniform_int_distribution<int>(0, 400)(rng);
                const double v = kind == 0   ? std::nan("")
                                 : kind == 1 ? -std::numeric_limits<double>::infinity()
                                             : std::normal_distribution<double>(0, 10)(rng);
                // The four kinds get different offsets of v, so a pyramid built from the wrong
                // kind would differ.
                data.addPoint(c, kind == 2 ? SampleStore::NullPoint : 0, v, v - 1, v + 2, v - 3,
                              t0 + next * kSec);
            }
        }
    };
    auto expectLikeFresh = [&](const char *stage) {
        for (int c = 0; c < 2; ++c) {
            const SampleSeries &s = sig(c)->series();
            for (int k = 0; k < 4; ++k) {
                // Each of the four kinds is checked on its own.
                auto vals = [&s, k](int i) { return s.value(SampleSeries::Kind(k), i); };
                MinMaxPyramid fresh;
                // The reference pyramid is built in one update from the series as it stands now.
                fresh.update(vals, s.size());
                const MinMaxPyramid &p = sig(c)->pyramid(CSignal::Kind(k));
                // Sizes and gap lists must match, then 200 random ranges, the first being the
                // whole series.
                ASSERT_EQ(p.size(), s.size()) << stage;
                ASSERT_EQ(p.gaps(), fresh.gaps()) << stage << " column " << c << " kind " << k;
                for (int r = 0; r < 200; ++r) {
                    int a = std::uniform_int_distribution<int>(0, s.size())(rng);
                    int b = std::uniform_int_distribution<int>(0, s.size())(rng);
                    if (r == 0)
                        a = 0, b = s.size();
                    const MinMaxPyramid::Node x = p.range(vals, std::min(a, b), std::max(a, b));
                    const MinMaxPyramid::Node y = fresh.range(vals, std::min(a, b), std::max(a, b));
                    ASSERT_EQ(std::pair(x.min, x.max), std::pair(y.min, y.max))
                        << stage << " column " << c << " kind " << k << " range " << a << ".." << b;
                }
            }
        }
    };

    // Three whole blocks plus 500 samples.
    feed(3 * Block + 500);
    // The full blocks were taken in while loading: only the last 500 are left.
    EXPECT_EQ(sig(0)->pyramidBacklog(CSignal::Val), 500);
    EXPECT_EQ(sig(1)->pyramidBacklog(CSignal::Min), 500);
    expectLikeFresh("loaded");

    feed(Block - 500 - 1);                                   // one short of a block
    data.addPoint(0, 0, 1e6, 1e6, 1e6, 1e6, t0 + 7.5 * kSec); // a late sample completes it
    feed(Block + 3);
    expectLikeFresh("after a late sample");

    data.removeSamplesBefore(t0 + (Block + 77) * kSec);       // trimming shifts every block
    feed(2 * Block);
    expectLikeFresh("after trimming");

    // Clearing must reset the pyramids too, so the next blocks start from empty.
    data.clearData();
    feed(Block + 1);
    expectLikeFresh("after clearing");
}

// A second engine on the same data leaves the block hooks to the first and builds its
// pyramids when it reads them; either engine may go first, and the other goes on.
TEST_F(TrendChart, SecondEngineOnTheSameDataBuildsItsOwnPyramids)
{
    load(table(7, QStringLiteral("T"), {limited(10, 0, 0)}));
    ChartData &data = chart->data();
    constexpr int Block = ChartData::BlockPoints;
    // The second engine is built on the same chart data as the first.
    auto second = std::make_unique<CChart>(data);
    int next = 0;
    auto feed = [&](int n) {
        // Values cycle through 0..976, so the maximum is 976 once 977 samples are in.
        for (int i = 0; i < n; ++i, ++next)
            data.addPoint(0, 0, next % 977, next % 977, next % 977, next % 977, dt(2024, 3, 1, 0) + next * kSec);
    };
    auto expectMaxOfAll = [&](const CChart &engine) {
        const CSignal &sig = *engine.Signals[0];
        const SampleSeries &s = sig.series();
        auto vals = [&s](int i) { return s.value(SampleSeries::Val, i); };
        EXPECT_EQ(vals(sig.pyramid(CSignal::Val).range(vals, 0, s.size()).max), 976);
    };
    feed(2 * Block + 10);
    EXPECT_EQ(chart->Signals[0]->pyramidBacklog(CSignal::Val), 10);     // the first took the blocks
    // The second engine has taken no blocks, so its backlog is every sample until it reads its
    // pyramids.
    EXPECT_EQ(second->Signals[0]->pyramidBacklog(CSignal::Val), 2 * Block + 10);
    expectMaxOfAll(*chart);
    expectMaxOfAll(*second);

    chart.reset();   // the first goes: its hooks with it
    feed(Block);
    data.removeSamplesBefore(dt(2024, 3, 1, 0) + 50 * kSec);
    expectMaxOfAll(*second);
    // With the first engine gone, the data's block hook is unset, and the second engine still
    // answers.
    EXPECT_FALSE(data.OnBlockStored);
}
