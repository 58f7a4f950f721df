/*
 * Covers packet inspection. PacketDecoder turns a payload into family, type bytes, an optional
 * version and a field text with logged secrets masked. PacketLogModel keeps a bounded ring of
 * decoded frames that shows new rows only on flush and can hold them while paused, and
 * PacketFilterProxy filters those rows by family and direction. A DebugLogModel attached to
 * ClientLog as a watcher receives lines up to its own level while the file keeps its own level.
 */
#include "app/ClientLog.h"
#include "app/DebugLogModel.h"
#include "link/FieldCodec.h"
#include "link/PacketDecoder.h"
#include "link/PacketLog.h"
#include "link/OperatorSession.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a login request: type L L, a mode byte, then user and password as string fields.
QByteArray login(const QString &user, const QString &password)
{
    return MessageWriter{'L', 'L'}.writeByte(0).writeString(user).writeString(password).bytes();
}

TEST(PacketDecoder, KnownLayoutsShowTheirFieldsAndPasswordsNever)
{
    ClientLog log;
    // Any text registered as a secret shows as **** wherever the decoder prints it.
    log.addSecret(QStringLiteral("hunter22"));
    struct Case
    {
        const char *what;
        QByteArray payload;
        bool outgoing;
        QString family, type, fields;
    };
    // A leading E6 and a two-byte word give the version, so 03 00 is v3, and are not part of the
    // type; with two such prefixes the first one gives the version. Non-printable bytes show as
    // their decimal value in brackets, a word of 65535 shows as -1, and a payload cut short ends
    // with (truncated).
    const Case cases[] = {
        {"login", login("demo", "hunter22"), true, "L", "L L", "mode=0 user=\"demo\" password=****"},
        {"logout", MessageWriter{'L', 'D'}.writeByte(1).writeString(QStringLiteral("hunter22")).bytes(), true, "L",
         "L D", "mode=1 password=****"},
        {"prefixed analog value", QByteArray("\xE6\x03\x00", 3) + MessageWriter{'W', 'A', 'a'}.writeWord(4).writeSingle(231.5f).writeWord(0x1004).writeWord(2).writeWord(65535).bytes(),
         false, "W A", "v3 W A a", "index=4 value=231.5 status=0x1004 pseudo=2 output=-1"},
        {"server message scrubbed", MessageWriter{'M'}.writeString(QStringLiteral("pw hunter22 set")).writeWord(0).writeWord(1).bytes(),
         false, "M", "M", "text=\"pw **** set\" reserved=0 beep=1"},
        {"truncated", MessageWriter{'W', 'A', 'a'}.writeWord(4).writeByte(1).bytes(), false, "W A", "W A a",
         "index=4 (truncated)"},
        {"unknown family as bytes", QByteArray("Xy\x01z", 4), false, "X", "X y", "[1]z"},
        {"query filter lists", QByteArray("W\x0Bl", 3) + MessageWriter{}.writeStringList({"L1", "L2"}).writeStringList({"110 kV"}).bytes(),
         false, "W [11]", "W [11] l", "bays=\"L1, L2\" voltageClasses=\"110 kV\""},
        {"keep-alive", QByteArray("z"), true, "z", "z", ""},
        {"version announcement behind the link's prefix", QByteArray("\xE6\x02\x00\xE6\x04\x00z", 7), true, "z", "v2 z", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PacketDecoder::Decoded d = PacketDecoder::decode(c.payload, c.outgoing, &log);
        EXPECT_EQ(d.family, c.family);
        // The expected type text is v and the version followed by the type bytes when a version
        // was found, else the type bytes alone.
        EXPECT_EQ((d.version >= 0 ? QStringLiteral("v%1 ").arg(d.version) : QString()) + d.typeBytes, c.type);
        EXPECT_EQ(d.fields, c.fields);
        // Whatever the layout, the raw secret must not appear in the fields.
        EXPECT_FALSE(d.fields.contains(QStringLiteral("hunter22")));
    }
}

TEST(PacketLog, RingKeepsTheLastFramesInOrder)
{
    // The second argument caps the ring at five rows.
    PacketLogModel model(nullptr, 5);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 1; i <= 3; ++i)
        model.addFrame(i % 2, QByteArray("z"), i);
    model.flush();
    ASSERT_EQ(model.rowCount(), 3);
    // Flushing every fourth frame and once at the end must leave the same rows as one flush: the
    // ring keeps serials 8 to 12 in order.
    for (int i = 4; i <= 12; ++i) {
        model.addFrame(false, MessageWriter{'2', 'h'}.writeString(QString::number(i)).bytes(), i);
        if (i % 4 == 0)
            model.flush();
    }
    model.flush();
    ASSERT_EQ(model.rowCount(), 5);
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(model.record(r).serial, quint64(8 + r));
    // The 2 h layout shows its string field as line.
    EXPECT_EQ(model.data(model.index(4, PacketLogModel::ColFields)).toString(), "line=\"12\"");
    // totalFrames counts every frame added, including those pushed out of the ring.
    EXPECT_EQ(model.totalFrames(), 12u);
}

