/*
 * Tests the client log against files in a temporary folder, using the shared helpers to fix the
 * date and time formats and to strip those two fields from each line. The tests cover which levels
 * are written, the exact line form, reopening the file for every line, the fallback name for an
 * empty path, and unopenable paths. A subclass overrides appendLine to fail on demand, which shows
 * how a lost line is replaced by one EXCEPT #0077 marker. The last test checks that registered
 * secrets are masked in what reaches the file.
 */
#include "AppTestSupport.h"

#include "app/ClientLog.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace apptest;

namespace {

// Gives each test its own temporary folder; path() builds file names inside it.
class ClientLogTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(ClientLogTest, WritesALineWhenTheConfiguredLevelIsHighEnough)
{
    for (int configured = 0; configured <= 2; ++configured) {
        const QString file = path(QStringLiteral("level%1.log").arg(configured));
        ClientLog log;
        setUpLog(log, file, configured);
        for (int level = 0; level <= 2; ++level)
            log.log(level, QStringLiteral("line %1").arg(level));
        QStringList expected;
        for (int level = 0; level <= configured; ++level)
            expected << QStringLiteral("line %1").arg(level);
        EXPECT_EQ(logTexts(file), expected) << "configured level " << configured;
    }
}

// A fresh log is at level 0, so only critical lines pass until a level is set.
TEST_F(ClientLogTest, LevelIsCriticalUntilConfigured)
{
    ClientLog log;
    EXPECT_EQ(log.level(), 0);
    EXPECT_TRUE(log.enabled(0));
    EXPECT_FALSE(log.enabled(1));
}

TEST_F(ClientLogTest, LineIsDateTimeTextCrLf)
{
    ClientLog log;
    setUpLog(log, path("a.log"));
    log.log(0, "Start");
    log.log(1, QString::fromUtf8("Ühendus ok"));
    const QByteArray bytes = readBytes(path("a.log"));
    // Expects exactly two lines, each made of date, blank, time, blank, text and CR LF, with the
    // non-ASCII text stored as UTF-8.
    static const QRegularExpression line(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Start\r\n"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d Ühendus ok\r\n$"));
    EXPECT_TRUE(line.match(QString::fromUtf8(bytes)).hasMatch()) << bytes.constData();
}

TEST_F(ClientLogTest, DefaultFormatsComeFromTheLocaleWithoutTimeZone)
{
    ClientLog log;
    EXPECT_FALSE(log.dateFormat().isEmpty());
    EXPECT_FALSE(log.timeFormat().isEmpty());
    // In Qt's date-time format strings, t stands for the time zone, so the default time format
    // must not contain it.
    EXPECT_FALSE(log.timeFormat().contains('t'));
}

// The second line goes to a new a.log only because the file is not held open between lines.
TEST_F(ClientLogTest, FileIsClosedAfterEveryLine)
{
    ClientLog log;
    setUpLog(log, path("a.log"));
    log.log(0, "first");
    // Another program may rotate or delete the file between two lines.
    ASSERT_TRUE(QFile::rename(path("a.log"), path("a.old")));
    log.log(0, "second");
    EXPECT_EQ(logTexts(path("a.old")), QStringList({"first"}));
    EXPECT_EQ(logTexts(path("a.log")), QStringList({"second"}));
}

// An empty path falls back to ClientLog.txt, resolved against the current directory at write time.
TEST_F(ClientLogTest, EmptyPathWritesClientLogTxtInTheCurrentDirectory)
{
    CurrentDir cwd(m_dir.path());
    ClientLog log;
    setUpLog(log, QString());
    log.log(0, "to the fallback");
    EXPECT_EQ(log.path(), "ClientLog.txt");
    EXPECT_EQ(logTexts(path("ClientLog.txt")), QStringList({"to the fallback"}));
}

// One path runs through a regular file and the other is a folder. Logging twice must return
// normally and leave no file behind.
TEST_F(ClientLogTest, UnopenableFileDoesNotStopOrRecurse)
{
    writeBytes(path("blocker"), "a regular file");
    QDir(m_dir.path()).mkpath("dir.log");
    for (const QString &file : {path("blocker/client.log"), path("dir.log")}) {
        ClientLog log;
        setUpLog(log, file);
        log.log(0, "lost");
        log.log(0, "lost again");
        EXPECT_TRUE(QFileInfo(file).isDir() || !QFileInfo::exists(file));
    }
}

// A log whose file operations fail on demand, counting the attempts.
class FailingLog : public ClientLog
{
public:
    int failures = 0; // how many next appends fail
    QList<QByteArray> attempts;
    QList<QByteArray> written;

protected:
    // Each call is recorded before the failure check, so attempts also counts the marker write
    // that follows a lost line.
    bool appendLine(const QByteArray &line) override
    {
        attempts << line;
        if (failures > 0) {
            --failures;
            return false;
        }
        written << line;
        return true;
    }
};

// A lost level-1 line is followed by one attempt to write a line ending in EXCEPT #0077. When that
// fails as well there are exactly two attempts, so the log does not keep retrying its own marker.
TEST_F(ClientLogTest, FailedLineIsReplacedByExcept0077Once)
{
    FailingLog log;
    setUpLog(log, path("x.log"));
    log.failures = 1;
    log.log(1, "lost line");
    ASSERT_EQ(log.written.size(), 1);
    EXPECT_TRUE(log.written[0].endsWith(" EXCEPT #0077\r\n")) << log.written[0].constData();

    // When the marker cannot be written either, the log gives up after that one try.
    log.attempts.clear();
    log.failures = 100;
    log.log(0, "lost");
    EXPECT_EQ(log.attempts.size(), 2);
    EXPECT_TRUE(log.attempts[1].endsWith(" EXCEPT #0077\r\n"));
}

// Each registered secret becomes **** in every written line. The longer secret is masked whole, so
// longer matches win over a shorter secret they contain; a one-character or empty secret is
// ignored.
TEST_F(ClientLogTest, SecretsNeverReachTheFile)
{
    ClientLog log;
    setUpLog(log, path("a.log"));
    log.addSecret("S3cret-pass");
    log.addSecret("S3cret-pass-longer"); // replaced whole although it contains the first
    log.addSecret("7");                  // too short to replace: numbers would be mangled
    log.addSecret(QString());
    log.log(0, "login user/S3cret-pass at port 1700");
    log.log(0, "pw=S3cret-pass-longer&schema=map");
    EXPECT_EQ(logTexts(path("a.log")),
              QStringList({"login user/**** at port 1700", "pw=****&schema=map"}));
    EXPECT_EQ(ClientLog::masked("anything"), "****");
    EXPECT_EQ(ClientLog::masked(""), "");
    log.clearSecrets();
    // After clearSecrets, scrub returns its text unchanged.
    EXPECT_EQ(log.scrub("S3cret-pass"), "S3cret-pass");
}

} // namespace
