#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include <gtest/gtest.h>

// After the user login the client asks for the server's version and lists; the two
// sides settle the protocol version, and from then on the client marks its messages
// with it when due. The operator settings message, whose layout depends on that
// version, must arrive intact whatever the server's configuration.

using namespace e2e;

namespace {

QStringList typeNames(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("Type %1 ä").arg(i);
    return out;
}

struct VersionCase
{
    const char *name;
    std::function<void(SimServerInfo &)> server;
    int forceProtVersion = 0;
    int typeNameCount = 20;        // event type names of the user in the plant
    // What the client ends with.
    int protVersionToUse;
    int serverProtMaxVersion;
    int prefixBeforeReplies;       // version prefix of the user login (-1 none)
    int prefixAfterReplies;        // version prefix of a message sent once settled (-1 none)
    int typeNamesRead;             // 16 for the old layout, 20 for the list
};

const VersionCase cases[] = {
    {"current server: version 4, prefixed", {}, 0, 20, 4, 4, -1, 4, 20},
    {"server speaks up to version 2: sixteen type names", [](SimServerInfo &s) { s.maxProtocolVersion = 2; }, 0, 20,
     2, 2, -1, 2, 16},
    {"server speaks up to version 5: the client stays at 4", [](SimServerInfo &s) { s.maxProtocolVersion = 5; }, 0,
     20, 4, 5, -1, 4, 20},
    {"server older than 5280012: no prefix", [](SimServerInfo &s) { s.versionNumber = 5280010; }, 0, 20, 4, 4, -1,
     -1, 20},
    {"client forced to version 2: every message prefixed with 2", {}, 2, 20, 2, 4, 2, 2, 16},
    {"server never prefixes", [](SimServerInfo &s) { s.versionPrefix = SimServerInfo::PrefixMode::Never; }, 0, 20,
     4, 4, -1, 4, 20},
    {"server always prefixes, older server number",
     [](SimServerInfo &s) {
         s.versionPrefix = SimServerInfo::PrefixMode::Always;
         s.versionNumber = 5280010;
     },
     0, 20, 4, 4, -1, -1, 20},
    {"settings right after the login, before the version is settled",
     [](SimServerInfo &s) { s.settingsAfter = SimServerInfo::SettingsAfter::Login; }, 0, 20, 4, 4, -1, 4, 20},
    {"settings after the version answer",
     [](SimServerInfo &s) { s.settingsAfter = SimServerInfo::SettingsAfter::Version; }, 0, 20, 4, 4, -1, 4, 20},
    {"25 event type names: the first 20 are kept", {}, 0, 25, 4, 4, -1, 4, 20},
};

// Message types a client sent after its first user login (keep-alives left out).
QStringList sentAfterLogin(const SimServer &sim, int clientId)
{
    QStringList out;
    bool after = false;
    for (const SimMessage &m : sim.received(clientId)) {
        if (m.message == "z" && m.prefixVersions.isEmpty())
            continue;
        if (after)
            out << (m.isVersionAnnouncement() ? QStringLiteral("<< z(%1)").arg(m.prefixVersions.last())
                                              : QStringLiteral("<< ") + Exchange::describe(m.message));
        after = after || m.message.startsWith("LL");
    }
    return out;
}

} // namespace

