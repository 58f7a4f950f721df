/*
 * Tests TracePlayer, a MoviePlayer that records each operation as a TAB-separated trace line, in
 * memory and optionally in a file. It replays the commands from a ".cmds" file beside a local
 * movie, and takes commands from a local-socket control channel. The static helpers for escaping,
 * line parsing and naming the commands file are checked directly. The fixture collects the
 * fsCommand and readyStateChange signals the way the main window would, so the tests can check the
 * order of delivery. Other tests cover file limits, the memory record limit, password masking in
 * the trace, and how createMoviePlayer chooses a player from the configuration.
 */
#include "app/ClientLog.h"
#include "app/ReadConfUnit.h"
#include "schema/MoviePlayerFactory.h"
#include "schema/TracePlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so a check on a missing log fails on its
    // content instead of erroring.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT inside a void helper returns only from this helper, so the calling test goes on even
    // after a failed open.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One delivered fsCommand; the defaulted == lets whole vectors of them be compared in EXPECT_EQ.
struct Received
{
    QString command;
    QString args;
    bool operator==(const Received &) const = default;
};

// A player whose notifications are collected, the way the main window handles them.
class TracePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log goes into the temporary directory at level 2 so tests can search client.log for
        // the player's messages.
        ASSERT_TRUE(dir.isValid());
        log.setPath(dir.filePath(QStringLiteral("client.log")));
        log.setLevel(2);
        player.setLog(&log);
        QObject::connect(&player, &MoviePlayer::fsCommand, &player,
                         [this](const QString &c, const QString &a) {
                             // The command is recorded before onCommand runs, so a handler that
                             // causes more commands finds its own command already in the list.
                             received.push_back({c, a});
                             if (onCommand)
                                 onCommand(c, a);
                         });
        QObject::connect(&player, &MoviePlayer::readyStateChange, &player, [this](int state) {
            readyStates.push_back(state);
            // readyAt stores how many commands had arrived when each ready state came, which lets
            // a test prove that the ready state came first.
            readyAt.push_back(int(received.size()));
        });
    }

    // Runs the event loop for up to 5 seconds until at least n commands arrive, and returns false
    // on timeout.
    bool waitForCommands(size_t n) { return QTest::qWaitFor([&] { return received.size() >= n; }, 5000); }
    // Lets the event loop run until nothing is left to deliver.
    void drain()
    {
        // The extra processEvents after pendingCount reaches zero handles signals queued by the
        // last delivery.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player.pendingCount() == 0; }, 5000));
        QCoreApplication::processEvents();
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // dir is declared before log and player, so it is built before them and destroyed after them;
    // the log file and trace file are closed before the folder is removed.
    QTemporaryDir dir;
    ClientLog log;
    TracePlayer player;
    std::vector<Received> received;
    std::vector<int> readyStates;
    std::vector<int> readyAt;
    // When set, it lets a test react to a command the way the client would, for example by calling
    // player operations from inside the delivery.
    std::function<void(const QString &, const QString &)> onCommand;
};

} // namespace

// Each case is checked in both directions. TAB, CR, LF and backslash get escapes, while other
// characters, including non-ASCII ones, and the empty string pass through unchanged.
TEST(TracePlayerFormat, FieldEscapesRoundTrip)
{
    struct Case
    {
        QString raw;
        QString escaped;
    };
    const Case cases[] = {
        {"plain 231.5", "plain 231.5"},
        {"a\tb", "a\\tb"},
        {"line1\nline2\r\n", "line1\\nline2\\r\\n"},
        {"C:\\Data\\t.cfg", "C:\\\\Data\\\\t.cfg"},
        {"\\", "\\\\"},
        {QString::fromUtf8("Šiauliai 110 kV ✓"), QString::fromUtf8("Šiauliai 110 kV ✓")},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TracePlayer::escapeField(c.raw), c.escaped) << c.raw.toStdString();
        EXPECT_EQ(TracePlayer::unescapeField(c.escaped), c.raw) << c.escaped.toStdString();
    }
    // A backslash before anything else, or at the end, stands for itself.
    EXPECT_EQ(TracePlayer::unescapeField("C:\\Data\\x"), "C:\\Data\\x");
    EXPECT_EQ(TracePlayer::unescapeField("end\\"), "end\\");
}

