/*
 * Tests TableGridModel, which turns ChartData samples of a loaded table into grid rows and
 * columns. load puts a two-signal table into chartData and builds a model watched by
 * QAbstractItemModelTester. build sets the shown kinds, change columns, row mode and a time
 * window, then rebuilds. Rows come one per sample or at hourly or daily marks within a tolerance,
 * followed by a totals row. The tests compare cell text, header text and exported lines.
 */
#include "tables/TablesTestSupport.h"

#include "tables/TableGridModel.h"

#include <QAbstractItemModelTester>

using namespace tablestest;

namespace {

constexpr double S = 1.0 / 86400.0;

struct Grid : Context
{
    std::unique_ptr<TableGridModel> model;
    ChartData &data() { return ctx.chartData; }
    // Looks texts up by index from the context's text table, so expectations follow the same texts
    // the model uses.
    QString T(int index) const { return ctx.texts.text(index); }

    void load(quint16 tableFlags = 0x01, qint32 id = 5)
    {
        data().loadTable(table(id, "grid", {column(1, "A", 1, 1, "kV"), column(2, "B", 1, 2)}, 1, tableFlags));
        model = std::make_unique<TableGridModel>(data(), ctx.texts, ctx.timeFormats);
        // The tester is parented to the model, so it goes away with the model when load replaces
        // it. Fatal mode aborts on any breach of the item-model contract.
        new QAbstractItemModelTester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, model.get());
    }
    void build(TableGridModel::RowMode mode, bool changes, double start, double end,
               std::array<bool, 4> kinds = {false, false, false, true})
    {
        TableGridModel::Options o;
        for (int k = 0; k < 4; ++k)
            o.kinds[k] = kinds[size_t(k)];
        o.changes = changes;
        o.mode = mode;
        model->setOptions(o);
        model->setWindow(start, end);
        model->rebuild(true);
    }
    void add(int column, double value, double time, double min = NAN, double max = NAN)
    {
        // Unless given, max is value + 1 and min is value − 1, while avg equals the value.
        data().addPoint(column, 0, value, value, std::isnan(max) ? value + 1 : max, std::isnan(min) ? value - 1 : min, time);
    }
    // Collects only visible columns, so expectations list just the shown kinds.
    QStringList row(int r) const
    {
        QStringList out;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!model->isColumnHidden(c))
                out << model->cellText(r, c);
        return out;
    }
};

TEST_F(Grid, ColumnsHeadersAndHiddenKinds)
{
    load();
    build(TableGridModel::RowMode::EverySample, true, 0, 1, {true, false, false, true});
    // 2 signals, changes allowed: 8 columns each.
    EXPECT_EQ(model->columnCount(), 18);
    // Signal 1's block starts at column 10, so its Max is at 12. Signal 0's value-change column is
    // the last of its block, at 9.
    EXPECT_EQ(model->columnOf(1, TableGridModel::Max), 12);
    EXPECT_EQ(model->columnOf(0, TableGridModel::Val, true), 9);
    // Header row 0 shows the name with the unit in parentheses; B has no unit, so its last column
    // shows just "B".
    EXPECT_EQ(model->headerText(0, 2), QStringLiteral("A (kV)"));
    EXPECT_EQ(model->headerText(0, 17), QStringLiteral("B"));
    EXPECT_EQ(model->headerData(12, Qt::Horizontal, TableGridModel::SignalIdRole).toInt(), 2);
    QStringList visible;
    for (int c = 0; c < model->columnCount(); ++c)
        if (!model->isColumnHidden(c))
            visible << model->headerText(1, c);
    // Two leading headers follow, then four visible per signal: each of the two shown kinds with
    // its change column.
    EXPECT_EQ(visible, (QStringList{T(230), T(136), T(170), T(177), T(15), T(177), T(170), T(177), T(15), T(177)}));

    // Without the changes flag (or for a negative identifier) there are no change columns.
    for (auto [flags, id] : {std::pair{quint16(0), 5}, std::pair{quint16(1), -3}}) {
        load(flags, id);
        build(TableGridModel::RowMode::EverySample, true, 0, 1);
        EXPECT_FALSE(model->changesAllowed());
        // Without change columns each signal keeps four columns: 2 + 2 × 4 = 10.
        EXPECT_EQ(model->columnCount(), 10);
    }
}

TEST_F(Grid, EverySampleRowsWithEmptyCellsAndChanges)
{
    load();
    const double t = dt(2026, 3, 1, 10);
    add(0, 10, t);
    add(0, 12.5, t + 60 * S);
    add(1, 7, t + 60 * S);     // B starts on the second row: its first change is 0
    add(1, 9, t + 90 * S);
    add(0, 20, t + 3600 * S);  // after the window end: no row
    build(TableGridModel::RowMode::EverySample, true, t, t + 3000 * S);
    // Three distinct sample times fall inside the window, and rowCount adds the totals row.
    ASSERT_EQ(model->dataRowCount(), 3);
    ASSERT_EQ(model->rowCount(), 4);
    const QString t1 = model->timeText(t + 60 * S);
    EXPECT_EQ(row(0), (QStringList{"1", model->timeText(t), "10.0", "", "", ""}));
    // A shows one decimal and B two, from their column definitions. 2.5 is 12.5 − 10.
    EXPECT_EQ(row(1), (QStringList{"2", t1, "12.5", "2.5", "7.00", "0.00"}));
    // A has no sample at 90 s, so its cells are empty; B's change is 9 − 7.
    EXPECT_EQ(row(2), (QStringList{"3", model->timeText(t + 90 * S), "", "", "9.00", "2.00"}));
    // Totals: value(last) - value(first) in the value change column.
    EXPECT_EQ(row(3), (QStringList{"", T(181), "", "2.5", "", "2.00"}));
}

