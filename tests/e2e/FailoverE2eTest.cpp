#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include <gtest/gtest.h>

// Two redundant servers: the one the client is connected to goes away; the client
// resets its link state, sounds the connection-lost alarm, moves to the other server,
// logs in again by itself and asks for everything again.

using namespace e2e;

TEST(FailoverE2e, SecondServerTakesOverWithoutTheDialog)
{
    SimServer a, b;
    a.log().setLevel(SimLog::Error);
    b.log().setLevel(SimLog::Error);
    ASSERT_TRUE(a.listen(0));
    ASSERT_TRUE(b.listen(0));
    Exchange onB(b);
    Client client({a.serverPort(), b.serverPort()});

    // The state at the start and at the end of the link-loss reset.
    QStringList reset;
    const auto probe = [&](const char *when) {
        reset << QStringLiteral("%1: groups %2, control %3, user login %4")
                     .arg(when)
                     .arg(client.ctx.thegroup.entries().size())
                     .arg(client.ctx.operatorSettings.controlAllowed)
                     .arg(client.ctx.session.userLoginMode);
    };
    client.ctx.linkLoss.add(LinkLossStep::DataReadyFlags, "probe", [&] { probe("start"); });
    client.ctx.linkLoss.add(LinkLossStep::SystemStatus, "probe", [&] { probe("end"); });
    client.start();

    // First server: the operator logs in through the dialog.
    ASSERT_TRUE(waitUntil([&] { return client.view.form.visible; }));
    client.typeAndOk("demo", kDemoPassword);
    ASSERT_TRUE(waitUntil([&] { return a.clients().size() == 1 && a.session(a.clients()[0])->dispatcher == "demo"; }));
    ASSERT_TRUE(client.syncWith(a));
    ASSERT_TRUE(client.ctx.operatorSettings.controlAllowed);
    ASSERT_EQ(client.ctx.version.ProtVersionToUse, 4);
    EXPECT_TRUE(client.sound.calls.isEmpty() || client.sound.calls == QStringList{"stop"}) << client.sound.calls.join(", ").toStdString();
    const int dialogShown = client.view.timesShown;
    ASSERT_EQ(dialogShown, 1);
    EXPECT_EQ(b.lastClientId(), 0);

    // The first server stops while connected.
    a.stop();

    ASSERT_TRUE(waitUntil([&] { return b.clients().size() == 1 && b.session(b.clients()[0])->dispatcher == "demo"; }));
    const int id = b.clients()[0];
    ASSERT_TRUE(client.syncWith(b));

    // The reset ran once and dropped the first server's lists and rights.
    EXPECT_EQ(reset, (QStringList{"start: groups 5, control 1, user login 0", "end: groups 0, control 0, user login 1"}));
    EXPECT_TRUE(client.logs.has("socketDisconnect"));
    EXPECT_TRUE(client.logs.has("Applet data unload"));
    EXPECT_TRUE(client.logs.has("OpenSocket: 127.0.0.1:" + QString::number(b.serverPort())));
    const QStringList &calls = client.sound.calls;
    const qsizetype loop = calls.indexOf(QRegularExpression("^loop .*Audio/beep_disconnected\\.wav$"));
    ASSERT_GE(loop, 0) << calls.join(", ").toStdString();
    // The sound stops when the second server answers.
    EXPECT_EQ(calls.mid(loop + 1), QStringList{"stop"});

    // Logged in again by itself, the dialog not shown again; the post-login requests
    // went out again, now marked with the version settled with the first server.
    EXPECT_EQ(client.view.timesShown, dialogShown);
    EXPECT_FALSE(client.view.form.visible);
    QStringList expected{"<< LL0 demo", ">> LA Dispatch centre"};
    expected << postLoginRequests() << "<< LL1 demo";
    QStringList fromClient;
    for (const QString &l : onB.lines(id))
        if (l.startsWith("<< ") || l.startsWith(">> LA"))
            fromClient << l;
    EXPECT_EQ(fromClient.mid(0, expected.size()), expected);
    for (const SimMessage &m : b.received(id)) {
        if (m.message != "z") {
            EXPECT_EQ(m.prefixVersion(), 4) << Exchange::describe(m.message).toStdString();
        }
    }

    // The state of the second server is in place.
    EXPECT_TRUE(client.ctx.operatorSettings.received);
    EXPECT_TRUE(client.ctx.operatorSettings.controlAllowed);
    EXPECT_EQ(client.ctx.thegroup.entries().size(), 5);
    EXPECT_EQ(client.ctx.operatorSettings.defaultGroupIndex, 1);
    EXPECT_EQ(client.ctx.session.dispatcherUser, "demo");
    EXPECT_EQ(client.view.caption, "Korvel [demo - Dispatch centre]");
    EXPECT_EQ(client.ctx.linkInfo.serverPort, b.serverPort());
}

