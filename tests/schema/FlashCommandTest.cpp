/*
 * Drives a SchemaDisplay through the text commands a Flash movie sends to its bridge, and checks
 * the effects on fakes: the binding table in levels(), the status entries, messages recorded by
 * the sender, player variables and operations, the signal port, the desktop opener and the log.
 * The fixture builds the display from a Configuration whose schema path is a temporary folder. It
 * calls configure() before attach() and then hands the display the port and the opener, so each
 * test starts with an attached display and no level reported. Commands enter through
 * bridge.FlashFSCommand. A few tests reach the same handlers through the player's own
 * notifications or through a Dispatcher instead.
 */
#include "SchemaFakes.h"

#include "app/ReadConfUnit.h"
#include "link/Dispatcher.h"
#include "schema/SchemaDisplay.h"

#include <gtest/gtest.h>

namespace {

// A schema display wired to fakes, as the main window wires the real one.
struct Bridge : ::testing::Test
{
    TestLog tlog;
    QTemporaryDir work;
    Configuration config;
    RecordingSender sender;
    RecordingPlayer player;
    FakeHost host;
    FakePort port;
    RecordingOpener opener;
    // Held by pointer so SetUp can build it only after the configuration paths are filled in,
    // since the constructor takes the log and the configuration.
    std::unique_ptr<SchemaDisplay> display;

    void SetUp() override
    {
        config.startDir = work.path();
        config.PathToSchemas = work.path() + "/schemas/";
        display = std::make_unique<SchemaDisplay>(tlog.log, config);
        display->configure();
        display->attach(sender, player, host);
        display->setSignalPort(&port);
        display->setDesktopOpener(&opener);
    }
    // The first argument names the sending player, and it shows up in log lines such as
    // "TestPlayer: loaded, 12:main;0".
    void cmd(const QString &c, const QString &a = QString()) { display->bridge.FlashFSCommand("TestPlayer", c, a); }
    FlashLevels &levels() { return display->levels; }
    // Builds a server element announcement, a number then a name, and hands it straight to the
    // level table without going through a dispatcher.
    void serverElement(int n, const QString &name)
    {
        MessageWriter w{'W', 'F', 'g'};
        w.writeInt(n).writeString(name);
        MessageReader r(w.bytes(), 2);
        levels().handleServerElements(r);
    }
    // Reads each recorded message that starts with 'c' as a run of strings joined by '|', so a
    // save request reads back as savefile:flash|day1|C.
    QStringList clientCommands()
    {
        QStringList out;
        for (const QByteArray &m : sender.sent) {
            if (m.startsWith('c')) {
                MessageReader r(m, 1);
                QStringList parts;
                while (!r.atEnd())
                    parts << r.readString();
                out << parts.join('|');
            }
        }
        return out;
    }
};

TEST_F(Bridge, LoadedWithLevelNameAndUnitFlag)
{
    // Surrounding spaces are trimmed. The text splits into level 12 and title main, and the ";0"
    // suffix clears the unit flag.
    cmd("loaded", "  12:main;0  ");
    EXPECT_EQ(levels().currentLevelText, "12");
    EXPECT_EQ(levels().currentLevelNumber, 12);
    EXPECT_EQ(display->bridge.schemaTitle(), "main");
    EXPECT_FALSE(levels().currentUnitFlag);
    EXPECT_EQ(levels().levelPrefix, "_level12");
    EXPECT_FALSE(levels().freshLoadMark);
    const LevelEntry *entry = levels().levelEntry(12);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->schemaName, "main");
    EXPECT_FALSE(entry->unitInValue);
    // A new level entry starts with Fcoef 100 and conc 1 until the movie sends its own values.
    EXPECT_EQ(entry->Fcoef, 100);
    EXPECT_EQ(entry->conc, 1);
    EXPECT_EQ(player.vars.value("_level0.dispname"), "-");
    EXPECT_EQ(player.vars.value("_level1001.hist.items.curfold"), "....main");
    EXPECT_EQ(port.refreshes, 1);
    EXPECT_EQ(display->files.fixFolder(), "Fix/main/");
    // The fresh-load mark was set (start-up): no schema request of its own.
    EXPECT_EQ(host.unloads, 0);
    EXPECT_TRUE(tlog.contains("TestPlayer: loaded, 12:main;0"));
}

