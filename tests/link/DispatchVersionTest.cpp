/*
 * Tests how the link dispatches incoming messages and settles the protocol version. The fixture
 * registers the link handlers on a client context with a recording sender and view, and feeds raw
 * payloads to the dispatcher. A prefix of 0xE6 and a 16-bit version sets the version for the rest
 * of its message, a 'q''i' server info reply sets the version to use as the smaller of the
 * client's 4 and the server's maximum, and a forced setting overrides that. The server's version
 * number decides whether outgoing messages are prefixed. Unknown messages are ignored silently,
 * truncated ones are logged, counted and dropped, and the frame builder, keep-alive and
 * credential-hiding trace are checked last.
 */
#include "LinkTestSupport.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"
#include "link/ProtocolExchange.h"
#include "link/ServerLink.h"

#include <gtest/gtest.h>

using namespace linktest;

namespace {

// A client with the link's handlers registered, a recording sender and a log file.
struct LinkFixture : ::testing::Test
{
    ClientContext ctx;
    LogCapture logs{ctx.log};
    RecordingSender sender;
    RecordingView view;
    std::unique_ptr<OperatorSession> session;
    int closeRequests = 0;

    void SetUp() override { build(0); }
    // Handlers are unregistered and the session destroyed before reconfiguring, so no handler
    // keeps a reference to the old session, and configure reads ForceProtVersion.
    void build(int forced)
    {
        unregisterLinkHandlers(ctx);
        session.reset();
        ctx.config.ForceProtVersion = forced;
        ProtocolExchange::configure(ctx);
        session = std::make_unique<OperatorSession>(ctx, sender, view);
        // The callback only counts close requests so the tests can check that they were passed on.
        registerLinkHandlers(ctx, *session, [this] { ++closeRequests; });
    }
    void receive(const QByteArray &payload) { ctx.dispatcher.dispatchMessage(payload.constData(), int(payload.size())); }
};

} // namespace

TEST_F(LinkFixture, PrefixThenReplySettlesTheVersion)
{
    // E6 03 00 'q' 'i' 02 05 00: the prefix makes it 3, the reply min(4, 5) = 4.
    int versionSeenByHandler = -1;
    // The handler records the version in effect while it runs, which shows the prefix is applied
    // before the rest of its message is dispatched.
    ctx.dispatcher.registerHandler('q', [&](MessageReader &r) {
        versionSeenByHandler = ctx.version.ProtVersionToUse;
        EXPECT_EQ(r.data()[0], 'q');
        ProtocolExchange::handleServerInfo(r, ctx.version, ctx.log);
    });
    // The reply bytes 02 05 00 give server maximum 5, and the version to use becomes min(4, 5) =
    // 4.
    receive(bytes({0xE6, 0x03, 0x00, 0x71, 0x69, 0x02, 0x05, 0x00}));
    EXPECT_EQ(versionSeenByHandler, 3);
    EXPECT_EQ(ctx.version.lastPrefixVersion, 3);
    EXPECT_EQ(ctx.version.ServerProtMaxVersion, 5);
    EXPECT_EQ(ctx.version.ProtVersionToUse, 4);
    EXPECT_TRUE(logs.has("ServerProtMaxVersion = 5"));
    EXPECT_TRUE(logs.has("ProtVersionToUse = 4"));
}

TEST_F(LinkFixture, PrefixOutsideOneToFourIsIgnored)
{
    // A valid prefix in front of 'z' first sets the version to 2.
    receive(bytes({0xE6, 0x02, 0x00, 'z'}));
    ASSERT_EQ(ctx.version.ProtVersionToUse, 2);
    for (int v : {0, 5, 7, -1}) {
        // The version is sent low byte first, so -1 becomes FF FF, which is still recorded as -1
        // but not used.
        receive(bytes({0xE6, v & 0xFF, (v >> 8) & 0xFF, 'q', 'i', 9}));
        EXPECT_EQ(ctx.version.ProtVersionToUse, 2) << v;
        EXPECT_EQ(ctx.version.lastPrefixVersion, v);
    }
}