TEST(VersionE2e, PostLoginRequestsAndTheSettledVersion)
{
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        SimPlant plant = SimPlant::demo();
        if (c.server)
            c.server(plant.server);
        SimUser &demo = plant.users[0];
        ASSERT_EQ(demo.name, "demo");
        demo.texts.eventTypeNames = typeNames(c.typeNameCount);
        SimServer sim(plant);
        sim.log().setLevel(SimLog::Error);
        ASSERT_TRUE(sim.listen(0));
        Client client({sim.serverPort()});
        client.ctx.config.ForceProtVersion = c.forceProtVersion;
        client.ctx.config.AutoLogin = true;
        client.ctx.config.AutoLoginUser = "demo";
        client.ctx.config.AutoLoginPIN = kDemoPassword;
        // Every settings message as the client took it in.
        QList<OperatorSettings> applied;
        QObject::connect(&client.ctx, &ClientContext::operatorSettingsChanged, [&] {
            if (client.ctx.operatorSettings.received)
                applied << client.ctx.operatorSettings;
        });
        client.start();

        ASSERT_TRUE(waitUntil([&] { return sim.clients().size() == 1 && sim.session(sim.clients()[0])->dispatcher == "demo"; }))
            << client.logs.raw().right(3000).toStdString();
        const int id = sim.clients()[0];
        ASSERT_TRUE(client.syncWith(sim));

        // In order, before the registration; nothing else in between. The first
        // operator settings (after the registration) subscribe to current events.
        EXPECT_TRUE(waitUntil([&] {
            const QStringList s = sentAfterLogin(sim, id);
            return !s.isEmpty() && s.last().startsWith("<< Ep");
        }));
        const QStringList sent = sentAfterLogin(sim, id);
        EXPECT_EQ(sent.mid(0, sent.size() - 1), postLoginRequests() << "<< LL1 demo");
        EXPECT_TRUE(sent.value(sent.size() - 1).startsWith("<< Ep")) << sent.join(", ").toStdString();
        const QList<SimMessage> in = sim.received(id);
        ASSERT_FALSE(in.isEmpty());
        EXPECT_EQ(in.first().message.left(2), "LL");
        EXPECT_EQ(in.first().prefixVersion(), c.prefixBeforeReplies);

        const ProtocolVersion &v = client.ctx.version;
        EXPECT_EQ(v.serverVersionNumber, plant.server.versionNumber);
        EXPECT_EQ(v.ServerProtMaxVersion, c.serverProtMaxVersion);
        EXPECT_EQ(v.ProtVersionToUse, c.protVersionToUse);
        EXPECT_EQ(sim.protocolVersion(id), c.protVersionToUse);
        EXPECT_TRUE(client.logs.has(QStringLiteral("ServerProtMaxVersion = %1").arg(c.serverProtMaxVersion)));

        // The prefix is there once due.
        client.ctx.sendPackage(MessageWriter({'W', 'T', 'f'}));
        ASSERT_TRUE(waitUntil([&] { return sim.received(id).last().message == "WTf"; }));
        EXPECT_EQ(sim.received(id).last().prefixVersion(), c.prefixAfterReplies);

        // The operator settings arrived whole, in the layout they were written in: the
        // user's after the login and the dispatcher's after the registration.
        ASSERT_EQ(applied.size(), 2);
        for (const OperatorSettings &a : applied) {
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(a.eventTypeNames[i], demo.texts.eventTypeNames[i]) << i;
            EXPECT_EQ(a.analogTexts[4], demo.texts.analogTexts.value(4));
            EXPECT_EQ(a.operatorGroupId, demo.group);
            EXPECT_EQ(a.mimicBoardAllowed, 1);
        }
        const OperatorSettings &s = client.ctx.operatorSettings;
        for (int i = 0; i < OperatorSettings::EventTypeCount; ++i)
            EXPECT_EQ(s.eventTypeNames[i], i < c.typeNamesRead ? demo.texts.eventTypeNames[i] : QString()) << i;
        for (int i = 0; i < OperatorSettings::AnalogTextCount; ++i)
            EXPECT_EQ(s.analogTexts[i], demo.texts.analogTexts.value(i));
        EXPECT_EQ(s.stateText3, demo.texts.stateText3);
        EXPECT_TRUE(s.controlAllowed);
        EXPECT_TRUE(s.tableEditAllowed);
        EXPECT_EQ(s.operatorGroupId, demo.group);
        // The group list came before the dispatcher's settings: the operator's group was
        // found ("All" is the first entry).
        EXPECT_EQ(s.defaultGroupIndex, 1);
        EXPECT_EQ(client.ctx.dispatcher.droppedMessages(), 0u);

        // The lists of the post-login requests arrived.
        EXPECT_EQ(client.ctx.queryFilters.bayNames, plant.bays);
        EXPECT_EQ(client.ctx.queryFilters.voltageClassNames, plant.voltageClasses);
        EXPECT_EQ(client.ctx.thegroup.entries().size(), plant.groups.size() + 1);
        EXPECT_EQ(client.ctx.thestation.entries().size(), plant.stations.size() + 1);
    }
}