// A '#' makes a comment only as the first character, so one after a blank starts a command. In the
// TAB form the command is trimmed but the args after the first TAB stay verbatim, apart from
// unescaping. Without a TAB, the line splits at the first run of blanks and the rest is trimmed.
TEST(TracePlayerFormat, CommandLines)
{
    struct Case
    {
        QString line;
        bool taken;
        QString command;
        QString args;
    };
    const Case cases[] = {
        {"loaded\tL:1;map;F", true, "loaded", "L:1;map;F"},
        {"CLIENT", true, "CLIENT", ""},
        {"mess\tone\ttwo", true, "mess", "one\ttwo"},           // args keep further TABs
        {"savecfg\ta\\nb\r", true, "savecfg", "a\nb"},          // escapes, CRLF
        {"run\tC:\\Data\\x.pdf", true, "run", "C:\\Data\\x.pdf"}, // unknown escapes kept
        {"mess\t", true, "mess", ""},
        {"", false, "", ""},
        {"   \t ", false, "", ""},
        {"\r", false, "", ""},
        {"# comment\tx", false, "", ""},
        {" #not a comment", true, "#not", "a comment"},
        // Written by hand without a TAB: command up to the first blank, the rest trimmed.
        {"senddata _level0.u.8", true, "senddata", "_level0.u.8"},
        {"  senddata    _level1.T12   \r", true, "senddata", "_level1.T12"},
        {"mess two  words inside", true, "mess", "two  words inside"},
        {"closefile   ", true, "closefile", ""},
        {"savecfg a\\tb\\n", true, "savecfg", "a\tb\n"},      // escapes as in the TAB form
        {"run C:\\Data\\x.pdf", true, "run", "C:\\Data\\x.pdf"},
        // The TAB form is kept: args after the TAB stay as written.
        {"mess\t  spaced  ", true, "mess", "  spaced  "},
        {"  hold \t5", true, "hold", "5"},
    };
    for (const Case &c : cases) {
        // Both outputs start as "x", so a taken line must overwrite them; for lines that are not
        // taken the outputs are not checked.
        QString command = "x", args = "x";
        EXPECT_EQ(TracePlayer::parseCommandLine(c.line, &command, &args), c.taken) << c.line.toStdString();
        if (c.taken) {
            EXPECT_EQ(command, c.command) << c.line.toStdString();
            EXPECT_EQ(args, c.args) << c.line.toStdString();
        }
    }
}

// ".cmds" is appended to local and Windows paths, and a file scheme is stripped first; http and
// https addresses and an empty string give an empty name, which means nothing is replayed.
TEST(TracePlayerFormat, CommandsFileBesideTheMovie)
{
    EXPECT_EQ(TracePlayer::commandsFileFor("/srv/schemas/map.swf"), "/srv/schemas/map.swf.cmds");
    EXPECT_EQ(TracePlayer::commandsFileFor("schemas/map.swf"), "schemas/map.swf.cmds");
    EXPECT_EQ(TracePlayer::commandsFileFor("file:///srv/map.swf"), "/srv/map.swf.cmds");
    EXPECT_EQ(TracePlayer::commandsFileFor("T:\\schemas\\map.swf"), "T:\\schemas\\map.swf.cmds");
    EXPECT_EQ(TracePlayer::commandsFileFor("http://scada/schemas/map.swf"), "");
    EXPECT_EQ(TracePlayer::commandsFileFor("https://scada/realflash.cgi?map"), "");
    EXPECT_EQ(TracePlayer::commandsFileFor(""), "");
}

