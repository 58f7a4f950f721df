// The web player with Ruffle, offscreen: loading, variables, frame calls, clicks and
// recreation. Waits on signals only; timeouts are generous for slow machines.

#include "schema/ui/WebMoviePlayer.h"
#include "tools/swf/Schematic.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Drives WebMoviePlayer, a QWebEngineView page running Ruffle, against movies compiled from
// tests/swf/data into a temporary folder. Each fixture test gets a fresh player whose fsCommand
// signal appends to commands; waitFor polls that list and read waits for a readVariable callback,
// both through QTest::qWait so the event loop keeps delivering signals. The tests cover load
// order, variable round trips, frame calls, clicks, recreation, drive-letter and HTTP locations,
// and movies loaded into other levels. The last two tests check through setWriteObserver,
// pendingOperations and backlog how writes queued before the page takes them are coalesced and
// ordered.
constexpr int LoadTimeout = 30000;
constexpr int Timeout = 20000;

// Compiles <name>.json and writes <dir>/<name>.swf, returning its path; compiling the same name
// again overwrites that file. A failed open is only recorded, and the path is still returned.
QString compileTo(const QString &dir, const QString &name)
{
    const swf::CompiledMovie m =
        swf::compileSchematicFile(QStringLiteral(KORVEL_SOURCE_DIR "/tests/swf/data/") + name + ".json");
    const QString path = dir + "/" + name + ".swf";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(m.swf.data()), qsizetype(m.swf.size()));
    return path;
}

struct Command
{
    QString command, args;
};

class WebPlayerTest : public ::testing::Test
{
protected:
    // The widget is shown at the 400 x 300 stage size, which the click test scales its point from;
    // the signal is connected before any movie is set, so load commands are caught.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        player = std::make_unique<WebMoviePlayer>();
        player->widget()->resize(400, 300);
        player->widget()->show();
        QObject::connect(player.get(), &MoviePlayer::fsCommand, [this](const QString &c, const QString &a) {
            commands.push_back({c, a});
        });
    }

    // Waits until the movie has sent `command` (with `args` when given); true when it did.
    bool waitFor(const QString &command, const QString &args = QString(), int timeout = Timeout)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeout) {
            for (const Command &c : commands)
                if (c.command == command && (args.isNull() || c.args == args))
                    return true;
            QTest::qWait(20);
        }
        return false;
    }

    QString read(const QString &path)
    {
        QString value = QStringLiteral("<none>");
        bool done = false;
        player->readVariable(path, [&](const QString &v) {
            value = v;
            done = true;
        });
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < Timeout)
            QTest::qWait(10);
        return value;
    }

    void load(const QString &name)
    {
        // Cleared first, so a "loaded" left from an earlier movie cannot satisfy the wait.
        commands.clear();
        player->setMovie(compileTo(dir.path(), name));
        ASSERT_TRUE(waitFor(QStringLiteral("loaded"), QString(), LoadTimeout)) << "the movie did not load";
    }

    QTemporaryDir dir;
    std::unique_ptr<WebMoviePlayer> player;
    std::vector<Command> commands;
};

TEST_F(WebPlayerTest, LoadsAndSendsItsLoadCommandsInOrder)
{
    QSignalSpy ready(player.get(), &MoviePlayer::readyStateChange);
    load(QStringLiteral("testmovie"));
    // Waits for the last of the five load commands before the first five are compared.
    ASSERT_TRUE(waitFor(QStringLiteral("senddata"), QStringLiteral("_level0.f.3")));
    QStringList seen;
    for (const Command &c : commands)
        seen << c.command + ' ' + c.args;
    // Children run their first frame before the root's script; announced elements follow it.
    EXPECT_EQ(seen.mid(0, 5), (QStringList{"senddata _level0.el", "senddata _level0.f.3.17",
                                         "loaded 0:testmovie;1", "baseID 1000", "senddata _level0.f.3"}));
    ASSERT_FALSE(ready.isEmpty());
    // readyStateChange must first report 0 and finally 4.
    EXPECT_EQ(ready.first().at(0).toInt(), 0);
    EXPECT_EQ(ready.last().at(0).toInt(), 4);
}

