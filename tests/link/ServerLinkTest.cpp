/*
 * Runs ServerLink against two local fake servers over real TCP sockets and checks the client link
 * end to end. The cases cover connecting, the two-step login, protocol version negotiation and
 * prefixed sending, keep-alive, the ordered reset after a lost link with the move to the next
 * configured server, and the pairing of addresses with ports. They also cover a server close
 * request, refused oversized messages and the dispatch of large or costly bursts. Each test works
 * on a fixture holding the client context, a log capture, a recording view and sound, and the fake
 * servers, with link-loss steps registered by name so the reset order can be compared.
 */
#include "LinkTestSupport.h"
#include "link/FrameReader.h"
#include "link/OperatorSession.h"
#include "link/ServerLink.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

using namespace linktest;

namespace {

// A SCADA server stand-in on 127.0.0.1: accepts one client at a time and collects the
// payloads of the frames it receives.
class FakeServer : public QObject
{
public:
    // Listens on a port the system picks and feeds each read from the accepted socket into a
    // FrameReader, keeping both the raw bytes and the payloads.
    FakeServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // Each new connection replaces client, so send goes to the latest one and needs a
            // connection first, since client starts null.
            client = server.nextPendingConnection();
            ++connections;
            // The lambda captures this connection's socket rather than the member, so reads from
            // an older socket still reach the same reader.
            connect(client, &QTcpSocket::readyRead, this, [this, c = client] {
                const QByteArray in = c->readAll();
                raw += in;
                reader.feed(in.constData(), in.size());
            });
        });
    }
    quint16 port() const { return server.serverPort(); }
    QString portText() const { return QString::number(port()); }
    void send(const QByteArray &bytes)
    {
        client->write(bytes);
        client->flush();
    }
    bool received(const QByteArray &payload) const { return payloads.contains(payload); }

    QTcpServer server;
    QTcpSocket *client = nullptr;
    int connections = 0;
    QByteArray raw;
    QList<QByteArray> payloads;
    FrameReader reader{[this](const char *p, int n) { payloads << QByteArray(p, n); }};
};

// A port on which nothing listens.
quint16 closedPort()
{
    // Listens briefly to obtain a free port and then closes it, so a connection attempt there is
    // expected to be refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

struct ServerLinkTest : ::testing::Test
{
    ClientContext ctx;
    // logs is declared after ctx, so it is built on ctx.log once ctx exists.
    LogCapture logs{ctx.log};
    RecordingView view;
    RecordingSound sound;
    FakeServer a, b;
    std::unique_ptr<ServerLink> link;
    QStringList resetOrder;
    QList<bool> linkStates;

    void SetUp() override
    {
        ctx.audio.setBackend(&sound);
        ctx.config.serverIPs = QStringList{"127.0.0.1", "127.0.0.1"};
        ctx.config.serverPorts = QStringList{a.portText(), b.portText()};
        // $IP$ is replaced in every place by the address of the server connected to.
        ctx.config.PathToSchemas = "http://$IP$/schemas/$IP$";
    }

    void createLink()
    {
        link = std::make_unique<ServerLink>(ctx, view);
        link->setIntervals(20, 100);
        // Records each link state change, true for up and false for down.
        QObject::connect(link.get(), &ServerLink::linkStateChanged, [this](bool up) { linkStates << up; });
        // Registered out of order on purpose: the reset runs them in step order.
        const std::pair<LinkLossStep, const char *> steps[] = {
            {LinkLossStep::Sound, "sound"},           {LinkLossStep::UnloadAlarms, "alarms"},
            {LinkLossStep::DataReadyFlags, "flags"},  {LinkLossStep::SystemStatus, "system status"},
            {LinkLossStep::CurrentSchema, "schema"},  {LinkLossStep::UnloadDigital, "digital"},
            {LinkLossStep::Rights, "rights"},         {LinkLossStep::GroupList, "groups"},
            {LinkLossStep::LoginState, "login"},      {LinkLossStep::SchemaList, "schema list"},
            {LinkLossStep::Timers, "timers"},
        };
        for (const auto &[step, name] : steps)
            ctx.linkLoss.add(step, name, [this, name = QString(name)] { resetOrder << name; });
    }

    void startAndConnect(FakeServer &server)
    {
        if (!link)
            createLink();
        link->start();
        // Connected means both that the fake server accepted and that the link reports the socket
        // up.
        ASSERT_TRUE(waitUntil([&] { return server.client && link->isConnected(); }));
    }

    void loginAs(FakeServer &server, const QString &user, const QString &password)
    {
        // The login form must be open before its fields are filled.
        ASSERT_TRUE(view.form.visible);
        link->session().setLoginFields(user, password);
        link->session().okButtonClick();
        // The first request has mode 0; the server's LA answer makes the client send a mode 1
        // request, and the second LA completes the registration.
        ASSERT_TRUE(waitUntil([&] { return server.received(OperatorSession::loginMessage(0, user, password)); }));
        server.send(frame(loginAccepted("grp")));
        ASSERT_TRUE(waitUntil([&] { return server.received(OperatorSession::loginMessage(1, user, password)); }));
        server.send(frame(loginAccepted("grp")));
        ASSERT_TRUE(waitUntil([&] { return ctx.session.dispatcherRegistered(); }));
    }
};

} // namespace