// Each operation becomes one line: its name, then its fields joined by TABs and escaped with
// escapeField. The injected command is delivered through the event loop, hence the wait before
// checking.
TEST_F(TracePlayerTest, TraceFileLinesAreExact)
{
    ASSERT_TRUE(player.openTrace(path("trace.txt")));
    player.recreate();
    player.setBGColor("#00FF7F");
    player.setMovie("http://scada/map.swf");
    player.loadMovie(0, "http://scada/realflash.cgi?map=1");
    player.setVariable("_level1.T12.val.vv", "231.50");
    player.setVariable("_level1.msg", QString::fromUtf8("a\tb\nč\\"));
    player.tCallFrame("_level1000", 1);
    player.injectCommand("mess", "hello\tworld");
    ASSERT_TRUE(waitForCommands(1));

    const QByteArray expected = QByteArray("Recreate\n"
                                           "BGColor\t#00FF7F\n"
                                           "Movie\thttp://scada/map.swf\n"
                                           "LoadMovie\t0\thttp://scada/realflash.cgi?map=1\n"
                                           "SetVariable\t_level1.T12.val.vv\t231.50\n"
                                           "SetVariable\t_level1.msg\ta\\tb\\n")
                                + QString::fromUtf8("č").toUtf8()
                                + QByteArray("\\\\\n"
                                             "TCallFrame\t_level1000\t1\n"
                                             "FSCommand\tmess\thello\\tworld\n");
    EXPECT_EQ(readFile(path("trace.txt")), expected);
    // The memory record holds the same lines as the file, without the final newline.
    EXPECT_EQ(player.traceLines().join('\n').toUtf8() + '\n', expected);
    // operations keeps the unescaped fields: index 5 is the second SetVariable, after Recreate,
    // BGColor, Movie, LoadMovie and the first SetVariable.
    ASSERT_EQ(player.operations().size(), 8);
    EXPECT_EQ(player.operations().at(5), (QStringList{"SetVariable", "_level1.msg", QString::fromUtf8("a\tb\nč\\")}));
    EXPECT_EQ(received, (std::vector<Received>{{"mess", "hello\tworld"}}));
}

TEST_F(TracePlayerTest, ReplaysCommandsBesideTheMovieAfterTheLoadReturns)
{
    writeFile(path("map.swf"), "FWS");
    // The file has CRLF endings, a comment, a blank line and no newline after its last line, and
    // replay must take all of these.
    writeFile(path("map.swf.cmds"), "\xEF\xBB\xBF# level registration\r\n"
                                    "loaded\tL:1;map;F\r\n"
                                    "\r\n"
                                    "senddata\t_level1.T12\n"
                                    "CLIENT\n"
                                    "savecfg\tname\\tvalue");
    ASSERT_TRUE(player.openTrace(path("trace.txt")));
    // The client answers a command the way the main window does: with player operations.
    onCommand = [this](const QString &c, const QString &) {
        if (c == "CLIENT")
            player.setVariable("_level1000.client", "true");
    };

    player.setMovie(path("map.swf"));
    // setMovie returns before any replayed command is delivered.
    EXPECT_TRUE(received.empty()) << "commands must not arrive inside the load call";
    ASSERT_TRUE(waitForCommands(4));
    drain();

    const std::vector<Received> expected = {{"loaded", "L:1;map;F"},
                                            {"senddata", "_level1.T12"},
                                            {"CLIENT", ""},
                                            {"savecfg", "name\tvalue"}};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(readyStates, std::vector<int>{4});
    // Ready state 4 came while received was still empty.
    EXPECT_EQ(readyAt, std::vector<int>{0}) << "ready state comes before the first command";

    const QByteArray trace = readFile(path("trace.txt"));
    // A command with empty args still ends in a TAB, giving an empty last field.
    EXPECT_EQ(trace, ("Movie\t" + path("map.swf") + "\n"
                      "FSCommand\tloaded\tL:1;map;F\n"
                      "FSCommand\tsenddata\t_level1.T12\n"
                      "FSCommand\tCLIENT\t\n"
                      "SetVariable\t_level1000.client\ttrue\n"
                      "FSCommand\tsavecfg\tname\\tvalue\n")
                         .toUtf8());
}

TEST_F(TracePlayerTest, LoadMovieIntoALayerReplaysToo)
{
    // a.swf and b.swf themselves are never written; only their .cmds files are needed for replay.
    writeFile(path("a.swf.cmds"), "one\n");
    writeFile(path("b.swf.cmds"), "two\n");
    player.setMovie(path("a.swf"));
    player.loadMovie(5, path("b.swf"));
    // Loading into layer 5 replays b's commands after a's.
    ASSERT_TRUE(waitForCommands(2));
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"one", ""}, {"two", ""}}));
}

