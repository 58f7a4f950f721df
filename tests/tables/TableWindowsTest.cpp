/*
 * Tests the table windows object inside a client context whose sender only records. The cases are
 * the measurement button opening a single-signal table, the history request sent to older servers,
 * and the selection list with its editor. Each test gets a fresh main widget, windows object and
 * sample signal from SetUp. It drives the windows directly, then checks the recorded messages and
 * the table catalogue.
 */
#include "tables/TablesTestSupport.h"

#include "signals/TASignalUnit.h"
#include "tables/ui/NTableShowForm.h"
#include "tables/ui/TableEditUnit.h"
#include "tables/ui/TableSelectUnit.h"
#include "tables/ui/TableWindows.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace tablestest;

namespace {

struct Windows : Context
{
    QWidget main;
    std::unique_ptr<TableWindows> windows;
    TASignal signal;
    void SetUp() override
    {
        Context::SetUp();
        // Built after Context::SetUp so the recording sender is already in place; the first test
        // checks that creating the windows installs them as ctx.liveSignals.wiring.signalTables.
        windows = std::make_unique<TableWindows>(ctx, &main);
        signal.id = TId{1005, 5, 1, QStringLiteral("Q1 current")};
        signal.unit = QStringLiteral("A");
        signal.index = 7;
    }
};

TEST_F(Windows, MeasurementButtonOpensTheSingleSignalTableOnceMadeThenReused)
{
    ctx.version.serverVersionNumber = 5280012;
    SignalTablePort *port = ctx.liveSignals.wiring.signalTables;
    ASSERT_EQ(port, windows.get());
    // Calling twice shows the second call reuses the table made by the first: the catalogue still
    // holds one table, yet each call sends its own request, so two "Te" messages are expected.
    port->showSignalTable(signal);
    port->showSignalTable(signal);
    EXPECT_EQ(ctx.tables.count(), 1);
    EXPECT_TRUE(windows->tableForm().isVisible());
    QList<QByteArray> requests;
    for (const QByteArray &m : sent.messages)
        if (m.startsWith("Te"))
            requests << m;
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].mid(2, 4), MessageWriter().writeInt(500001005).bytes());
    // The day ending 10 minutes from now.
    const double end = windows->tableForm().endTime();
    // One day wide to within a second, and ending about ten minutes after now to within two
    // minutes.
    EXPECT_NEAR(end - windows->tableForm().startTime(), 1.0, 1.0 / 86400);
    EXPECT_NEAR(end, nowDateTime() + 10.0 / 1440, 2.0 / 1440);
}

TEST_F(Windows, OlderServersAndTheChartButtonAskForTheSignalsOwnHistory)
{
    // A lower version number than in the first test, so both buttons send "WAs" messages that
    // differ only in their last byte, and no table is created or range requested.
    ctx.version.serverVersionNumber = 5280000;
    ctx.liveSignals.wiring.signalTables->showSignalTable(signal);
    ctx.liveSignals.wiring.signalTables->showSignalChart(signal);
    QList<QByteArray> asks;
    for (const QByteArray &m : sent.messages)
        if (m.startsWith("WAs"))
            asks << m;
    ASSERT_EQ(asks.size(), 2);
    EXPECT_EQ(asks[0], QByteArray("WAs\x07\x00\x00", 6));
    EXPECT_EQ(asks[1], QByteArray("WAs\x07\x00\x01", 6));
    EXPECT_EQ(ctx.tables.count(), 0);
    EXPECT_FALSE(ctx.chartData.rangeRequests);
    EXPECT_EQ(ctx.chartData.table().Id, 1005);
}

TEST_F(Windows, DeleteWithoutASelectionAsksNothingCancelInTheEditorSendsNothing)
{
    ctx.operatorSettings.tableEditAllowed = true;
    // Table 4 has no columns, so only table 3 should reach the list.
    dispatch(listMessage({table(3, "one", {column(1, "x")}), table(4, "empty", {})}));
    TTableSelect &select = windows->selection();
    select.showSelection();
    EXPECT_EQ(select.tableList->count(), 1);   // the table without columns is not listed
    select.tableList->clearSelection();
    select.deleteButtonClick();
    EXPECT_EQ(select.ConfirmDialog1, nullptr);

    select.tableList->setCurrentRow(0);
    select.deleteButtonClick();
    ASSERT_NE(select.ConfirmDialog1, nullptr);
    // Cleared so that only what the editor sends afterwards is seen.
    sent.messages.clear();
    select.editButtonClick();
    TTableEdit &editor = windows->editor();
    EXPECT_TRUE(editor.isVisible());
    editor.nameField->setText(QStringLiteral("changed"));
    editor.cancelButton->click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(sent.messages.isEmpty());
    EXPECT_EQ(ctx.tables.at(0).Name, QStringLiteral("one"));
}

} // namespace