TEST_F(ServerLinkTest, ConnectsLogsInExchangesFramesAndKeepsAlive)
{
    startAndConnect(a);
    // Every connection attempt logs OpenSocket with the address and port tried.
    EXPECT_TRUE(logs.has("OpenSocket: 127.0.0.1:" + a.portText()));
    EXPECT_EQ(logs.countStartingWith("socketConnect "), 1);
    EXPECT_TRUE(logs.raw().contains(" -> 127.0.0.1:" + a.portText()));
    EXPECT_EQ(ctx.linkInfo.schemaLocation, "http://127.0.0.1/schemas/127.0.0.1");
    EXPECT_EQ(linkStates, QList<bool>{true});
    // Connecting stops the sound, so stop is the only sound call.
    EXPECT_EQ(sound.calls, QStringList{"stop"});
    // Once connected, the link is the context's sender.
    EXPECT_EQ(ctx.sender, link.get());

    loginAs(a, "op", "secret1");
    // The requests after the user login went out unprefixed, in order, before the registration.
    const int announce = int(a.payloads.indexOf(bytes({0xE6, 0x04, 0x00, 'z'})));
    // The version announcement E6 04 00 z is followed directly by the qi 1 request.
    ASSERT_GE(announce, 0);
    EXPECT_EQ(a.payloads[announce + 1], bytes({'q', 'i', 1}));
    EXPECT_EQ(a.payloads.last(), OperatorSession::loginMessage(1, "op", "secret1"));

    // Both replies in one write; from then on messages carry the prefix.
    a.send(frame(serverInfo(1, 5280012)) + frame(serverInfo(2, 5)));
    ASSERT_TRUE(waitUntil([&] { return ctx.version.prefixOutgoing(); }));
    // Kind 2 sets the server's highest version, as the close test shows; here 5 is offered and 4
    // is used.
    EXPECT_EQ(ctx.version.ProtVersionToUse, 4);
    ctx.sendPackage(bytes({'S', '4'}));
    // With prefixing on, ctx.sendPackage puts E6 04 00 in front of the message.
    ASSERT_TRUE(waitUntil([&] { return a.received(bytes({0xE6, 0x04, 0x00, 'S', '4'})); }));

    // Keep-alive: the fixed frame, never prefixed.
    ASSERT_TRUE(waitUntil([&] { return a.received(bytes({'z'})); }));
    // The raw stream, not only the payloads, contains the fixed keep-alive frame.
    EXPECT_TRUE(a.raw.contains(ServerLink::keepAliveFrame()));

    // The send trace is there, the password is not.
    EXPECT_TRUE(logs.has(">>> qi[1]"));
    // The trace shows the type bytes, number fields in brackets and **** for the password.
    EXPECT_TRUE(logs.has(">>> LL[0]****"));
    EXPECT_FALSE(logs.raw().contains("secret1"));
    // Nothing here lost the link, so no reset step ran.
    EXPECT_TRUE(resetOrder.isEmpty());
}

