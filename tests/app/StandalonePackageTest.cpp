/*
 * Tests StandalonePackage, which reads a SETTINGS script from a resource folder, copies the
 * resources it names into a save folder and makes that folder current. It cleans up on destruction
 * or on destroy(). The fixture builds a resource folder with three small files, plus separate
 * application and temporary folders, all under one temporary root. Each test writes its own script
 * and calls create(temp, app). parseScript and expandSaveDir are checked on their own, and the
 * last tests read the script, resource list and client.ini that ship with the program from the
 * source and build folders.
 */
#include "app/standalone.h"
#include "support/DemoCredentials.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates the parent folders first. Returns true only when the file opened and every byte was
// written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Empty when the file cannot be opened, just as for an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small package on disk: resources CLIENT.INI, KORVEL.SWF, BEEP1.WAV and the script;
// an application folder and a temporary folder of its own.
class StandalonePackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        startDir = QDir::currentPath();
        res = root.filePath(QStringLiteral("res"));
        app = root.filePath(QStringLiteral("app"));
        temp = root.filePath(QStringLiteral("temp"));
        QDir().mkpath(app);
        QDir().mkpath(temp);
        ASSERT_TRUE(writeFile(res + "/CLIENT.INI", "[Configuration]\r\nServerIPs=127.0.0.1\r\n"));
        ASSERT_TRUE(writeFile(res + "/KORVEL.SWF", QByteArray("FWS\x08", 4)));
        ASSERT_TRUE(writeFile(res + "/BEEP1.WAV", "RIFF"));
    }
    // create() changes the current directory, so it is put back after each test.
    void TearDown() override { QDir::setCurrent(startDir); }

    // The script always sits in the resource folder under the name SETTINGS.
    void script(const QByteArray &text) { ASSERT_TRUE(writeFile(res + "/SETTINGS", text)); }
    // Canonical paths compare equal even when one side passes through a symbolic link.
    static QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

    QTemporaryDir root;
    QString startDir, res, app, temp;
};

TEST_F(StandalonePackageTest, ExtractsIntoTheTemporaryFolderAndRemovesItAtTheEnd)
{
    script("standaloneEnabled=1\r\n"
           "cleanupOnClose=1\r\n"
           "saveDir=$TEMP\\KorvelClient\\\r\n"
           "save CLIENT.INI client.ini\r\n"
           "save KORVEL.SWF korvel.swf\r\n"
           "save BEEP1.WAV Audio\\beep1.wav\r\n");
    // $TEMP expands to the temp argument, which here already ends with a slash.
    const QString saveDir = temp + "/KorvelClient";
    {
        StandalonePackage package(res);
        package.create(temp + "/", app);
        EXPECT_TRUE(package.enabled());
        // create() makes the save folder current.
        EXPECT_EQ(canonical(QDir::currentPath()), canonical(saveDir));
        EXPECT_EQ(readFile(saveDir + "/client.ini"), QByteArray("[Configuration]\r\nServerIPs=127.0.0.1\r\n"));
        EXPECT_TRUE(QFileInfo(saveDir + "/Audio/beep1.wav").isFile());
        // Three rules, three files extracted.
        EXPECT_EQ(package.extractedFiles().size(), 3);
        // What the client writes there goes with the folder.
        ASSERT_TRUE(writeFile(QStringLiteral("client.log"), "log line\r\n"));
        ASSERT_TRUE(writeFile(QStringLiteral("Audio/extra/more.dat"), "1\n"));
    }
    // With cleanupOnClose=1 the destructor removes the whole save folder, including files written
    // there after extraction, and makes the application folder current again.
    EXPECT_FALSE(QFileInfo::exists(saveDir));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    EXPECT_EQ(canonical(QDir::currentPath()), canonical(app));
}

// The run's log outlives the package folder; only the newest ten runs are kept.
TEST_F(StandalonePackageTest, ClientLogIsKeptPerUserBeforeTheFolderGoes)
{
    script("standaloneEnabled=1\r\n"
           "cleanupOnClose=1\r\n"
           "saveDir=$TEMP\\KorvelClient\\\r\n"
           "save CLIENT.INI client.ini\r\n");
    const QString keep = root.filePath(QStringLiteral("state/runs"));
    // Eleven old logs numbered 00 to 10. With the new run there are twelve, so the two oldest (00
    // and 01) go and ten remain.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(writeFile(keep + QStringLiteral("/client-20260101-0000%1.log").arg(i, 2, 10, QLatin1Char('0')), "old"));
    {
        StandalonePackage package(res);
        package.create(temp + "/", app);
        package.keepLogOnCleanup(QStringLiteral("client.log"), keep);
        ASSERT_TRUE(writeFile(QStringLiteral("client.log"), "the last run\r\n"));
    }
    EXPECT_FALSE(QFileInfo::exists(temp + "/KorvelClient"));
    const QStringList runs = QDir(keep).entryList({QStringLiteral("client-*.log")}, QDir::Files, QDir::Name);
    ASSERT_EQ(runs.size(), 10);
    // The new run's copy sorts last by name and keeps its content.
    EXPECT_EQ(readFile(QDir(keep).filePath(runs.last())), QByteArray("the last run\r\n"));
    EXPECT_EQ(runs.first(), QStringLiteral("client-20260101-000002.log"));
}