// The page comes up with the player, before any movie is set; the first movie starts in
// it, and only a movie after that gets a new page.
TEST_F(WebPlayerTest, TheFirstMovieStartsInThePageMadeWithThePlayer)
{
    QElapsedTimer t;
    t.start();
    while (!player->pageReady() && t.elapsed() < LoadTimeout)
        QTest::qWait(20);
    ASSERT_TRUE(player->pageReady());
    QWebEngineView *const first = player->view();
    // With no movie yet, recreate keeps the same view.
    player->recreate();   // nothing to drop yet
    EXPECT_EQ(player->view(), first);

    load(QStringLiteral("testmovie"));
    EXPECT_EQ(player->view(), first);
    player->setVariable(QStringLiteral("_level0.probe"), QStringLiteral("first"));
    EXPECT_EQ(read(QStringLiteral("_level0.probe")), QStringLiteral("first"));

    player->recreate();
    EXPECT_NE(player->view(), first);
    load(QStringLiteral("testmovie"));
    // After recreate and a new load the probe is gone, both in the page and in the player's own
    // record.
    EXPECT_EQ(read(QStringLiteral("_level0.probe")), QString());
    EXPECT_EQ(player->getVariable(QStringLiteral("_level0.probe")), QString());
}

TEST_F(WebPlayerTest, SetVariableReachesTheMovie)
{
    load(QStringLiteral("testmovie"));
    player->setVariable(QStringLiteral("_level0.el.val.vv"), QStringLiteral("12.50"));
    player->setVariable(QStringLiteral("_level0.el.unit"), QStringLiteral("kV"));
    player->setVariable(QStringLiteral("_level0.f.3.17.set.s3xx"), QStringLiteral("2"));
    // A path without a level is relative to _level0, read back as _level0.echo.
    player->setVariable(QStringLiteral("echo"), QStringLiteral("relative"));
    // getVariable answers at once from the player's side, while read asks the page.
    EXPECT_EQ(player->getVariable(QStringLiteral("_level0.el.val.vv")), QStringLiteral("12.50"));
    EXPECT_EQ(read(QStringLiteral("_level0.el.val.vv")), QStringLiteral("12.50"));
    EXPECT_EQ(read(QStringLiteral("_level0.el.unit")), QStringLiteral("kV"));
    EXPECT_EQ(read(QStringLiteral("_level0.echo")), QStringLiteral("relative"));
    EXPECT_EQ(read(QStringLiteral("_level0.nothing.here")), QString());
    // The display code drives the look: code 2 shows the third frame of the body.
    QElapsedTimer t;
    t.start();
    QString frame;
    // Polled because the look follows the code only once the display code has run.
    while (t.elapsed() < Timeout && (frame = read(QStringLiteral("_level0.f.3.17.body._currentframe"))) != "3")
        QTest::qWait(50);
    EXPECT_EQ(frame, QStringLiteral("3"));
    // A code that is no number shows as no data (code 128): the first look.
    player->setVariable(QStringLiteral("_level0.f.3.17.set.s3xx"), QStringLiteral("x"));
    t.restart();
    while (t.elapsed() < Timeout && (frame = read(QStringLiteral("_level0.f.3.17.body._currentframe"))) != "1")
        QTest::qWait(50);
    EXPECT_EQ(frame, QStringLiteral("1"));
    // Communication error (8) shows its mark.
    player->setVariable(QStringLiteral("_level0.f.3.17.set.s3xx"), QStringLiteral("10"));
    QString mark;
    t.restart();
    while (t.elapsed() < Timeout && (mark = read(QStringLiteral("_level0.f.3.17.m8._visible"))) != "true")
        QTest::qWait(50);
    EXPECT_EQ(mark, QStringLiteral("true"));
    // With 10 the mark m8 shows while the body stays on the third frame, as with code 2.
    EXPECT_EQ(read(QStringLiteral("_level0.f.3.17.body._currentframe")), QStringLiteral("3"));
}

