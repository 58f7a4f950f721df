/*
 * Tests for the trend window and its chart engine, with samples put straight into the context's
 * chart data instead of coming from a transfer. Each test gets a new form of 1200 by 800 on the
 * fixture's context; loadTwo loads a two-signal table showing all four kinds, adds one sample a
 * minute and ends the transfer, so the engine fits its window to the data. The tests then show the
 * form and drive its buttons, date pickers, timer ticks, grid check boxes and axis dialog. They
 * check the engine's window and flags, the grid cells, the plot's bands and graphs, and the
 * exported files. A last test checks how many minor ticks the time ticker puts between steps.
 */
#include "TablesTestSupport.h"

#include "tables/NGraphUnit.h"
#include "tables/ui/NGraphAxisSettings.h"
#include "tables/ui/NGraphShowForm.h"
#include "tables/ui/TrendPlot.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimeEdit>

using namespace tablestest;

namespace {

// Times are in days, as with nowDateTime, so 60 * kSec is one minute.
constexpr double kSec = 1.0 / 86400.0;

struct TrendWindow : Context
{
    std::unique_ptr<TNGraphForm> form;
    double t0 = dt(2024, 5, 1, 8);

    void SetUp() override
    {
        Context::SetUp();
        form = std::make_unique<TNGraphForm>(ctx);
        form->resize(1200, 800);
    }
    void TearDown() override { form.reset(); }
    CChart &engine() { return form->GetEngine(); }
    // Sample i of signal A has value i, max i + 1 and min i - 1, and signal B holds 100 - i
    // throughout. The grid shows A with two decimals and B with one, as the expected texts below
    // show.
    void loadTwo(int samples = 100)
    {
        Cols a = column(10, QStringLiteral("Feeder A"), 1, 2, QStringLiteral("A"));
        Cols b = column(11, QStringLiteral("Feeder B"), 1, 1, QStringLiteral("kV"));
        ctx.chartData.loadTable(table(5, QStringLiteral("Trend"), {a, b}, 1,
                                      ASignalTable::ShowVal | ASignalTable::ShowMax | ASignalTable::ShowMin
                                          | ASignalTable::ShowAvg));
        for (int i = 0; i < samples; ++i) {
            ctx.chartData.addPoint(0, 0, i, i, i + 1, i - 1, t0 + i * 60 * kSec);
            ctx.chartData.addPoint(1, 0, 100 - i, 100 - i, 100 - i, 100 - i, t0 + i * 60 * kSec);
        }
        // The requested range ends one minute after the last sample. handleEnd then closes the
        // transfer, which makes the engine fit its window to the data.
        ctx.chartData.requestedStart = t0;
        ctx.chartData.requestedEnd = t0 + samples * 60 * kSec;
        ctx.chartData.handleEnd();
    }
};

} // namespace

TEST_F(TrendWindow, OpensATableWithItsSignalsAndDrawsOnlyWhatThePixelsNeed)
{
    loadTwo(5000);
    form->show();
    form->redraw();
    EXPECT_EQ(form->AdvStringGrid1->rowCount(), 2);
    EXPECT_EQ(form->AdvStringGrid1->item(0, 2)->text(), QStringLiteral("Feeder A"));
    EXPECT_EQ(form->AdvStringGrid1->item(1, 3)->text(), QStringLiteral("kV"));
    // Two signals times four kinds (value, max, min, average) give eight graphs.
    EXPECT_EQ(form->plot().graphCount(), 8);
    // Zoomed to fit the data.
    EXPECT_NEAR(engine().TimeMin, t0, 1e-9);
    EXPECT_NEAR(engine().TimeMax, t0 + 4999 * 60 * kSec, 1e-9);
    // 2 signals x 4 series x 5000 samples, but no more than 4 points per pixel column.
    const int width = form->plot().rectOf(0)->width();
    EXPECT_GT(form->plot().pointsHeld(), 0);
    EXPECT_LE(form->plot().pointsHeld(), 8 * (4 * width + 2));
    // The title is the table name followed by " > " with nothing after it here.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Trend > "));
}

TEST_F(TrendWindow, IndicatorShowsTheValuesInTheGrid)
{
    loadTwo();
    form->show();
    // 10.5 minutes lies between samples 10 and 11, and the grid shows sample 10. For A that is min
    // 9, max 11 and value 10; for B it is 100 - 10, shown as 90.0 with one decimal.
    engine().MoveIndicatorTo(t0 + 10.5 * 60 * kSec);
    EXPECT_EQ(form->AdvStringGrid1->item(0, 4)->text(), QStringLiteral("9.00"));    // min
    EXPECT_EQ(form->AdvStringGrid1->item(0, 5)->text(), QStringLiteral("11.00"));   // max
    EXPECT_EQ(form->AdvStringGrid1->item(0, 7)->text(), QStringLiteral("10.00"));   // value
    EXPECT_EQ(form->AdvStringGrid1->item(1, 7)->text(), QStringLiteral("90.0"));
    EXPECT_FALSE(form->Label2->text().isEmpty());
    // Moving to the next sample gives sample 11 and a value of 11.00.
    form->Button5->click();   // next sample
    EXPECT_EQ(form->AdvStringGrid1->item(0, 7)->text(), QStringLiteral("11.00"));
}

