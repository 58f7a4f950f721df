#include "app/AudioUnit.h"
#include "app/ClientLog.h"
#include "app/ui/QtSoundBackend.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// A mono 16-bit wave file with a tone of the given length.
void writeTone(const QString &path, double seconds, double hz)
{
    const int rate = 22050;
    const int n = int(seconds * rate);
    QByteArray pcm;
    for (int i = 0; i < n; ++i) {
        const qint16 v = qint16(12000 * std::sin(2 * M_PI * hz * i / rate));
        pcm.append(char(v & 0xFF));
        pcm.append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        b[0] = char(v & 0xFF);
        b[1] = char(v >> 8);
        return b;
    };
    QByteArray wav = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate)
                     + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(wav);
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Switches the current directory for the length of a test.
struct CurrentDir
{
    explicit CurrentDir(const QString &dir) : before(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~CurrentDir() { QDir::setCurrent(before); }
    QString before;
};

// A private PulseAudio server with one null sink: a sound card that plays into nothing,
// so a test can hear whether a stream plays. Started and stopped by the test itself.
class PulseNullSink
{
public:
    ~PulseNullSink()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000))
                m_proc.kill();
            m_proc.waitForFinished(2000);
        }
    }

    // Empty on success, else why it could not start.
    QString start()
    {
        const QString exe = QStandardPaths::findExecutable("pulseaudio");
        if (exe.isEmpty() || QStandardPaths::findExecutable("pactl").isEmpty())
            return "pulseaudio or pactl not installed";
        if (!m_runtime.isValid())
            return "no temporary folder";
        m_server = "unix:" + m_runtime.filePath("native");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_runtime.path());
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("XDG_CONFIG_HOME", m_runtime.path());
        env.remove("PULSE_SERVER");
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(exe, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                           "--log-target=stderr", "-L",
                           "module-native-protocol-unix socket=" + m_runtime.filePath("native")
                               + " auth-anonymous=1",
                           "-L", "module-null-sink sink_name=korvel_null"});
        if (!m_proc.waitForStarted(5000))
            return "pulseaudio did not start: " + m_proc.errorString();
        const bool up = QTest::qWaitFor([&] { return m_proc.state() != QProcess::Running || pactl({"info"}); },
                                        10000);
        if (!up || m_proc.state() != QProcess::Running)
            return "pulseaudio did not come up: " + QString::fromLocal8Bit(m_proc.readAll()).left(400);
        return {};
    }

    QString server() const { return m_server; }

    // Streams playing into the server right now (sink inputs), or nullopt on failure.
    std::optional<int> streams() const
    {
        QString out;
        if (!pactl({"list", "short", "sink-inputs"}, &out))
            return std::nullopt;
        return int(out.split('\n', Qt::SkipEmptyParts).size());
    }

private:
    bool pactl(const QStringList &args, QString *out = nullptr) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", m_server);
        p.setProcessEnvironment(env);
        p.start("pactl", args);
        if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
        if (out)
            *out = QString::fromLocal8Bit(p.readAllStandardOutput());
        return true;
    }

    QTemporaryDir m_runtime;
    QProcess m_proc;
    QString m_server;
};

bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    return QTest::qWaitFor(condition, ms);
}

} // namespace

