/*
 * Exercises the server log unit and its line model held by ClientContext. The unit asks for the
 * server time, derives a whole-hour range from the reply and sends that range. On the reply side,
 * '2r' clears the list, '2h' adds one line and '2z' adds "OK". A QAbstractItemModelTester in fatal
 * mode checks the model's consistency on every change. The fixture logs at level 1 to a file in a
 * temporary directory, so tests can search that file for the EXCEPT lines written for messages cut
 * short.
 */
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "QueryTestSupport.h"
#include "link/PackageSender.h"
#include "output/ExportFile.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using querytest::Sent;

struct ServerLog : ::testing::Test
{
    QTemporaryDir dir;
    ClientContext ctx;
    Sent sent;
    // Both references point into ctx, so they must stay declared after it.
    ServerLogUnit &unit = ctx.serverLog;
    ServerLogModel &model = ctx.serverLog.model();
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

    ServerLog()
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.log.setLevel(1);
        ctx.sender = &sent;
    }
    void receive(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    // A single server log line: the type bytes '2' and 'h' followed by the text as a string.
    static QByteArray line(const QString &text) { return MessageWriter{'2', 'h'}.writeString(text).bytes(); }
    // Clears invalid and imprecise so the value counts as an exact time. The date fields default
    // to one fixed day unless given.
    static vantatime at(int h, int m, int s, int day = 3, int month = 5, int year = 2026)
    {
        vantatime t;
        t.setFields(h, m, s, day, month, year);
        t.invalid = false;
        t.imprecise = false;
        return t;
    }
    // Reads the whole log file and returns false if it cannot be opened.
    bool logged(const QString &text)
    {
        QFile f(dir.filePath("client.log"));
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
    }
};

TEST_F(ServerLog, ServerTimeAt1437AsksForTheHourFrom1400To1500)
{
    QSignalSpy shown(&unit, &ServerLogUnit::showRequested);
    // The request goes out as "Oeg". The reply below must start with 'O','g', carry a time and end
    // with the byte 'g'.
    ctx.serverTime.request(ServerTimeUnit::ServerLog);
    ASSERT_EQ(sent.messages.value(0), QByteArray("Oeg"));

    MessageWriter reply{'O', 'g'};
    writeTime(reply, at(14, 37, 12));
    reply.writeByte('g');
    receive(reply.bytes());

    EXPECT_EQ(shown.size(), 1);
    ASSERT_EQ(sent.messages.size(), 2);
    const QByteArray &request = sent.messages[1];
    // Two type bytes plus two times, so each time takes 8 bytes.
    ASSERT_EQ(request.size(), 18);
    EXPECT_TRUE(request.startsWith("2e"));
    MessageReader r(request, 2);
    const vantatime start = readTime(r);
    const vantatime end = readTime(r);
    // Worked case: 14:37:12 gives a start of 14:00:00 and an end of 15:00:00 on the same day.
    EXPECT_EQ(start.hour, 14);
    EXPECT_EQ(start.minute, 0);
    EXPECT_EQ(start.second, 0);
    EXPECT_EQ(start.day, 3);
    EXPECT_EQ(end.hour, 15);
    EXPECT_EQ(end.minute, 0);
    EXPECT_EQ(end.second, 0);
    EXPECT_EQ(end.day, 3);
    EXPECT_EQ(unit.start().hour, 14);
    EXPECT_EQ(unit.end().hour, 15);

    // At 23:10 the range ends at midnight of the next day.
    unit.setTime(at(23, 10, 0, 31, 12, 2026));
    EXPECT_EQ(unit.end().hour, 0);
    EXPECT_EQ(unit.end().day, 1);
    EXPECT_EQ(unit.end().month, 1);
}

TEST_F(ServerLog, ReplyLinesThenEndAppendOk)
{
    // After the clear, three lines plus the "OK" added by '2z' give 4 lines.
    receive(QByteArray("2r"));
    for (const char *text : {"12:00:01 login demo", "12:00:05 control Q1", "12:01:00 logout demo"})
        receive(line(QString::fromLatin1(text)));
    receive(QByteArray("2z"));
    EXPECT_EQ(model.lineCount(), 4);
    // lineCount rises as soon as a line arrives, but rowCount changes only after flush, so the
    // model holds back new lines until it is flushed.
    model.flush();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.line(0), "12:00:01 login demo");
    EXPECT_EQ(model.line(3), "OK");

    // The client does not clear the list: a second reply adds to it until the server
    // clears it.
    receive(line("more"));
    EXPECT_EQ(model.lineCount(), 5);
    receive(QByteArray("2r"));
    EXPECT_EQ(model.lineCount(), 0);
    model.flush();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ServerLog, TruncatedLineChangesNothingAndIsLogged)
{
    // The three malformed messages are a line missing its last 3 bytes, a '2h' with a single byte
    // after it, and a lone '2'. None of them adds a line, and each is logged with its type bytes.
    receive(line("first"));
    const QByteArray full = line("a line that is cut short");
    receive(full.left(full.size() - 3));
    receive(QByteArray("2h\x05", 3));
    receive(QByteArray("2"));
    EXPECT_EQ(model.lines(), QStringList{"first"});
    EXPECT_TRUE(logged("EXCEPT #D2h"));
    EXPECT_TRUE(logged("EXCEPT #D2"));
}

TEST_F(ServerLog, RangeWhoseEndPrecedesItsStartIsNotSent)
{
    // A range that ends before it starts returns false and sends nothing. A range whose start
    // equals its end is accepted and sent.
    EXPECT_FALSE(unit.requestRange(at(15, 0, 0), at(14, 0, 0)));
    EXPECT_TRUE(sent.messages.isEmpty());
    EXPECT_TRUE(unit.requestRange(at(14, 0, 0), at(14, 0, 0)));
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages[0], ServerLogUnit::requestMessage(at(14, 0, 0), at(14, 0, 0)));
}

TEST_F(ServerLog, SavingWritesOneLinePerEntryAndAnEmptyListGivesAnEmptyFile)
{
    // Every model line goes through the export writer. The result below shows that each line ends
    // in CR LF and that an empty model writes a zero-byte file.
    const auto save = [this](const QString &path) {
        ExportRequest req;
        req.targetFile = path;
        req.programFolder = QDir::currentPath();
        return runExport(req, [this](ExportWriter &w, ExportForm) {
            for (const QString &l : model.lines())
                w.writeLine(l);
        });
    };
    const QString empty = dir.filePath("empty.txt");
    ASSERT_EQ(save(empty).status, ExportResult::Ok);
    ASSERT_TRUE(QFile::exists(empty));
    EXPECT_EQ(QFile(empty).size(), 0);

    receive(line("one"));
    receive(QByteArray("2z"));
    const QString two = dir.filePath("two.txt");
    ASSERT_EQ(save(two).status, ExportResult::Ok);
    QFile f(two);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one\r\nOK\r\n"));
}

} // namespace
