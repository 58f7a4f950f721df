/*
 * Exercises the query feature end to end through a client context whose sender records messages
 * instead of sending them. sendQuery builds and sends a request and opens a result; server row and
 * time messages are fed to the dispatcher with receive and land in the newest result's model.
 * Further tests cover request encoding, column layouts per server version, the throttled caption,
 * measurement commands, reset on data unload, CSV export and the window layout file. Each test
 * gets a fresh fixture, so query counters, the log and temporary files start empty.
 */
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "QueryTestSupport.h"
#include "link/PackageSender.h"
#include "output/ExportFile.h"
#include "queries/QueryCenter.h"
#include "queries/WindowLayoutFile.h"
#include "sim/SimMessages.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using querytest::Sent;

// A client context with a recording sender, the log in a temporary folder, the English
// texts the tests name, a station and a group list.
struct Queries : ::testing::Test
{
    // The temporary folder holds the log and layout files and is removed with the fixture.
    QTemporaryDir dir;
    ClientContext ctx;
    Sent sent;
    // center is a reference into ctx, so it is valid exactly as long as the fixture.
    QueryCenter &center = ctx.queries;

    Queries()
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.log.setLevel(1);
        // Every outgoing message is appended to sent.messages, which the tests inspect.
        ctx.sender = &sent;
        // Only the text indices that the assertions compare against are loaded.
        const std::pair<int, const char *> english[] = {
            {8, "All"}, {9, "Name"}, {11, "Status"}, {15, "Value"}, {17, "User group"}, {24, "Substation"},
            {28, "Calculated"}, {65, "out of normal status"}, {66, "out of alarm"}, {67, "out of krit"},
            {68, "measurment forbidden"}, {89, "Normal status"}, {90, "Priority"}, {91, "Pseudo"},
            {109, "Analog measurement"}, {110, "Digital measurement"}, {187, "Show formulas"}, {201, "Bay"},
            {202, "Voltage Class"}, {213, "Control Forbidden by User"}, {214, "Control Forbidden by DI"},
            {215, "Temp. Pseudo"}, {216, "Comment"}, {217, "Temp. Pseudo"}};
        for (const auto &[i, t] : english)
            ctx.texts.setText(i, QString::fromLatin1(t));
        // The column test shows this version gets the full layout, with priority, bay, voltage
        // class and comment.
        ctx.version.serverVersionNumber = 5280012;
        ctx.version.ProtVersionToUse = 2;
    }
    // Hands raw bytes to the dispatcher exactly as a message from the server would arrive.
    void receive(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    QStringList logLines()
    {
        QFile f(dir.filePath("client.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Log lines end with CRLF, so splitting on "\r\n" gives one entry per line.
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    bool logged(const QString &text)
    {
        for (const QString &l : logLines())
            if (l.contains(text))
                return true;
        return false;
    }
    // Station -1 is described as "All"; priority index 2 appears as "Priority: 3" in the
    // description and is sent as 3.
    static QueryChoices choices(QueryKind kind, quint16 checked)
    {
        QueryChoices c;
        c.kind = kind;
        c.stationId = -1;
        c.stationName = QStringLiteral("All");
        c.groupId = 7;
        c.groupName = QStringLiteral("Operators");
        c.priorityIndex = 2;
        c.checkedBits = checked;
        c.bayText = QStringLiteral("All");
        c.voltageClassText = QStringLiteral("All");
        return c;
    }
    // A row the simulator encodes for either query kind; the same values also feed the analog
    // encoder.
    static SimMessages::QueryRow simRow(int number, const QString &name)
    {
        SimMessages::QueryRow r;
        r.row = 1;
        r.number = number;
        r.name = name;
        r.stationName = QStringLiteral("Harku");
        r.priority = 2;
        r.bay = QStringLiteral("L1");
        r.voltageClass = QStringLiteral("110 kV");
        r.statusText = QStringLiteral("Off");
        r.normalStatusText = QStringLiteral("On");
        r.value = 96.5f;
        r.normalValue = 80;
        r.kind = 1;
        return r;
    }
};

// ---- The request ------------------------------------------------------------------------

TEST_F(Queries, RequestFieldsFollowKindAndChoices)
{
    struct Case
    {
        const char *what;
        QueryKind kind;
        quint16 checked;
        quint16 expectedBits;
        QString bay, voltageClass;
        QString extra;
        QString descriptionTail;
    };
    const QString all = QStringLiteral("All");
    // The bits that survive show each kind's mask. For digital, 0xFF becomes 0xF9: 0x01 out of
    // normal, then 0x08, 0x10, 0x20, 0x40, 0x80. For analog, 0xFF becomes 0x1E: 0x02 alarm, 0x04
    // krit, 0x08 forbidden, 0x10 formulas. So 0x8B on analog keeps only 0x0A.
    const Case cases[] = {
        {"digital out of normal + temp. pseudo", QueryKind::Digital, 0x81, 0x81, all, all,
         "Bay=-All-\r\nVoltageClass=-All-\r\n", "; out of normal status; Temp. Pseudo"},
        {"the same boxes on an analog query send only analog bits", QueryKind::Analog, 0x81 | 0x02 | 0x08, 0x0A, all, all,
         "Bay=-All-\r\nVoltageClass=-All-\r\n", "; out of alarm; measurment forbidden"},
        {"every box, digital", QueryKind::Digital, 0xFF, 0xF9, "L1", "110 kV", "Bay=L1\r\nVoltageClass=110 kV\r\n",
         "; out of normal status; measurment forbidden; Show formulas; Control Forbidden by User; Control Forbidden by "
         "DI; Temp. Pseudo"},
        {"every box, analog", QueryKind::Analog, 0xFF, 0x1E, all, "-", "Bay=-All-\r\nVoltageClass=-\r\n",
         "; out of alarm; out of krit; measurment forbidden; Show formulas"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QueryChoices ch = choices(c.kind, c.checked);
        ch.bayText = c.bay;
        ch.voltageClassText = c.voltageClass;
        // The second argument is the query number; the message below carries it as its first word.
        const QueryRequest r = buildQueryRequest(ch, 1, [this](int i) { return ctx.texts.text(i); });
        EXPECT_EQ(r.filterBits, c.expectedBits);
        EXPECT_EQ(r.extraFilters, c.extra);
        const QString kindText = c.kind == QueryKind::Digital ? "Digital measurement" : "Analog measurement";
        EXPECT_EQ(r.baseCaption, kindText);
        // Each kept bit adds its text, in bit order, after the fixed group, station and priority
        // part.
        EXPECT_EQ(r.description, kindText + "; User group: Operators; Substation: All; Priority: 3" + c.descriptionTail);

        // Header: 'W', then 'D' or 'A' by kind, then 'f'. Body: query number, 0, station -1, group
        // 7, priority 3, filter bits, and the bay/voltage-class string. A bay of "All" is sent as
        // "-All-"; other texts, including "-", go as typed.
        const QByteArray expected = MessageWriter{'W', c.kind == QueryKind::Digital ? 'D' : 'A', 'f'}
                                        .writeWord(1)
                                        .writeInt(0)
                                        .writeInt(-1)
                                        .writeInt(7)
                                        .writeWord(3)
                                        .writeWord(c.expectedBits)
                                        .writeString(c.extra)
                                        .bytes();
        EXPECT_EQ(r.message(), expected);
    }
}

TEST_F(Queries, QueryNumbersCountFromOneAndANewQueryClosesTheOldResult)
{
    QSignalSpy opened(&center, &QueryCenter::resultOpened);
    QSignalSpy closing(&center, &QueryCenter::resultClosing);
    QueryResult *first = center.sendQuery(choices(QueryKind::Digital, 0x01));
    // Result keys start at 0, while the query number in the message, read at offset 3 after the
    // header, starts at 1.
    EXPECT_EQ(first->key(), 0);
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(MessageReader(sent.messages[0], 3).readUWord(), 1);

    QueryResult *second = center.sendQuery(choices(QueryKind::Analog, 0x02));
    EXPECT_EQ(second->key(), 1);
    ASSERT_EQ(sent.messages.size(), 2);
    EXPECT_EQ(MessageReader(sent.messages[1], 3).readUWord(), 2);
    EXPECT_EQ(opened.size(), 2);
    // Opening the second query closed the first, so only one result remains and one closing signal
    // was seen.
    ASSERT_EQ(closing.size(), 1);
    ASSERT_EQ(center.results().size(), 1u);
    EXPECT_EQ(center.lastResult(), second);
    EXPECT_EQ(center.counter(), 2);
}

TEST_F(Queries, GridLayoutsFollowKindAndServerVersion)
{
    struct Case
    {
        QueryKind kind;
        qint32 version;
        QList<int> titles;
    };
    const Case cases[] = {
        {QueryKind::Digital, 5280000, {24, 9, 11, 89, 91, 28, 216}},
        {QueryKind::Digital, 5280010, {90, 24, 202, 201, 9, 11, 89, 91, 28, 216}},
        {QueryKind::Analog, 5280009, {24, 9, 15, 89, 11, 28}},
        {QueryKind::Analog, 5280011, {90, 24, 202, 201, 9, 15, 89, 11, 28}},
        {QueryKind::Analog, 5280012, {90, 24, 202, 201, 9, 15, 89, 11, 28, 216}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        QList<int> titles;
        // Column widths depend only on the field: Name 200, Comment 160, all others 80.
        for (const QueryColumnSpec &s : queryColumns(c.kind, c.version)) {
            titles << s.textIndex;
            EXPECT_EQ(s.width, s.field == QueryField::Name ? 200 : s.field == QueryField::Comment ? 160 : 80);
        }
        // Priority, voltage class and bay appear only from the newer versions on; analog gains the
        // comment column only at 5280012.
        EXPECT_EQ(titles, c.titles);
    }
}

// ---- Rows --------------------------------------------------------------------------------

TEST_F(Queries, RowsFillTheLastResultInTheLayoutOfItsKind)
{
    // Analog rows show their status through these operator texts rather than the row's own status
    // text.
    ctx.operatorSettings.analogTexts = {"normal", "high", "low", "critical high", "critical low"};
    QueryResult *r = center.sendQuery(choices(QueryKind::Digital, 0x01));
    QAbstractItemModelTester tester(&r->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    SimMessages::QueryRow row = simRow(1201, "Q1 breaker");
    row.pseudoMode = 1;
    row.calculated = true;
    row.comments = QStringList{"checked", "by phone"};
    // Rows go to the newest result; each needs the server version so the encoder includes or omits
    // the newer fields.
    receive(SimMessages::digitalQueryRow(row, 5280012));
    row.number = 1202;
    row.pseudoMode = 0;
    row.calculated = false;
    row.comments.clear();
    receive(SimMessages::digitalQueryRow(row, 5280012));
    row.pseudoMode = 2;
    receive(SimMessages::digitalQueryRow(row, 5280012));
    r->model().flush();

    ASSERT_EQ(r->model().rowCount(), 3);
    EXPECT_EQ(r->rowCount(), 3);
    // Pseudo mode 1 shows "Temp. Pseudo", 0 shows "Pseudo" and 2 leaves the cell empty. Comments
    // are joined with "; ".
    EXPECT_EQ(r->model().rowCells(0), (QStringList{"2", "Harku", "110 kV", "L1", "Q1 breaker", "Off", "On",
                                                    "Temp. Pseudo", "Calculated", "checked; by phone"}));
    EXPECT_EQ(r->model().rowCells(1)[7], "Pseudo");
    EXPECT_EQ(r->model().rowCells(1)[9], "");
    EXPECT_EQ(r->model().rowCells(2)[7], "");
    EXPECT_EQ(r->model().signalNumberAt(1), 1202);

    // An analog query on an older server: no priority, bay or voltage class.
    ctx.version.serverVersionNumber = 5280000;
    QueryResult *a = center.sendQuery(choices(QueryKind::Analog, 0x02));
    receive(SimMessages::analogQueryRow(simRow(300, "T1 current"), 2, 5280000));
    a->model().flush();
    ASSERT_EQ(a->model().rowCount(), 1);
    // At 5280000 the analog row is station, name, value, normal value, status text and calculated.
    // The status is "high" from the operator texts, not the row's "Off".
    EXPECT_EQ(a->model().rowCells(0), (QStringList{"Harku", "T1 current", "96.5", "80", "high", ""}));
}

TEST_F(Queries, CommentMarkerAndOutOfRangeCountGiveEmptyComments)
{
    QueryResult *r = center.sendQuery(choices(QueryKind::Digital, 0x01));
    // Builds a digital row by hand so the comment section can be varied while the fields around it
    // stay fixed.
    const auto rowWithComment = [](const std::function<void(MessageWriter &)> &comment) {
        MessageWriter w{'W', 'D', 'l'};
        w.writeWord(1).writeInt(55).writeInt(1).writeInt(7).writeString(QStringLiteral("Q5"));
        w.writeString(QStringLiteral("Harku")).writeWord(0).writeWord(0).writeWord(0).writeWord(2);
        w.writeString(QStringLiteral("Off")).writeString(QStringLiteral("On")).writeByte(0);
        comment(w);
        // The priority word 4 and the bay come after the comment, so correct cells 0 and 3 prove
        // the comment was skipped by exactly its length.
        w.writeWord(4).writeString(QStringLiteral("L9")).writeString(QStringLiteral("10 kV"));
        return w.bytes();
    };
    // A marker byte 0xFE in place of a count means no comments.
    receive(rowWithComment([](MessageWriter &w) { w.writeByte(0xFE); }));
    // A count of 7: no strings are read, the fields after the count follow at once.
    receive(rowWithComment([](MessageWriter &w) { w.writeWord(7); }));
    receive(rowWithComment([](MessageWriter &w) { w.writeWord(1).writeString(QStringLiteral("one")); }));
    r->model().flush();
    ASSERT_EQ(r->model().rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const QStringList cells = r->model().rowCells(i);
        EXPECT_EQ(cells[0], "4");
        EXPECT_EQ(cells[3], "L9");
        // Only the third row, with a count of 1 and one string, has a comment.
        EXPECT_EQ(cells[9], i == 2 ? "one" : "");
    }
}

TEST_F(Queries, TruncatedRowsChangeNothingAndRowsWithoutResultAreDropped)
{
    const QByteArray full = SimMessages::digitalQueryRow(simRow(1, "Q1"), 5280012);
    // A row arriving with no result open is discarded and does not open one.
    receive(full);   // no result open
    EXPECT_TRUE(center.results().empty());

    QueryResult *r = center.sendQuery(choices(QueryKind::Digital, 0x01));
    // Cuts inside the header, inside the body and one byte short are all rejected whole; none adds
    // a partial row.
    for (int cut : {4, 20, int(full.size()) - 1}) {
        receive(full.left(cut));
        EXPECT_EQ(r->rowCount(), 0) << cut;
    }
    EXPECT_TRUE(logged("EXCEPT #1002"));
    // A time message holding only two bytes after the query number is too short to decode.
    const QByteArray time = MessageWriter{'W', 'A', 'b'}.writeWord(1).writeRaw("\x00\x00", 2).bytes();
    const QString before = r->infoText();
    receive(time);
    EXPECT_EQ(r->infoText(), before);
    EXPECT_TRUE(logged("EXCEPT #1001"));
}

TEST_F(Queries, QueryTimeGoesInFrontOfTheDescription)
{
    QueryResult *r = center.sendQuery(choices(QueryKind::Analog, 0x02));
    QSignalSpy spy(r, &QueryResult::infoTextChanged);
    vantatime t;
    // Seconds are 5 and milliseconds 250; the expected text shows that milliseconds are not
    // printed.
    t.setFields(14, 37, 5, 3, 5, 2026);
    t.milliseconds = 250;
    t.invalid = false;
    t.imprecise = false;
    MessageWriter w{'W', 'A', 'b'};
    // The time message carries 9 rather than this query's number, yet it still updates the open
    // result.
    w.writeWord(9);
    writeTime(w, t);
    receive(w.bytes());
    ASSERT_EQ(spy.size(), 1);
    // The prefix is hours:minutes:seconds, then day.month and a two-digit year, then "; " before
    // the description.
    EXPECT_EQ(r->infoText(), QStringLiteral("14:37:05 03.05.26; ") + r->description());
}

TEST_F(Queries, CaptionCountsAtOnceThenAtMostEvery500Ms)
{
    QueryResult *r = center.sendQuery(choices(QueryKind::Digital, 0x01));
    EXPECT_EQ(r->caption(), "Digital measurement");
    QSignalSpy spy(r, &QueryResult::captionChanged);
    const QByteArray row = SimMessages::digitalQueryRow(simRow(1, "Q1"), 5280012);
    // Fifty identical rows arrive in one burst without returning to the event loop.
    for (int i = 0; i < 50; ++i)
        receive(row);
    // The first row updates at once; the burst behind it waits for the timer.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), "Digital measurement (1)");
    EXPECT_TRUE(r->updateTimer().isActive());
    // Waiting lets the update timer fire once, so the caption jumps straight to the full count of
    // 50.
    ASSERT_TRUE(spy.wait(3000));
    EXPECT_EQ(r->caption(), "Digital measurement (50)");
}

// ---- Result window actions -----------------------------------------------------------

TEST_F(Queries, AllowAndForbidMeasurementGoToTheFamilyOfTheQuery)
{
    QueryResult *d = center.sendQuery(choices(QueryKind::Digital, 0x08));
    const int dKey = d->key();
    center.sendMeasurement(dKey, true);
    center.sendMeasurement(dKey, false);
    QueryResult *a = center.sendQuery(choices(QueryKind::Analog, 0x08));
    center.sendMeasurement(a->key(), true);
    center.sendMeasurement(dKey, true);   // closed: nothing
    // The query requests ('f' as the third byte) are dropped, leaving only measurement commands.
    sent.messages.removeIf([](const QByteArray &m) { return m.at(2) == 'f'; });
    ASSERT_EQ(sent.messages.size(), 3);
    // Allow sends 0x01 and forbid sends 0x00, each followed by a zero byte; 'D' or 'A' follows the
    // kind of the query the key belongs to.
    EXPECT_EQ(sent.messages[0], QByteArray("WD\xDC\x01\x00", 5));
    EXPECT_EQ(sent.messages[1], QByteArray("WD\xDC\x00\x00", 5));
    EXPECT_EQ(sent.messages[2], QByteArray("WA\xDC\x01\x00", 5));
}

TEST_F(Queries, ResetOnDataUnloadClosesEverythingAndRestartsTheCounter)
{
    center.sendQuery(choices(QueryKind::Digital, 0x01));
    center.sendQuery(choices(QueryKind::Digital, 0x01));
    QSignalSpy reset(&center, &QueryCenter::queriesReset);
    QSignalSpy closing(&center, &QueryCenter::resultClosing);
    // Only one result is open, since the second query closed the first, so one closing signal is
    // expected.
    ctx.linkLoss.runDataUnload();
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(closing.size(), 1);
    EXPECT_TRUE(center.results().empty());
    sent.messages.clear();
    center.sendQuery(choices(QueryKind::Digital, 0x01));
    // The counter restarts, so the next query is numbered 1 again.
    EXPECT_EQ(MessageReader(sent.messages.at(0), 3).readUWord(), 1);
}

TEST_F(Queries, CsvExportWritesTheInfoLineFirstThenTheTitleRow)
{
    // The older server gives the seven-column digital layout named in the title row below.
    ctx.version.serverVersionNumber = 5280000;
    QueryResult *r = center.sendQuery(choices(QueryKind::Digital, 0x01));
    receive(SimMessages::digitalQueryRow(simRow(1, "Q1"), 5280000));
    r->model().flush();

    const QString target = dir.filePath("q.csv");
    ExportRequest req;
    req.targetFile = target;
    req.programFolder = QDir::currentPath();
    const ExportResult result = runExport(req, [&](ExportWriter &w, ExportForm form) {
        for (const QString &line : r->model().exportLines(r->infoText(), form))
            w.writeLine(line);
    });
    ASSERT_EQ(result.status, ExportResult::Ok);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Read as Latin-1, matching how the export writes the file; lines end with CRLF.
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], r->infoText());
    // The first cell padded to 20, the others to 15; longer texts stay whole.
    EXPECT_EQ(lines[1], QStringLiteral("Substation;         Name;          Status;        Normal status; Pseudo;        Calculated;    Comment;       "));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Harku;              Q1;            Off;           ")));

    const QStringList compact = r->model().exportLines(r->infoText(), ExportForm::Compact);
    // The compact form writes the same cells with no padding.
    EXPECT_EQ(compact[1], "Substation;Name;Status;Normal status;Pseudo;Calculated;Comment;");
}

// ---- Layout file -------------------------------------------------------------------------

TEST_F(Queries, LayoutFileIsCreatedReadAndRepaired)
{
    const QString path = dir.filePath("queryform.dat");
    const QRect fallback(10, 20, 640, 480);
    WindowLayoutFile file(path, WindowLayoutFile::queryFormTags(), ctx.log);

    // The first read of a missing file creates it and still reports failure.
    EXPECT_FALSE(file.read(fallback));
    EXPECT_EQ(file.status(), WindowLayoutFile::Status::Missing);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(file.read(fallback));
    // The file now exists but holds nothing, which is reported separately from Missing.
    EXPECT_EQ(file.status(), WindowLayoutFile::Status::Empty);

    ASSERT_TRUE(file.write(QRect(100, 50, 800, 600)));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The rectangle is stored top, left, width, height, one number per CRLF-terminated line.
    EXPECT_EQ(raw.readAll(), QByteArray("50\r\n100\r\n800\r\n600\r\n"));
    raw.close();
    EXPECT_EQ(file.read(fallback), QRect(100, 50, 800, 600));

    // Damaged cases: a non-number, too few lines, zero or negative size, left plus width past the
    // int maximum, and top plus height past it.
    for (const QByteArray &damaged : {QByteArray("50\r\nabc\r\n800\r\n600\r\n"), QByteArray("1\r\n2\r\n"),
                                     QByteArray("1\r\n2\r\n0\r\n-5\r\n"),
                                     QByteArray("50\r\n2147483000\r\n800\r\n600\r\n"),
                                     QByteArray("2147483600\r\n100\r\n800\r\n600\r\n")}) {
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
        raw.write(damaged);
        raw.close();
        EXPECT_FALSE(file.read(fallback));
        EXPECT_EQ(file.status(), WindowLayoutFile::Status::Damaged);
        // The next read returns the fallback, showing the damaged file was rewritten with it.
        EXPECT_EQ(file.read(fallback), fallback) << damaged.constData();
    }
    EXPECT_TRUE(logged("EXCEPT #s01q 'abc' is not a valid integer value"));
}

// A layout file that is a link out of its folder is neither read nor repaired through.
TEST_F(Queries, LayoutFileLinkedOutOfItsFolderIsLeftAlone)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.txt");
    QFile raw(victim);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write("not a layout");
    raw.close();
    const QString path = dir.filePath("queryform.dat");
    // The layout path is a symbolic link to a file in another temporary folder.
    ASSERT_TRUE(QFile::link(victim, path));
    WindowLayoutFile file(path, WindowLayoutFile::queryFormTags(), ctx.log);
    EXPECT_FALSE(file.read(QRect(10, 20, 640, 480)));
    EXPECT_EQ(file.status(), WindowLayoutFile::Status::Failed);
    // Writing through the link is refused, and the check below confirms the target's bytes are
    // unchanged.
    EXPECT_FALSE(file.write(QRect(10, 20, 640, 480)));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), QByteArray("not a layout"));
    EXPECT_TRUE(logged("EXCEPT #s02q leads out of its folder: " + path));
}

} // namespace
