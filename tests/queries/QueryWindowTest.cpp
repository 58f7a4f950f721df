/*
 * Drives the query dialog and its result windows on a ClientContext. Sent captures every outgoing
 * message and Player captures every movie variable that is set. Before each test the fixture sends
 * station and group name lists through the dispatcher, sets the default group and fills the bay
 * and voltage class filter lists, so the dialog has choices to offer. It also makes a temporary
 * directory the working directory, so the layout file is written there. lastRequest decodes the
 * newest captured message back into a QueryRequest, letting each test check what the send button
 * put on the wire.
 */
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "QueryTestSupport.h"
#include "link/PackageSender.h"
#include "queries/ui/QueryDataFrameUnit.h"
#include "queries/ui/QueryFrameUnit.h"
#include "schema/MoviePlayer.h"
#include "sim/SimMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using querytest::Sent;

// Only setVariable does anything: it stores the value so getVariable can return it. Every other
// override does nothing, so a test can check which movie variable a double-click set.
struct Player : MoviePlayer
{
    QMap<QString, QString> values;
    void setMovie(const QString &) override {}
    QString movie() const override { return {}; }
    void setBGColor(const QString &) override {}
    void loadMovie(int, const QString &) override {}
    void setVariable(const QString &path, const QString &value) override { values[path] = value; }
    QString getVariable(const QString &path) override { return values.value(path); }
    void tCallFrame(const QString &, int) override {}
    void recreate() override {}
};

// Writes the three type bytes 'W', code and 'l', then the entry count as a word, then one int id
// and one string per entry. With the two entries used below, the count word is 2.
QByteArray nameList(char code, const QList<std::pair<int, QString>> &entries)
{
    MessageWriter w{'W', code, 'l'};
    w.writeWord(int(entries.size()));
    for (const auto &[id, name] : entries)
        w.writeInt(id).writeString(name);
    return w.bytes();
}

struct QueryWindows : ::testing::Test
{
    QTemporaryDir dir;
    // Read when the fixture is built, before the constructor body changes the working directory,
    // so the destructor can restore it.
    QString oldDir = QDir::currentPath();
    ClientContext ctx;
    Sent sent;
    Player player;
    // Declared after ctx, so ctx already exists when the frame is built; its text lookup resolves
    // numbers through ctx.texts.
    TQueryFrame frame{ctx, [this](int i) { return ctx.texts.text(i); }};

