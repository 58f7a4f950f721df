/*
 * Tests how the client enters a per-user folder under a site installation. On the first start
 * SiteInstallation creates the user folder, copies the site configuration into it with owner-only
 * permissions and makes that folder current. A user's existing copy is never replaced, a missing
 * or unusable site file leaves the user on defaults until a later start can seed, and an unusable
 * user folder leaves the client in its start folder with the site file named as the configuration
 * argument. report() lines carry a level, which hasLine checks. installedFolders works out the
 * three folders from the program folder and XDG_DATA_HOME, and AudioUnit::soundFilePath prefers
 * the working folder's sound over the shared one.
 */
#include "app/AppTestSupport.h"
#include "app/AudioUnit.h"
#include "app/ReadConfUnit.h"
#include "app/SiteInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using apptest::readBytes;
using apptest::writeBytes;

namespace {

// The site file holds CRLF lines and includes a PIN, which is why the copy's permissions are
// checked.
const QByteArray kSiteFile = "[Configuration]\r\nServerIPs=10.0.0.5\r\nAutoLoginPIN=4711\r\n";

class SiteInstallationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        // The user folder is not created here: tests that need it existing create it themselves.
        QDir(root).mkpath(QStringLiteral("etc/korvel"));
        QDir(root).mkpath(QStringLiteral("start"));
        site = root + QStringLiteral("/etc/korvel/client.ini");
        user = root + QStringLiteral("/home/.local/share/korvel");
        // The test starts from a separate folder so that a move into the user folder can be seen.
        QDir::setCurrent(root + QStringLiteral("/start"));
    }
    void TearDown() override { QDir::setCurrent(saved); }

    // The brace order is user folder, site file, then shared data folder under root.
    SiteInstallation::Folders folders() const { return {user, site, root + QStringLiteral("/share")}; }
    // This is true when any report line at the given level contains the text; in these tests level
    // 1 marks creation and copying and level 0 marks problems.
    static bool hasLine(const SiteInstallation &s, int level, const QString &part)
    {
        for (const SiteInstallation::Line &l : s.report())
            if (l.level == level && l.text.contains(part))
                return true;
        return false;
    }

    // Members are initialised in declaration order, so this captures the directory before SetUp
    // changes it.
    const QString saved = QDir::currentPath();
    QTemporaryDir tmp;
    QString root, site, user;
};

TEST_F(SiteInstallationTest, FirstStartMakesTheUsersFolderFromTheSiteFile)
{
    writeBytes(site, kSiteFile);
    SiteInstallation s(folders());
    ASSERT_TRUE(s.enter());
    EXPECT_TRUE(s.entered());
    EXPECT_TRUE(s.seeded());
    EXPECT_TRUE(s.configurationArgument().isEmpty());
    // Canonical paths are compared because the temporary path may pass through links.
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(user).canonicalFilePath());
    EXPECT_EQ(readBytes(user + QStringLiteral("/client.ini")), kSiteFile);
    // The folder and the copy (which may hold the PIN) are the user's alone.
    EXPECT_EQ(QFileInfo(user).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(user + QStringLiteral("/client.ini")).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_TRUE(hasLine(s, 1, QStringLiteral("created")));
    EXPECT_TRUE(hasLine(s, 1, QStringLiteral("copied from ") + QDir::toNativeSeparators(site)));
    // What the client then reads is the site's configuration.
    const Configuration c = readConfiguration(chooseConfigurationFile({}, QDir::currentPath()), {}, QDir::currentPath());
    EXPECT_TRUE(c.fileRead);
    EXPECT_EQ(c.serverIPs, QStringList{QStringLiteral("10.0.0.5")});
}

TEST_F(SiteInstallationTest, AUsersOwnConfigurationIsNeverReplaced)
{
    writeBytes(site, kSiteFile);
    QDir().mkpath(user);
    const QByteArray own = "[Configuration]\r\nServerIPs=192.168.1.9\r\n";
    writeBytes(user + QStringLiteral("/client.ini"), own);
    SiteInstallation s(folders());
    ASSERT_TRUE(s.enter());
    EXPECT_FALSE(s.seeded());
    EXPECT_EQ(readBytes(user + QStringLiteral("/client.ini")), own);
    EXPECT_FALSE(hasLine(s, 1, QStringLiteral("created")));
    // A second enter() does nothing again.
    QFile::remove(user + QStringLiteral("/client.ini"));
    // enter still returns true without copying the site file again.
    EXPECT_TRUE(s.enter());
    EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("/client.ini")));
}

