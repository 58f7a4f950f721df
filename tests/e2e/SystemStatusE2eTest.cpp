#include "SchemaE2eSupport.h"

#include "link/LinkLossReset.h"

// The system status movie against the simulator: its '#' elements subscribe the status
// families, show the servers, concentrators, multiplexer and client count the
// simulator reports, follow the simulator's changes element by element, and after a
// lost connection are cleared and filled again from the new connection.

using namespace e2e;

namespace {

QString side(bool sideA) { return sideA ? QStringLiteral("A") : QStringLiteral("B"); }

QString serverState(bool sideA) { return QStringLiteral("_level0.srv.S%1.#S%1.set.s3xx").arg(side(sideA)); }
QString concentratorState(int n, bool sideA)
{
    return QStringLiteral("_level0.conc.c%1%2.#%1%2.set.s3xx").arg(n).arg(side(sideA));
}
const QString kMultiplexer = QStringLiteral("_level0.mux.#MuxPos.set.s3xx");
const QString kClientCount = QStringLiteral("_level0.cl.client.#IP.val.vv");

// Every status variable of the movie with the value the simulator's state gives it.
QMap<QString, QString> expectedVariables(const SimSystemStatus &s, int clients)
{
    QMap<QString, QString> out;
    for (bool a : {true, false}) {
        const SimStatusServer &srv = a ? s.serverA : s.serverB;
        const QString box = QStringLiteral("_level0.srv.S") + side(a);
        out.insert(serverState(a), QString::number(srv.state));
        out.insert(box + QStringLiteral(".#IP1.val.vv"), srv.address1);
        out.insert(box + QStringLiteral(".#IP2.val.vv"), srv.address2);
    }
    for (const SimStatusConcentrator &c : s.concentrators) {
        out.insert(concentratorState(c.number, c.sideA), QString::number(c.state));
        out.insert(QStringLiteral("_level0.conc.c%1%2.%1%2.#IP.val.vv").arg(c.number).arg(side(c.sideA)), c.address);
    }
    out.insert(kMultiplexer, QString::number(s.multiplexer));
    out.insert(kClientCount, QString::number(clients));
    return out;
}

// What the movie shows of those variables now.
QMap<QString, QString> shown(SchemaFixture &f, const QMap<QString, QString> &like)
{
    QMap<QString, QString> out;
    for (auto it = like.cbegin(); it != like.cend(); ++it)
        out.insert(it.key(), f.player.getVariable(it.key()));
    return out;
}

// 's','r' requests of the client's current connection, counted by family.
QMap<char, int> statusRequests(SchemaFixture &f)
{
    QMap<char, int> requests;
    for (const SimMessage &m : f.sim.received(f.clientId()))
        if (m.startsWith("sr") && m.message.size() == 3)
            ++requests[m.message[2]];
    return requests;
}

QSet<char> statusFamilies() { return {'s', 'c', 'm', 'l'}; }

// Two servers, the multiplexer, four concentrators and the client list.
constexpr size_t kStatusEntries = 8;

struct StatusFixture : SchemaFixture
{
    StatusFixture() : SchemaFixture(QStringLiteral("status")) {}