TEST_F(StandalonePackageTest, AppFolderKeepsItsOwnFilesAndTheFolder)
{
    // No cleanupOnClose line, so cleanup defaults to on. $APP makes the application folder the
    // save folder.
    script("standaloneEnabled=1\n"
           "saveDir=$APP\n"
           "save CLIENT.INI client.ini\n"
           "save MISSING.DAT alarmform.dat\n"
           "save BEEP1.WAV Audio\\beep1.wav\n");
    // The operator's own files, one of them named like a rule whose resource is missing.
    ASSERT_TRUE(writeFile(app + "/alarmform.dat", "1\n2\n"));
    ASSERT_TRUE(writeFile(app + "/notes.txt", "mine"));
    {
        StandalonePackage package(res);
        package.create(temp, app);
        // saveDir() is the cleaned application path with one trailing slash.
        EXPECT_EQ(package.saveDir(), QDir::cleanPath(app) + "/");
        EXPECT_TRUE(QFileInfo(app + "/client.ini").isFile());
        EXPECT_TRUE(QFileInfo(app + "/Audio/beep1.wav").isFile());
        // MISSING.DAT has no resource, so its rule writes nothing and the operator's file stays as
        // it was.
        EXPECT_EQ(readFile(app + "/alarmform.dat"), QByteArray("1\n2\n"));
        EXPECT_EQ(canonical(QDir::currentPath()), canonical(app));
        package.destroy();
    }
    // destroy() removes only the extracted files: the folder, the unmatched alarmform.dat and
    // notes.txt remain.
    EXPECT_TRUE(QFileInfo(app).isDir());
    EXPECT_FALSE(QFileInfo::exists(app + "/client.ini"));
    EXPECT_FALSE(QFileInfo::exists(app + "/Audio/beep1.wav"));
    EXPECT_EQ(readFile(app + "/alarmform.dat"), QByteArray("1\n2\n"));
    EXPECT_EQ(readFile(app + "/notes.txt"), QByteArray("mine"));
}

TEST_F(StandalonePackageTest, QuotedTargetWithBlanksLosesItsQuotes)
{
    script("standaloneEnabled=1\n"
           "saveDir=$APP\\\n"
           "save CLIENT.INI \"Site Files\\my client.ini\"\n");
    StandalonePackage package(res);
    package.create(temp, app);
    ASSERT_EQ(package.rules().size(), 1);
    // The parsed target keeps its quotes. On disk the quotes are gone and the backslash becomes a
    // subfolder.
    EXPECT_EQ(package.rules()[0].target, QStringLiteral("\"Site Files\\my client.ini\""));
    EXPECT_TRUE(QFileInfo(app + "/Site Files/my client.ini").isFile());
    package.destroy();
    EXPECT_FALSE(QFileInfo::exists(app + "/Site Files/my client.ini"));
}

TEST_F(StandalonePackageTest, DisabledPackageTouchesNothing)
{
    // Only the value 1 enables the package: 0, "yes" and a commented-out line all leave it off.
    for (const QByteArray &enabled : {QByteArray("standaloneEnabled=0\n"), QByteArray("standaloneEnabled=yes\n"),
                                     QByteArray("# standaloneEnabled=1\n")}) {
        SCOPED_TRACE(enabled.constData());
        script(enabled + "saveDir=$APP\nsave CLIENT.INI client.ini\n");
        ASSERT_TRUE(writeFile(app + "/client.ini", "site"));
        // Reset in each round, so the unchanged current directory can be checked.
        QDir::setCurrent(startDir);
        {
            StandalonePackage package(res);
            package.create(temp, app);
            // The script was read even though nothing is extracted.
            EXPECT_TRUE(package.loaded());
            EXPECT_FALSE(package.enabled());
            EXPECT_TRUE(package.extractedFiles().isEmpty());
            EXPECT_EQ(QDir::currentPath(), startDir);
        }
        EXPECT_EQ(readFile(app + "/client.ini"), QByteArray("site"));
    }
}