TEST_F(SiteInstallationTest, WithoutAUsableSiteFileTheUserRunsWithDefaultsAndIsSeededLater)
{
    struct Case
    {
        const char *name;
        bool siteIsFolder;   // a folder where the file should be
    };
    for (const Case c : {Case{"missing", false}, Case{"a folder", true}}) {
        SCOPED_TRACE(c.name);
        // Both removals are needed because the previous case may have left a folder at the site
        // path.
        QDir(user).removeRecursively();
        QDir(site).removeRecursively();
        QFile::remove(site);
        if (c.siteIsFolder)
            QDir().mkpath(site);
        SiteInstallation s(folders());
        ASSERT_TRUE(s.enter());
        EXPECT_FALSE(s.seeded());
        EXPECT_FALSE(QFileInfo::exists(user + QStringLiteral("/client.ini")));
        // A missing site file and a folder in its place are both reported at level 0 with the same
        // words.
        EXPECT_TRUE(hasLine(s, 0, QStringLiteral("no site configuration")));
        // A successful enter moves into the user folder, which the next case deletes, so the start
        // folder is made current again.
        QDir::setCurrent(root + QStringLiteral("/start"));
    }
    // Once the administrator provides the file, the next start takes it.
    QDir(site).removeRecursively();
    writeBytes(site, kSiteFile);
    SiteInstallation later(folders());
    ASSERT_TRUE(later.enter());
    EXPECT_TRUE(later.seeded());
    EXPECT_EQ(readBytes(user + QStringLiteral("/client.ini")), kSiteFile);
}

TEST_F(SiteInstallationTest, AnUnusableUserFolderLeavesTheClientWhereItStartedWithTheSiteFile)
{
    writeBytes(site, kSiteFile);
    QDir().mkpath(QFileInfo(user).absolutePath());
    // A plain file sits where the user folder should be.
    writeBytes(user, "not a folder");   // a file in the folder's place
    const QString start = QDir::currentPath();
    SiteInstallation s(folders());
    EXPECT_FALSE(s.enter());
    EXPECT_FALSE(s.entered());
    EXPECT_EQ(QDir::currentPath(), start);
    // The site file is named with an absolute path, so it stays valid from whatever folder the
    // client runs in.
    EXPECT_EQ(s.configurationArgument(), QFileInfo(site).absoluteFilePath());
    EXPECT_TRUE(hasLine(s, 0, QStringLiteral("it is not a folder")));
    EXPECT_EQ(readBytes(user), QByteArray("not a folder"));
    // The site file named as the configuration is what chooseConfigurationFile takes.
    EXPECT_EQ(chooseConfigurationFile({QStringLiteral("-w"), s.configurationArgument()}, start),
              QFileInfo(site).absoluteFilePath());

    // Without a site file there is nothing to name.
    QFile::remove(site);
    SiteInstallation none(folders());
    EXPECT_FALSE(none.enter());
    EXPECT_TRUE(none.configurationArgument().isEmpty());
}

TEST(SiteFolders, InstalledFoldersAreFoundRelativeToTheProgram)
{
    // The variable is saved and restored afterwards, so later tests see the original environment.
    const QByteArray savedXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/scratch/home/data");
    // From /scratch/root/usr/bin, "../../etc/korvel" resolves to /scratch/root/etc/korvel and
    // "../share/korvel" to /scratch/root/usr/share/korvel, while the user folder is XDG_DATA_HOME
    // plus /korvel.
    const SiteInstallation::Folders f = SiteInstallation::installedFolders(
        QStringLiteral("/scratch/root/usr/bin"), QStringLiteral("../../etc/korvel"), QStringLiteral("../share/korvel"));
    EXPECT_EQ(f.siteConfig, QStringLiteral("/scratch/root/etc/korvel/client.ini"));
    EXPECT_EQ(f.dataFolder, QStringLiteral("/scratch/root/usr/share/korvel"));
    EXPECT_EQ(f.userFolder, QStringLiteral("/scratch/home/data/korvel"));
    if (savedXdg.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedXdg);
}

TEST(SharedSounds, AUsersOwnSoundGoesFirstThenTheInstalledOne)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString work = tmp.path() + QStringLiteral("/work");
    const QString shared = tmp.path() + QStringLiteral("/share");
    QDir().mkpath(work + QStringLiteral("/Audio"));
    QDir().mkpath(shared + QStringLiteral("/Audio"));
    // Only the files' presence matters, so four bytes of content are enough.
    writeBytes(shared + QStringLiteral("/Audio/beep1.wav"), "RIFF");
    writeBytes(shared + QStringLiteral("/Audio/beep2.wav"), "RIFF");
    writeBytes(work + QStringLiteral("/Audio/beep2.wav"), "RIFF");
    // The relative sound names below resolve against the work folder.
    apptest::CurrentDir cd(work);

    struct Case
    {
        QString name, shared, expected;
    };
    // Names use backslashes and results are compared after cleanPath: a sound only in shared
    // resolves there, the work folder wins when both hold it, a name in neither or with no shared
    // folder resolves under work, and an absolute name comes back as it is.
    const QList<Case> cases{
        {QStringLiteral("Audio\\beep1.wav"), shared, shared + QStringLiteral("/Audio/beep1.wav")},
        {QStringLiteral("Audio\\beep2.wav"), shared, work + QStringLiteral("/Audio/beep2.wav")},
        // Neither has it: the path the client names in its log is the working folder's.
        {QStringLiteral("Audio\\beep3.wav"), shared, work + QStringLiteral("/Audio/beep3.wav")},
        {QStringLiteral("Audio\\beep1.wav"), QString(), work + QStringLiteral("/Audio/beep1.wav")},
        {shared + QStringLiteral("/Audio/beep2.wav"), work, shared + QStringLiteral("/Audio/beep2.wav")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(AudioUnit::soundFilePath(c.name, c.shared), QDir::cleanPath(c.expected));
    }
}

} // namespace