TEST_F(LinkFixture, ForcedVersions)
{
    // Forced 2 beats a server maximum of 5: the version to use stays 2 and every outgoing message
    // is prefixed.
    build(2);
    EXPECT_TRUE(logs.has("ForceProtVersion = 2, use 2"));
    receive(serverInfo(2, 5));
    EXPECT_TRUE(logs.has("ServerProtMaxVersion = 5"));
    EXPECT_FALSE(logs.has("ProtVersionToUse = 4"));
    EXPECT_EQ(ctx.version.ProtVersionToUse, 2);
    EXPECT_TRUE(ctx.version.prefixOutgoing());   // every message carries version 2

    // A forced 9 is cut down to the client's maximum of 4.
    build(9);
    EXPECT_EQ(ctx.version.ProtVersionToUse, 4);
    EXPECT_TRUE(logs.has("ForceProtVersion = 9, use 4"));

    build(-3);   // a nonsense setting counts as not forced
    EXPECT_EQ(ctx.version.ProtVersionToUse, 0);
    EXPECT_EQ(ctx.version.ForceProtVersion, 0);
    // There are four starts: SetUp and the three builds here.
    EXPECT_EQ(logs.countStartingWith("ClientProtMaxVersion = 4"), 4);   // one per start
}

TEST_F(LinkFixture, ServerVersionNumberDecidesThePrefix)
{
    EXPECT_FALSE(logs.has("ForceProtVersion = 0, use 0"));
    receive(serverInfo(2, 4));
    EXPECT_FALSE(ctx.version.prefixOutgoing());   // older server until told otherwise
    // Prefixing starts at server version number 5280012, so 5280011 is not enough.
    receive(serverInfo(1, 5280011));
    EXPECT_FALSE(ctx.version.prefixOutgoing());
    receive(serverInfo(1, 5280012));
    EXPECT_EQ(ctx.version.serverVersionNumber, 5280012);
    EXPECT_TRUE(ctx.version.prefixOutgoing());
    receive(serverInfo(2, 1));   // the server speaks version 1 only
    // Server info 2 with maximum 1 gives min(4, 1) = 1 and turns prefixing off again.
    EXPECT_FALSE(ctx.version.prefixOutgoing());
    // Other kinds and second bytes change nothing.
    receive(bytes({'q', 'i', 3, 1, 2, 3, 4}));
    receive(bytes({'q', 'x', 2, 4, 0}));
    EXPECT_EQ(ctx.version.ProtVersionToUse, 1);
}

TEST_F(LinkFixture, UnknownTypesAreIgnoredSilently)
{
    int analog = 0;
    // 'W' handlers are keyed on the byte after the 'W'.
    ctx.dispatcher.registerWHandler('A', [&](MessageReader &) { ++analog; });
    const QString before = logs.raw();
    // An unknown 'W' kind, a bare 'W', an unknown first byte, stray bytes and a prefix cut short
    // must all pass without a handler call or a log line.
    receive(bytes({'W', 'X', 1, 2}));
    receive(bytes({'W'}));
    receive(bytes({'z'}));
    receive(bytes({0x01, 0x02}));
    receive(bytes({0xE6, 0x04}));
    EXPECT_EQ(analog, 0);
    EXPECT_EQ(logs.raw(), before);
    receive(bytes({'W', 'A', 'a'}));
    EXPECT_EQ(analog, 1);
}

TEST_F(LinkFixture, MalformedMessageIsLoggedAndDroppedAndTheNextOneStillDispatched)
{
    ctx.version.ProtVersionToUse = 4;
    const QStringList lists{"bay 1", "bay 2"};
    // This message carries the bay list followed by the voltage class list.
    receive(MessageWriter({'W', char(0x0B), 'l'}).writeStringList(lists).writeStringList({"110 kV"}));
    ASSERT_EQ(ctx.queryFilters.bayNames, lists);

    // Truncated settings and filter lists: nothing changes.
    receive(bytes({'C', 'g', 1, 0, 1, 0}));
    // Cutting the last byte leaves the list incomplete, and the earlier lists stay as they were,
    // so none of a broken message is applied.
    receive(MessageWriter({'W', char(0x0B), 'l'}).writeStringList({"other"}).bytes().chopped(1));
    EXPECT_FALSE(ctx.operatorSettings.controlAllowed);
    EXPECT_EQ(ctx.queryFilters.bayNames, lists);
    EXPECT_EQ(ctx.queryFilters.voltageClassNames, QStringList{"110 kV"});
    EXPECT_EQ(ctx.dispatcher.droppedMessages(), 2u);
    EXPECT_EQ(logs.countStartingWith("EXCEPT #DCg "), 1);
    // The log tag shows the message's kind bytes, with the byte 0x0B written as [11].
    EXPECT_EQ(logs.countStartingWith("EXCEPT #DW[11]l "), 1);

    // After the dropped messages, dispatching still works.
    receive(serverInfo(2, 3));
    EXPECT_EQ(ctx.version.ServerProtMaxVersion, 3);
}