TEST_F(WebPlayerTest, ValuesArriveVerbatimWhateverTheirCharacters)
{
    load(QStringLiteral("testmovie"));
    // Quotes, backslashes, line breaks, U+2028, a closing script tag, empty text, number- and
    // null-like strings and bare whitespace must all round-trip exactly.
    const QString values[] = {
        QStringLiteral("a\"b\\c'd"), QStringLiteral("two\nlines\r\tend"), QStringLiteral("\u00fc\u20ac \u041a\u043e"),
        QStringLiteral("sep\u2028arator"), QStringLiteral("</script>"), QString(), QStringLiteral("0"),
        QStringLiteral("null"), QStringLiteral(" "), QStringLiteral("\t\n "), QStringLiteral(" x "),
        QStringLiteral("12.50"),
    };
    int i = 0;
    for (const QString &v : values)
        player->setVariable(QStringLiteral("_level0.v%1").arg(i++), v);
    i = 0;
    for (const QString &v : values)
        EXPECT_EQ(read(QStringLiteral("_level0.v%1").arg(i++)), v) << i;
}

TEST_F(WebPlayerTest, WritesQueuedBeforeTheMovieIsUpReachIt)
{
    commands.clear();
    player->setMovie(compileTo(dir.path(), QStringLiteral("testmovie")));
    // Both writes are queued before the movie is up; only the newer value must survive.
    player->setVariable(QStringLiteral("_level0.early"), QStringLiteral("first"));
    player->setVariable(QStringLiteral("_level0.early"), QStringLiteral("second"));
    EXPECT_EQ(read(QStringLiteral("_level0.early")), QStringLiteral("second"));
    EXPECT_TRUE(player->movieReady());
}

TEST_F(WebPlayerTest, CallFrameRunsTheFrameScript)
{
    load(QStringLiteral("testmovie"));
    // Frame 1's script sends "called frame1"; frame 2's sends "where" with its target path.
    player->tCallFrame(QStringLiteral("_level0"), 1);
    ASSERT_TRUE(waitFor(QStringLiteral("called"), QStringLiteral("frame1")));
    player->tCallFrame(QStringLiteral("_level0"), 2);
    ASSERT_TRUE(waitFor(QStringLiteral("where"), QStringLiteral("_level0")));
    // TGotoFrame moves the timeline (frame 1 is the second frame) and runs its script.
    commands.clear();
    player->tGotoFrame(QStringLiteral("_level0"), 1);
    EXPECT_TRUE(waitFor(QStringLiteral("called"), QStringLiteral("frame1")));
    // _currentframe counts from 1, so TGotoFrame to frame 1 reads back as "2".
    EXPECT_EQ(read(QStringLiteral("_level0._currentframe")), QStringLiteral("2"));
}

TEST_F(WebPlayerTest, ButtonClickDeliversSetcontrolWithLevelLiteral)
{
    load(QStringLiteral("testmovie"));
    // Let the first frame render, then click the button (20,200 120x40 in a 400x300 stage).
    ASSERT_EQ(read(QStringLiteral("_level0.el._name")), QStringLiteral("el"));
    // Input events go to the view's focus proxy, the widget that receives them.
    QWidget *target = player->view()->focusProxy();
    ASSERT_NE(target, nullptr);
    // The button's centre on the stage is 20+120/2=80 by 200+40/2=220, scaled to the proxy's size.
    const QPoint at(80 * target->width() / 400, 220 * target->height() / 300);
    QElapsedTimer t;
    t.start();
    bool clicked = false;
    // Clicks are repeated, each with a one-second wait, as early ones may arrive before the movie
    // takes input.
    while (!clicked && t.elapsed() < Timeout) {
        QTest::mouseMove(target, at);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        clicked = waitFor(QStringLiteral("setcontrol"), QString(), 1000);
    }
    ASSERT_TRUE(clicked);
    // The argument must come out as _level0.el with a lowercase level literal.
    EXPECT_TRUE(waitFor(QStringLiteral("setcontrol"), QStringLiteral("_level0.el")));
}

TEST_F(WebPlayerTest, SecondLoadLeavesNoVariableOfTheFirst)
{
    load(QStringLiteral("testmovie"));
    player->setVariable(QStringLiteral("_level0.left.over"), QStringLiteral("stale"));
    // A write into a clip that does not exist leaves nothing to read.
    EXPECT_EQ(read(QStringLiteral("_level0.left.over")), QString()); // no such clip
    player->setVariable(QStringLiteral("_level0.leftover"), QStringLiteral("stale"));
    EXPECT_EQ(read(QStringLiteral("_level0.leftover")), QStringLiteral("stale"));
    load(QStringLiteral("testmovie"));
    // After a second load the player's record and the page both lack the earlier variable.
    EXPECT_EQ(player->getVariable(QStringLiteral("_level0.leftover")), QString());
    EXPECT_EQ(read(QStringLiteral("_level0.leftover")), QString());
    // recreate() drops the movie, what was written and what was still queued.
    player->setVariable(QStringLiteral("_level0.leftover"), QStringLiteral("again"));
    player->recreate();
    EXPECT_EQ(player->getVariable(QStringLiteral("_level0.leftover")), QString());
    // recreate leaves no queued operation and no ready movie.
    EXPECT_EQ(player->pendingOperations(), 0);
    EXPECT_FALSE(player->movieReady());
}