TEST_F(Bridge, LoadedVariants)
{
    // Without a colon, the leading digits are the level and the rest is the title. With no ";"
    // suffix, the unit flag is set.
    cmd("loaded", "5main");
    EXPECT_EQ(levels().currentLevelNumber, 5);
    EXPECT_EQ(display->bridge.schemaTitle(), "main");
    EXPECT_TRUE(levels().currentUnitFlag);

    // The movie changed schema by itself: data requested by name, without a movie.
    const int before = int(player.ops.size());
    // A level that is not a number is logged and leaves no current number, yet the prefix is still
    // built from the raw text.
    cmd("loaded", "x:other;1");
    EXPECT_TRUE(tlog.contains("invalid flashLevel: x"));
    EXPECT_FALSE(levels().currentLevelNumber.has_value());
    EXPECT_EQ(levels().levelPrefix, "_levelx");
    EXPECT_EQ(host.unloads, 1);
    ASSERT_FALSE(sender.sent.isEmpty());
    // Here the schema request for the movie's own change carries -1 as the schema number.
    EXPECT_EQ(sender.sent.last(), (MessageWriter{'W', 'S', 'e'}.writeInt(-1).bytes()));
    // Every player operation after the command is checked, and none may load a movie.
    for (size_t i = before; i < player.ops.size(); ++i)
        EXPECT_NE(player.ops[i].what, "movie");
    EXPECT_EQ(levels().levels().size(), 1u);  // no entry for a level without a number
}

TEST_F(Bridge, LoadedNameChangeDropsBindingsUnlessFresh)
{
    // Level 3 gets one movie binding, one status entry (the #IP1 name) and one server element.
    cmd("loaded", "3:first");
    cmd("senddata", "_level3.a.1-1");
    cmd("senddata", "_level3.box.SA.#IP1");
    serverElement(50, "k.set.s3xx");
    ASSERT_EQ(levels().count(), 2);
    ASSERT_EQ(display->status.entries().size(), 1u);

    // Same name again: nothing is lost, but the server element goes (not a fresh load).
    cmd("loaded", "3:first");
    EXPECT_EQ(levels().count(), 1);

    // Another schema on level 3: bindings and status entries of the level go.
    sender.clear();
    cmd("loaded", "3:second");
    EXPECT_EQ(levels().count(), 0);
    EXPECT_TRUE(display->status.entries().empty());
    // A name change also sends the two-byte message "ua".
    EXPECT_TRUE(sender.sent.contains(QByteArray("ua")));
    EXPECT_EQ(levels().levelEntry(3)->schemaName, "second");

    // With the fresh-load mark (the operator chose the schema) the bindings stay.
    cmd("senddata", "_level3.a.1-1");
    levels().freshLoadMark = true;
    cmd("loaded", "3:third");
    EXPECT_EQ(levels().count(), 1);
}