    // The status movie shown: every entry announced and the simulator's answers
    // to all four subscriptions handled.
    void waitForStatus()
    {
        waitForSchema([&] {
            return status().entries().size() >= kStatusEntries
                && sim.systemStatus().subscriptions(clientId()) == statusFamilies()
                && !player.getVariable(kMultiplexer).isEmpty();
        });
    }
};

TEST(SystemStatusE2e, StatusElementsShowTheSimulatorsServersAndConcentrators)
{
    StatusFixture f;
    f.client.start();
    f.waitForStatus();

    EXPECT_TRUE(f.player.movie().endsWith(QLatin1String("/status.swf"))) << f.player.movie().toStdString();
    EXPECT_EQ(f.status().entries().size(), kStatusEntries);
    EXPECT_EQ(f.levels().count(), 0) << "status elements are no signal bindings";
    // Every new entry asked for its family at once.
    EXPECT_EQ(statusRequests(f), (QMap<char, int>{{'s', 2}, {'c', 4}, {'m', 1}, {'l', 1}}));

    const QMap<QString, QString> expected = expectedVariables(f.sim.systemStatus().state(), 1);
    EXPECT_EQ(shown(f, expected), expected);
    EXPECT_EQ(f.player.getVariable(serverState(true)), "1");
    EXPECT_EQ(f.player.getVariable("_level0.srv.SB.#IP1.val.vv"), "10.10.0.12");
    EXPECT_EQ(f.player.getVariable(concentratorState(2, false)), "2");
    EXPECT_EQ(f.player.getVariable("_level0.conc.c1A.1A.#IP.val.vv"), "10.10.1.1");
}

// A change the simulator makes on command reaches the elements of exactly the entry
// it concerns; every other status element keeps its value and is not written.
TEST(SystemStatusE2e, AStateChangeReachesOnlyTheAffectedElement)
{
    struct Case
    {
        const char *what;
        std::function<bool(SimStatus &)> change;
        QMap<QString, QString> shows;   // the elements that show the change, with their new values
        QString entryPrefix;            // the variables of the entry that may be written again
    };
    const QList<Case> cases = {
        {"concentrator 2B fails", [](SimStatus &s) { return s.setConcentratorState(2, false, 3); },
         {{concentratorState(2, false), "3"}}, "_level0.conc.c2B."},
        {"concentrator 1A standby", [](SimStatus &s) { return s.setConcentratorState(1, true, 2); },
         {{concentratorState(1, true), "2"}}, "_level0.conc.c1A."},
        {"server B running", [](SimStatus &s) { return s.setServerState(false, 1); }, {{serverState(false), "1"}},
         "_level0.srv.SB."},
        {"server A addresses", [](SimStatus &s) { return s.setServerAddresses(true, "10.20.0.11", "10.21.0.11"); },
         {{"_level0.srv.SA.#IP1.val.vv", "10.20.0.11"}, {"_level0.srv.SA.#IP2.val.vv", "10.21.0.11"}},
         "_level0.srv.SA."},
        {"multiplexer to B", [](SimStatus &s) { return s.setMultiplexer(2); }, {{kMultiplexer, "2"}}, kMultiplexer},
    };

    StatusFixture f;
    f.client.start();
    f.waitForStatus();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QString> before = shown(f, expectedVariables(f.sim.systemStatus().state(), 1));
        QMap<QString, QString> expected = before;
        for (auto it = c.shows.cbegin(); it != c.shows.cend(); ++it) {
            ASSERT_NE(before.value(it.key()), it.value());
            expected.insert(it.key(), it.value());
        }
        f.player.clearRecord();
        ASSERT_TRUE(c.change(f.sim.systemStatus()));
        ASSERT_TRUE(waitUntil([&] { return shown(f, c.shows) == c.shows; }))
            << ::testing::PrintToString(shown(f, c.shows).values());
        ASSERT_TRUE(f.client.syncWith(f.sim));

        for (const auto &[path, value] : f.setVariables())
            EXPECT_TRUE(path.startsWith(c.entryPrefix)) << path.toStdString() << " = " << value.toStdString();
        const QMap<QString, QString> now = shown(f, before);
        EXPECT_EQ(now, expected);
        EXPECT_EQ(now, expectedVariables(f.sim.systemStatus().state(), 1));
    }
}

TEST(SystemStatusE2e, AfterALostConnectionTheStatusIsClearedAndFilledAgain)
{
    StatusFixture f;
    // The status list as the link-loss reset leaves it (this hook runs after the
    // context's own clearing in the same step).
    QList<size_t> entriesAfterReset;
    f.client.ctx.linkLoss.add(LinkLossStep::SystemStatus, "probe",
                              [&] { entriesAfterReset << f.status().entries().size(); });
    f.client.start();
    f.waitForStatus();
    const int first = f.clientId();

    // The connection drops; while the client is away, server A fails and concentrator
    // 1B gets another address.
    f.player.clearRecord();
    f.sim.closeClient(first);
    ASSERT_TRUE(f.sim.systemStatus().setServerState(true, 3));
    ASSERT_TRUE(f.sim.systemStatus().setConcentratorAddress(1, false, "10.12.1.1"));

    ASSERT_TRUE(waitUntil([&] { return f.clientId() != first && f.sim.session(f.clientId())
                                       && f.sim.session(f.clientId())->loggedIn(); }))
        << f.diagnostics();
    f.waitForStatus();
    ASSERT_TRUE(waitUntil([&] { return f.player.getVariable(serverState(true)) == "3"; })) << f.diagnostics();
    ASSERT_TRUE(f.client.syncWith(f.sim));

    EXPECT_EQ(entriesAfterReset, QList<size_t>{0});
    EXPECT_EQ(f.status().entries().size(), kStatusEntries) << "entries of the old connection left";
    EXPECT_EQ(f.sim.systemStatus().subscriptions(f.clientId()), statusFamilies());
    EXPECT_EQ(statusRequests(f), (QMap<char, int>{{'s', 2}, {'c', 4}, {'m', 1}, {'l', 1}}));
    // The default schema is loaded once: its movie's "loaded" does not ask again.
    int schemaRequests = 0;
    for (const SimMessage &m : f.sim.received(f.clientId()))
        schemaRequests += m.startsWith("WSe");
    EXPECT_EQ(schemaRequests, 1);
    // The movie was loaded afresh, so every value below came over the new connection.
    EXPECT_TRUE(f.player.operations().contains(QStringList{"Recreate"}));
    const QMap<QString, QString> expected = expectedVariables(f.sim.systemStatus().state(), 1);
    EXPECT_EQ(shown(f, expected), expected);
    EXPECT_EQ(f.player.getVariable("_level0.conc.c1B.1B.#IP.val.vv"), "10.12.1.1");
}

} // namespace