TEST_F(ServerLinkTest, DropRunsTheResetInOrderAndReconnectsToTheNextServer)
{
    startAndConnect(a);
    loginAs(a, "op", "secret1");
    ASSERT_EQ(view.timesShown, 1);
    bool unloadLoggedBeforeDigital = false;
    bool unloadLoggedBeforeFlags = true;
    bool timersSwitched = false;
    bool soundRequested = false;
    // Probes are added to steps after the named ones and record what the link had done when that
    // step ran.
    ctx.linkLoss.add(LinkLossStep::DataReadyFlags, "probe", [&] { unloadLoggedBeforeFlags = logs.has("Applet data unload"); });
    ctx.linkLoss.add(LinkLossStep::UnloadDigital, "probe", [&] { unloadLoggedBeforeDigital = logs.has("Applet data unload"); });
    ctx.linkLoss.add(LinkLossStep::Timers, "probe", [&] {
        timersSwitched = !link->keepAliveTimer().isActive() && link->socketStartTimer().isActive();
    });
    ctx.linkLoss.add(LinkLossStep::Sound, "probe", [&] {
        soundRequested = !sound.calls.isEmpty() && sound.calls.last().endsWith("Audio/beep_disconnected.wav")
                         && sound.calls.last().startsWith("loop ");
    });

    // A close from the server side counts as a lost link.
    a.client->close();
    ASSERT_TRUE(waitUntil([&] { return resetOrder.size() == 11; }));
    // The steps run in this order, whatever the order they were registered in.
    EXPECT_EQ(resetOrder, (QStringList{"flags", "digital", "alarms", "groups", "schema list", "rights", "schema",
                                       "timers", "login", "sound", "system status"}));
    // The unload log line comes after the flags step and before the digital step.
    EXPECT_FALSE(unloadLoggedBeforeFlags);
    EXPECT_TRUE(unloadLoggedBeforeDigital);
    // By the timers step the keep-alive timer is stopped and the socket start timer is running.
    EXPECT_TRUE(timersSwitched);
    // By the time the sound step runs, the disconnect sound has been started looping.
    EXPECT_TRUE(soundRequested);
    EXPECT_TRUE(logs.has("socketDisconnect"));
    // The next server is tried at once, so it may already be up.
    EXPECT_EQ(linkStates.mid(0, 2), (QList<bool>{true, false}));
    EXPECT_LE(linkStates.size(), 3);
    // The stored login is kept and sent again with mode 0 on the next server.
    EXPECT_TRUE(ctx.session.userLoginMode);

    // The next server of the list; the stored login goes out by itself.
    ASSERT_TRUE(waitUntil([&] { return b.received(OperatorSession::loginMessage(0, "op", "secret1")); }));
    EXPECT_TRUE(logs.has("OpenSocket: 127.0.0.1:" + b.portText()));
    // The login dialog was not shown again for the new server.
    EXPECT_EQ(view.timesShown, 1);
    // The first server saw only one connection: the link moved on to b.
    EXPECT_EQ(a.connections, 1);
    // Connecting to b stopped the looping sound.
    EXPECT_EQ(sound.calls.last(), "stop");
    EXPECT_EQ(linkStates.last(), true);
}

