/*
 * Exercises SchemaList: decoding the server's schema list message, choosing which schema to
 * request and load, and building the movie location from the configured pattern (web address with
 * $IP$, folder, drive letter or web gateway). It also covers drive mapping at start-up, the
 * start-up movie fallback and the selection window. The fixture rebuilds SchemaList with the fakes
 * whenever the configuration changes, and reply() passes a list message to handleMessage. Tests
 * then inspect the sent requests, the player's operations, the host counters and the log.
 */
#include "SchemaFakes.h"

#include "app/ReadConfUnit.h"
#include "app/platform/DriveMapping.h"
#include "schema/FlashLevelsUnit.h"
#include "schema/SelectSchemaUnit.h"
#include "schema/ui/SelectSchemaFormUnit.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QUrlQuery>

#include <cerrno>

namespace {

struct Schemas : ::testing::Test
{
    TestLog tlog;
    QTemporaryDir work;
    Configuration config;
    RecordingSender sender;
    RecordingPlayer player;
    FakeHost host;
    RecordingOpener opener;
    FakeDriveMapper mapper;
    std::unique_ptr<SchemaList> schemas;

    void SetUp() override
    {
        config.startDir = work.path();
        config.PathToSchemas = "http://$IP$/schemas/";
        config.DefaultSchema = "map";
        make();
    }
    void make()
    {
        // Tests change config and call make() again to get a SchemaList built from the new values.
        schemas = std::make_unique<SchemaList>(tlog.log, config);
        schemas->setSender(&sender);
        schemas->setPlayer(&player);
        schemas->setHost(&host);
        schemas->setDesktopOpener(&opener);
        schemas->setDriveMapper(&mapper);
        schemas->configure();
        schemas->setServerAddress("10.1.2.3");
    }
    struct Rec { int id; const char *display; const char *file; };
    void reply(std::initializer_list<Rec> recs, int preferred)
    {
        // The list message is 'W','S','l', a word count, then an id, display name and file name
        // per record, with the preferred index last.
        MessageWriter w{'W', 'S', 'l'};
        w.writeWord(int(recs.size()));
        for (const Rec &r : recs)
            w.writeInt(r.id).writeString(QString::fromUtf8(r.display)).writeString(QString::fromUtf8(r.file));
        w.writeInt(preferred);
        MessageReader r(w.bytes(), 2);
        schemas->handleMessage(r);
    }
    // The request the client sends for a schema id: 'W','S','e' followed by the id.
    static QByteArray schemaRequest(int id) { return MessageWriter{'W', 'S', 'e'}.writeInt(id).bytes(); }
};

TEST_F(Schemas, ListWithoutDefaultLoadsItThroughAddedRecord)
{
    reply({{1, "Overview", "overview"}, {2, "Substation", "sub1"}}, -1);
    // DefaultSchema "map" is missing from the list, so a record with id -2, no display name and
    // file "map" is appended but not listed. That id is requested, and map.swf is loaded from the
    // $IP$ pattern.
    ASSERT_EQ(schemas->records().size(), 3);
    EXPECT_EQ(schemas->records().last(), (SchemaRecord{-2, "", "map"}));
    EXPECT_EQ(schemas->listedRecords(), (QVector<int>{0, 1}));
    EXPECT_EQ(sender.sent, QVector<QByteArray>{schemaRequest(-2)});
    EXPECT_EQ(player.movie(), "http://10.1.2.3/schemas/map.swf");
    // Loading recreates the player before setting the host's background colour.
    EXPECT_EQ(player.ops[0].what, "recreate");
    EXPECT_EQ(player.ops[1], (RecordingPlayer::Op{"bg", "#F0F0F0", ""}));
    // currentSchemaName is cleared once the schema loads, so only the first list triggers a load.
    EXPECT_TRUE(schemas->currentSchemaName.isEmpty());
    EXPECT_EQ(host.unloads, 1);
    EXPECT_TRUE(tlog.contains("Loading Flash: http://10.1.2.3/schemas/map.swf"));

    // A later list loads nothing by itself.
    sender.clear();
    reply({{1, "Overview", "overview"}}, 0);
    EXPECT_TRUE(sender.sent.isEmpty());
}

TEST_F(Schemas, PreferredIndexRules)
{
    struct Case { int preferred; int expectedId; const char *movie; };
    const Case cases[] = {
        {-1, 7, "MAP"},        // by name, ignoring case
        {0, 5, "overview"},    // the preferred index wins over DefaultSchema
        {1, 7, "MAP"},
        {9, 7, "MAP"},         // not in the list: by name
        {-5, 7, "MAP"},
    };
    for (const Case &c : cases) {
        // A new SchemaList for each case means every reply starts with the name to load set again.
        make();
        sender.clear();
        reply({{5, "Overview", "overview"}, {7, "Map", "MAP"}}, c.preferred);
        EXPECT_EQ(sender.sent, QVector<QByteArray>{schemaRequest(c.expectedId)}) << c.preferred;
        EXPECT_EQ(player.movie(), QStringLiteral("http://10.1.2.3/schemas/%1.swf").arg(c.movie)) << c.preferred;
        // "map" matches "MAP" only when ignoring case, so the -2 record is added.
        EXPECT_EQ(schemas->records().size(), 3);
    }
    // Without a name to load nothing is loaded, whatever the index says.
    make();
    schemas->currentSchemaName.clear();
    sender.clear();
    reply({{5, "Overview", "overview"}}, 0);
    EXPECT_TRUE(sender.sent.isEmpty());
}

TEST_F(Schemas, DisconnectedOrMalformedChangesNothing)
{
    // With the connection down only loadingReset is called: no request, no unload, no player
    // operation. The list itself is still stored, as the checks below show.
    host.up = false;
    reply({{5, "Overview", "map"}}, -1);
    EXPECT_TRUE(sender.sent.isEmpty());
    EXPECT_EQ(host.loadingResets, 1);
    EXPECT_EQ(host.unloads, 0);
    EXPECT_TRUE(player.ops.empty());

    MessageWriter w{'W', 'S', 'l'};
    w.writeWord(2).writeInt(1).writeString(u"A").writeString(u"a");  // second record missing
    MessageReader r(w.bytes(), 2);
    // A count of 2 with only one record throws, and the one-record list stored before stays as it
    // was.
    EXPECT_THROW(schemas->handleMessage(r), MalformedMessage);
    EXPECT_EQ(schemas->records().size(), 1);
    EXPECT_EQ(schemas->records().first().fileName, "map");

    // Unknown name: "no schema".
    host.up = true;
    // An unknown name requests id -1 and leaves no current schema.
    schemas->loadSchemaByName("nothing", true);
    EXPECT_EQ(sender.sent, QVector<QByteArray>{schemaRequest(-1)});
    EXPECT_FALSE(schemas->currentSchema().has_value());
}

TEST_F(Schemas, FolderLocationUsesForwardSeparators)
{
    // Backslashes in a folder location become '/', and the movie name gets ".swf" appended.
    config.PathToSchemas = work.path() + "\\movies\\";
    make();
    schemas->loadMovie("main");
    EXPECT_EQ(player.movie(), work.path() + "/movies/main.swf");
}

TEST_F(Schemas, DriveLetterLocation)
{
    // A single letter names a drive: the movie path is the mapper's drive root plus
    // /schemas/<name>.swf.
    config.PathToSchemas = "T";
    mapper.root = work.path();
    make();
    schemas->loadMovie("map");
    const QString path = work.path() + "/T/schemas/map.swf";
    // A missing file is reported through the host, but the movie is still set; once the file
    // exists, no message appears.
    EXPECT_EQ(host.messages, QStringList{"Schema \"" + path + "\" does not exist!"});
    EXPECT_EQ(player.movie(), path);

    QDir().mkpath(work.path() + "/T/schemas");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    host.messages.clear();
    schemas->loadMovie("map");
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_EQ(player.movie(), path);
}

TEST_F(Schemas, WebGatewayEncodesAndMasksCredentials)
{
    // With WebServer set, the movie is loaded through realflash.cgi on the server, with login,
    // password and schema percent-encoded, including '&', '=', ' ', '%' and '#'.
    config.WebServer = true;
    make();
    host.user = "op er&x";
    host.password = "p&w=1 %#";
    schemas->loadMovie("sub 1");
    const QString expected =
        "http://10.1.2.3/realflash.cgi?login=op%20er%26x&pw=p%26w%3D1%20%25%23&schema=sub%201";
    ASSERT_EQ(player.ops.size(), 1u);
    // The URL goes to player layer 0 and also to the desktop opener, where it decodes back to the
    // original values.
    EXPECT_EQ(player.ops[0], (RecordingPlayer::Op{"load", "0", expected}));
    ASSERT_EQ(opener.urls.size(), 1);
    EXPECT_EQ(QUrlQuery(opener.urls[0]).queryItemValue("pw", QUrl::FullyDecoded), "p&w=1 %#");
    EXPECT_EQ(QUrlQuery(opener.urls[0]).queryItemValue("login", QUrl::FullyDecoded), "op er&x");
    const QString log = tlog.text();
    // The log shows the password only as ****; neither its encoded nor its raw form appears.
    EXPECT_TRUE(log.contains("Loading Flash: http://10.1.2.3/realflash.cgi?login=op%20er%26x&pw=****&schema=sub%201"));
    EXPECT_FALSE(log.contains("p%26w"));
    EXPECT_FALSE(log.contains("p&w"));
}

TEST_F(Schemas, LocationPerServerAndLinkLoss)
{
    schemas->setServerAddress("192.168.0.9");
    // The location follows the server address given last.
    EXPECT_EQ(schemas->schemaLocation(), "http://192.168.0.9/schemas/");
    reply({{5, "Overview", "overview"}}, -1);
    int hidden = 0;
    QObject::connect(schemas.get(), &SchemaList::hideSelection, [&] { ++hidden; });
    // Losing the link drops the records, hides the selection window and sets DefaultSchema again
    // as the name to load next.
    schemas->linkLost();
    EXPECT_TRUE(schemas->records().isEmpty());
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(schemas->currentSchemaName, "map");
}

TEST_F(Schemas, DriveMappingAtStartUp)
{
    config.PathToSchemas = "";
    make();
    // An empty location maps drive T to the server's web share and uses "T" as the pattern; the
    // mapper's return code is logged.
    schemas->prepareSchemaLocation("127.0.0.1");
    EXPECT_EQ(mapper.mapped, QStringList{"T=\\\\127.0.0.1\\web"});
    EXPECT_EQ(schemas->schemaLocationPattern, "T");
    EXPECT_TRUE(tlog.contains("Mapping result: 0"));

    mapper.mapped.clear();
    mapper.result = ENOENT;
    config.PathToSchemas = "S";
    make();
    schemas->prepareSchemaLocation("127.0.0.1");
    // A failed mapping only shows up in the log.
    EXPECT_TRUE(tlog.contains(QStringLiteral("Mapping result: %1").arg(ENOENT)));

    // Through the web server nothing is mapped; longer locations get their separator.
    mapper.mapped.clear();
    config.WebServer = true;
    make();
    schemas->prepareSchemaLocation("127.0.0.1");
    // With WebServer set, nothing is mapped.
    EXPECT_TRUE(mapper.mapped.isEmpty());
    config.WebServer = false;
    config.PathToSchemas = "http://srv/schemas";
    make();
    schemas->prepareSchemaLocation("127.0.0.1");
    // The expected patterns pin the endings: a '/' is appended to the web address, and a backslash
    // plus a slash after "c:\a/b".
    EXPECT_EQ(schemas->schemaLocationPattern, "http://srv/schemas/");
    config.PathToSchemas = "c:\\a/b";
    make();
    schemas->prepareSchemaLocation("127.0.0.1");
    EXPECT_EQ(schemas->schemaLocationPattern, "c:\\a/b\\/");
}

TEST(PlatformDriveMapping, MountPointChecks)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath("T");
    QFile f(root.filePath("F"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Drive letters are folders under the given root. An existing folder maps with 0, a missing
    // one gives ENOENT and a plain file gives ENOTDIR; without a root, /mnt/ is used.
    PlatformDriveMapper mapper(root.path() + "/");
    EXPECT_EQ(mapper.driveRoot('T'), root.path() + "/T");
    EXPECT_EQ(mapper.mapDrive('T', "\\\\127.0.0.1\\web", "u", "p"), 0);
    EXPECT_EQ(mapper.mapDrive('Q', "\\\\127.0.0.1\\web", "u", "p"), ENOENT);
    EXPECT_EQ(mapper.mapDrive('F', "\\\\127.0.0.1\\web", "u", "p"), ENOTDIR);
    EXPECT_EQ(PlatformDriveMapper().driveRoot('T'), "/mnt/T");
}

TEST(StartupMovie, Rules)
{
    TestLog tlog;
    QTemporaryDir wd;
    auto touch = [&](const QString &name) {
        QFile f(wd.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    // Missing movie and no default either: the configured value stays, two log lines.
    EXPECT_EQ(SchemaList::startupMoviePath("start.swf", wd.path(), tlog.log), "start.swf");
    EXPECT_TRUE(tlog.contains("file start.swf not found, using korvel.swf"));
    EXPECT_TRUE(tlog.contains(QStringLiteral("file %1 not found").arg(wd.filePath("korvel.swf"))));

    touch("korvel.swf");
    // Once korvel.swf exists it becomes the fallback, returned as a full path; once start.swf
    // exists, it is returned instead.
    EXPECT_EQ(SchemaList::startupMoviePath("start.swf", wd.path(), tlog.log), wd.filePath("korvel.swf"));
    touch("start.swf");
    EXPECT_EQ(SchemaList::startupMoviePath("start.swf", wd.path(), tlog.log), wd.filePath("start.swf"));
    // "\\start.swf" names no file here: the default movie, with one leading '\\' dropped.
    EXPECT_EQ(SchemaList::startupMoviePath("\\start.swf", wd.path(), tlog.log), wd.filePath("korvel.swf"));
    // A leading backslash before the default name still finds that file.
    EXPECT_EQ(SchemaList::startupMoviePath("\\korvel.swf", wd.path(), tlog.log), wd.filePath("korvel.swf"));

    // The default name itself missing: no "using" line.
    TestLog quiet;
    QTemporaryDir empty;
    // When the configured name is the default itself, the "using" fallback line is not written.
    SchemaList::startupMoviePath("korvel.swf", empty.path(), quiet.log);
    EXPECT_FALSE(quiet.contains("using"));
}

TEST_F(Schemas, SelectionWindowMapsRowsToRecords)
{
    TestLog levelLog;
    FlashLevels levels(levelLog.log);
    levels.setSender(&sender);
    levels.bind("", true, 5, BindingEntry::AlarmEntry, 99);
    levels.bind("_level0.a.1-1", true);
    // freshLoadMark is cleared here so that the reset done by the load can be seen below.
    levels.freshLoadMark = false;
    TloadSchemaForm form(*schemas, levels);
    schemas->currentSchemaName.clear();
    // Records with an empty display name are not shown, so row 1 is "Three", id 3.
    reply({{1, "One", "one"}, {2, "", "hidden"}, {3, "Three", "three"}}, -1);
    ASSERT_EQ(form.selectList()->count(), 2);
    EXPECT_EQ(form.selectList()->item(1)->text(), "Three");

    // Nothing selected: nothing happens.
    sender.clear();
    form.loadSchemaButton()->click();
    EXPECT_TRUE(sender.sent.isEmpty());

    // Selecting row 1 and clicking load requests id 3, loads three.swf and hides the window.
    form.showSelection();
    form.selectList()->setCurrentRow(1);
    form.loadSchemaButton()->click();
    EXPECT_EQ(sender.sent, QVector<QByteArray>{schemaRequest(3)});
    EXPECT_EQ(player.movie(), "http://10.1.2.3/schemas/three.swf");
    EXPECT_FALSE(form.isVisible());
    // The bridge was reset: movie bindings gone, alarm entries kept, fresh-load mark set.
    EXPECT_EQ(levels.count(), 1);
    EXPECT_TRUE(levels.freshLoadMark);
    EXPECT_FALSE(levels.currentLevelNumber.has_value());

    schemas->showSchemaSelection();
    EXPECT_TRUE(form.isVisible());
    // retranslate looks each text up by number: 105 for the title and 107 for the button.
    form.retranslate([](int i) { return QStringLiteral("t%1").arg(i); });
    EXPECT_EQ(form.windowTitle(), "t105");
    EXPECT_EQ(form.loadSchemaButton()->text(), "t107");

    // Escape closes the window and loads nothing.
    sender.clear();
    form.activateWindow();
    QTest::keyClick(form.selectList(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(sender.sent.isEmpty());
}

} // namespace
