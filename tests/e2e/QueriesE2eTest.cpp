#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include "link/PacketDecoder.h"
#include "link/PacketLog.h"
#include "sim/SimSignals.h"

#include <gtest/gtest.h>

// Queries, the server log and the packet list against the simulator: the client's real
// link, session and dispatcher, the simulator's live plant.

using namespace e2e;

namespace {

struct QueriesE2e : ::testing::Test
{
    SimServer sim;
    Client client;
    PacketLogModel packets{&client.ctx.log};

    void SetUp() override
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);   // nothing moves by itself
        ASSERT_TRUE(sim.listen(0));
        client.setPorts({sim.serverPort()});
        client.ctx.frameTap = &packets;   // the packet window is open
        client.start();
        ASSERT_TRUE(waitUntil([this] { return client.connected(); }));
        ASSERT_TRUE(waitUntil([this] { return client.view.timesShown > 0; }));
        client.typeAndOk(QStringLiteral("demo"), QString::fromLatin1(kDemoPassword));
        ASSERT_TRUE(waitUntil([this] { return client.ctx.operatorSettings.received; }));
        ASSERT_TRUE(client.syncWith(sim));
    }
    void TearDown() override { client.ctx.frameTap = nullptr; }
};

TEST_F(QueriesE2e, OutOfAlarmQueryReturnsExactlyThePlantsSignalsOutsideTheirLimits)
{
    ASSERT_TRUE(sim.setAnalog(1001, 123.0));   // above the alarm limit
    ASSERT_TRUE(sim.setAnalog(1002, 500));     // above the critical limit

    QueryChoices choices;
    choices.kind = QueryKind::Analog;
    choices.stationName = choices.groupName = QStringLiteral("All");
    choices.priorityIndex = 3;
    choices.checkedBits = QueryFilter::OutOfAlarm;
    choices.bayText = choices.voltageClassText = client.ctx.texts.text(8);
    QueryResult *result = client.ctx.queries.sendQuery(choices);
    ASSERT_TRUE(client.syncWith(sim));
    result->model().flush();

    // What the plant has outside its limits at this moment, as its status words say.
    QSet<qint32> expected;
    const SimModel &model = sim.signalService().model();
    for (int pos = 0; pos < int(model.plant().analogs.size()); ++pos)
        if (model.analog(pos).status & (SimBits::AlarmLimit | SimBits::CriticalLimit))
            expected << model.plant().analogs[pos].number;
    EXPECT_TRUE(expected.contains(1001));
    EXPECT_TRUE(expected.contains(1002));

    QSet<qint32> shown;
    for (int r = 0; r < result->model().rowCount(); ++r)
        shown << result->model().signalNumberAt(r);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(result->rowCount(), expected.size());
    // The query time came before the rows.
    EXPECT_NE(result->infoText(), result->description());
    EXPECT_TRUE(result->infoText().endsWith(result->description()));
}

TEST_F(QueriesE2e, ServerLogShowsTheCurrentHourOfTheSimulatorsLog)
{
    ServerLogModel &lines = client.ctx.serverLog.model();
    client.ctx.serverTime.request(ServerTimeUnit::ServerLog);
    ASSERT_TRUE(waitUntil([&] { return lines.lineCount() > 0 && lines.lines().constLast() == QLatin1String("OK"); }));
    const QStringList all = lines.lines();
    EXPECT_GE(all.size(), 2);
    EXPECT_EQ(client.ctx.serverLog.start().minute, 0);
    EXPECT_EQ(client.ctx.serverLog.end().hour, (client.ctx.serverLog.start().hour + 1) % 24);
    // Every line lies in the requested hour.
    const int hour = client.ctx.serverLog.start().hour;
    for (qsizetype i = 0; i + 1 < all.size(); ++i)
        EXPECT_EQ(all[i].mid(11, 2).toInt(), hour) << all[i].toStdString();
}

TEST_F(QueriesE2e, PacketListShowsTheLoginWithThePasswordMasked)
{
    packets.flush();
    int login = -1;
    for (int r = 0; r < packets.rowCount() && login < 0; ++r)
        if (packets.record(r).outgoing && PacketDecoder::familyOf(packets.record(r).payload) == "L")
            login = r;
    ASSERT_GE(login, 0);
    const QString fields = packets.data(packets.index(login, PacketLogModel::ColFields)).toString();
    EXPECT_TRUE(fields.contains("password=****")) << fields.toStdString();
    EXPECT_FALSE(fields.contains(QLatin1String(kDemoPassword))) << fields.toStdString();
    EXPECT_TRUE(fields.contains("user=\"demo\"")) << fields.toStdString();
    // Both directions and the decoded families are there: the login reply, the lists.
    bool reply = false, values = false;
    for (int r = 0; r < packets.rowCount(); ++r) {
        const QString family = PacketDecoder::familyOf(packets.record(r).payload);
        reply |= !packets.record(r).outgoing && family == "L";
        values |= family == "W G";
    }
    EXPECT_TRUE(reply);
    EXPECT_TRUE(values);
}

} // namespace