TEST_F(StandalonePackageTest, NoScriptNoPackage)
{
    // That folder has no SETTINGS: not loaded, not enabled, current directory untouched.
    StandalonePackage package(root.filePath("nothing-here"));
    package.create(temp, app);
    EXPECT_FALSE(package.loaded());
    EXPECT_FALSE(package.enabled());
    EXPECT_EQ(QDir::currentPath(), startDir);
}

TEST_F(StandalonePackageTest, CleanupOnCloseValues)
{
    struct Case
    {
        QByteArray line;
        bool cleans;
    };
    // An empty value and a missing line both mean cleanup; 0 and "no" keep the files.
    for (const Case &c : {Case{"cleanupOnClose=1\n", true}, Case{"cleanupOnClose=\n", true}, Case{"", true},
                          Case{"cleanupOnClose=0\n", false}, Case{"cleanupOnClose=no\n", false}}) {
        SCOPED_TRACE(c.line.constData());
        script("standaloneEnabled=1\nsaveDir=$TEMP\\pkg\\\n" + c.line + "save CLIENT.INI client.ini\n");
        {
            StandalonePackage package(res);
            package.create(temp, app);
            EXPECT_EQ(package.cleanupOnClose(), c.cleans);
        }
        // The extracted file survives only when cleanup is off.
        EXPECT_EQ(QFileInfo::exists(temp + "/pkg/client.ini"), !c.cleans);
        // Removed so the next case starts without a leftover folder.
        QDir(temp + "/pkg").removeRecursively();
    }
}

TEST_F(StandalonePackageTest, TemporaryFolderItselfIsNeverRemoved)
{
    script("standaloneEnabled=1\nsaveDir=$TEMP\nsave CLIENT.INI client.ini\n");
    ASSERT_TRUE(writeFile(temp + "/other-program.tmp", "x"));
    {
        StandalonePackage package(res);
        package.create(temp, app);
        EXPECT_TRUE(QFileInfo(temp + "/client.ini").isFile());
    }
    // With saveDir=$TEMP the extracted file goes, but the temporary folder and the other program's
    // file stay.
    EXPECT_FALSE(QFileInfo::exists(temp + "/client.ini"));
    EXPECT_TRUE(QFileInfo(temp + "/other-program.tmp").isFile());
}

TEST_F(StandalonePackageTest, LinksInThePackageFolderAreRemovedNotFollowed)
{
    script("standaloneEnabled=1\nsaveDir=$TEMP\\pkg\\\nsave CLIENT.INI client.ini\n");
    ASSERT_TRUE(writeFile(app + "/keep/important.txt", "keep"));
    {
        StandalonePackage package(res);
        package.create(temp, app);
        // A link made inside the package folder after extraction, pointing at a folder outside it.
        ASSERT_TRUE(QFile::link(app + "/keep", temp + "/pkg/link-to-keep"));
    }
    EXPECT_FALSE(QFileInfo::exists(temp + "/pkg"));
    // Cleanup removed the link itself and left the file behind it untouched.
    EXPECT_EQ(readFile(app + "/keep/important.txt"), QByteArray("keep"));
}

TEST(StandalonePackageScript, ParsesOptionsAndRules)
{
    // Keys and the save command match whatever their case. Lines starting with # are skipped, a
    // rule needs exactly three words, and blanks and \r around words are dropped.
    const StandalonePackage::Settings s = StandalonePackage::parseScript(
        "# comment save A B\n"
        "StandaloneEnabled=1\n"
        "SAVE ENGLISH.LNG Language\\english.lng\n"
        "save A B C\n"              // four words: not a rule
        "save ONLY_TWO\n"
        "  save   BEEP1.WAV    Audio\\beep1.wav  \r\n"
        "save X \"a b\"\"c d\"\n"   // quotes group, the word keeps them
        "saveDir=C:\\Korvel Data\\\n"
        "saveDir=ignored\n");
    EXPECT_TRUE(s.enabled);
    // No cleanupOnClose line, so it defaults to true.
    EXPECT_TRUE(s.cleanupOnClose);
    // Only the first saveDir line counts.
    EXPECT_EQ(s.saveDir, QStringLiteral("C:\\Korvel Data\\"));
    ASSERT_EQ(s.rules.size(), 3);
    EXPECT_EQ(s.rules[0].resource, QStringLiteral("ENGLISH.LNG"));
    EXPECT_EQ(s.rules[0].target, QStringLiteral("Language\\english.lng"));
    EXPECT_EQ(s.rules[1].resource, QStringLiteral("BEEP1.WAV"));
    // Quoted groups with no blank between them form one word, which keeps its quotes.
    EXPECT_EQ(s.rules[2].target, QStringLiteral("\"a b\"\"c d\""));
}