TEST_F(TracePlayerTest, ANewMovieOrRecreateDropsTheOldMoviesPendingCommands)
{
    writeFile(path("a.swf.cmds"), "a1\na2\na3\n");
    writeFile(path("b.swf.cmds"), "b1\nb2\n");

    // Recreated before its movie ran: nothing of it arrives, injected commands still do.
    player.setMovie(path("a.swf"));
    player.injectCommand("click", "_level1.D3");
    player.recreate();
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"click", "_level1.D3"}}));

    // The first command makes the client load another schema: the rest of a is gone.
    received.clear();
    // Recreating and loading b while a1 is being delivered drops a2 and a3 and replays b1 and b2.
    onCommand = [this](const QString &c, const QString &) {
        if (c == "a1") {
            player.recreate();
            player.setMovie(path("b.swf"));
        }
    };
    player.setMovie(path("a.swf"));
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"a1", ""}, {"b1", ""}, {"b2", ""}}));

    // Level 0 through loadMovie replaces everything as well.
    received.clear();
    onCommand = nullptr;
    player.setMovie(path("a.swf"));
    // loadMovie into level 0 replaces the movie like setMovie does, so the commands a has not yet
    // delivered are dropped.
    player.loadMovie(0, path("b.swf"));
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"b1", ""}, {"b2", ""}}));
}

TEST_F(TracePlayerTest, WebAddressesAndMissingFilesReplayNothing)
{
    // A web address and a missing local commands file both replay nothing, and each leaves its own
    // line in the log.
    player.setMovie("http://127.0.0.1:9/schemas/map.swf");
    player.setMovie(path("missing.swf"));
    drain();
    EXPECT_TRUE(received.empty());
    const QByteArray logText = readFile(path("client.log"));
    EXPECT_TRUE(logText.contains("web address, no movie commands: http://127.0.0.1:9/schemas/map.swf"));
    EXPECT_TRUE(logText.contains("no movie commands file"));
}

// A hand-written file: lines without a TAB bind what they name, and a mistyped command is
// logged once per name with where it first appears.
TEST_F(TracePlayerTest, HandWrittenFileReplaysAndNamesUnknownCommandsOnce)
{
    writeFile(path("map.swf.cmds"), "loaded\tL:1;map;F\n"
                                     "senddata _level1.T12\n"
                                     "sendata _level1.T13\n"
                                     "# comment\n"
                                     "sendata   _level1.T14\n"
                                     "closefile\n"
                                     "sendINF7 x\n");
    player.setMovie(path("map.swf"));
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"loaded", "L:1;map;F"},
                                               {"senddata", "_level1.T12"},
                                               {"sendata", "_level1.T13"},
                                               {"sendata", "_level1.T14"},
                                               {"closefile", ""},
                                               {"sendINF7", "x"}}));
    const QString logText = QString::fromUtf8(readFile(path("client.log")));
    const QString line = QStringLiteral("TracePlayer: unknown movie command \"sendata\" in %1 line 3")
                             .arg(path("map.swf.cmds"));
    // Only one unknown-command warning is written for the whole first load.
    EXPECT_EQ(logText.count(line), 1) << logText.toStdString();
    EXPECT_EQ(logText.count("unknown movie command"), 1) << logText.toStdString();

    // The same name again (another load, the control channel) is not logged again; a new
    // one from the control channel is.
    player.setMovie(path("map.swf"));
    drain();
    // A random name keeps concurrent test runs from sharing a channel.
    ASSERT_TRUE(player.listen(QUuid::createUuid().toString(QUuid::Id128)));
    QLocalSocket socket;
    socket.connectToServer(player.controlServerName());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("sendata x\nopenfil y\n");
    socket.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 14; }, 5000));
    const QString after = QString::fromUtf8(readFile(path("client.log")));
    EXPECT_EQ(after.count("unknown movie command \"sendata\""), 1);
    EXPECT_EQ(after.count("unknown movie command \"openfil\" from the control channel"), 1);
}

// Command files that are not command files replay nothing and say why.
TEST_F(TracePlayerTest, OversizedOrBinaryCommandFilesAreNotReplayed)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        const char *logged;
    };
    QByteArray huge("senddata\t_level1.T1\n");
    // The 20-byte line is repeated 16777216 / 20 + 1 = 838861 times, which gives 16777220 bytes,
    // just over the 16 MiB limit.
    huge = huge.repeated(16 * 1024 * 1024 / huge.size() + 1);
    const Case cases[] = {
        {"binary.swf", QByteArray("senddata\t_level1.T1\n\0\x01\x02garbage", 33), "is not a text file, not replayed"},
        {"huge.swf", huge, "is larger than 16 MiB, not replayed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path(QString::fromLatin1(c.name) + ".cmds"), c.content);
        player.setMovie(path(c.name));
        drain();
        EXPECT_TRUE(received.empty());
        EXPECT_TRUE(readFile(path("client.log")).contains(c.logged));
    }
    // Truncated in the middle of a line: the complete lines and the cut one are taken.
    writeFile(path("cut.swf.cmds"), "senddata\t_level1.T1\nsenddata _lev");
    player.setMovie(path("cut.swf"));
    drain();
    EXPECT_EQ(received, (std::vector<Received>{{"senddata", "_level1.T1"}, {"senddata", "_lev"}}));
}

