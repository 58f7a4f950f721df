#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Short passes of the failover soak and the load run (the long runs are the scripts'
// defaults): a small plant, a low rate, the headless player. They check what must hold
// on any machine (nothing stale, lost or duplicated after each kill; values flow and
// reach the movie); the timing targets are the long runs' business.

namespace {

struct ScriptRun
{
    int exitCode = -1;
    QString summary;
    QString output;
};

ScriptRun runScript(const QString &script, const QString &logs, const QStringList &options)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BUILD_DIR"), QStringLiteral(KORVEL_BINARY_DIR));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KORVEL_SOURCE_DIR "/scripts/") + script, QStringList{logs} + options);
    ScriptRun r;
    if (!p.waitForFinished(240000)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(SoakSmoke, TwoKillsLeaveNothingStaleLostOrDuplicated)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScriptRun r = runScript(QStringLiteral("soak-failover.sh"), dir.path(),
                            {"--duration", "20", "--kill-every", "8", "--rate", "2000", "--event-rate", "20",
                             "--signals", "2000", "--elements", "4000"});
    const QString summary = readFile(dir.filePath("summary.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString() << summary.toStdString();
    // Both kills happened, each server took over once, and every comparison was exact.
    EXPECT_TRUE(summary.contains(QRegularExpression("kill 1: sim-a killed, on sim-b: .*stale 0/4000, events lost 0 "
                                                    "duplicated 0 extra 0 \\(server \\d+, client \\d+\\), alarms "
                                                    "missing 0 extra 0")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QRegularExpression("kill 2: sim-b killed, on sim-a: .*stale 0/4000, events lost 0 ")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("stale elements 0, events lost 0, duplicated 0, extra 0, alarm differences 0"));
    // Events flowed: the comparison saw current events on the server.
    const QRegularExpressionMatch m = QRegularExpression("kill 2:.*\\(server (\\d+), client").match(summary);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GT(m.captured(1).toInt(), 0);
    // The logs are where the script was told to put them.
    for (const char *name : {"client.log", "sim-a.log", "sim-b.log", "loadavg.txt"})
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << name;
}

TEST(SoakSmoke, LoadRunMeasuresValuesFromSendToMovie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ScriptRun r = runScript(QStringLiteral("load-latency.sh"), dir.path(),
                            {"--duration", "10", "--rate", "2000", "--event-rate", "20", "--signals", "2000",
                             "--elements", "4000", "--player", "trace"});
    const QString summary = readFile(dir.filePath("trace/summary.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString() << summary.toStdString();
    const QRegularExpressionMatch m =
        QRegularExpression("send to movie write: median [0-9.]+ ms, p99 [0-9.]+ ms, worst [0-9.]+ ms \\((\\d+) samples\\)")
            .match(summary);
    ASSERT_TRUE(m.hasMatch()) << summary.toStdString();
    EXPECT_GT(m.captured(1).toInt(), 0);
    EXPECT_TRUE(summary.contains(QRegularExpression("start-up to the first value on screen: \\d+ ms \\(4000 elements")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains("event loop lateness")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("event and alarm windows open,")) << summary.toStdString();
    // Memory was sampled over the run.
    EXPECT_GE(readFile(dir.filePath("trace/memory.tsv")).count('\n'), 3);
}
