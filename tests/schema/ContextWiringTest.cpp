#include "SchemaFakes.h"

#include "app/ClientContext.h"
#include "schema/ContextSchemaHost.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The schema display as the client context wires it: handlers on the context's
// dispatcher, messages through the context's sender, its parts of the link-loss reset
// and the activation when the signal lists report dataReady.
struct Wiring : ::testing::Test
{
    QTemporaryDir dir;
    ClientContext ctx;
    RecordingSender sender;
    RecordingPlayer player;
    ContextSchemaHost host{ctx};

    void SetUp() override
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.log.setLevel(2);
        ctx.sender = &sender;
        ctx.config.PathToSchemas = "http://$IP$/s/";
        ctx.config.DefaultSchema = "map";
        ctx.config.startDir = dir.path();
        ctx.linkInfo.connected = true;
        ctx.linkInfo.serverAddress = "10.0.0.1";
        ctx.schema.configure();
        ctx.schema.attach(player, host);
    }
    void dispatch(const MessageWriter &w) { ctx.dispatcher.dispatchMessage(w.bytes().constData(), w.size()); }
    bool logContains(const QString &text) const
    {
        QFile f(dir.filePath("client.log"));
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(text);
    }
};

TEST_F(Wiring, ListLoadsDefaultSchemaAndLinkLossResets)
{
    QStringList ran;
    ctx.linkLoss.add(LinkLossStep::Rights, "probe", [&] { ran << "rights"; });
    ctx.session.storedUser = "u";

    MessageWriter list{'W', 'S', 'l'};
    list.writeWord(1).writeInt(4).writeString(u"Map").writeString(u"map").writeInt(-1);
    dispatch(list);
    EXPECT_EQ(sender.sent, (QVector<QByteArray>{MessageWriter{'W', 'S', 'e'}.writeInt(4).bytes()}));
    EXPECT_EQ(player.movie(), "http://10.0.0.1/s/map.swf");
    // Loading a schema runs only the data unload of the reset.
    EXPECT_TRUE(ran.isEmpty());

    player.command("loaded", "0:map");
    EXPECT_EQ(player.vars.value("_level0.dispname"), "-");
    sender.clear();
    player.command("senddata", "_level0.a.1-5");
    EXPECT_EQ(sender.subscriptions(), QStringList{"h:1000005"});

    ctx.linkLoss.run();
    EXPECT_EQ(ran, QStringList{"rights"});
    EXPECT_FALSE(ctx.schema.levels.entries().front().active());
    EXPECT_TRUE(ctx.schema.schemas.records().isEmpty());
    EXPECT_EQ(ctx.schema.schemas.currentSchemaName, "map");

    // All signal data is back: the level's elements are subscribed again.
    sender.clear();
    emit ctx.signalLists.dataReadyReached();
    EXPECT_EQ(sender.subscriptions(), QStringList{"h:1000005"});
}

// After a lost connection the list of the new login loads the default schema's movie
// again. That is the client's own load: the movie's "loaded" must not request the
// data a second time, and its elements are bound once, not beside the old movie's.
TEST_F(Wiring, ReloadAfterLinkLossRequestsOnceAndBindsOnce)
{
    MessageWriter list{'W', 'S', 'l'};
    list.writeWord(2).writeInt(4).writeString(u"Map").writeString(u"map");
    list.writeInt(5).writeString(u"Status").writeString(u"status").writeInt(-1);
    const auto showMovie = [&] {
        player.command("loaded", "0:map");
        player.command("senddata", "_level0.a.1-5");
        player.command("senddata", "_level0.a.1-6");
        player.command("senddata", "_level0.s.#MuxPos");
    };
    const QByteArray request = MessageWriter{'W', 'S', 'e'}.writeInt(4).bytes();
    const QStringList subscribed{"h:1000005", "h:1000006"};

    for (int login = 0; login < 3; ++login) {
        SCOPED_TRACE(login);
        sender.clear();
        dispatch(list);
        showMovie();
        emit ctx.signalLists.dataReadyReached();
        EXPECT_EQ(sender.sent.count(request), 1);
        EXPECT_EQ(sender.subscriptions().filter(QRegularExpression("^[hd]:")), subscribed);
        EXPECT_EQ(ctx.schema.levels.count(), 2);
        EXPECT_EQ(ctx.schema.status.entries().size(), 1u);
        ctx.linkLoss.run();
        EXPECT_TRUE(ctx.schema.status.entries().empty());
    }
}