    QueryWindows()
    {
        QDir::setCurrent(dir.path());   // queryform.dat goes here
        ctx.log.setPath(dir.filePath("client.log"));
        // From here on, every message the dialog or a result window sends lands in sent.messages.
        ctx.sender = &sent;
        ctx.schema.levels.setPlayer(&player);
        // Both lists go through the same dispatch path as a server message, so the station and
        // group combo boxes already have entries when a test opens the dialog.
        receive(nameList('T', {{10, "Northfield"}, {20, "Riverside"}}));
        receive(nameList('G', {{1, "Dispatch centre"}, {2, "North district"}}));
        // The group combo is expected at index 1 after opening, and the request then carries group
        // id 1.
        ctx.operatorSettings.defaultGroupIndex = 1;
        ctx.queryFilters.bayNames = {"L1", "L2"};
        ctx.queryFilters.voltageClassNames = {"110 kV"};
    }
    ~QueryWindows() override { QDir::setCurrent(oldDir); }
    // The dispatcher takes a raw pointer and a length, so the QByteArray is passed as its data and
    // size.
    void receive(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    // Precondition: at least one message has been sent, because constLast on an empty list is
    // undefined. Byte 1 chooses the kind, where 'D' means digital and anything else analog.
    // Reading starts at offset 3, after the type bytes. The fields are read in the order the
    // dialog writes them, and the second int is read only to skip it.
    QueryRequest lastRequest()
    {
        const QByteArray &m = sent.messages.constLast();
        MessageReader r(m, 3);
        QueryRequest q;
        q.kind = m.at(1) == 'D' ? QueryKind::Digital : QueryKind::Analog;
        q.number = r.readUWord();
        r.readInt();
        q.stationId = r.readInt();
        q.groupId = r.readInt();
        q.priority = r.readUWord();
        q.filterBits = r.readUWord();
        q.extraFilters = r.readString();
        return q;
    }
};

TEST_F(QueryWindows, OldServerHidesBayAndVoltageClassButStillSendsTheExtraFilters)
{
    ctx.version.serverVersionNumber = 5280000;
    frame.openQueryDialog();
    EXPECT_TRUE(frame.isVisible());
    // Below the newer version checked in the next test, the bay and voltage class controls are
    // hidden and the bay combo is left empty.
    EXPECT_TRUE(frame.bayCombo->isHidden());
    EXPECT_TRUE(frame.voltageClassLabel->isHidden());
    EXPECT_EQ(frame.bayCombo->count(), 0);
    EXPECT_EQ(frame.stationCombo->currentIndex(), 0);
    EXPECT_EQ(frame.groupCombo->currentIndex(), 1);

    // Checks 0 and 7 stand for bits 0x01 and 0x80, which together give the 0x81 expected below.
    frame.filterChecks[0]->setChecked(true);
    frame.filterChecks[7]->setChecked(true);
    frame.sendButton->click();
    QueryRequest q = lastRequest();
    EXPECT_EQ(q.kind, QueryKind::Digital);
    // The query number counts the sends from this frame: the first send is 1 and the next is 2.
    EXPECT_EQ(q.number, 1);
    EXPECT_EQ(q.filterBits, 0x81);
    // The station combo at index 0 is sent as id -1.
    EXPECT_EQ(q.stationId, -1);
    EXPECT_EQ(q.groupId, 1);   // the operator's default group (entry 0 is "All")
    // Even when the controls are hidden, both filter lines are sent with empty values, each ending
    // in CR LF.
    EXPECT_EQ(q.extraFilters, "Bay=\r\nVoltageClass=\r\n");

    // Analog: the digital-only boxes are disabled and not sent.
    frame.analogCheck->setChecked(true);
    // Checks 0 and 7 are still checked but disabled, so the analog request below carries only bit
    // 1 (0x02).
    EXPECT_FALSE(frame.filterChecks[0]->isEnabled());
    EXPECT_FALSE(frame.filterChecks[7]->isEnabled());
    EXPECT_TRUE(frame.filterChecks[1]->isEnabled());
    frame.filterChecks[1]->setChecked(true);
    frame.sendButton->click();
    q = lastRequest();
    EXPECT_EQ(q.kind, QueryKind::Analog);
    EXPECT_EQ(q.number, 2);
    EXPECT_EQ(q.filterBits, 0x02);
}

TEST_F(QueryWindows, ResultWindowShowsRowsAndShowsTheSignalOnDoubleClick)
{
    ctx.version.serverVersionNumber = 5280012;
    frame.openQueryDialog();
    EXPECT_FALSE(frame.bayCombo->isHidden());
    // The two names set in the fixture plus one more entry. Index 2 picks "L2", and the untouched
    // voltage class combo sends "-All-".
    ASSERT_EQ(frame.bayCombo->count(), 3);
    frame.bayCombo->setCurrentIndex(2);
    frame.filterChecks[0]->setChecked(true);
    frame.sendButton->click();
    EXPECT_EQ(lastRequest().extraFilters, "Bay=L2\r\nVoltageClass=-All-\r\n");

    TQueryDataFrame *window = frame.lastResultWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    SimMessages::QueryRow row;
    row.row = 1;
    row.number = 2001;
    row.name = QStringLiteral("Northfield L1 breaker");
    row.stationName = QStringLiteral("Northfield");
    row.statusText = QStringLiteral("Open");
    row.normalStatusText = QStringLiteral("Closed");
    // Both rows use the row layout of this server version and differ only in their signal number.
    receive(SimMessages::digitalQueryRow(row, 5280012));
    row.number = 2002;
    receive(SimMessages::digitalQueryRow(row, 5280012));
    // Lets the result window take in rows that were queued for it before the row count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(window->grid->model()->rowCount(), 2);
    // The title row is there (a zero-height header hid it once).
    EXPECT_GT(window->grid->horizontalHeader()->sizeHint().height(), 0);
    // The title ends in a count in parentheses, and the test accepts either 1 or 2.
    EXPECT_TRUE(window->windowTitle().endsWith(" (1)") || window->windowTitle().endsWith(" (2)"));

    // Column 4 of the second row. The double-click writes that row's number, 2002, into the movie
    // variable _level1000.showID.
    const QModelIndex second = window->grid->model()->index(1, 4);
    emit window->grid->doubleClicked(second);
    EXPECT_EQ(player.values.value("_level1000.showID"), "2002");

    // Forbid measurement goes to the digital family.
    window->forbidButton->click();
    EXPECT_EQ(sent.messages.constLast(), QByteArray("WD\xDC\x00\x00", 5));

    // A new query closes the window; the layout file is written.
    frame.sendButton->click();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame.resultWindow(0), nullptr);
    EXPECT_NE(frame.resultWindow(1), nullptr);
    EXPECT_TRUE(QFile::exists(dir.filePath("queryform.dat")));

    // Closing the result window ends the result.
    frame.resultWindow(1)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ctx.queries.results().empty());
    EXPECT_EQ(frame.lastResultWindow(), nullptr);
}

TEST_F(QueryWindows, DataUnloadHidesTheDialogAndClosesTheResults)
{
    frame.openQueryDialog();
    frame.sendButton->click();
    ASSERT_NE(frame.lastResultWindow(), nullptr);
    // A data unload hides the dialog, closes every result window and sets the query counter back
    // to 0. The posted deletions must run before the window pointer becomes null.
    ctx.linkLoss.runDataUnload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(frame.lastResultWindow(), nullptr);
    EXPECT_EQ(ctx.queries.counter(), 0);
}

} // namespace