namespace {

struct Pair
{
    SimServer a;
    SimServer b;
    Client client;

    explicit Pair(const SimPlant &second) : b(second)
    {
        a.log().setLevel(SimLog::Error);
        b.log().setLevel(SimLog::Error);
        EXPECT_TRUE(a.listen(0));
        EXPECT_TRUE(b.listen(0));
        client.setPorts({a.serverPort(), b.serverPort()});
        client.ctx.config.AutoLogin = true;
        client.ctx.config.AutoLoginUser = "demo";
        client.ctx.config.AutoLoginPIN = kDemoPassword;
    }
    // Logged in on the first server, then that one stops.
    void failOver()
    {
        client.start();
        ASSERT_TRUE(waitUntil([&] { return a.clients().size() == 1 && a.session(a.clients()[0])->dispatcher == "demo"; }));
        ASSERT_TRUE(client.syncWith(a));
        a.stop();
        ASSERT_TRUE(waitUntil([&] { return b.clients().size() == 1; }));
    }
};

} // namespace

// The second server is an older one: no version prefixes, protocol version 2, and the
// operator settings right after the login, before the version is settled anew. The
// client still speaks version 4 from the first server when they arrive.
TEST(FailoverE2e, OlderSecondServerSettingsArriveIntact)
{
    SimPlant older = SimPlant::demo();
    older.server.versionNumber = 5280010;
    older.server.maxProtocolVersion = 2;
    older.server.settingsAfter = SimServerInfo::SettingsAfter::Login;
    Pair p(older);
    QList<OperatorSettings> applied;
    QObject::connect(&p.client.ctx, &ClientContext::operatorSettingsChanged, [&] {
        if (p.client.ctx.operatorSettings.received)
            applied << p.client.ctx.operatorSettings;
    });
    p.failOver();
    ASSERT_TRUE(waitUntil([&] { return p.b.session(p.b.clients()[0])->dispatcher == "demo"; }));
    ASSERT_TRUE(p.client.syncWith(p.b));

    EXPECT_EQ(p.client.ctx.version.serverVersionNumber, 5280010);
    EXPECT_EQ(p.client.ctx.version.ProtVersionToUse, 2);
    EXPECT_FALSE(p.client.ctx.version.prefixOutgoing());
    EXPECT_EQ(p.client.ctx.dispatcher.droppedMessages(), 0u);
    // Two settings from each server (user and dispatcher), every one read whole.
    ASSERT_EQ(applied.size(), 4);
    const SimUser &demo = older.users[0];
    for (const OperatorSettings &s : applied) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(s.eventTypeNames[i], demo.texts.eventTypeNames[i]) << i;
        EXPECT_EQ(s.analogTexts, (std::array<QString, 5>{demo.texts.analogTexts[0], demo.texts.analogTexts[1],
                                                          demo.texts.analogTexts[2], demo.texts.analogTexts[3],
                                                          demo.texts.analogTexts[4]}));
        EXPECT_EQ(s.operatorGroupId, demo.group);
        EXPECT_TRUE(s.controlAllowed);
    }
}

// The second server does not know the stored password: the client asks the operator.
TEST(FailoverE2e, SecondServerRefusingTheStoredLoginShowsTheDialog)
{
    SimPlant other = SimPlant::demo();
    other.users[0].passwordHash.clear();
    other.users[0].password = "changed";
    Pair p(other);
    p.failOver();
    ASSERT_TRUE(waitUntil([&] { return p.client.view.form.visible && p.client.view.form.statusText == 52; }));
    EXPECT_EQ(p.client.view.timesShown, 1);
    EXPECT_EQ(p.client.view.form.captionText, 56);
    EXPECT_FALSE(p.client.ctx.session.hasStoredLogin());
    EXPECT_TRUE(p.client.ctx.session.userLoginMode);

    p.client.typeAndOk("demo", "changed");
    ASSERT_TRUE(waitUntil([&] { return p.b.session(p.b.clients()[0])->dispatcher == "demo"; }));
    ASSERT_TRUE(p.client.syncWith(p.b));
    EXPECT_FALSE(p.client.view.form.visible);
    EXPECT_TRUE(p.client.ctx.operatorSettings.controlAllowed);
    EXPECT_EQ(p.client.view.caption, "Korvel [demo - Dispatch centre]");
}
