/*
 * Runs the table code against the simulator over a real connection. The fixture starts the
 * simulator on a free port, connects the client, logs in and waits until the catalogue data it
 * needs has arrived. Helpers build a sixteen-column definition from the simulated plant and run
 * one range transfer to completion. Free functions read a written workbook back through the
 * external unzip tool. The first test follows the data from transfer to store, grid and workbook.
 * The second drives the table windows through loading, cancelling, a refused request and a dropped
 * connection.
 */
#include "support/DemoCredentials.h"
#include "e2e/E2eSupport.h"

#include "output/ExportFile.h"
#include "sim/SimTables.h"
#include "tables/ChartData.h"
#include "tables/TableGridModel.h"
#include "tables/ui/NTableShowForm.h"
#include "tables/ui/TableSelectUnit.h"
#include "tables/ui/TableWindows.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>

// Tables against the simulator over loopback: the catalogue, a whole transfer into the
// sample store, the grid over it, the workbook written from it, and the table windows
// as the operator drives them.

namespace {

struct TablesE2e : ::testing::Test
{
    SimServer sim;
    e2e::Client client;
    QTemporaryDir dir;

    void SetUp() override
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);
        // Port 0 lets the system pick a free port, which the client then reads back through
        // serverPort().
        ASSERT_TRUE(sim.listen(0));
        client.ctx.log.setPath(dir.filePath("client.log"));
        client.setPorts({sim.serverPort()});
        client.start();
        ASSERT_TRUE(e2e::waitUntil([this] { return client.connected(); }));
        client.typeAndOk(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword));
        // Setup only finishes once the operator settings have arrived and more than one station
        // and group are known, since the tests read the catalogue and the plant through them.
        ASSERT_TRUE(e2e::waitUntil([this] {
            return client.ctx.operatorSettings.received && client.ctx.thestation.count() > 1 && client.ctx.thegroup.count() > 1;
        }));
    }
    ClientContext &ctx() { return client.ctx; }

    // A table of the first 16 measurements of the plant.
    ASignalTable sixteenColumns()
    {
        ASignalTable t;
        t.Id = 77;
        t.Name = QStringLiteral("Sixteen");
        t.GroupId = 1;
        t.Flags = 0x3D;
        for (const SimAnalog &a : sim.plant().analogs) {
            // Time-valued analogs are skipped; once 16 columns are in, the loop keeps running but
            // adds nothing, so the result has at most 16 columns and the test asserts exactly 16.
            if (a.timeValue || t.Columns.size() == 16)
                continue;
            Cols c;
            c.SignalId = a.number;
            c.Name = a.name;
            c.Unit = a.unit;
            c.StationId = a.station;
            c.Decimals = quint16(a.digits);
            t.Columns.append(c);
        }
        return t;
    }
    bool transfer(double start, double end)
    {
        bool finished = false;
        // The guard owns the connection: it is destroyed on return, which disconnects the lambda
        // before the local flag it writes goes out of scope.
        QObject guard;
        QObject::connect(&ctx().chartData, &ChartData::transferFinished, &guard, [&finished] { finished = true; });
        ctx().chartData.requestRange(start, end);
        // False if the transfer has not finished within 30 seconds.
        return e2e::waitUntil([&finished] { return finished; }, 30000);
    }
};