// The schema's data usually arrives before a freshly loaded movie runs: elements the
// server announced while no level was reported belong to the level "loaded" reports.
TEST_F(Bridge, ServerElementsAnnouncedBeforeLoadedJoinTheReportedLevel)
{
    levels().resetBridge();   // the operator chose a schema
    serverElement(70, "k.set.s3xx");
    serverElement(71, "g.set.00xx");
    // With no level reported yet, the element is placed on level -1.
    ASSERT_EQ(levels().entries().front().path(), "_level-1.k");

    cmd("loaded", "4:chosen;0");
    ASSERT_EQ(levels().count(), 2);
    const BindingEntry &k = levels().entries().front();
    EXPECT_EQ(k.movieLevel(), 4);
    EXPECT_EQ(k.path(), "_level4.k");
    EXPECT_EQ(k.valueVariable(), "_level4.k.val.vv");
    EXPECT_EQ(k.unitVariable(), "_level4.k.unit");
    EXPECT_EQ(k.codeVariable(), "_level4.k.set.s3xx");
    EXPECT_EQ(k.stateVariable(), "_level4.k.set.s3xx");
    EXPECT_FALSE(k.unitInValue) << "the level's unit flag applies";
    // Names ending in "00xx" stay on level 0, whatever the level.
    const BindingEntry &g = *std::next(levels().entries().begin());
    EXPECT_EQ(g.movieLevel(), 4);
    EXPECT_EQ(g.stateVariable(), "_level0.g.set.s3xx");
    EXPECT_EQ(g.path(), "_level0.g");

    // Elements announced once a level is current keep theirs.
    levels().freshLoadMark = true;
    // Level 6 is current when element 72 arrives, so the element binds to level 6 and stays there
    // after level 4 is reported again. The earlier element k keeps level 4.
    cmd("loaded", "6:chosen");
    serverElement(72, "m.set.s3xx");
    levels().freshLoadMark = true;
    cmd("loaded", "4:chosen");
    EXPECT_EQ(levels().entries().front().path(), "_level4.k");
    bool found = false;
    for (const BindingEntry &e : levels().entries())
        if (e.signalNumber() == 72) {
            found = true;
            EXPECT_EQ(e.path(), "_level6.m");
        }
    EXPECT_TRUE(found);
}

TEST_F(Bridge, HoldThenLoadKeepsServerElementsOfHeldLevel)
{
    cmd("loaded", "3:base");
    serverElement(60, "k.set.s3xx");
    cmd("senddata", "_level3.box.#MuxPos");
    // hold marks level 3 as held, in its level entry and in its status entries.
    cmd("hold", "3");
    EXPECT_EQ(levels().holdLevel, 3);
    EXPECT_TRUE(levels().levelEntry(3)->held);
    EXPECT_TRUE(display->status.entries().front().held);

    // Loading another level keeps only the held level's server element, now of kind
    // HeldServerElement. It also clears the pending hold: holdLevel goes back to -1 while the
    // level entry stays held.
    cmd("loaded", "7:overlay");
    ASSERT_EQ(levels().count(), 1);
    EXPECT_EQ(levels().entries().front().elementKind(), BindingEntry::HeldServerElement);
    EXPECT_EQ(levels().holdLevel, -1);
    EXPECT_TRUE(levels().levelEntry(3)->held);

    // Held-level elements are served by the activation.
    cmd("senddata", "_level3.a.2-2");
    // unload() drops the active subscriptions. dataReady() then subscribes server element 60 as
    // h:60 and the held movie binding a.2-2 as h:2000002, in that order.
    levels().unload();
    sender.clear();
    display->dataReady();
    EXPECT_EQ(sender.subscriptions(), (QStringList{"h:60", "h:2000002"}));

    // "hold" with a non-number: no held level.
    cmd("hold", "x");
    EXPECT_EQ(levels().holdLevel, -1);
}

TEST_F(Bridge, LevelNumbersFromTheMovie)
{
    cmd("loaded", "4:s");
    cmd("baseID", "1000");
    cmd("setFcoef", "10");
    cmd("conc", "3");
    // Each malformed value (not an integer, empty, or a fraction) is logged with the command text
    // and leaves the earlier value in place. setFcoef is logged under the name feederBase.
    cmd("baseID", "12x");
    cmd("setFcoef", "");
    cmd("conc", "1.5");
    const LevelEntry *e = levels().levelEntry(4);
    EXPECT_EQ(e->baseID, 1000);
    EXPECT_EQ(e->Fcoef, 10);
    EXPECT_EQ(e->conc, 3);
    EXPECT_TRUE(tlog.contains("error fsCommand \"baseID 12x\""));
    EXPECT_TRUE(tlog.contains("error fsCommand \"feederBase \""));
    EXPECT_TRUE(tlog.contains("error fsCommand \"conc 1.5\""));
    cmd("setAunit", "false");
    EXPECT_FALSE(e->unitInValue);
    cmd("setAunit", "true");
    EXPECT_TRUE(e->unitInValue);

    cmd("senddata", "_level4.f.2.7");
    ASSERT_EQ(levels().count(), 1);
    // The expected number of f.2.7 on this level sums baseID 1000, 20 from the 2 with Fcoef 10,
    // the 7 and 3000000, giving 3001027. The binding takes unitInValue from the last setAunit.
    EXPECT_EQ(levels().entries().front().signalNumber(), 1000 + 20 + 7 + 3000000);
    EXPECT_TRUE(levels().entries().front().unitInValue);
}