TEST_F(ServerLinkTest, FailedAttemptsBeforeAnyConnectionResetNothing)
{
    // The first port is closed, so the first attempt fails and the link moves on to b.
    ctx.config.serverPorts = QStringList{QString::number(closedPort()), b.portText()};
    startAndConnect(b);
    EXPECT_EQ(logs.countStartingWith("socketError 10061: "), 1);
    EXPECT_EQ(logs.countStartingWith("socketDisconnect"), 1);
    // A failure before any connection was up runs no reset steps, logs no unload and plays no
    // looping sound.
    EXPECT_FALSE(logs.has("Applet data unload"));
    EXPECT_TRUE(resetOrder.isEmpty());
    for (const QString &call : sound.calls)
        EXPECT_FALSE(call.startsWith("loop ")) << call.toStdString();
    // The failed attempt reports down once, then the connection to b reports up.
    EXPECT_EQ(linkStates, (QList<bool>{false, true}));
}

TEST_F(ServerLinkTest, ServerListCycle)
{
    const QString c1 = QString::number(closedPort());
    const QString c2 = QString::number(closedPort());
    struct Case
    {
        const char *name;
        QStringList ips, ports;
        QStringList expectedTargets;   // the first attempts, in order
    };
    // Addresses and ports are paired by index, only as many servers as the shorter list holds are
    // used, and after the last pair the cycle starts again.
    const Case cases[] = {
        {"wraps around", {"127.0.0.1", "127.0.0.1"}, {c1, c2}, {"127.0.0.1:" + c1, "127.0.0.1:" + c2, "127.0.0.1:" + c1}},
        {"one address, two ports: one server", {"127.0.0.1"}, {c1, c2}, {"127.0.0.1:" + c1, "127.0.0.1:" + c1, "127.0.0.1:" + c1}},
        {"three addresses, two ports: the third is never tried", {"127.0.0.1", "127.0.0.1", "127.0.0.2"}, {c1, c2},
         {"127.0.0.1:" + c1, "127.0.0.1:" + c2, "127.0.0.1:" + c1}},
        // Only the attempt is looked at: something may listen on 1600.
        {"a port that is not a number gives 1600", {"127.0.0.1"}, {"16OO"}, {"127.0.0.1:1600"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new link, and its attempts are counted from the log lines before
        // it.
        link.reset();
        ctx.config.serverIPs = c.ips;
        ctx.config.serverPorts = c.ports;
        const int before = logs.countStartingWith("OpenSocket: ");
        const int wanted = int(c.expectedTargets.size());
        createLink();
        link->start();
        ASSERT_TRUE(waitUntil([&] { return logs.countStartingWith("OpenSocket: ") >= before + wanted; }));
        link->shutdown();
        QStringList targets;
        for (const QString &line : logs.lines())
            if (line.startsWith("OpenSocket: "))
                targets << line.mid(12);
        EXPECT_EQ(targets.mid(before, wanted), c.expectedTargets);
    }
}

TEST_F(ServerLinkTest, CloseRequestClosesAndTheRestIsNotParsed)
{
    startAndConnect(a);
    loginAs(a, "op", "secret1");
    // The close request and a server info frame arrive in one write; the close ends parsing, so
    // the info is never applied.
    a.send(frame(bytes({'/'})) + frame(serverInfo(2, 3)));
    ASSERT_TRUE(waitUntil([&] { return resetOrder.size() == 11; }));
    EXPECT_TRUE(logs.has("PROT_CLOSECONNECTION"));
    EXPECT_TRUE(logs.has("socketDisconnect"));
    // ServerProtMaxVersion staying 0 shows that the kind 2 reply after the close was not read.
    EXPECT_EQ(ctx.version.ServerProtMaxVersion, 0);
    // After the close the link moves on to b and logs in there.
    ASSERT_TRUE(waitUntil([&] { return b.received(OperatorSession::loginMessage(0, "op", "secret1")); }));
}

TEST_F(ServerLinkTest, OversizedMessageIsRefusedNotTruncated)
{
    startAndConnect(a);
    // 70000 bytes is more than the two-byte length can hold, so the message is refused and logged
    // and nothing is sent for it.
    ctx.sendPackage(QByteArray(70000, 'x'));
    ctx.sendPackage(bytes({'S', '4'}));
    ASSERT_TRUE(waitUntil([&] { return a.received(bytes({'S', '4'})); }));
    // Only S4 reached the server, so no cut-down form of the long message went out.
    EXPECT_EQ(a.payloads, QList<QByteArray>{bytes({'S', '4'})});
    EXPECT_EQ(logs.countStartingWith("sendPackage: message of 70000 bytes"), 1);
}

TEST_F(ServerLinkTest, LargeBurstsAreReadInChunksAndAllDispatched)
{
    startAndConnect(a);
    int received = 0;
    qint64 bytesSeen = 0;
    // Handlers are keyed by the first payload byte.
    ctx.dispatcher.registerHandler('e', [&](MessageReader &r) {
        ++received;
        // r.size() is the whole payload with the type byte: 60000 for each large frame and 2 for
        // each small one.
        bytesSeen += r.size();
    });
    QByteArray burst;
    for (int i = 0; i < 8; ++i)
        burst += frame(QByteArray(60000, 'e'));
    for (int i = 0; i < 5000; ++i)
        burst += frame(bytes({'e', i & 0x7F}));
    a.send(burst);
    ASSERT_TRUE(waitUntil([&] { return received == 5008; }));
    EXPECT_EQ(bytesSeen, 8 * 60000 + 5000 * 2);
    // The link stays up through the burst.
    EXPECT_TRUE(link->isConnected());
}

// A burst that costs more to apply than to read is worked off in slices: every message
// arrives, in order, and the event loop turns (timers fire, windows repaint) in between
// instead of after the whole burst.
TEST_F(ServerLinkTest, CostlyBurstIsAppliedInOrderWithTheEventLoopTurningBetweenSlices)
{
    startAndConnect(a);
    // Each payload is the type byte, a four-byte int and 195 filler bytes, 200 bytes in all and
    // 204 once framed.
    constexpr int Count = 400;   // 400 frames of 204 bytes: well within one 128 KiB read
    QList<int> order;
    int ticks = 0, mostInOneTurn = 0, inThisTurn = 0;
    // A zero-interval timer fires when the event loop turns, counting turns and resetting the
    // per-turn message count.
    QTimer turnCounter;
    turnCounter.setInterval(0);
    QObject::connect(&turnCounter, &QTimer::timeout, [&] {
        ++ticks;
        inThisTurn = 0;
    });
    ctx.dispatcher.registerHandler('e', [&](MessageReader &r) {
        // The int written after the type byte is the message's index, so order records the order
        // in which messages were applied.
        order << int(r.readInt());
        mostInOneTurn = std::max(mostInOneTurn, ++inThisTurn);
        // Applying a message costs 0.5 ms here (a message writing many elements).
        QElapsedTimer cost;
        cost.start();
        while (cost.nsecsElapsed() < 500000) {
        }
    });
    QByteArray burst;
    for (int i = 0; i < Count; ++i) {
        MessageWriter m{'e'};
        m.writeInt(i);
        burst += frame(m.bytes() + QByteArray(195, 'x'));
    }
    // The whole burst is in the client's socket before the first byte of it is read.
    a.client->write(burst);
    a.client->flush();
    // The turn counter starts after the write, so it counts only turns spent working off the
    // burst.
    turnCounter.start();
    ASSERT_TRUE(waitUntil([&] { return order.size() == Count; }, 20000));
    QList<int> expected;
    for (int i = 0; i < Count; ++i)
        expected << i;
    EXPECT_EQ(order, expected);
    // 8 ms a turn at 0.5 ms a message, plus one slice of 20 messages: never the whole burst.
    EXPECT_LE(mostInOneTurn, 40);
    // At most 40 messages a turn means at least 400 / 40 = 10 turns.
    EXPECT_GE(ticks, Count / 40);
    EXPECT_TRUE(link->isConnected());
}