TEST_F(Wiring, HandlersAreRegistered)
{
    MessageWriter status{'s', 'u', 'm'};
    status.writeByte(0).writeByte(1);
    player.command("loaded", "3:s");
    player.command("senddata", "_level3.m.#MuxPos");
    dispatch(status);
    EXPECT_EQ(player.vars.value("_level3.m.#MuxPos.set.s3xx"), "1");

    MessageWriter element{'W', 'F', 'g'};
    element.writeInt(77).writeString(u"k.set.s3xx");
    dispatch(element);
    EXPECT_EQ(ctx.schema.levels.count(), 1);

    MessageWriter refresh{'c'};
    refresh.writeString(u"refresh:flash");
    dispatch(refresh);
    EXPECT_EQ(player.ops.back(), (RecordingPlayer::Op{"frame", "_level1000", "2"}));
}

} // namespace

namespace {

// A failed player page is never left dead: the current schema is loaded again like a
// choice in the selection window, at most once per interval, one critical line each.
TEST_F(Wiring, FailedPlayerLoadsTheCurrentSchemaAgainAtMostOncePerInterval)
{
    MessageWriter list{'W', 'S', 'l'};
    list.writeWord(1).writeInt(4).writeString(u"Map").writeString(u"map").writeInt(-1);
    dispatch(list);
    player.command("loaded", "0:map");
    player.command("senddata", "_level0.a.1-5");
    ASSERT_EQ(ctx.schema.levels.count(), 1);

    ctx.schema.setRecoveryInterval(400);
    sender.clear();
    player.ops.clear();
    emit player.playerFailed(QStringLiteral("engine failed: panicked at capacity overflow"));
    QTest::qWait(50);
    EXPECT_EQ(ctx.schema.playerRecoveries(), 1);
    EXPECT_EQ(sender.sent, (QVector<QByteArray>{MessageWriter{'W', 'S', 'e'}.writeInt(4).bytes()}));
    EXPECT_EQ(player.movie(), "http://10.0.0.1/s/map.swf");
    EXPECT_EQ(ctx.schema.levels.count(), 0);   // bindings of the dead page dropped
    EXPECT_TRUE(logContains("Schema player failed (engine failed: panicked at capacity overflow): loading schema map again"));

    // Failures soon after wait for the interval, and come as one reload.
    emit player.playerFailed(QStringLiteral("the page stopped answering"));
    emit player.playerFailed(QStringLiteral("script error"));
    QTest::qWait(100);
    EXPECT_EQ(ctx.schema.playerRecoveries(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.schema.playerRecoveries() == 2; }, 2000));
    QTest::qWait(500);
    EXPECT_EQ(ctx.schema.playerRecoveries(), 2);
}

} // namespace

namespace {

// A schematic that navigates by itself keeps its page; once the page has grown past the
// limit the next such navigation shows the schema in a fresh page instead.
TEST_F(Wiring, GrownPageIsReplacedAfterANavigationByTheMovie)
{
    MessageWriter list{'W', 'S', 'l'};
    list.writeWord(2).writeInt(4).writeString(u"Map").writeString(u"map").writeInt(5).writeString(u"North")
        .writeString(u"north").writeInt(-1);
    dispatch(list);
    player.command("loaded", "0:map");
    ctx.schema.setPageGrowthLimitKb(1000);

    // Below the limit: the movie's own load stands.
    player.growthKb = 999;
    player.ops.clear();
    player.command("loaded", "0:north");
    QTest::qWait(20);
    EXPECT_EQ(ctx.schema.pageRecycles(), 0);
    EXPECT_EQ(player.movie(), "http://10.0.0.1/s/map.swf");

    // Past it: the schema the movie went to is loaded afresh, once.
    player.growthKb = 1000;
    sender.clear();
    player.ops.clear();
    player.command("loaded", "0:map");
    QTest::qWait(20);
    EXPECT_EQ(ctx.schema.pageRecycles(), 1);
    const auto movieOp = std::find_if(player.ops.begin(), player.ops.end(),
                                      [](const RecordingPlayer::Op &op) { return op.what == "movie"; });
    ASSERT_NE(movieOp, player.ops.end());
    EXPECT_EQ(movieOp->a, "http://10.0.0.1/s/map.swf");
    EXPECT_TRUE(ctx.schema.levels.freshLoadMark);
    // The fresh page's own "loaded" is the client's load: no further recycle.
    player.command("loaded", "0:map");
    QTest::qWait(20);
    EXPECT_EQ(ctx.schema.pageRecycles(), 1);
}

} // namespace