TEST_F(LinkFixture, CloseRequestIsLoggedAndPassedOn)
{
    receive(bytes({'/'}));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(logs.has("PROT_CLOSECONNECTION"));
}

TEST_F(LinkFixture, PostLoginRequestsInOrder)
{
    ProtocolExchange::sendPostLoginRequests(sender);
    // The version announcement with prefix 4 goes first, then server info requests 1 and 2, then
    // the four 'W' requests.
    EXPECT_EQ(sender.sent, (QList<QByteArray>{bytes({0xE6, 0x04, 0x00, 'z'}), bytes({'q', 'i', 1}),
                                              bytes({'q', 'i', 2}), bytes({'W', 'S', 'f'}), bytes({'W', 'G', 'f'}),
                                              bytes({'W', 'T', 'f'}), bytes({'W', 0x0B, 'f'})}));
}

TEST(SendFraming, FramesLengthsAndPrefix)
{
    const QByteArray qi = bytes({'q', 'i', 1});
    // A frame is 0x00, a 16-bit payload length low byte first, the payload and a closing 0xFF, and
    // with a prefix the length counts its three bytes: 3 + 3 = 6.
    EXPECT_EQ(ServerLink::buildFrame(qi, true, 4), bytes({0x00, 0x06, 0x00, 0xE6, 0x04, 0x00, 0x71, 0x69, 0x01, 0xFF}));
    EXPECT_EQ(ServerLink::buildFrame(qi, false, 4), bytes({0x00, 0x03, 0x00, 0x71, 0x69, 0x01, 0xFF}));
    // The announcement under a forced version 2 carries both prefixes.
    EXPECT_EQ(ServerLink::buildFrame(ProtocolExchange::versionAnnouncement(), true, 2),
              bytes({0x00, 0x07, 0x00, 0xE6, 0x02, 0x00, 0xE6, 0x04, 0x00, 'z', 0xFF}));
    const QByteArray f300 = ServerLink::buildFrame(QByteArray(300, 'x'), false, 0);
    EXPECT_EQ(f300.size(), 304);
    // 300 is 0x012C, written low byte first.
    EXPECT_EQ(f300.mid(1, 2), bytes({0x2C, 0x01}));
    // The 16-bit length bounds a frame: never a wrapped length.
    EXPECT_EQ(ServerLink::buildFrame(QByteArray(65535, 'x'), false, 0).mid(1, 2), bytes({0xFF, 0xFF}));
    // 65535 still fits, but 65536, or 65533 plus the three prefix bytes, is too long and gives an
    // empty frame.
    EXPECT_TRUE(ServerLink::buildFrame(QByteArray(65536, 'x'), false, 0).isEmpty());
    EXPECT_TRUE(ServerLink::buildFrame(QByteArray(65533, 'x'), true, 4).isEmpty());
    // The keep-alive is a frame around the single byte 0x7A.
    EXPECT_EQ(ServerLink::keepAliveFrame(), bytes({0x00, 0x01, 0x00, 0x7A, 0xFF}));
}

TEST(SendFraming, TraceShowsBytesAndHidesCredentials)
{
    EXPECT_EQ(ServerLink::traceText(bytes({'q', 'i', 1})), ">>> qi[1]");
    EXPECT_EQ(ServerLink::traceText(bytes({'W', 0x0B, 'f', 30, 31, 32})), ">>> W[11]f[30]\x1f ");
    // Everything after the kind bytes and the bracketed session byte is replaced by four stars, so
    // neither user name nor password reaches the trace.
    EXPECT_EQ(ServerLink::traceText(OperatorSession::loginMessage(0, "op", "topsecret")), ">>> LL[0]****");
    EXPECT_EQ(ServerLink::traceText(OperatorSession::logoutMessage(1, "topsecret")), ">>> LD[1]****");
    // A two-byte message with no credentials is traced as it is.
    EXPECT_EQ(ServerLink::traceText(bytes({'L', 'A'})), ">>> LA");
}
