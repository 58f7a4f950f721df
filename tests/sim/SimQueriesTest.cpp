// The query family and the server log of the simulator as a client sees them.
#include "SimVirtualClient.h"
#include "sim/SimMessages.h"
#include "sim/SimQueries.h"
#include "sim/SimServerLog.h"
#include "sim/SimSignals.h"

#include <gtest/gtest.h>

namespace {

// Builds a W<family>f query: word 1, int 0, station, group, priority word, bit mask, then a text
// of CRLF-ended key=value lines. Station and group -1 leave the signals unnarrowed, as the default
// calls return rows while station 99 returns none.
QByteArray query(char family, quint16 bits, qint32 station = -1, qint32 group = -1, int priority = 4,
                 const QString &extra = QStringLiteral("Bay=-All-\r\nVoltageClass=-All-\r\n"))
{
    return MessageWriter{'W', family, 'f'}
        .writeWord(1)
        .writeInt(0)
        .writeInt(station)
        .writeInt(group)
        .writeWord(priority)
        .writeWord(bits)
        .writeString(extra)
        .bytes();
}

// Signal numbers of the rows of an answer (after the time row).
QList<qint32> rowNumbers(const QList<QByteArray> &answer, char family)
{
    // Keeps only the W<family>l row messages, skips the three type bytes and a leading word, and
    // reads each row's signal number.
    QList<qint32> out;
    for (const QByteArray &m : SimVirtualClient::only(answer, QByteArray("W") + family + 'l')) {
        MessageReader r(m, 3);
        r.readUWord();
        out << r.readInt();
    }
    return out;
}

// Each test gets a fresh server built on the quiet demo plant and a virtual client logged in as
// demo. The take() in SetUp discards the login replies so a test sees only its own answers.
struct SimQueriesTest : ::testing::Test
{
    SimServer server{quietDemoPlant()};
    SimVirtualClient client{server};
    void SetUp() override
    {
        server.log().setLevel(SimLog::Error);
        client.login(QStringLiteral("demo"));
        client.take();
    }
};

TEST_F(SimQueriesTest, OutOfAlarmAnalogQueryListsExactlyTheSignalsOutsideTheirLimits)
{
    client.send(query('A', 0x02));
    QList<QByteArray> answer = client.take();
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_TRUE(answer.first().startsWith("WAb"));
    EXPECT_TRUE(rowNumbers(answer, 'A').isEmpty());

    // With 123 above the alarm limit only, 1001 appears for mask 0x02 but not for 0x04. With 500,
    // 1002 appears for both masks.
    ASSERT_TRUE(server.setAnalog(1001, 123.0));   // above the alarm limit 121
    ASSERT_TRUE(server.setAnalog(1002, 500));     // above the critical limit 480
    client.send(query('A', 0x02));
    answer = client.take();
    EXPECT_EQ(rowNumbers(answer, 'A'), (QList<qint32>{1001, 1002}));
    client.send(query('A', 0x04));
    EXPECT_EQ(rowNumbers(client.take(), 'A'), (QList<qint32>{1002}));

    // The narrowings: another station, priority 2 only, a bay.
    client.send(query('A', 0x02, 99));
    EXPECT_TRUE(rowNumbers(client.take(), 'A').isEmpty());
    client.send(query('A', 0x02, -1, -1, 2));
    // Priority 2 leaves only 1001, and the bay filter leaves only 1002.
    EXPECT_EQ(rowNumbers(client.take(), 'A'), (QList<qint32>{1001}));
    client.send(query('A', 0x02, -1, -1, 4, QStringLiteral("Bay=L1 Northfield-Riverside\r\nVoltageClass=-All-\r\n")));
    EXPECT_EQ(rowNumbers(client.take(), 'A'), (QList<qint32>{1002}));

    // Row layout of this server (5280012, protocol version of the client): the
    // comment tells why, the kind says above the critical limit.
    client.send(query('A', 0x04));
    answer = SimVirtualClient::only(client.take(), "WAl");
    ASSERT_EQ(answer.size(), 1);
    // MessageReader reads fields in order, so the bare reads skip the fields between the number,
    // the value and the last two words. A change to the row layout needs these skips changed too.
    MessageReader r(answer[0], 3);
    EXPECT_EQ(r.readUWord(), 1);
    EXPECT_EQ(r.readInt(), 1002);
    r.readInt();
    r.readInt();
    r.readString();
    r.readString();
    EXPECT_FLOAT_EQ(r.readSingle(), 500);
    r.readSingle();
    r.readUWord();
    r.readUWord();
    EXPECT_TRUE(r.readUWord() & 0x0008);
    EXPECT_EQ(r.readUWord(), 4);
}

TEST_F(SimQueriesTest, DigitalQueryFindsSignalsOutOfNormalAndForbiddenMeasurements)
{
    client.send(query('D', 0x01));
    EXPECT_TRUE(rowNumbers(client.take(), 'D').isEmpty());
    // Nothing is out of normal until the trip; afterwards 2001 must be listed with mask 0x01.
    ASSERT_TRUE(server.tripBreaker(2001));
    client.send(query('D', 0x01));
    const QList<qint32> out = rowNumbers(client.take(), 'D');
    EXPECT_TRUE(out.contains(2001));

    // Forbid measurement for the rows of the last query: the signals follow.
    client.send(QByteArray("WD\xDC\x00\x00", 5));
    client.take();
    // The model stores digital signals by position, so each number is first turned into its
    // position with digitalPos.
    const SimModel &model = server.signalService().model();
    for (qint32 n : out)
        EXPECT_FALSE(model.digital(model.digitalPos(n)).measurementAllowed) << n;
    // Mask 0x08 must list exactly the signals just forbidden, in the same order as the earlier
    // answer.
    client.send(query('D', 0x08));
    EXPECT_EQ(rowNumbers(client.take(), 'D'), out);
}

TEST_F(SimQueriesTest, ServerLogAnswersARangeAndTheServerTime)
{
    // "Oeg" asks for the server time; the answer is 11 bytes long, starts with "Og" and ends with
    // 'g'.
    client.send(QByteArray("Oeg"));
    const QList<QByteArray> time = client.take();
    ASSERT_EQ(time.size(), 1);
    EXPECT_EQ(time[0].size(), 11);
    EXPECT_TRUE(time[0].startsWith("Og"));
    EXPECT_EQ(time[0].back(), 'g');

    const QDateTime now = QDateTime::currentDateTime();
    MessageWriter request{'2', 'e'};
    // Each end of the range is written as the 8-byte time field. The range runs from an hour ago
    // to a minute ahead, so it covers the login made in SetUp.
    request.writeRaw(SimMessages::timeField(now.addSecs(-3600)).constData(), 8);
    request.writeRaw(SimMessages::timeField(now.addSecs(60)).constData(), 8);
    client.send(request.bytes());
    const QList<QByteArray> answer = client.take();
    ASSERT_GE(answer.size(), 3);
    // A log answer opens with "2r", sends each line as a "2h" message and closes with "2z".
    EXPECT_EQ(answer.first(), QByteArray("2r"));
    EXPECT_EQ(answer.last(), QByteArray("2z"));
    QStringList lines;
    for (const QByteArray &m : SimVirtualClient::only(answer, "2h")) {
        MessageReader r(m, 2);
        lines << r.readString();
    }
    EXPECT_TRUE(lines.join('\n').contains("user demo logged in"));
    EXPECT_TRUE(lines.join('\n').contains("system check"));
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("password"), Qt::CaseInsensitive));

    // A range whose end precedes its start has no lines.
    MessageWriter reversed{'2', 'e'};
    reversed.writeRaw(SimMessages::timeField(now).constData(), 8);
    reversed.writeRaw(SimMessages::timeField(now.addSecs(-3600)).constData(), 8);
    client.send(reversed.bytes());
    EXPECT_EQ(client.take(), (QList<QByteArray>{"2r", "2z"}));
}

} // namespace