// The alarm loop really plays on a sound card, keeps playing past the end of its file,
// lets a message beep sound over it, and is gone after stopAlarm().
TEST(QtSoundBackend, PlaysLoopsAndStopsOnANullSink)
{
    PulseNullSink pulse;
    if (const QString why = pulse.start(); !why.isEmpty())
        GTEST_SKIP() << "no PulseAudio null sink: " << why.toStdString();
    qputenv("PULSE_SERVER", pulse.server().toLocal8Bit());
    if (!QtSoundBackend::hasOutputDevice())
        GTEST_SKIP() << "Qt Multimedia was set up before the sound server started in this process";

    QTemporaryDir dir;
    writeTone(dir.filePath("Audio/beep1.wav"), 0.1, 1000);
    writeTone(dir.filePath("Audio/beep3.wav"), 0.1, 660);
    writeTone(dir.filePath("Audio/msgbeep.wav"), 0.1, 1200);
    CurrentDir cd(dir.path());
    const QString root = QDir(dir.path()).canonicalPath();

    ClientLog log;
    log.setPath(dir.filePath("client.log"));
    log.setLevel(2);
    QtSoundBackend backend(&log);
    AudioUnit unit(log);
    unit.setBackend(&backend);

    unit.playAlarm(3);
    ASSERT_TRUE(waitFor([&] { return backend.isLoopPlaying() && pulse.streams() >= 1; }));
    EXPECT_EQ(backend.loopingFile(), root + "/Audio/beep3.wav");

    // Five times the file's length later the loop still sounds.
    QElapsedTimer clock;
    clock.start();
    (void)waitFor([&] { return clock.elapsed() >= 500 || !backend.isLoopPlaying(); });
    EXPECT_TRUE(backend.isLoopPlaying());
    EXPECT_GE(pulse.streams().value_or(0), 1);

    unit.playAlarm(1);
    ASSERT_TRUE(waitFor([&] { return backend.isLoopPlaying(); }));
    EXPECT_EQ(backend.loopingFile(), root + "/Audio/beep1.wav");

    // The message beep plays once over the loop and ends by itself.
    unit.playMessageBeep();
    EXPECT_TRUE(backend.isOncePlaying());
    ASSERT_TRUE(waitFor([&] { return !backend.isOncePlaying(); }));
    EXPECT_TRUE(backend.isLoopPlaying());

    unit.stopAlarm();
    EXPECT_FALSE(backend.isLoopPlaying());
    EXPECT_TRUE(waitFor([&] { return pulse.streams() == 0; })) << "a stream still plays after stopAlarm";
    EXPECT_FALSE(readAll(log.path()).contains("EXCEPT")) << readAll(log.path()).toStdString();

    // A file the decoder rejects is reported with the tag of the looping sound.
    QFile bad(dir.filePath("Audio/beep2.wav"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a wave file");
    bad.close();
    unit.playAlarm(2);
    EXPECT_TRUE(waitFor([&] { return readAll(log.path()).contains("EXCEPT #0074 Cannot play sound file"); }))
        << readAll(log.path()).toStdString();
    unit.stopAlarm();
}

// Tests run on machines without any sound card: nothing plays, nothing alarming is logged.
TEST(QtSoundBackend, WithoutAnAudioDeviceStaysSilent)
{
    // Point the sound system at nothing before Qt Multimedia looks for devices.
    QTemporaryDir dir;
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath("no-server")).toLocal8Bit());
    const bool device = QtSoundBackend::hasOutputDevice();
    qputenv("PULSE_SERVER", previous);
    if (device)
        GTEST_SKIP() << "this process has an audio device";

    writeTone(dir.filePath("Audio/beep1.wav"), 0.1, 1000);
    writeTone(dir.filePath("Audio/msgbeep.wav"), 0.1, 1200);
    CurrentDir cd(dir.path());
    ClientLog log;
    log.setPath(dir.filePath("client.log"));
    log.setLevel(2);
    QtSoundBackend backend(&log);
    AudioUnit unit(log);
    unit.setBackend(&backend);

    unit.playAlarm(1);
    unit.playMessageBeep();
    unit.stopAlarm();
    unit.playAlarm(255 - 254);
    EXPECT_FALSE(backend.isLoopPlaying());
    const QStringList lines = readAll(log.path()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << readAll(log.path()).toStdString();
    EXPECT_TRUE(lines[0].endsWith("Sound: no audio output device, sounds stay silent"));
}

// Sites name the files with '\' between folder and file; relative to the current folder.
TEST(QtSoundBackend, BackslashNamesAndMissingFiles)
{
    QTemporaryDir dir;
    writeTone(dir.filePath("Audio/beep1.wav"), 0.1, 1000);
    CurrentDir cd(dir.path());
    const QString root = QDir(dir.path()).canonicalPath();
    ClientLog log;
    log.setPath(dir.filePath("client.log"));
    QtSoundBackend backend(&log);

    EXPECT_EQ(backend.playLooping("Audio\\beep1.wav"), "");
    EXPECT_EQ(backend.playOnce("Audio\\beep9.wav"), "Sound file not found: " + root + "/Audio/beep9.wav");
    EXPECT_EQ(backend.playLooping("Audio\\beep9.wav"), "Sound file not found: " + root + "/Audio/beep9.wav");
    EXPECT_EQ(backend.stop(), "");
}