TEST_F(TrendWindow, ShowingWithNoKindCheckedChecksMaxMinAndAverage)
{
    loadTwo();
    form->cVal->setChecked(false);
    form->cMax->setChecked(false);
    form->cMin->setChecked(false);
    form->cAvg->setChecked(false);
    form->show();
    EXPECT_TRUE(form->cMax->isChecked() && form->cMin->isChecked() && form->cAvg->isChecked());
    EXPECT_FALSE(form->cVal->isChecked());
    EXPECT_TRUE(engine().ShowMax && engine().ShowMin && engine().ShowAvg);
    EXPECT_TRUE(ctx.chartData.tableChanged);
}

TEST_F(TrendWindow, JumpButtonsNeedMoreThanOneSample)
{
    // With a single sample the jump buttons do nothing, so TimeMin stays where it was.
    loadTwo(1);
    form->show();
    const double min = engine().TimeMin;
    form->Button11->click();
    form->Button8->click();
    EXPECT_EQ(engine().TimeMin, min);
}

TEST_F(TrendWindow, PickersFollowTheAxisAgainTwelveTicksAfterAnEdit)
{
    loadTwo();
    form->show();
    form->redraw();
    // Changing a picker starts an edit, and the pickers stop following the axis while it lasts.
    form->SDate->setDate(form->SDate->date().addDays(-3));
    EXPECT_TRUE(form->EditingTimes);
    // Eleven ticks keep the edit going and the twelfth ends it. After that a redraw writes the
    // axis start back into the start pickers.
    for (int i = 0; i < 11; ++i)
        form->timerTick();
    EXPECT_TRUE(form->EditingTimes);
    form->timerTick();
    EXPECT_FALSE(form->EditingTimes);
    form->redraw();
    EXPECT_EQ(QDateTime(form->SDate->date(), form->STime->time()), dateTimeOf(engine().TimeMin));

    // "SET" applies the pickers.
    form->SDate->setDate(dateTimeOf(t0).date());
    form->STime->setTime(dateTimeOf(t0 + 10 * 60 * kSec).time());
    form->EDate->setDate(dateTimeOf(t0).date());
    form->ETime->setTime(dateTimeOf(t0 + 40 * 60 * kSec).time());
    // The pickers ask for minutes 10 to 40 of the samples, and the button applies them and ends
    // the edit.
    form->btnSet1->click();
    EXPECT_NEAR(engine().TimeMin, t0 + 10 * 60 * kSec, 1e-6);
    EXPECT_NEAR(engine().TimeMax, t0 + 40 * 60 * kSec, 1e-6);
    EXPECT_FALSE(form->EditingTimes);
}

TEST_F(TrendWindow, HidingASignalFromTheGridMarksTheTable)
{
    loadTwo();
    form->show();
    // Unchecking the first-column box of row 1 hides signal B and sets Hidden on its table column.
    // The redraw then has only A's four graphs.
    form->AdvStringGrid1->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(engine().Signals[1]->Visible);
    EXPECT_TRUE(ctx.chartData.table().Columns[1].Flags & Cols::Hidden);
    form->redraw();
    EXPECT_EQ(form->plot().graphCount(), 4);
}

TEST_F(TrendWindow, AxisDialogWithMinimumEqualToMaximumScalesFromTheData)
{
    loadTwo();
    form->show();
    CAxis *axis = engine().Signals[0]->Axis;
    TEditAxisForm dialog(*engine().Axes, *axis, ctx.texts);
    dialog.EditMax->setText(QStringLiteral("50"));
    // setText does not emit textEdited, so each edit emits it by hand to run the dialog's handler.
    emit dialog.EditMax->textEdited(dialog.EditMax->text());
    dialog.EditMin->setText(QStringLiteral("-50"));
    emit dialog.EditMin->textEdited(dialog.EditMin->text());
    // The limits reach both the axis and the table: max 50 on the axis, min -50 in the column's
    // MinValue.
    EXPECT_EQ(axis->MaxLimit, 50);
    EXPECT_EQ(ctx.chartData.table().Columns[0].MinValue, -50);
    dialog.EditMin->setText(QStringLiteral("abc"));   // red, not applied
    emit dialog.EditMin->textEdited(dialog.EditMin->text());
    EXPECT_EQ(axis->MinLimit, -50);
    EXPECT_TRUE(dialog.EditMin->styleSheet().contains(QStringLiteral("red")));
    // A minimum equal to the maximum clears both limits to 0, so the axis scales from the data. A
    // runs from -1 (min of sample 0) to 100 (max of sample 99), and the range must hold both.
    dialog.EditMin->setText(QStringLiteral("50"));
    emit dialog.EditMin->textEdited(dialog.EditMin->text());
    EXPECT_EQ(axis->MinLimit, 0);
    EXPECT_EQ(axis->MaxLimit, 0);
    EXPECT_LT(axis->RangeMin, -1);   // data -1..100, all on the grid
    EXPECT_GE(axis->RangeMax - 0.3 * axis->Increment, 100);
    dialog.Button2->click();   // back to the opening limits (0/0 here)
    EXPECT_EQ(axis->MaxLimit, 0);
}