TEST_F(Bridge, SenddataStatusElementsGoToSystemStatus)
{
    cmd("loaded", "3:s");
    // A name with a # part becomes a system-status entry rather than a binding, and the display
    // sends "srs".
    cmd("senddata", "_level3.box.SA.#IP1");
    EXPECT_EQ(levels().count(), 0);
    ASSERT_EQ(display->status.entries().size(), 1u);
    EXPECT_TRUE(sender.sent.contains(QByteArray("srs")));
}

TEST_F(Bridge, OverlayBindingsAndRemDPL)
{
    // The empty sendDPL adds nothing, so three bindings result: two overlay ones on level 100 and
    // one ordinary one.
    cmd("sendDPL", "");
    cmd("sendDPL", "_level100.a.1-1");
    cmd("sendDPL", "_level100.b.1-2");
    cmd("senddata", "_level5.c.1-3");
    ASSERT_EQ(levels().count(), 3);
    sender.clear();
    // remDPL drops only the sendDPL bindings and unsubscribes each with a d: message. remdata then
    // removes the one binding it names.
    cmd("remDPL");
    EXPECT_EQ(levels().count(), 1);
    EXPECT_EQ(sender.subscriptions(), (QStringList{"d:1000001", "d:1000002"}));
    cmd("remdata", "_level5.c.1-3");
    EXPECT_EQ(levels().count(), 0);
}

TEST_F(Bridge, SetControlAndSendInfoGoToTheSignalModel)
{
    cmd("loaded", "5:s");
    cmd("senddata", "_level5.sw.2-44");
    // setcontrol takes the name without the level prefix and opens the bound signal 2000044 on the
    // port. SetAnalog with an unbound name opens nothing.
    cmd("setcontrol", "sw.2-44");
    cmd("SetAnalog", "nothing");
    EXPECT_EQ(port.opened, QList<int>{2000044});
    cmd("sendINF2", "_level5.sw.2-44.inf");
    cmd("sendINF2", "_level5.sw.x.inf");   // no signal: nothing
    cmd("sendINFx", "_level5.sw.2-44.inf"); // no number: nothing
    // An info request is forwarded as signal number, the number after sendINF, and the full path,
    // joined by '/'.
    EXPECT_EQ(port.infos, QStringList{"2000044/2/_level5.sw.2-44.inf"});
}

TEST_F(Bridge, ServerFileCommands)
{
    // The file name travels in the command name after the slash. The argument goes along as the
    // last field of the client command.
    cmd("savetoserver/day1", "C");
    cmd("openfromserver/day1", "_level0.target");
    EXPECT_EQ(clientCommands(), (QStringList{"savefile:flash|day1|C", "openfile:flash|day1|_level0.target"}));
    EXPECT_TRUE(tlog.contains("Flash: savetoserver"));
    EXPECT_TRUE(tlog.contains("Flash: day1"));

    ProtocolVersion version;
    Dispatcher dispatcher(version, tlog.log);
    // The display's handlers are registered on a local dispatcher so server replies can be fed to
    // them directly.
    display->registerHandlers(dispatcher);
    MessageWriter open{'c'};
    // An openfile reply carries the target variable and then the file contents, which are set on
    // that variable.
    open.writeString(u"openfile:flash").writeString(u"_level0.target").writeString(u"day one");
    dispatcher.dispatchMessage(open.bytes().constData(), open.size());
    EXPECT_EQ(player.vars.value("_level0.target"), "day one");
    MessageWriter refresh{'c'};
    refresh.writeString(u"refresh:flash");
    dispatcher.dispatchMessage(refresh.bytes().constData(), refresh.size());
    EXPECT_EQ(player.ops.back(), (RecordingPlayer::Op{"frame", "_level1000", "2"}));
    EXPECT_TRUE(tlog.contains("command: refreshflash"));
    EXPECT_TRUE(tlog.contains("command: openfileflash"));
    // A truncated openfile sets nothing.
    MessageWriter cut{'c'};
    cut.writeString(u"openfile:flash").writeString(u"_level0.other");
    dispatcher.dispatchMessage(cut.bytes().constData(), cut.size());
    EXPECT_FALSE(player.vars.contains("_level0.other"));
}

