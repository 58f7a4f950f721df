/*
 * Runs the built korvel-sim executable as a child process with QProcess and talks to it over TCP
 * through RawClient. The SimProgram fixture skips a test when the executable is missing and gives
 * each test a temporary directory for scenario, plant and port files. It kills a process that is
 * still running at teardown. startServing lets the program choose its own port and reads it back
 * from a port file; run() is for one-shot options that exit by themselves. Exit codes checked: 0
 * for a normal end, 1 for a failed scenario or bad plant, 2 for a bad option.
 */
#include "RawClient.h"
#include "support/DemoCredentials.h"
#include "sim/SimMessages.h"
#include "sim/SimPassword.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

// The korvel-sim program itself: options, scenario mode, clean stop.
namespace {
// Built by string-literal concatenation, so the build must define KORVEL_BINARY_DIR as a string
// literal.
const QString kProgram = QStringLiteral(KORVEL_BINARY_DIR "/korvel-sim");

class SimProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body instead of failing it.
        if (!QFile::exists(kProgram))
            GTEST_SKIP() << "korvel-sim is not built";
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // The process is killed only if it is still running, and the wait is capped at 5 s so a
        // hung program cannot stall teardown.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // With the default null content only the path is returned and nothing is created; this is how
    // the port file is left for the program to write. An empty but non-null array would create an
    // empty file.
    QString file(const QString &name, const QByteArray &content = {})
    {
        const QString path = dir.filePath(name);
        if (!content.isNull()) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        return path;
    }
    // Starts the program and returns the port it listens on (0 on failure).
    quint16 startServing(QStringList args)
    {
        const QString portFile = file("port");
        // Port 0 lets the system pick a free port; the program writes the chosen one to the port
        // file.
        args << "--port" << "0" << "--port-file" << portFile;
        process.start(kProgram, args);
        quint16 port = 0;
        // Polls for up to 10 s. A file that exists but is not yet written reads as 0, so polling
        // continues. If the program exits first, the loop stops and the function returns 0.
        SimScript::waitUntil([&] {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly))
                port = quint16(f.readAll().trimmed().toUInt());
            return port != 0 || process.state() == QProcess::NotRunning;
        }, 10000);
        return port;
    }
    bool finished(int ms = 10000)
    {
        // Returns the result of waitUntil: false if the process is still running after ms
        // milliseconds.
        return SimScript::waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
    }
    QByteArray run(const QStringList &args, const QByteArray &input = {})
    {
        process.start(kProgram, args);
        // Closing the write channel after the input lets a program that reads standard input see
        // its end. Only standard output is returned; standard error stays available to the test.
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(10000));
        return process.readAllStandardOutput();
    }

    QTemporaryDir dir;
    QProcess process;
};
} // namespace

TEST_F(SimProgram, ScenarioDrivesTheExchangeAndEndsTheProgram)
{
    // The script waits for demo to log in, sends a beeping server message, waits for the client's
    // "z" message and quits with code 7. With -v the log on standard error records the exchange.
    const QString script = file("scenario.txt", "wait login demo\nsend M 1 \"Shift change at 18:00\"\nwait z\nquit 7\n");
    const quint16 port = startServing({"--script", script, "-v"});
    // If no port came back, the program's standard error is printed to explain why.
    ASSERT_NE(port, 0) << process.readAllStandardError().toStdString();
    RawClient c;
    ASSERT_TRUE(c.connectTo(port));
    c.login("demo", kDemoPassword);
    ASSERT_TRUE(c.expect("LA"));
    const auto m = c.expect("M");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::serverMessage("Shift change at 18:00", true));
    c.sendMessage("z");
    ASSERT_TRUE(finished());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 7);
    const QByteArray log = process.readAllStandardError();
    EXPECT_TRUE(log.contains("client 1: user demo logged in (group Dispatch centre)")) << log.toStdString();
    EXPECT_TRUE(log.contains("client 1 <<< LL[0]"));
    // The log must not contain both the quoted user name and the word password.
    EXPECT_FALSE(log.contains("demo\"") && log.contains("password"));
}

TEST_F(SimProgram, FailedScenarioExitsWithOne)
{
    const QString script = file("scenario.txt", "timeout 200\nwait login\n");
    ASSERT_NE(startServing({"--script", script}), 0);
    ASSERT_TRUE(finished());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("scenario failed: script line 2 (wait login): timed out"));
}