TEST_F(TracePlayerTest, RecreateForgetsEveryVariable)
{
    // An unset variable reads as empty. setMovie keeps the variables, while recreate clears every
    // variable and the movie.
    EXPECT_EQ(player.getVariable("_level1.x"), "");
    player.setVariable("_level1.x", "1");
    player.setVariable("_level1.x", "2");
    player.setVariable("_level1000.showID", "17");
    EXPECT_EQ(player.getVariable("_level1.x"), "2");
    EXPECT_EQ(player.getVariable("_level1000.showID"), "17");
    player.setMovie("http://scada/other.swf"); // loading alone keeps them
    EXPECT_EQ(player.getVariable("_level1.x"), "2");
    player.recreate();
    EXPECT_EQ(player.getVariable("_level1.x"), "");
    EXPECT_EQ(player.getVariable("_level1000.showID"), "");
    EXPECT_EQ(player.movie(), "");
}

TEST_F(TracePlayerTest, ControlChannelInjectsCommandsInOrder)
{
    // A random suffix gives each run its own server name.
    const QString name = "korvel-test-" + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_TRUE(player.listen(name));
    ASSERT_TRUE(player.openTrace(path("trace.txt")));

    QLocalSocket first;
    first.connectToServer(player.controlServerName());
    ASSERT_TRUE(first.waitForConnected(5000));
    // One command split over two writes, a comment, a command with escapes.
    first.write("setcon");
    first.flush();
    QCoreApplication::processEvents();
    first.write("trol\t_level1.D3\n# ignored\nmess\tline1\\nline2\n");
    first.flush();
    ASSERT_TRUE(waitForCommands(2));

    // A second client; its last line has no line end and is taken at disconnect.
    QLocalSocket second;
    second.connectToServer(player.controlServerName());
    ASSERT_TRUE(second.waitForConnected(5000));
    // The last line has no newline and is delivered when the client disconnects, after the first
    // client's commands.
    second.write("CLIENT\nSetAnalog\t_level1.T12");
    second.flush();
    second.disconnectFromServer();
    ASSERT_TRUE(waitForCommands(4));

    const std::vector<Received> expected = {{"setcontrol", "_level1.D3"},
                                            {"mess", "line1\nline2"},
                                            {"CLIENT", ""},
                                            {"SetAnalog", "_level1.T12"}};
    EXPECT_EQ(received, expected);
    // Commands from the control channel are traced as FSCommand lines, the same as injected ones.
    EXPECT_EQ(readFile(path("trace.txt")), QByteArray("FSCommand\tsetcontrol\t_level1.D3\n"
                                                      "FSCommand\tmess\tline1\\nline2\n"
                                                      "FSCommand\tCLIENT\t\n"
                                                      "FSCommand\tSetAnalog\t_level1.T12\n"));
}

TEST_F(TracePlayerTest, ControlChannelReplacesAStaleSocketAndDropsOverlongLines)
{
    // A file path used as the name becomes the socket path, and the plain file already there is
    // replaced; controlServerName returns the path as given.
    const QString name = dir.filePath("control.sock");
    writeFile(name, "left over by a crashed run");
    ASSERT_TRUE(player.listen(name));
    EXPECT_EQ(player.controlServerName(), name);
    // Only the same user may inject commands.
    const QFileDevice::Permissions perms = QFileInfo(name).permissions();
    EXPECT_FALSE(perms & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) << int(perms);

    // A live channel of that name (another client on this machine) is not taken over.
    TracePlayer second;
    second.setLog(&log);
    // A second player cannot take a name that a live listener is using, and it logs why.
    EXPECT_FALSE(second.listen(name));
    EXPECT_TRUE(readFile(path("client.log")).contains("cannot open control channel"));

    QLocalSocket flood;
    flood.connectToServer(name);
    ASSERT_TRUE(flood.waitForConnected(5000));
    // 1 MiB plus 10 bytes with no newline exceed the line limit. The player drops the connection
    // without delivering anything, and the wait keeps flushing so the rest of the data is pushed
    // out.
    flood.write(QByteArray(1024 * 1024 + 10, 'x'));
    flood.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        flood.flush();
        return flood.state() == QLocalSocket::UnconnectedState;
    }, 10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(readFile(path("client.log")).contains("control line longer than 1 MiB"));

    // The channel still works for the next client.
    QLocalSocket next;
    // The listener keeps accepting new clients after dropping one.
    next.connectToServer(name);
    ASSERT_TRUE(next.waitForConnected(5000));
    next.write("CLIENT\n");
    next.flush();
    ASSERT_TRUE(waitForCommands(1));
}