// A one-file HTTP server on loopback: answers every GET with the body, remembers the
// request lines.
class TinyHttp : public QObject
{
public:
    // Buffers each socket's bytes until the blank line ending the headers, records the request
    // line, answers GET /realflash.cgi? with the body and 200 and anything else with 404 "no",
    // then closes. Port 0 lets the system choose the port.
    explicit TinyHttp(QByteArray body) : m_body(std::move(body))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer[s] += s->readAll();
                    if (!m_buffer[s].contains("\r\n\r\n"))
                        return;
                    requests << QString::fromLatin1(m_buffer[s].left(m_buffer[s].indexOf("\r\n")));
                    const bool found = m_buffer[s].startsWith("GET /realflash.cgi?");
                    const QByteArray body = found ? m_body : QByteArray("no");
                    s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                             + QByteArray("Content-Type: application/x-shockwave-flash\r\nContent-Length: ")
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList requests;

private:
    QTcpServer m_server;
    QByteArray m_body;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

TEST_F(WebPlayerTest, WebGatewayAddressIsFetchedWithItsQuery)
{
    QFile f(compileTo(dir.path(), QStringLiteral("testmovie")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    TinyHttp http(f.readAll());
    const QString address = QStringLiteral("http://127.0.0.1:%1/realflash.cgi?login=demo&pw=secret&schema=testmovie")
                                .arg(http.port());
    player->setMovie(address);
    ASSERT_TRUE(waitFor(QStringLiteral("loaded"), QStringLiteral("0:testmovie;1"), LoadTimeout));
    EXPECT_TRUE(waitFor(QStringLiteral("senddata"), QStringLiteral("_level0.el")));
    ASSERT_FALSE(http.requests.isEmpty());
    // The query must reach the server exactly as given in the address.
    EXPECT_EQ(http.requests.first(), QStringLiteral("GET /realflash.cgi?login=demo&pw=secret&schema=testmovie HTTP/1.1"));
}

TEST_F(WebPlayerTest, DriveLetterLocationsUseTheirMappedFolder)
{
    QDir(dir.path()).mkpath(QStringLiteral("share/schemas"));
    compileTo(dir.path() + "/share/schemas", QStringLiteral("testmovie"));
    // Lowercase 't' is registered, while the location uses "T:" with backslashes.
    WebMoviePlayer::setDriveRoot('t', dir.path() + "/share");
    player->setMovie(QStringLiteral("T:\\schemas\\testmovie.swf"));
    EXPECT_TRUE(waitFor(QStringLiteral("loaded"), QStringLiteral("0:testmovie;1"), LoadTimeout));
}

TEST_F(WebPlayerTest, MissingMovieIsReported)
{
    QSignalSpy errors(player.get(), &WebMoviePlayer::movieError);
    player->setMovie(dir.path() + "/nothing.swf");
    EXPECT_TRUE(errors.wait(LoadTimeout));
    QSignalSpy unmapped(player.get(), &WebMoviePlayer::movieError);
    player->setMovie(QStringLiteral("Q:\\schemas\\map.swf"));
    // A drive letter with no mapping is reported at once, without waiting.
    EXPECT_EQ(unmapped.size(), 1);
}

TEST_F(WebPlayerTest, LoadMovieIntoALevelAndCallItsFrames)
{
    load(QStringLiteral("testmovie"));
    // A second movie in level 5: its scripts address their own level.
    compileTo(dir.path(), QStringLiteral("testmovie"));
    commands.clear();
    // The second movie goes into level 5 and sends its own "loaded".
    player->loadMovie(5, dir.path() + "/testmovie.swf");
    ASSERT_TRUE(waitFor(QStringLiteral("loaded")));
    player->tCallFrame(QStringLiteral("_level5"), 1);
    EXPECT_TRUE(waitFor(QStringLiteral("called"), QStringLiteral("frame1")));
    player->setVariable(QStringLiteral("_level5.echo"), QStringLiteral("five"));
    EXPECT_EQ(read(QStringLiteral("_level5.echo")), QStringLiteral("five"));
    // Levels keep separate variables: level 0's echo stays empty.
    EXPECT_EQ(read(QStringLiteral("_level0.echo")), QString());
}

TEST(WebPlayerWidget, SurvivesItsWindowDeletingTheWidget)
{
    auto player = std::make_unique<WebMoviePlayer>();
    {
        QWidget window;
        player->widget()->setParent(&window);
    } // the window deletes the player's widget
    // The player notices its widget was deleted with the window and reports none.
    EXPECT_EQ(player->widget(), nullptr);
    player->recreate();
    // recreate builds a new widget; setting a variable and destroying the player afterwards must
    // not fail.
    ASSERT_NE(player->widget(), nullptr);
    player->setVariable(QStringLiteral("_level0.x"), QStringLiteral("1"));
    player.reset();
}

TEST_F(WebPlayerTest, DemoLevelMoviesAnswerTheirFrames)
{
    // The demo schema loads _level1000 and _level1001 beside it.
    const QString demo = QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas/millbrook.swf");
    ASSERT_TRUE(QFile::exists(demo)) << "build the demo schematics first";
    player->setMovie(demo);
    ASSERT_TRUE(waitFor(QStringLiteral("loaded"), QStringLiteral("0:millbrook"), LoadTimeout));
    QElapsedTimer t;
    t.start();
    // Waits until both level movies are up, judged by their total frame counts of 3 and 4.
    while ((read(QStringLiteral("_level1000._totalframes")) != "3"
            || read(QStringLiteral("_level1001._totalframes")) != "4")
           && t.elapsed() < Timeout)
        QTest::qWait(50);
    player->setVariable(QStringLiteral("_level1000.showID"), QStringLiteral("1202"));
    player->tCallFrame(QStringLiteral("_level1000"), 1);
    EXPECT_EQ(read(QStringLiteral("_level1000.info")), QStringLiteral("Object 1202"));
    player->tCallFrame(QStringLiteral("_level1000"), 2);
    player->tCallFrame(QStringLiteral("_level1000"), 2);
    // The info text counts frame 2's calls, two here.
    EXPECT_EQ(read(QStringLiteral("_level1000.info")), QStringLiteral("Refreshed 2"));
    // The file browser's refresh sequence.
    player->tCallFrame(QStringLiteral("_level1001"), 3);
    player->setVariable(QStringLiteral("_level1001.type"), QStringLiteral("1"));
    player->setVariable(QStringLiteral("_level1001.fof"), QStringLiteral("day1"));
    player->tCallFrame(QStringLiteral("_level1001"), 1);
    player->tCallFrame(QStringLiteral("_level1001"), 2);
    player->setVariable(QStringLiteral("_level1001.type"), QStringLiteral("2"));
    player->setVariable(QStringLiteral("_level1001.fof"), QStringLiteral("a.cfg"));
    player->tCallFrame(QStringLiteral("_level1001"), 1);
    player->tCallFrame(QStringLiteral("_level1001"), 2);
    // The type 1 entry comes back bracketed ("[day1]"), the type 2 entry plain, each closed by a
    // carriage return.
    EXPECT_EQ(read(QStringLiteral("_level1001.listing")), QStringLiteral("[day1]\ra.cfg\r"));
    // The folder field sits in a nested clip, which the player builds one frame after
    // the level (a third of a second at the default rate).
    t.restart();
    while (read(QStringLiteral("_level1001.hist.items._name")) != QLatin1String("items") && t.elapsed() < Timeout)
        QTest::qWait(50);
    player->setVariable(QStringLiteral("_level1001.hist.items.curfold"), QStringLiteral("...millbrook"));
    EXPECT_EQ(read(QStringLiteral("_level1001.hist.items.curfold")), QStringLiteral("...millbrook"));
}

} // namespace

// Writes the page has not taken yet are coalesced per variable (newest value, first
// place); a frame call is a barrier that later writes do not jump. What the page is
// handed is exactly the coalesced sequence.
TEST_F(WebPlayerTest, QueuedWritesAreCoalescedPerVariableUpToABarrier)
{
    QStringList handed;
    player->setWriteObserver([&](const QString &path, const QString &value) { handed << path + '=' + value; });
    commands.clear();
    player->setMovie(compileTo(dir.path(), QStringLiteral("testmovie")));
    ASSERT_FALSE(player->movieReady());
    // 2000 writes to two variables coalesce into two pending entries, a first and b second,
    // holding 999 and b999.
    for (int i = 0; i < 1000; ++i) {
        player->setVariable(QStringLiteral("_level0.a"), QString::number(i));
        player->setVariable(QStringLiteral("_level0.b"), QStringLiteral("b%1").arg(i));
    }
    player->tCallFrame(QStringLiteral("_level0"), 1);
    player->setVariable(QStringLiteral("_level0.a"), QStringLiteral("after"));
    player->setVariable(QStringLiteral("_level0.a"), QStringLiteral("last"));
    EXPECT_EQ(player->pendingOperations(), 4);   // a, b, the call, a again

    // The values arrive in the order handed shows: a=999, b=b999, then the call, then a=last.
    EXPECT_EQ(read(QStringLiteral("_level0.a")), QStringLiteral("last"));
    EXPECT_EQ(read(QStringLiteral("_level0.b")), QStringLiteral("b999"));
    EXPECT_EQ(handed, (QStringList{"_level0.a=999", "_level0.b=b999", "_level0.a=last"}));
}

// A new value of a variable the page already has is handed before first writes still
// queued (a schema's elements taking their first values), but never before an operation
// queued ahead of it that is not a write; a variable whose write is still queued keeps
// its own order.
TEST_F(WebPlayerTest, RenewedValuesGoBeforeFirstWritesButNeverPastABarrier)
{
    QStringList handed;
    player->setWriteObserver([&](const QString &path, const QString &value) { handed << path + '=' + value; });
    commands.clear();
    player->setMovie(compileTo(dir.path(), QStringLiteral("testmovie")));
    player->setVariable(QStringLiteral("_level0.a"), QStringLiteral("a0"));
    player->setVariable(QStringLiteral("_level0.b"), QStringLiteral("b0"));
    // Reading b waits until a and b are in the page, so later writes to them count as renewed
    // values.
    ASSERT_EQ(read(QStringLiteral("_level0.b")), QStringLiteral("b0"));
    handed.clear();

    // a already lives in the page, so a1 goes before the 100 first writes n0..n99 queued ahead of
    // it.
    QStringList expected{"_level0.a=a1"};
    for (int i = 0; i < 100; ++i) {
        player->setVariable(QStringLiteral("_level0.n%1").arg(i), QStringLiteral("first"));
        expected << QStringLiteral("_level0.n%1=first").arg(i);
    }
    player->setVariable(QStringLiteral("_level0.a"), QStringLiteral("a1"));
    player->tCallFrame(QStringLiteral("_level0"), 1);
    player->setVariable(QStringLiteral("_level0.n0"), QStringLiteral("again"));
    player->setVariable(QStringLiteral("_level0.b"), QStringLiteral("b1"));
    player->setVariable(QStringLiteral("_level0.a"), QStringLiteral("a2"));   // a1 is still queued
    // After the call, b1 is renewed and goes first; n0 and a still have writes queued before the
    // call, so they keep their order.
    expected << "_level0.b=b1" << "_level0.n0=again" << "_level0.a=a2";
    // Pending: a1, n0..n99, the call, n0, b1 and a2: 1 + 100 + 1 + 3 = 105.
    EXPECT_EQ(player->pendingOperations(), 105);
    EXPECT_GE(player->backlog(), 105);

    EXPECT_EQ(read(QStringLiteral("_level0.n99")), QStringLiteral("first"));
    EXPECT_EQ(read(QStringLiteral("_level0.n0")), QStringLiteral("again"));
    EXPECT_EQ(read(QStringLiteral("_level0.a")), QStringLiteral("a2"));
    EXPECT_EQ(read(QStringLiteral("_level0.b")), QStringLiteral("b1"));
    EXPECT_EQ(handed, expected);
    // Once every value has been read back, nothing is left waiting.
    EXPECT_EQ(player->backlog(), 0);
}
