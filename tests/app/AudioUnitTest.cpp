/*
 * Tests the alarm sound rules against a recording backend that logs each loop, once and stop call,
 * and can be made to return an error text. A table drives a fresh unit for each case: starting
 * steps first, then the record is cleared, and the calls, the current alarm level and the muted
 * flag are checked after the steps under test. Further tests check that sound files resolve
 * against the current directory, that backend errors reach the log under their EXCEPT tags, and
 * that with no backend the level rule still holds.
 */
#include "app/AudioUnit.h"
#include "app/ClientLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records what the sound logic asks of the backend; can be told to fail.
class RecordingBackend : public SoundBackend
{
public:
    // Returns failLoop; the failure test sets it to make the call fail and then looks for that
    // text in the log.
    QString playLooping(const QString &file) override
    {
        // Only the file name is recorded, with a loop or once prefix, so the expectations do not
        // depend on the folder; the full path goes to files.
        calls.append("loop " + QFileInfo(file).fileName());
        files.append(file);
        return failLoop;
    }
    QString playOnce(const QString &file) override
    {
        calls.append("once " + QFileInfo(file).fileName());
        files.append(file);
        return failOnce;
    }
    QString stop() override
    {
        calls.append("stop");
        return failStop;
    }
    QStringList calls;
    QStringList files;
    QString failLoop, failOnce, failStop;
};

// A file that cannot be opened reads as an empty string.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs "alarm N", "stop", "beep", "mute", "mutequietly" steps.
void run(AudioUnit &unit, const QStringList &steps)
{
    // Step words must match exactly, and anything else fails the test, so a misspelt table row
    // cannot pass unnoticed.
    for (const QString &s : steps) {
        if (s.startsWith("alarm "))
            unit.playAlarm(s.mid(6).toInt());
        else if (s == "stop")
            unit.stopAlarm();
        else if (s == "beep")
            unit.playMessageBeep();
        else if (s == "mute")
            unit.muteAll();
        else if (s == "mutequietly")
            unit.muteQuietly();
        else
            ADD_FAILURE() << "unknown step " << s.toStdString();
    }
}

// log and backend are declared before unit, so both exist when unit is built from log; the backend
// is attached in SetUp, and the log writes at level 2 into the temporary folder.
class AudioUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log.setPath(dir.filePath("client.log"));
        log.setLevel(2);
        unit.setBackend(&backend);
    }
    QTemporaryDir dir;
    ClientLog log;
    RecordingBackend backend;
    AudioUnit unit{log};
};

} // namespace