TEST_F(Bridge, MessagesClientFlagAndOpeners)
{
    cmd("mess", "hello");
    // mess text is passed to the host with a fixed prefix.
    EXPECT_EQ(host.messages, QStringList{"Mess from flash: hello"});
    cmd("CLIENT");
    // CLIENT sets _level1000.client so the movie can tell it runs inside the client.
    EXPECT_EQ(player.vars.value("_level1000.client"), "true");

    cmd("run", "http://example.org/help");
    cmd("openFile", "docs/manual.pdf");
    ASSERT_EQ(opener.urls.size(), 2);
    EXPECT_EQ(opener.urls[0], QUrl("http://example.org/help"));
    // A URL is opened as given. A relative file name is resolved against PathToSchemas and opened
    // as a local file.
    EXPECT_EQ(opener.urls[1], QUrl::fromLocalFile(work.path() + "/schemas/docs/manual.pdf"));
}

TEST_F(Bridge, PlayerNotificationsReachTheBridge)
{
    // Commands raised by the player itself reach the same bridge and are logged under the player's
    // own name.
    player.command("loaded", "2:fromplayer");
    EXPECT_EQ(levels().currentLevelNumber, 2);
    EXPECT_TRUE(tlog.contains("RecordingPlayer: loaded, 2:fromplayer"));
    // A ready-state change is only logged, with its number.
    emit player.readyStateChange(4);
    EXPECT_TRUE(tlog.contains("FlashMovie: 4"));
}

TEST_F(Bridge, UnknownCommandsDoNothing)
{
    // Command names are matched case-sensitively, so Loaded is not loaded. Neither command sets a
    // level or sends anything.
    cmd("Loaded", "3:x");
    cmd("genDBCx", "_level1.a;1");
    EXPECT_FALSE(levels().currentLevelNumber.has_value());
    EXPECT_TRUE(sender.sent.isEmpty());
}

} // namespace

namespace {

// The movie goes on sending while the save dialog is open (its event loop delivers the
// commands): they run after the dialog, so the lines land in the chosen file.
class ReentrantSaveDialog : public SaveFileDialog
{
public:
    // Runs during getSaveFileName, imitating commands delivered by the dialog's event loop.
    std::function<void()> whileOpen;
    QString answer;
    QString getSaveFileName(const QString &folder, const QString &) override
    {
        if (whileOpen)
            whileOpen();
        // The answer is placed in the folder the display proposes.
        return QDir(folder).filePath(answer);
    }
};

TEST_F(Bridge, CommandsArrivingDuringTheSaveDialogRunAfterIt)
{
    ReentrantSaveDialog dialog;
    dialog.answer = "snap.cfg";
    display->setSaveDialog(&dialog);
    display->files.setBaseDirectory(work.path());
    cmd("loaded", "0:main");
    // filename makes CFG/earlier.cfg the output and empties it. That file must stay empty, showing
    // the lines issued during the dialog did not go there.
    cmd("filename", "earlier");
    dialog.whileOpen = [this] {
        cmd("saveline", "note");
        cmd("saveline", "switched at 14:02");
        cmd("closefile");
    };
    // Lines issued while the dialog is open must be applied after it returns, so they land in
    // Fix/main/snap.cfg with closefile's END last.
    cmd("savefile", "snap.cfg");
    QFile chosen(work.filePath("Fix/main/snap.cfg"));
    ASSERT_TRUE(chosen.open(QIODevice::ReadOnly));
    EXPECT_EQ(chosen.readAll(), QByteArray("note\r\nswitched at 14:02\r\nEND\r\n"));
    QFile earlier(work.filePath("CFG/earlier.cfg"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray());
}

} // namespace
