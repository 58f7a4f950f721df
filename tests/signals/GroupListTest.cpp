/*
 * Tests groupClass for two list letters, 'G' and 'T', both registered with one Dispatcher.
 * Requests are three bytes. An 'l' reply replaces the list, with an "All" entry of id -1 placed
 * first. A station-signal request empties the station-signal list, 's' replies add to it, and 'z'
 * followed by 't' sorts it and hands it on. Malformed messages are dropped and counted by the
 * dispatcher, while other sub codes are ignored without being counted.
 */
#include "app/ClientLog.h"
#include "link/Dispatcher.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"
#include "signals/GroupUnit.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RecordingSender : public PackageSender
{
public:
    void sendPackage(const QByteArray &message) override { sent.append(message); }
    QList<QByteArray> sent;
};

// A count of -1 or more overrides the real entry count, so tests can forge counts that disagree
// with the entries.
QByteArray entriesMessage(char code, char sub, std::initializer_list<NameEntry> entries, int count = -1)
{
    MessageWriter w({'W', code, sub});
    w.writeWord(count >= 0 ? count : int(entries.size()));
    for (const NameEntry &e : entries)
        w.writeInt(e.id).writeString(e.name);
    return w.bytes();
}

QByteArray stationSignalsMessage(std::initializer_list<NameEntry> entries)
{
    MessageWriter w({'W', 'T', 's'});
    // The leading int 7 comes before the count.
    w.writeInt(7).writeWord(int(entries.size()));
    for (const NameEntry &e : entries)
        w.writeInt(e.id).writeString(e.name);
    return w.bytes();
}

struct GroupFixture : ::testing::Test
{
    QTemporaryDir dir;
    ClientLog log;
    ProtocolVersion version;
    Dispatcher dispatcher{version, log};
    groupClass groups{'G'};
    groupClass stations{'T'};
    RecordingSender sender;

    GroupFixture()
    {
        // Writes the log into the temporary directory.
        log.setPath(dir.filePath(QStringLiteral("client.log")));
        groups.registerWith(dispatcher);
        stations.registerWith(dispatcher);
    }
    void receive(const QByteArray &message) { dispatcher.dispatchMessage(message.constData(), int(message.size())); }
};

const NameEntry All{-1, QStringLiteral("All")};

} // namespace

TEST_F(GroupFixture, RequestsAreThreeBytes)
{
    groups.request(sender);
    stations.request(sender);
    ASSERT_EQ(sender.sent.size(), 2);
    EXPECT_EQ(sender.sent[0], QByteArray("WGf"));
    EXPECT_EQ(sender.sent[1], QByteArray("WTf"));
}

TEST_F(GroupFixture, ListReplyStartsWithAll)
{
    int changed = 0;
    QObject::connect(&groups, &groupClass::listChanged, [&] { ++changed; });
    receive(entriesMessage('G', 'l', {}));
    EXPECT_EQ(groups.entries(), QList<NameEntry>{All});
    EXPECT_EQ(changed, 1);

    receive(entriesMessage('G', 'l', {{3, QStringLiteral("Operators")}, {9, QStringLiteral("Engineers")}}));
    EXPECT_EQ(groups.entries(),
              (QList<NameEntry>{All, {3, QStringLiteral("Operators")}, {9, QStringLiteral("Engineers")}}));
    EXPECT_EQ(groups.count(), 3);
    EXPECT_EQ(groups.nameOf(9), "Engineers");
    EXPECT_EQ(groups.nameOf(-1), "All");
    EXPECT_EQ(groups.nameOf(4), ""); // unknown id: empty text
    EXPECT_EQ(groups.idAt(1), 3);
    // A position outside the list, including -1, gives id -1. An unknown id or position gives an
    // empty name.
    EXPECT_EQ(groups.idAt(3), -1);
    EXPECT_EQ(groups.idAt(-1), -1);
    EXPECT_EQ(groups.nameAt(2), "Engineers");
    EXPECT_EQ(groups.nameAt(3), "");
    EXPECT_TRUE(stations.entries().isEmpty()); // the other list is untouched

    // A reply replaces the list.
    receive(entriesMessage('G', 'l', {{5, QStringLiteral("Guests")}}));
    EXPECT_EQ(groups.entries(), (QList<NameEntry>{All, {5, QStringLiteral("Guests")}}));

    groups.clear();
    EXPECT_EQ(groups.count(), 0);
    // Three replies and the clear each emit listChanged once, making 4.
    EXPECT_EQ(changed, 4);
}

TEST_F(GroupFixture, AllTextComesFromTheTextTable)
{
    // The text for the "All" entry comes from this source, while its id stays -1.
    stations.setAllTextSource([] { return QStringLiteral("Kõik"); });
    receive(entriesMessage('T', 'l', {{1, QStringLiteral("Substation A")}}));
    EXPECT_EQ(stations.nameAt(0), QStringLiteral("Kõik"));
    EXPECT_EQ(stations.idAt(0), -1);
}