// The replacement rule: priority 1 is the most urgent, a priority-0 sound gives way to
// any other, the connection-lost sound (255) only replaces silence.
TEST_F(AudioUnitTest, ReplacementTable)
{
    // One row: steps that reach a starting state, steps under test, the backend calls those steps
    // must make, and the level and mute state afterwards.
    struct Case
    {
        const char *name;
        QStringList before;  // brings the unit into the starting state
        QStringList steps;
        QStringList calls;   // backend calls made by the steps
        // -1 after a stop or muteAll.
        int currentAlarm;
        bool muted;
    };
    // Every sound that is taken is a stop followed by a loop. Priority 0 and unknown levels such
    // as 7 loop beep4, 255 loops beep_disconnected, and the message beep plays once without
    // changing the level.
    const Case cases[] = {
        {"silence, priority 3 starts", {}, {"alarm 3"}, {"stop", "loop beep3.wav"}, 3, false},
        {"3 playing, 1 replaces it, then 2 changes nothing", {"alarm 3"}, {"alarm 1", "alarm 2"},
         {"stop", "loop beep1.wav"}, 1, false},
        {"connection lost playing, 2 replaces it", {"alarm 255"}, {"alarm 2"}, {"stop", "loop beep2.wav"}, 2, false},
        {"1 playing, link lost: 1 goes on", {"alarm 1"}, {"alarm 255"}, {}, 1, false},
        {"silence, link lost", {}, {"alarm 255"}, {"stop", "loop beep_disconnected.wav"}, 255, false},
        {"same priority again changes nothing", {"alarm 2"}, {"alarm 2"}, {}, 2, false},
        {"priority 0 replaces nothing", {"alarm 2"}, {"alarm 0"}, {}, 2, false},
        {"priority 0 over priority 0 changes nothing", {"alarm 0"}, {"alarm 0"}, {}, 0, false},
        {"priority 0 gives way to any other", {"alarm 0"}, {"alarm 4"}, {"stop", "loop beep4.wav"}, 4, false},
        {"priority 0 gives way to the connection-lost sound", {"alarm 0"}, {"alarm 255"},
         {"stop", "loop beep_disconnected.wav"}, 255, false},
        {"silence, priority 0 plays beep4", {}, {"alarm 0"}, {"stop", "loop beep4.wav"}, 0, false},
        {"unknown level plays beep4", {}, {"alarm 7"}, {"stop", "loop beep4.wav"}, 7, false},
        {"stop, then anything starts again", {"alarm 1"}, {"stop", "alarm 255"},
         {"stop", "stop", "loop beep_disconnected.wav"}, 255, false},
        {"message beep keeps the alarm level", {"alarm 1"}, {"beep"}, {"once msgbeep.wav"}, 1, false},
        {"muteAll stops, then nothing sounds", {"alarm 2"}, {"mute", "alarm 1", "beep"}, {"stop"}, -1, true},
        {"muteQuietly does not stop", {"alarm 2"}, {"mutequietly", "alarm 1", "beep"}, {}, 2, true},
        {"stop while muted still stops", {"mute"}, {"stop"}, {"stop"}, -1, true},
    };
    // Each case gets its own unit and backend, so no level or mute state carries over from one row
    // to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AudioUnit fresh(log);
        RecordingBackend rec;
        fresh.setBackend(&rec);
        run(fresh, c.before);
        // Calls made while reaching the starting state are dropped, so only the steps under test
        // are compared.
        rec.calls.clear();
        run(fresh, c.steps);
        EXPECT_EQ(rec.calls, c.calls);
        EXPECT_EQ(fresh.currentAlarm(), c.currentAlarm);
        EXPECT_EQ(fresh.muted(), c.muted);
    }
}

// Sounds are played by an absolute path built from the current directory at play time; the
// backslash in the level table's names becomes a slash.
TEST_F(AudioUnitTest, FilesAreResolvedAgainstTheCurrentDirectory)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    run(unit, {"alarm 1", "beep"});
    ASSERT_TRUE(QDir::setCurrent(before));
    const QString root = QDir(dir.path()).canonicalPath();
    // currentPath reports the resolved folder, so the expectation is built from the canonical form
    // of the temporary path.
    EXPECT_EQ(backend.files, (QStringList{root + "/Audio/beep1.wav", root + "/Audio/msgbeep.wav"}));
    EXPECT_EQ(AudioUnit::fileForLevel(255), "Audio\\beep_disconnected.wav");
    EXPECT_EQ(AudioUnit::soundFilePath("/opt/site/Audio\\beep1.wav"), "/opt/site/Audio/beep1.wav");
}

// Loop, once and stop failures are logged under 0074, 0075 and 0076 in turn. The level is still
// set to 2 when looping fails, and a failed stop still clears it to -1.
TEST_F(AudioUnitTest, FailuresAreLoggedWithTheirTags)
{
    backend.failLoop = "no such file";
    unit.playAlarm(2);
    EXPECT_EQ(unit.currentAlarm(), 2) << "the level is taken even when the sound fails";
    backend.failOnce = "device busy";
    unit.playMessageBeep();
    backend.failStop = "stuck";
    unit.stopAlarm();
    EXPECT_EQ(unit.currentAlarm(), -1);
    const QString text = readAll(log.path());
    EXPECT_TRUE(text.contains("EXCEPT #0074 no such file")) << text.toStdString();
    EXPECT_TRUE(text.contains("EXCEPT #0075 device busy")) << text.toStdString();
    EXPECT_TRUE(text.contains("EXCEPT #0076 stuck")) << text.toStdString();
}

// Without a backend nothing plays, yet 255 still does not replace 3, and a stop still resets the
// level to -1.
TEST_F(AudioUnitTest, NoBackendIsSilentAndKeepsTheRule)
{
    unit.setBackend(nullptr);
    unit.playAlarm(3);
    unit.playAlarm(255);
    unit.playMessageBeep();
    EXPECT_EQ(unit.currentAlarm(), 3);
    unit.stopAlarm();
    EXPECT_EQ(unit.currentAlarm(), -1);
}