TEST_F(SimProgram, InterruptStopsCleanly)
{
    // A --message with a 100 ms period makes the server send the text as a message without a beep.
    const quint16 port = startServing({"--message", "Periodic notice", "--message-period", "100"});
    ASSERT_NE(port, 0);
    RawClient c;
    ASSERT_TRUE(c.connectTo(port));
    c.login("operator", "operator");
    ASSERT_TRUE(c.expect("LA"));
    const auto m = c.expect("M");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::serverMessage("Periodic notice", false));
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(finished());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(c.waitDisconnected());
    EXPECT_TRUE(process.readAllStandardError().contains("stopping"));
}

TEST_F(SimProgram, PlantFilesAreCheckedAndWritten)
{
    // "--write-plant -" writes the built-in plant to standard output, which must match the shipped
    // file byte for byte.
    const QByteArray demo = run({"--write-plant", "-"});
    QFile shipped(QStringLiteral(KORVEL_SOURCE_DIR "/demo/plant.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(demo, shipped.readAll());

    EXPECT_TRUE(run({"--check-plant", "--plant", file("p.json", demo)}).contains("3 users"));
    EXPECT_EQ(process.exitCode(), 0);

    // A plant whose group has no name fails the check with exit code 1, and the error is prefixed
    // with the file name.
    run({"--check-plant", "--plant", file("bad.json", R"({"groups": [{"id": 1}]})")});
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("bad.json: groups[0].name: missing"));

    // 70000 does not fit a 16-bit port, so the option is rejected with exit code 2.
    run({"--port", "70000"});
    EXPECT_EQ(process.exitCode(), 2);
}

TEST_F(SimProgram, HashPasswordReadsStandardInput)
{
    // The trailing newline is not part of the password: the hash must verify against "s3cret"
    // alone.
    const QString hash = QString::fromLatin1(run({"--hash-password"}, "s3cret\n").trimmed());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(SimPassword::verifyHash("s3cret", hash)) << hash.toStdString();
}

TEST_F(SimProgram, LivePlantOptionsAndScenarioCommands)
{
    // Each bad option value must end the program with exit code 2 before it serves.
    const QList<QStringList> bad{{"--rate", "fast"}, {"--rate", "-1"}, {"--analog-definitions", "z"}, {"--seed", "x"}};
    for (const QStringList &args : bad) {
        run(args);
        EXPECT_EQ(process.exitCode(), 2) << args.join(' ').toStdString();
    }

    // "quit" without a number ends with code 0. --analog-definitions g makes the millbrook request
    // answer with WAg.
    const QString script = file("scenario.txt", "wait W S h\ntrip 2201\nwait z\nquit\n");
    const quint16 port = startServing({"--script", script, "--no-motion", "--analog-definitions", "g", "--flash-files",
                                       dir.filePath("files")});
    ASSERT_NE(port, 0) << process.readAllStandardError().toStdString();
    RawClient c;
    ASSERT_TRUE(c.connectTo(port));
    c.login("operator", "operator");
    ASSERT_TRUE(c.expect("LA"));
    c.sendMessage(MessageWriter({'W', 'S', 'e'}).writeInt(4).bytes());   // millbrook
    ASSERT_TRUE(c.expect("WAg"));                                        // the older definitions
    c.sendMessage(MessageWriter({'W', 'S', 'h'}).writeInt(2201).bytes());
    // Asking for signal 2201 gives its current state, and the scripted trip sends a second WDa.
    // The first word after offset 5 is 1 in the first answer and 2 after the trip.
    const auto now = c.expect("WDa");
    const auto tripped = c.expect("WDa");
    ASSERT_TRUE(now && tripped);
    EXPECT_EQ(MessageReader(now->message, 5).readWord(), 1);
    EXPECT_EQ(MessageReader(tripped->message, 5).readWord(), 2);
    // The savefile:flash command stores the text "x=1" under the name "night" as night.cfg in the
    // --flash-files directory, which the test reads after the program exits.
    c.sendMessage(MessageWriter({'c'}).writeString(u"savefile:flash").writeString(u"night").writeString(u"x=1").bytes());
    c.sendMessage("z");
    ASSERT_TRUE(finished());
    EXPECT_EQ(process.exitCode(), 0);
    QFile saved(dir.filePath("files/night.cfg"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "x=1");
    EXPECT_TRUE(process.readAllStandardError().contains("live plant: no motion"));
}