TEST_F(Grid, HourlyRowsTakeSamplesWithinThirtySeconds)
{
    load();
    const double h = dt(2026, 3, 1, 10);
    add(0, 1, h + 5 * S);             // the first row (10:00)
    add(0, 2, h + 3600 * S + 20 * S); // 11:00:20 belongs to 11:00
    add(0, 3, h + 7200 * S + 40 * S); // 12:00:40 does not belong to 12:00
    add(0, 4, h + 10800 * S);
    build(TableGridModel::RowMode::Hourly, true, h - 5, h + 4 * 3600 * S);
    ASSERT_EQ(model->dataRowCount(), 4);
    // The row's time is the hour mark, not the 5-second sample time.
    EXPECT_EQ(model->cellText(0, 1), model->timeText(h));
    EXPECT_EQ(row(0), (QStringList{"1", model->timeText(h), "1.0", "", "", ""}));
    EXPECT_EQ(row(1)[2], QStringLiteral("2.0"));
    EXPECT_EQ(row(1)[3], QStringLiteral("1.0"));
    // 12:00:40 is more than 30 seconds off, so the 12:00 row stays empty.
    EXPECT_EQ(row(2)[2], QString());
    EXPECT_EQ(row(3)[2], QStringLiteral("4.0"));
    EXPECT_EQ(row(3)[3], QStringLiteral("2.0"));   // against the last shown point (11:00)
    // Row 4 is the totals row: last shown value 4 minus first value 1.
    EXPECT_EQ(row(4)[3], QStringLiteral("3.0"));
}

TEST_F(Grid, DailyRowsAndAnEmptyWindow)
{
    load();
    const double d = dt(2026, 3, 1);
    // No samples: rows from the window start, the first one left out, then a totals row.
    build(TableGridModel::RowMode::Daily, true, d + 0.5, d + 3);
    EXPECT_EQ(model->dataRowCount(), 2);
    EXPECT_EQ(row(0)[2], QString());
    // With no samples, EverySample mode has only the totals row.
    build(TableGridModel::RowMode::EverySample, true, d, d + 3);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_EQ(row(0)[1], T(181));

    add(1, 5, d + 90 * S);          // 1.5 minutes past midnight: within 2 minutes
    add(1, 6, d + 1 + 150 * S);     // 2.5 minutes past: not
    // Change columns are off, so the visible columns are row number, time, A and B, and index 3 is
    // B's value.
    build(TableGridModel::RowMode::Daily, false, d, d + 3);
    ASSERT_EQ(model->dataRowCount(), 3);
    EXPECT_EQ(row(0)[3], QStringLiteral("5.00"));
    EXPECT_EQ(row(1)[3], QString());
}

TEST_F(Grid, NullPointsShowEmptyAndExportHasEveryRow)
{
    load(0x01);
    const double t = dt(2026, 3, 1, 10);
    add(0, 1.25, t);
    data().addPoint(0, SampleStore::NullPoint, 0, 0, 0, 0, t + 60 * S);
    build(TableGridModel::RowMode::EverySample, false, t, t + 1);
    // A null point gives a row with an empty cell.
    EXPECT_EQ(row(1)[2], QString());
    QStringList lines;
    model->writeLines([&lines](const QString &l) { lines << l; });
    // Two header lines, two data rows and the totals line.
    ASSERT_EQ(lines.size(), 2 + 2 + 1);
    EXPECT_EQ(lines[0], QStringLiteral(";;A (kV);B"));
    EXPECT_EQ(lines[1], QStringList({T(230), T(136), T(15), T(15)}).join(";"));
    // 1.25 is exported with A's single decimal as 1.3, and B's empty cell leaves a trailing
    // separator.
    EXPECT_EQ(lines[2], QStringLiteral("1;") + model->timeText(t) + QStringLiteral(";1.3;"));
}

TEST_F(Grid, ClearingOrReplacingTheDataDropsTheRowsAtOnce)
{
    load();
    const double t = dt(2026, 3, 1, 10);
    for (int i = 0; i < 50; ++i)
        add(0, i, t + i * 60 * S);
    for (auto mode : {TableGridModel::RowMode::EverySample, TableGridModel::RowMode::Hourly}) {
        build(mode, true, t - 1, t + 1);
        ASSERT_GT(model->rowCount(), 1);
        data().clearData();
        // After clearData, EverySample keeps only the totals row. Hourly keeps its hour rows plus
        // totals, all emptied.
        EXPECT_EQ(model->rowCount(), mode == TableGridModel::RowMode::Hourly ? model->dataRowCount() + 1 : 1);
        for (int r = 0; r < model->rowCount(); ++r)
            EXPECT_EQ(model->cellText(r, 2), QString());
        // The samples are added again so the next mode starts with data.
        for (int i = 0; i < 50; ++i)
            add(0, i, t + i * 60 * S);
    }
    // Another table with fewer columns.
    data().loadTable(table(6, "one", {column(1, "A")}));
    // Loading another table resizes at once: the two leading columns plus one block of four, with
    // no change columns.
    EXPECT_EQ(model->columnCount(), 2 + 4);
    EXPECT_EQ(model->cellText(0, 2), QString());
}

} // namespace