TEST_F(TrendWindow, ExportsPictureAndVisibleData)
{
    loadTwo();
    form->show();
    // A window of minutes 10 to 19 gives a CSV of one header and ten rows. Eight separators make
    // nine fields: the time plus two signals times four kinds. The row for minute 10 ends with B's
    // 100 - 10.
    engine().setTimeWindow(t0 + 10 * 60 * kSec, t0 + 19 * 60 * kSec);
    form->redraw();
    ASSERT_TRUE(form->exportTo(dir.filePath("trend.png")));
    ASSERT_TRUE(form->exportTo(dir.filePath("trend.pdf")));
    ASSERT_TRUE(form->exportTo(dir.filePath("trend.csv")));
    EXPECT_GT(QFileInfo(dir.filePath("trend.png")).size(), 1000);
    EXPECT_GT(QFileInfo(dir.filePath("trend.pdf")).size(), 1000);
    QFile f(dir.filePath("trend.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 11);   // header + minutes 10..19
    EXPECT_EQ(lines[0].count(QLatin1Char(';')), 8);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(";90.0")));
    // Export returns false when the target's folder does not exist.
    EXPECT_FALSE(form->exportTo(dir.filePath("missing/dir/trend.csv")));
}

TEST_F(TrendWindow, LiveFollowingExtendsTheLineWithoutARebuild)
{
    loadTwo();
    form->show();
    double live = 42;
    // The engine asks this callback for each signal's present value; returning true means a value
    // is there.
    engine().currentValue = [&live](qint32, double &v) {
        v = live;
        return true;
    };
    engine().SetRealtime(true);
    EXPECT_TRUE(engine().RealtimeActive);
    const int before = engine().Signals[0]->series().size();
    const double now = nowDateTime();
    engine().setTimeWindow(now - 1.0 / 24, now);
    live = 43;
    // The short sleep lets the clock move past now before the tick adds the live point.
    QThread::msleep(5);
    form->timerTick();
    EXPECT_GT(engine().Signals[0]->series().size(), before);
    EXPECT_GE(engine().TimeMax, now);
    EXPECT_EQ(form->plot().graphCount(), 8);
}

TEST_F(TrendWindow, AViewOfThePresentStartsFollowingByItselfAViewOfThePastNever)
{
    loadTwo();
    form->show();
    engine().currentValue = [](qint32, double &v) {
        v = 42;
        return true;
    };
    const double now = nowDateTime();
    // Yesterday's window: no live values, no movement.
    engine().setTimeWindow(now - 1.5, now - 1.0);
    form->timerTick();
    EXPECT_FALSE(engine().Realtime);
    EXPECT_DOUBLE_EQ(engine().TimeMax, now - 1.0);
    // A window that ends a few minutes ago (a table loaded up to now a little earlier).
    const int before = engine().Signals[0]->series().size();
    // A window ending three minutes ago (3 / 1440 of a day) counts as the present. One tick turns
    // Realtime on, extends A's series and moves TimeMax up to now.
    engine().setTimeWindow(now - 1.0 / 24, now - 3.0 / 1440);
    form->timerTick();
    EXPECT_TRUE(engine().Realtime);
    EXPECT_GT(engine().Signals[0]->series().size(), before);
    EXPECT_GE(engine().TimeMax, now);
}

TEST_F(TrendWindow, BandsComeFromTheLevelCount)
{
    loadTwo();
    form->show();
    engine().SetLevelCount(2);
    form->redraw();
    EXPECT_NE(form->plot().rectOf(1), nullptr);
    EXPECT_EQ(form->plot().axisRects().size(), 2);
    // Level counts above five are clamped, so seven gives five bands.
    engine().SetLevelCount(7);   // beyond 5: clamped
    form->redraw();
    EXPECT_EQ(form->plot().axisRects().size(), 5);
}

TEST(TrendTimeTicker, MinorTicksByStep)
{
    // n minor ticks split a step into n + 1 parts. A step of 300 with 4 minor ticks gives five
    // parts of 60, and 3600 with 3 gives four parts of 900.
    const struct { double step; int minor; } cases[] = {
        {5, 4}, {10, 1}, {15, 2}, {30, 1}, {1, 3}, {300, 4}, {1800, 1}, {3600, 3}, {7200, 1}, {21600, 2}, {86400, 0}};
    for (auto c : cases)
        EXPECT_EQ(TrendTimeTicker::minorTicks(c.step), c.minor) << c.step;
}
