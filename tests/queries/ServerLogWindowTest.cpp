/*
 * Tests the server log window on a ClientContext whose outgoing messages are captured. Opening the
 * window asks for the server time, and the time reply fills the start and end fields and sends the
 * range request. A reversed range is refused with a message label. The print dialog and saving to
 * a file are checked with an empty list. The serverTime helper plays the server's time reply
 * through the dispatcher.
 */
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "QueryTestSupport.h"
#include "link/PackageSender.h"
#include "queries/ui/ServerLogFrameUnit.h"
#include "signals/ui/VantaTimeTextField.h"

#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using querytest::Sent;

struct ServerLogWindow : ::testing::Test
{
    QTemporaryDir dir;
    ClientContext ctx;
    Sent sent;
    TServerLogFrame frame{ctx, [this](int i) { return ctx.texts.text(i); }};

    ServerLogWindow()
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.sender = &sent;
    }
    void receive(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    // Clears invalid and imprecise so the value counts as an exact time on one fixed day.
    static vantatime at(int h, int m, int s)
    {
        vantatime t;
        t.setFields(h, m, s, 3, 5, 2026);
        t.invalid = false;
        t.imprecise = false;
        return t;
    }
    // Writes the type bytes 'O','g', then the time and a trailing 'g', the same shape as the
    // unit-level test's reply.
    void serverTime(const vantatime &t)
    {
        MessageWriter w{'O', 'g'};
        writeTime(w, t);
        w.writeByte('g');
        receive(w.bytes());
    }
};

TEST_F(ServerLogWindow, OpeningAsksForTheServerTimeAndShowsItsHour)
{
    frame.open();
    EXPECT_TRUE(frame.isVisible());
    ASSERT_EQ(sent.messages.value(0), QByteArray("Oeg"));
    // Worked case: 14:37 fills the start field with 14:00 and the end field with 15:00, and the
    // range request is built from those two fields.
    serverTime(at(14, 37, 0));
    EXPECT_EQ(frame.startField->time().hour, 14);
    EXPECT_EQ(frame.startField->time().minute, 0);
    EXPECT_EQ(frame.endField->time().hour, 15);
    ASSERT_EQ(sent.messages.size(), 2);
    EXPECT_EQ(sent.messages[1], ServerLogUnit::requestMessage(frame.startField->time(), frame.endField->time()));

    // The reply fills the list.
    receive(QByteArray("2r"));
    receive(MessageWriter{'2', 'h'}.writeString(QStringLiteral("14:01 login")).bytes());
    receive(QByteArray("2z"));
    ctx.serverLog.model().flush();
    // The one line plus the "OK" added by '2z' give two rows, seen only after flush.
    EXPECT_EQ(frame.ListBox1->model()->rowCount(), 2);
}

TEST_F(ServerLogWindow, ReversedRangeIsRefusedWithAMessage)
{
    frame.startField->setTime(at(15, 0, 0));
    frame.endField->setTime(at(14, 0, 0));
    // Refusal returns false, sends nothing and shows the fixed refusal text. Once the end is moved
    // after the start, the label hides again and a '2e' request goes out.
    EXPECT_FALSE(frame.sendButtonClick());
    EXPECT_TRUE(sent.messages.isEmpty());
    EXPECT_FALSE(frame.messageLabel->isHidden());
    EXPECT_EQ(frame.messageLabel->text(), TServerLogFrame::reversedRangeMessage());

    frame.endField->setTime(at(16, 0, 0));
    EXPECT_TRUE(frame.sendButtonClick());
    EXPECT_TRUE(frame.messageLabel->isHidden());
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_TRUE(sent.messages[0].startsWith("2e"));
}

TEST_F(ServerLogWindow, PrintDialogHasNoSpreadsheetAndAnEmptyListSavesAnEmptyFile)
{
    frame.printButton->click();
    EXPECT_TRUE(frame.printDialog->isVisible());
    // The print dialog keeps its spreadsheet button hidden for this window.
    EXPECT_TRUE(frame.printDialog->saveToExcelButton->isHidden());
    frame.printDialog->hide();

    const QString path = dir.filePath("log.txt");
    // With no lines received, saving still creates the file, with size 0.
    ASSERT_TRUE(frame.saveLog(path));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
}

} // namespace