TEST(PacketLog, PauseHoldsFramesUntilResumed)
{
    PacketLogModel model(nullptr, 4);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.addFrame(false, "z", 1);
    model.flush();
    model.setPaused(true);
    // While paused, six frames arrive but only four are held; the two oldest, serials 2 and 3, are
    // dropped and counted.
    for (int i = 0; i < 6; ++i)
        model.addFrame(true, "z", 2 + i);
    model.flush();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.pendingCount(), 4);
    EXPECT_EQ(model.droppedWhilePaused(), 2u);
    // On resume the four held frames join the ring of four and push out serial 1, so the rows run
    // from 4 to 7.
    model.setPaused(false);
    model.flush();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.record(0).serial, 4u);
    EXPECT_EQ(model.record(3).serial, 7u);
}

TEST(PacketLog, FilterByFamilyAndDirection)
{
    PacketLogModel model;
    PacketFilterProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Two L frames, one in each direction, one W A a frame and one outgoing keep-alive.
    model.addFrame(true, login("demo", "secret99"), 1);
    model.addFrame(false, QByteArray("LA\x00\x00", 4), 2);
    model.addFrame(false, MessageWriter{'W', 'A', 'a'}.writeWord(1).writeSingle(1).writeWord(0).writeWord(2).writeWord(0).bytes(), 3);
    model.addFrame(true, QByteArray("z"), 4);
    model.flush();
    EXPECT_EQ(proxy.rowCount(), 4);
    proxy.setFamily(QStringLiteral("L"));
    EXPECT_EQ(proxy.rowCount(), 2);
    proxy.setDirection(PacketFilterProxy::Direction::Out);
    EXPECT_EQ(proxy.rowCount(), 1);
    proxy.setFamily(QString());
    // With the family cleared only the direction filter remains: the login and the keep-alive.
    EXPECT_EQ(proxy.rowCount(), 2);
    // New frames pass the filter as they come.
    model.addFrame(true, QByteArray("z"), 5);
    model.flush();
    EXPECT_EQ(proxy.rowCount(), 3);
}

TEST(DebugLog, WatcherSeesLinesUpToItsLevelWhateverTheFileLevel)
{
    QTemporaryDir dir;
    ClientLog log;
    log.setPath(dir.filePath("client.log"));
    // The file level is Standard, so Debug is off until a watcher asks for it.
    log.setLevel(ClientLog::Standard);
    log.addSecret(QStringLiteral("hunter22"));
    EXPECT_FALSE(log.enabled(ClientLog::Debug));

    DebugLogModel model(3);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A watcher at Debug turns Debug lines on for the log as a whole, but the file still takes
    // only lines at its own level.
    log.setWatcher(&model, ClientLog::Debug);
    EXPECT_TRUE(log.enabled(ClientLog::Debug));
    log.log(ClientLog::Debug, QStringLiteral("debug line"));
    log.log(ClientLog::Standard, QStringLiteral("login hunter22"));
    model.flush();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.line(0).text, "debug line");
    EXPECT_EQ(model.line(1).text, "login ****");
    // The file got only the standard line.
    QFile f(dir.filePath("client.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString file = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(file.contains("debug line"));
    EXPECT_TRUE(file.contains("login ****"));

    for (int i = 0; i < 4; ++i)
        log.log(ClientLog::Critical, QStringLiteral("c%1").arg(i));
    model.flush();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.line(0).text, "c1");

    log.setWatcher(nullptr, ClientLog::Debug);
    // Removing the watcher turns Debug off again and stops lines reaching the model, so its last
    // row stays c3.
    EXPECT_FALSE(log.enabled(ClientLog::Debug));
    log.log(ClientLog::Critical, QStringLiteral("after"));
    model.flush();
    EXPECT_EQ(model.line(2).text, "c3");
}

} // namespace