TEST_F(TracePlayerTest, UnwritableTraceFileIsLoggedAndMemoryRecordGoesOn)
{
    // openTrace fails and logs when the folder does not exist, but lines are still kept in memory.
    EXPECT_FALSE(player.openTrace(path("no/such/folder/trace.txt")));
    player.setBGColor("#000000");
    EXPECT_EQ(player.traceLines(), QStringList{"BGColor\t#000000"});
    EXPECT_TRUE(readFile(path("client.log")).contains("cannot create trace file"));
}

TEST_F(TracePlayerTest, MemoryRecordKeepsTheMostRecentOperations)
{
    // With a limit of 3, the ten TCallFrame calls for 0 through 9 leave only 7, 8 and 9, oldest
    // first.
    player.setRecordLimit(3);
    for (int i = 0; i < 10; ++i)
        player.tCallFrame("_level1", i);
    EXPECT_EQ(player.traceLines(),
              (QStringList{"TCallFrame\t_level1\t7", "TCallFrame\t_level1\t8", "TCallFrame\t_level1\t9"}));
}

TEST(MoviePlayerFactory, ChoosesByConfiguration)
{
    QTemporaryDir dir;
    ClientLog log;
    log.setPath(dir.filePath("client.log"));
    log.setLevel(1);
    QObject owner;

    Configuration config;
    // The blanks around the value are ignored. PlayerTrace and PlayerControl open the trace file
    // and the control channel, and the player is parented to owner, which deletes the players when
    // the test ends.
    config.Player = " Trace ";
    config.PlayerTrace = dir.filePath("trace.txt");
    config.PlayerControl = dir.filePath("ctl");
    MoviePlayer *player = createMoviePlayer(config, &owner, &log);
    auto *trace = qobject_cast<TracePlayer *>(player);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(player->parent(), &owner);
    EXPECT_EQ(trace->controlServerName(), dir.filePath("ctl"));
    player->recreate();
    EXPECT_EQ(readFile(dir.filePath("trace.txt")), "Recreate\n");

    // No web player registered: the trace player stands in, and the log says so.
    config.Player = "web";
    config.PlayerTrace.clear();
    config.PlayerControl.clear();
    EXPECT_NE(qobject_cast<TracePlayer *>(createMoviePlayer(config, &owner, &log)), nullptr);
    EXPECT_TRUE(readFile(dir.filePath("client.log")).contains("web player not available, using the trace player"));

    // A registered web player is used for "web" and for unknown values (logged).
    setWebPlayerFactory([](const Configuration &, QObject *parent) -> MoviePlayer * {
        auto *p = new TracePlayer(parent);
        p->setObjectName("web stand-in");
        return p;
    });
    EXPECT_EQ(createMoviePlayer(config, &owner, &log)->objectName(), "web stand-in");
    config.Player = "flash";
    EXPECT_EQ(createMoviePlayer(config, &owner, &log)->objectName(), "web stand-in");
    EXPECT_TRUE(readFile(dir.filePath("client.log")).contains("unknown player \"flash\""));
    setWebPlayerFactory(nullptr);
}

TEST(TracePlayerTrace, GatewayPasswordsAreMaskedInTheTrace)
{
    TracePlayer player;
    // In the lines from both setMovie and loadMovie, the pw value in the query is replaced by
    // "****", so the password never reaches the trace.
    player.setMovie(QStringLiteral("http://10.0.0.1/realflash.cgi?login=op&pw=s3cret&schema=map"));
    player.loadMovie(0, QStringLiteral("http://10.0.0.1/realflash.cgi?login=op&pw=s3cret&schema=x"));
    for (const QString &line : player.traceLines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << qPrintable(line);
    EXPECT_TRUE(player.traceLines().join('\n').contains(QStringLiteral("pw=****")));
}