QByteArray unzipMember(const QString &zip, const QString &member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    // A failed start, a run longer than 10 seconds or a non-zero exit gives an empty array, which
    // numberCells then reads as no cells at all.
    return p.waitForFinished(10000) && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// The number cells of the first sheet: "B7" -> value.
QMap<QString, double> numberCells(const QString &xlsx)
{
    QMap<QString, double> cells;
    QXmlStreamReader x(unzipMember(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref, type;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Each c element's reference and type are remembered, so the v element after it is filed
        // under its cell; only untyped or "n" cells count as numbers, so string cells are left
        // out.
        if (x.name() == u"c") {
            ref = x.attributes().value("r").toString();
            type = x.attributes().value("t").toString();
        } else if (x.name() == u"v" && (type.isEmpty() || type == u"n")) {
            cells.insert(ref, x.readElementText().toDouble());
        }
    }
    return cells;
}

QString cellName(int row, int column)
{
    QString letters;
    // Bijective base 26 built from the right: column 0 is A, 25 is Z, 26 is AA; for row 1, column
    // 27, c starts at 28 and gives B, then c = 1 gives A, so the name is AB2.
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

TEST_F(TablesE2e, SixteenColumnsOverTwoDaysArriveWholeAndTheHourlyGridAndWorkbookMatchTheServer)
{
    const ASignalTable def = sixteenColumns();
    ASSERT_EQ(def.Columns.size(), 16);
    sim.tables().setDefinitions({def});
    // The simulator was given this one definition, so the group 1 catalogue should hold exactly
    // one table.
    ctx().tables.requestGroup(1);
    ASSERT_TRUE(e2e::waitUntil([this] { return ctx().tables.count() == 1; }));
    ASSERT_TRUE(ctx().tables.at(0).sameDefinition(def));

    ctx().chartData.loadTable(ctx().tables.at(0));
    const double end = nowDateTime();
    const double start = end - 2.0;
    ASSERT_TRUE(transfer(start, end));

    // Whole: every sample the server announced is stored, each equal to the server's.
    const SampleStore &store = ctx().chartData.store();
    // Samples are looked up by the minute, time times 1440, so two days of 16 columns give at most
    // 16 * 2 * 1440; the server must have announced more than 90% of that.
    EXPECT_GT(ctx().chartData.expectedCount, 16 * 2 * 1440 * 9 / 10);
    // Every announced sample must end up in the store, so none may be lost or stored twice.
    EXPECT_EQ(store.pointCount(), ctx().chartData.expectedCount);
    for (int c = 0; c < 16; ++c) {
        const SampleSeries &s = store.column(c);
        for (int i = 0; i < s.size(); ++i) {
            const auto expected = sim.tables().sample(def.Columns[c].SignalId, std::llround(s.time(i) * 1440));
            ASSERT_TRUE(expected.has_value());
            ASSERT_EQ(s.value(SampleSeries::Val, i), expected->value);
            ASSERT_EQ(s.value(SampleSeries::Min, i), expected->minimum);
        }
    }

    // The hourly grid shows the server's samples at the full hours.
    TableGridModel grid(ctx().chartData, ctx().texts, ctx().timeFormats);
    TableGridModel::Options o;
    // All value kinds are switched on so the grid has a Val and a Max column for each signal.
    for (bool &k : o.kinds)
        k = true;
    o.changes = true;
    o.mode = TableGridModel::RowMode::Hourly;
    grid.setOptions(o);
    grid.setWindow(start, end);
    grid.rebuild(true);
    // Two days of hourly rows give about 48, and the test asks for at least 47.
    ASSERT_GE(grid.dataRowCount(), 47);
    int checked = 0;
    for (int row = 0; row < grid.dataRowCount(); ++row) {
        const qint64 minute = std::llround(grid.rowTime(row) * 1440);
        ASSERT_EQ(minute % 60, 0);
        for (int s = 0; s < 16; ++s) {
            const auto expected = sim.tables().sample(def.Columns[s].SignalId, minute);
            const int decimals = def.Columns[s].Decimals;
            const QString val = grid.cellText(row, grid.columnOf(s, TableGridModel::Val));
            const QString max = grid.cellText(row, grid.columnOf(s, TableGridModel::Max));
            // Minutes without a sample, outside the simulator's history or before the window start
            // are skipped rather than compared.
            if (!expected || !sim.tables().inHistory(minute) || grid.rowTime(row) < start) {
                continue;
            }
            // The grid must format the value with the column's decimals exactly as QString::number
            // does.
            ASSERT_EQ(val, QString::number(expected->value, 'f', decimals)) << "row " << row << " signal " << s;
            ASSERT_EQ(max, QString::number(expected->maximum, 'f', decimals));
            ++checked;
        }
    }
    EXPECT_GT(checked, 16 * 40);

    // The workbook read back holds the same numbers.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip not installed";
    ExportRequest request;
    request.targetFile = dir.filePath("hourly.xlsx");
    request.spreadsheet = true;
    request.temp = ExportTemp::Table;
    request.tempFolder = dir.path();
    const ExportResult result = runExport(request, [&grid](ExportWriter &w, ExportForm) {
        grid.writeLines([&w](const QString &line) { w.writeLine(line); });
    });
    ASSERT_EQ(result.status, ExportResult::Ok) << result.detail.toStdString();
    // The temporary file of the table export must be gone once the workbook is written.
    EXPECT_FALSE(QFile::exists(dir.filePath(exportTempFileName(ExportTemp::Table))));
    const QMap<QString, double> cells = numberCells(request.targetFile);
    int compared = 0;
    for (int row = 0; row < grid.dataRowCount(); ++row)
        for (int column = 2; column < grid.columnCount(); ++column) {
            const QVariant raw = grid.data(grid.index(row, column), TableGridModel::RawValueRole);
            const QString text = grid.cellText(row, column);
            if (text.isEmpty())
                continue;
            // Grid row r is sheet row r + 2 and the grid column index is the sheet column, so grid
            // cell (0, 2) is checked in C3.
            ASSERT_TRUE(cells.contains(cellName(row + 2, column))) << cellName(row + 2, column).toStdString();
            ASSERT_DOUBLE_EQ(cells.value(cellName(row + 2, column)), text.toDouble());
            // The shown text is rounded to the column's decimals, so it may differ from the raw
            // value by up to half a unit; 0.51 leaves room for binary rounding.
            ASSERT_NEAR(text.toDouble(), raw.toDouble(), 0.51);
            ++compared;
        }
    EXPECT_GT(compared, 16 * 8 * 40);
}

TEST_F(TablesE2e, TheOperatorOpensATableCancelsAndSeesFailuresAndCutTransfers)
{
    QWidget main;
    TableWindows windows(ctx(), &main);
    TTableSelect &select = windows.selection();
    TNTableForm &form = windows.tableForm();

    select.showSelection();
    int listed = 0;
    // Counted from the simulator's own definitions: the group 1 tables with at least one column
    // are the ones the list should show.
    for (const ASignalTable &t : sim.tables().definitions())
        if (t.GroupId == 1 && !t.Columns.isEmpty())
            ++listed;
    ASSERT_GT(listed, 0);
    // The draft table without columns is in the catalogue but never listed.
    ASSERT_TRUE(e2e::waitUntil([&] { return select.tableList->count() == listed; }));
    // The catalogue holds one table more than the list: the draft without columns.
    EXPECT_EQ(ctx().tables.count(), listed + 1);

    select.tableList->setCurrentRow(0);
    select.getButtonClick();
    EXPECT_TRUE(form.isVisible());
    // The label is compared with the form's own status texts, so the test does not depend on their
    // wording; the first load may take up to 30 seconds.
    ASSERT_TRUE(e2e::waitUntil([&] { return form.LabelCurrent->text() == TNTableForm::statusOk(); }, 30000));
    EXPECT_GT(form.model()->dataRowCount(), 1000);   // every sample of a day
    EXPECT_EQ(form.windowTitle(), ctx().tables.at(0).Name + QStringLiteral(" > ") + ctx().tables.at(0).StationsText);

    // Update, then the same button again while it runs: canceled.
    form.btnUpdateClick();
    EXPECT_TRUE(form.transferRunning());
    // Messages the server received before the cancel are skipped when looking for the "Ty" below.
    const qsizetype before = sim.received().size();
    form.btnUpdateClick();
    EXPECT_EQ(form.LabelCurrent->text(), TNTableForm::statusCanceled());
    // The cancel reaches the server (keep-alives may come after it).
    ASSERT_TRUE(e2e::waitUntil([&] {
        const auto &received = sim.received();
        for (qsizetype i = before; i < received.size(); ++i)
            if (received[i].message == "Ty")
                return true;
        return false;
    }));

    // A request the server refuses.
    sim.tables().failNextRequest();
    form.btnUpdateClick();
    ASSERT_TRUE(e2e::waitUntil([&] { return form.LabelCurrent->text() == TNTableForm::statusError(); }));

    // A transfer cut by the lost connection keeps what arrived and says so.
    sim.tables().setMessagesPerTurn(1);
    sim.tables().holdTransfers(true);
    form.btnUpdateClick();
    ASSERT_TRUE(e2e::waitUntil([&] { return ctx().chartData.expectedCount > 0; }));
    // The server stops sending as soon as the first samples are in.
    QObject guard;
    // The handler turns the hold back on as soon as any samples are stored, so only part of the
    // transfer arrives; the guard disconnects it when the test ends.
    QObject::connect(&ctx().chartData, &ChartData::samplesReceived, &guard, [this] { sim.tables().holdTransfers(true); });
    sim.tables().holdTransfers(false);
    ASSERT_TRUE(e2e::waitUntil([&] { return ctx().chartData.pointsSinceRequest > 0; }));
    // Closing the server side of the newest connection cuts the transfer midway.
    sim.closeClient(sim.clients().last());
    ASSERT_TRUE(e2e::waitUntil([&] { return form.LabelCurrent->text() == TNTableForm::statusIncomplete(); }))
        << form.LabelCurrent->text().toStdString() << " state " << int(ctx().chartData.transferState()) << " points "
        << ctx().chartData.pointsSinceRequest << " of " << ctx().chartData.expectedCount;
    EXPECT_GT(form.model()->dataRowCount(), 0);
    // The form keeps showing the rows that arrived, while the store holds fewer points than were
    // announced.
    EXPECT_LT(ctx().chartData.store().pointCount(), ctx().chartData.expectedCount);
}

} // namespace