TEST_F(GroupFixture, CountWithTopBitAddsNothing)
{
    // 0x8001 read as a signed 16-bit count is negative.
    receive(entriesMessage('G', 'l', {{1, QStringLiteral("x")}}, 0x8001));
    EXPECT_EQ(groups.entries(), QList<NameEntry>{All});
}

TEST_F(GroupFixture, MalformedMessagesChangeNothing)
{
    receive(entriesMessage('T', 'l', {{1, QStringLiteral("Substation A")}, {2, QStringLiteral("Substation B")}}));
    const QList<NameEntry> before = stations.entries();
    stations.requestStationSignals(1, 't', sender);
    receive(stationSignalsMessage({{10, QStringLiteral("Feeder 1")}}));
    const QList<NameEntry> signalsBefore = stations.stationSignals();

    const QByteArray twoEntries =
        entriesMessage('T', 'l', {{5, QStringLiteral("New 1")}, {6, QStringLiteral("New 2")}});
    const QByteArray truncatedList = twoEntries.left(twoEntries.size() - 1);
    // Announces 3 entries but carries only one, so the read runs out of data.
    const QByteArray countTooLarge = entriesMessage('T', 'l', {{5, QStringLiteral("New 1")}}, 3);
    const QByteArray sigs = stationSignalsMessage({{11, QStringLiteral("Feeder 2")}, {12, QStringLiteral("Feeder 3")}});
    const QByteArray truncatedSignals = sigs.left(sigs.size() - 3);
    // "WTz" lacks the byte after the sub code, and "WTl" lacks the count.
    const QByteArray noKindByte("WTz");
    const QByteArray noCount("WTl");

    quint64 dropped = dispatcher.droppedMessages();
    for (const QByteArray &m : {truncatedList, countTooLarge, truncatedSignals, noKindByte, noCount}) {
        receive(m);
        // Each bad message adds exactly one to the dropped count and leaves both lists as they
        // were.
        EXPECT_EQ(dispatcher.droppedMessages(), ++dropped) << m.toHex().toStdString();
        EXPECT_EQ(stations.entries(), before);
        EXPECT_EQ(stations.stationSignals(), signalsBefore);
    }
}

TEST_F(GroupFixture, StationSignalsRequestAndSortedHandOver)
{
    receive(entriesMessage('T', 'l', {{1, QStringLiteral("A")}, {0x01020304, QStringLiteral("B")}}));
    // Position 2 is station 0x01020304, behind "All" and station 1. The request sends its id
    // little-endian, 04 03 02 01, followed by the kind byte 't'.
    stations.requestStationSignals(2, 't', sender);
    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0], QByteArray("WTe\x04\x03\x02\x01t", 8));
    EXPECT_EQ(stations.currentStationId(), 0x01020304);

    QList<QList<NameEntry>> sorted;
    QObject::connect(&stations, &groupClass::stationSignalsSorted,
                     [&](const QList<NameEntry> &list) { sorted.append(list); });
    // Each 's' reply adds to the list: 2 entries plus 1 gives 3.
    receive(stationSignalsMessage({{3, QStringLiteral("feeder b")}, {1, QStringLiteral("Feeder C")}}));
    receive(stationSignalsMessage({{2, QStringLiteral("Feeder a")}}));
    EXPECT_EQ(stations.stationSignals().size(), 3);

    receive(QByteArray("WTzx")); // any byte but 't': nothing
    EXPECT_TRUE(sorted.isEmpty());
    EXPECT_EQ(stations.stationSignals()[0].id, 3);

    receive(QByteArray("WTzt"));
    ASSERT_EQ(sorted.size(), 1);
    const QList<NameEntry> handed = sorted.at(0);
    // Sorted by name without regard to case: "Feeder a", "feeder b", "Feeder C".
    const QList<NameEntry> expected{{2, QStringLiteral("Feeder a")}, {3, QStringLiteral("feeder b")},
                                    {1, QStringLiteral("Feeder C")}};
    EXPECT_EQ(handed, expected);
    EXPECT_EQ(stations.stationSignals(), expected);

    // A new request empties the station-signal list; position outside the list sends -1.
    stations.requestStationSignals(7, 't', sender);
    EXPECT_TRUE(stations.stationSignals().isEmpty());
    EXPECT_EQ(stations.currentStationId(), -1);
    EXPECT_EQ(sender.sent[1], QByteArray("WTe\xFF\xFF\xFF\xFFt", 8));
}

TEST_F(GroupFixture, OtherSubMessagesAreIgnored)
{
    receive(entriesMessage('G', 'l', {{1, QStringLiteral("x")}}));
    const quint64 dropped = dispatcher.droppedMessages();
    // On the group list, the 's', 'q' and (on the station list) 'q' messages are ignored, and they
    // do not count as dropped.
    receive(QByteArray("WGs\x00\x00\x00\x00\x01\x00", 9)); // station-signal form on the group list
    receive(QByteArray("WGq"));
    receive(QByteArray("WTq"));
    EXPECT_EQ(groups.count(), 2);
    EXPECT_TRUE(stations.stationSignals().isEmpty());
    EXPECT_EQ(dispatcher.droppedMessages(), dropped);
}