TEST(StandalonePackageScript, ExpandsSaveDir)
{
    // An empty setting falls back to a KorvelClient folder under temp, with the slash in between
    // added.
    EXPECT_EQ(StandalonePackage::expandSaveDir(QString(), "/run/user/1000", "/opt/korvel"),
              QStringLiteral("/run/user/1000/KorvelClient/"));
    EXPECT_EQ(StandalonePackage::expandSaveDir("$TEMP\\KorvelClient\\", "/tmp/", "/opt/korvel"),
              QStringLiteral("/tmp/KorvelClient/"));
    // A value of $APP that already ends with a slash gets no second one.
    EXPECT_EQ(StandalonePackage::expandSaveDir("$APP", "/tmp/", "/opt/korvel/"), QStringLiteral("/opt/korvel/"));
    // Backslashes become slashes, a slash joins the application path to the rest, and a trailing
    // slash is added.
    EXPECT_EQ(StandalonePackage::expandSaveDir("$APP\\data", "/tmp/", "/opt/korvel"),
              QStringLiteral("/opt/korvel/data/"));
    // Only the first occurrence of each is replaced.
    EXPECT_EQ(StandalonePackage::expandSaveDir("$TEMP\\$TEMP", "/tmp/", "/opt"), QStringLiteral("/tmp/$TEMP/"));
}

} // namespace

namespace {

// The package the korvel program carries: its script and the resources it names.
TEST(ShippedPackage, ScriptExtractsTheWholeWorkingSet)
{
    // KORVEL_SOURCE_DIR has to be a string literal, since it is joined to the path at compile
    // time.
    const QByteArray script = readFile(QStringLiteral(KORVEL_SOURCE_DIR "/demo/package/SETTINGS"));
    ASSERT_FALSE(script.isEmpty());
    const StandalonePackage::Settings s = StandalonePackage::parseScript(script);
    EXPECT_TRUE(s.enabled);
    EXPECT_TRUE(s.cleanupOnClose);
    EXPECT_EQ(s.saveDir, QStringLiteral("$TEMP\\KorvelClient\\"));
    QStringList targets;
    for (const auto &rule : s.rules)
        targets << rule.resource + QLatin1Char(' ') + rule.target;
    // The list must match the script's rules one by one and in order.
    EXPECT_EQ(targets, (QStringList{"CLIENT.INI client.ini", "KORVEL.SWF korvel.swf",
                                    "ENGLISH.LNG Language\\english.lng", "BEEP1.WAV Audio\\beep1.wav",
                                    "BEEP2.WAV Audio\\beep2.wav", "BEEP3.WAV Audio\\beep3.wav",
                                    "BEEP4.WAV Audio\\beep4.wav", "MSGBEEP.WAV Audio\\msgbeep.wav",
                                    "BEEP_DISCONNECTED.WAV Audio\\beep_disconnected.wav",
                                    "ALARMFORM.DAT alarmform.dat", "EVENTFORME.DAT eventformE.dat",
                                    "EVENTFORMH.DAT eventformH.dat", "EVENTFORMN.DAT eventformN.dat"}));

    // Every rule has its resource in the program's resource list.
    const QByteArray qrc = readFile(QStringLiteral(KORVEL_BINARY_DIR "/package/korvel_package.qrc"));
    ASSERT_FALSE(qrc.isEmpty());
    // Each resource has to appear as an alias attribute in the generated resource list.
    for (const auto &rule : s.rules)
        EXPECT_TRUE(qrc.contains("alias=\"" + rule.resource.toUtf8() + "\"")) << rule.resource.toStdString();
}

TEST(ShippedPackage, ConfigurationPointsAtTheSimulator)
{
    const QString ini = QString::fromUtf8(readFile(QStringLiteral(KORVEL_BINARY_DIR "/package/client.ini")));
    // The expected line is built from the demo password constant instead of being written out.
    const QByteArray pin = QByteArray("AutoLoginPIN=") + kDemoPassword;
    for (const char *line : {"ServerIPs=127.0.0.1", "ServerPorts=1600", "AutoLogin=1", "AutoLoginUser=demo",
                             pin.constData(), "LanguageFile=Language\\english.lng", "StartupSWF=korvel.swf"})
        EXPECT_TRUE(ini.contains(QLatin1String(line))) << line;
    // The password occurs nowhere else: the log's scrubbing of it never touches a path.
    EXPECT_FALSE(ini.contains(QLatin1String("AutoLoginPIN=demo")));
}

} // namespace
