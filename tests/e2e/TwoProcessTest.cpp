/*
 * Runs the simulator as a child process and checks the client's link across a kill and a restart
 * of that process. SimProcess starts the program with a fresh port file each time and polls that
 * file to learn the listening port. It appends standard error to m_console, so every console()
 * call returns all output so far. The second start must ask for the first start's port, since the
 * client knows only that one.
 */
#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The korvel-sim program as a separate process and the client's link in this one: the
// client logs in, the simulator is killed and started again on the same port, and the
// client reconnects and logs in again without asking.

using namespace e2e;

namespace {

const QString kProgram = QStringLiteral(KORVEL_BINARY_DIR "/korvel-sim");

class SimProcess
{
public:
    ~SimProcess() { kill(); }

    // Starts korvel-sim on `port` (0: a free one); the port it listens on, 0 on failure.
    quint16 start(quint16 port)
    {
        // m_starts is incremented first, so each start writes its own file (port1, port2, ...) and
        // a file left by an earlier start is never read as the new port.
        const QString portFile = m_dir.filePath(QStringLiteral("port%1").arg(++m_starts));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(kProgram, {"--port", QString::number(port), "--port-file", portFile});
        quint16 listening = 0;
        // An empty or half-written file reads as 0, so polling goes on. A process that has exited
        // ends the wait early, and start then returns 0.
        SimScript::waitUntil([&] {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly))
                listening = quint16(f.readAll().trimmed().toUInt());
            return listening != 0 || m_process.state() == QProcess::NotRunning;
        }, 10000);
        return listening;
    }
    void kill()
    {
        // Returns at once for a process that is not running, so the destructor does nothing more
        // after an explicit kill().
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The console output so far.
    QString console()
    {
        // readAllStandardError drains what has arrived, so the text is accumulated here. Without
        // this, a later call would miss lines an earlier call already read.
        m_console += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_console;
    }
    bool consoleHas(const QString &text) { return console().contains(text); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_starts = 0;
    QString m_console;
};

} // namespace

TEST(TwoProcessE2e, KilledSimulatorRestartedOnTheSamePortGetsTheClientBack)
{
    if (!QFile::exists(kProgram))
        GTEST_SKIP() << "korvel-sim is not built";
    SimProcess first;
    // Port 0 lets the first instance choose a free port; the second instance is then started on
    // that same port.
    const quint16 port = first.start(0);
    ASSERT_NE(port, 0) << first.console().toStdString();

    Client client({port});
    client.start();
    ASSERT_TRUE(waitUntil([&] { return client.view.form.visible; }));
    client.typeAndOk("demo", kDemoPassword);
    ASSERT_TRUE(waitUntil([&] {
        return client.ctx.session.dispatcherUser == "demo" && client.ctx.operatorSettings.received
               && client.ctx.thegroup.entries().size() == 5 && client.ctx.version.ProtVersionToUse == 4;
    }));
    ASSERT_TRUE(waitUntil([&] { return first.consoleHas("client 1: dispatcher demo registered"); }))
        << first.console().toStdString();
    EXPECT_EQ(client.view.timesShown, 1);

    first.kill();
    // Waiting on operatorSettings.received being cleared makes the later wait for it to be set
    // again a sign of the new login.
    ASSERT_TRUE(waitUntil([&] { return !client.ctx.linkInfo.connected && !client.ctx.operatorSettings.received; }));
    EXPECT_TRUE(client.ctx.session.userLoginMode);
    EXPECT_TRUE(client.sound.calls.last().startsWith("loop ")) << client.sound.calls.join(", ").toStdString();

    SimProcess second;
    ASSERT_EQ(second.start(port), port) << second.console().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        return client.ctx.linkInfo.connected && client.ctx.operatorSettings.received
               && client.ctx.thegroup.entries().size() == 5;
    }));
    ASSERT_TRUE(waitUntil([&] { return second.consoleHas("dispatcher demo registered"); }))
        << second.console().toStdString();
    const QString console = second.console();
    EXPECT_TRUE(console.contains("user demo logged in (group Dispatch centre)")) << console.toStdString();
    EXPECT_TRUE(console.contains("announces protocol version 4")) << console.toStdString();
    EXPECT_EQ(client.view.timesShown, 1);
    EXPECT_FALSE(client.view.form.visible);
    EXPECT_EQ(client.sound.calls.last(), "stop");
    EXPECT_EQ(client.view.caption, "Korvel [demo - Dispatch centre]");
    EXPECT_FALSE(console.contains("refused")) << console.toStdString();
}
