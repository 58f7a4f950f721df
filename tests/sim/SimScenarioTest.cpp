/*
 * Tests SimScenario, the script language of the simulator. tokenize and buildMessage turn the
 * words of one send line into message bytes, and parse rejects bad scripts with an error that
 * starts with the line number. A started scenario drives a live SimServer step by step and reports
 * through its finished(ok, quit, message) signal. The SimScenarioRun fixture records that signal
 * in an Outcome, and tests poll outcome.done.
 */
#include "RawClient.h"
#include "support/DemoCredentials.h"
#include "sim/SimControls.h"
#include "sim/SimMessages.h"
#include "sim/SimScenario.h"

#include <gtest/gtest.h>


namespace {
// QByteArray::fromHex skips characters that are not hex digits, so the blanks in expected byte
// strings only aid reading.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
// The length goes in one byte and the second byte stays zero, so this helper fits only strings
// shorter than 256 bytes. For example, "Night shift" becomes 11, 0 and the 11 characters.
QByteArray str(const QByteArray &b) { return QByteArray(1, char(b.size())) + char(0) + b; }

// done becomes true only when finished fires; ok, quit and message are copied from the signal.
struct Outcome
{
    bool done = false, ok = false, quit = false;
    QString message;
};
} // namespace

TEST(SimScenario, SendBuildsMessagesFromWords)
{
    struct Case { const char *line; QByteArray message; };
    // Leading words are type bytes, so "W G l" and "WGl" give the same type, and 0x0B gives one
    // byte. After M, a 0 or 1 is the beep and the rest is the text; quotes keep double blanks. The
    // prefixes are w: word, i: int, s: string, l: list with | becoming CRLF, b: byte, f: single
    // float, d: double and x: raw hex. Words are stored low byte first, so w:1 gives 01 00, and
    // b:255 and b:-1 give the same byte.
    const Case cases[] = {
        {"M 1 Breaker Q0 tripped", SimMessages::serverMessage("Breaker Q0 tripped", true)},
        {"M 0 \"two  blanks\"", SimMessages::serverMessage("two  blanks", false)},
        {"M 0", SimMessages::serverMessage("", false)},
        {"/", "/"},
        {"W G l w:1 i:7 s:\"Night shift\"", QByteArray("WGl") + hex("0100 07000000") + str("Night shift")},
        {"WGl w:0", QByteArray("WGl") + hex("0000")},
        {"W 0x0B l l:A|B s:", QByteArray("W\x0Bl", 3) + str("A\r\nB") + hex("0000")},
        {"q i 0x01 i:-2", hex("716901 FEFFFFFF")},
        {"X b:255 b:-1 w:65535 f:1 d:1 x:0aFF", QByteArray("X") + hex("FF FF FFFF 0000803F 000000000000F03F 0AFF")},
        {"M s:\"a\\x41\\n\" w:0 w:1", QByteArray("M") + str("aA\n") + hex("0000 0100")},
    };
    for (const Case &c : cases) {
        QStringList words;
        QString error;
        ASSERT_TRUE(SimScenario::tokenize(c.line, words, &error)) << c.line;
        QByteArray m;
        ASSERT_TRUE(SimScenario::buildMessage(words, m, &error)) << c.line << ": " << error.toStdString();
        EXPECT_EQ(m, c.message) << c.line;
    }
}

TEST(SimScenario, ParseErrorsNameTheLine)
{
    struct Case { const char *text; const char *error; };
    const Case cases[] = {
        {"wait L L\nfly away", "line 2: unknown command \"fly\""},
        {"# comment\n\nsleep soon", "line 3: sleep takes a number of milliseconds"},
        {"send M 2 hello", "line 1: \"2\": the beep is 0 or 1"},
        {"send W w:70000", "line 1: \"w:70000\": bad value"},
        {"send M \"open", "line 1: unterminated quote"},
        {"wait", "line 1: wait for what?"},
        {"wait L L L L", "line 1: at most 3 type bytes"},
        {"sendraw 0G", "line 1: sendraw takes hex bytes"},
        {"target someone", "line 1: target last, all or a client number"},
        {"quit 300", "line 1: quit takes an exit code"},
        {"close now", "line 1: close takes nothing"},
        {"settings", "line 1: settings takes a user name"},
        {"control 3001 explode", "line 1: control N fail [on|off], control N lock NAME"},
        {"control 3001 lock", "line 1: control N fail [on|off], control N lock NAME"},
    };
    for (const Case &c : cases) {
        SimScenario s;
        QString error;
        EXPECT_FALSE(s.parse(c.text, &error)) << c.text;
        EXPECT_TRUE(error.startsWith(c.error)) << c.text << " -> " << error.toStdString();
    }
    SimScenario ok;
    QString error;
    // Comments, blank lines and surrounding blanks are not steps, leaving three steps.
    EXPECT_TRUE(ok.parse("# a scenario\n  wait connect  \n\nwait W 0x0B f\nlog \"all\" done\n", &error));
    EXPECT_EQ(ok.stepCount(), 3);
}

TEST(SimScenario, ShippedScenariosParse)
{
    SimScenario s;
    QString error;
    // The shipped demo scenario must load from the source tree and have more than five steps.
    EXPECT_TRUE(s.load(QStringLiteral(KORVEL_SOURCE_DIR "/demo/scenario.txt"), &error)) << error.toStdString();
    EXPECT_GT(s.stepCount(), 5);
}

class SimScenarioRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Verbose lines are kept while the sink discards output, so the test log stays quiet.
        server.log().setLevel(SimLog::Verbose);
        server.log().setKeepLines(true);
        server.log().setSink([](int, const QString &) {});
        // Port 0 lets the system pick a free port; tests read it back with serverPort().
        ASSERT_TRUE(server.listen(0));
        // The signal is connected before any scenario starts, so a scenario that fails at once
        // still sets outcome.
        QObject::connect(&scenario, &SimScenario::finished, [this](bool ok, bool quit, const QString &m) {
            outcome = {true, ok, quit, m};
        });
    }
    void run(const char *text)
    {
        QString error;
        // A parse failure stops the test before start, so the run-time cases below reach start
        // only with scripts that parse.
        ASSERT_TRUE(scenario.parse(text, &error)) << error.toStdString();
        scenario.start(server);
    }
    bool finished(int ms = 5000)
    {
        return SimScript::waitUntil([&] { return outcome.done; }, ms);
    }

    SimServer server;
    SimScenario scenario;
    Outcome outcome;
};

TEST_F(SimScenarioRun, RunsTheExchangeInOrder)
{
    run(R"(
        timeout 5000
        wait connect
        wait login demo
        # any order of the client's requests
        wait W G f
        wait q i
        send M 1 Breaker Q0 tripped
        settings operator
        sendraw 4142
        send W G l w:0
        close
        wait disconnect
        quit 3
    )");
    RawClient c;
    ASSERT_TRUE(c.connectTo(server.serverPort()));
    c.login("demo", kDemoPassword);
    ASSERT_TRUE(c.expect("LA"));
    c.sendMessage("WGf");
    c.sendMessage(QByteArray("qi\x01", 3));
    // The scenario's message comes after the server's own replies.
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.startsWith("WGl"));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.startsWith("Cg"));   // the user's settings follow the group list
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.startsWith("qi"));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::serverMessage("Breaker Q0 tripped", true));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.startsWith("Cg"));
    // The raw bytes come before the next frame: the strict client sees them as a fault.
    ASSERT_TRUE(SimScript::waitUntil([&] { return c.rawBytes().contains("AB"); }, 5000));
    const QByteArray raw = c.rawBytes();
    const qsizetype ab = raw.indexOf("AB");
    // The bytes after "AB" must be the next frame: a three-byte header and then "WGl".
    EXPECT_EQ(raw.mid(ab + 2, 6), hex("000500") + "WGl");
    EXPECT_EQ(raw.right(5), hex("0001002F FF"));
    // The scenario is still at "wait disconnect"; only the client's disconnect lets it reach "quit
    // 3".
    EXPECT_FALSE(outcome.done);
    c.disconnect();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(outcome.quit);
    EXPECT_EQ(scenario.exitCode(), 3);
}

TEST_F(SimScenarioRun, TimedOutWaitFails)
{
    run("timeout 100\nwait connect\n");
    ASSERT_TRUE(finished());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.contains("script line 2 (wait connect): timed out after 100 ms"))
        << outcome.message.toStdString();
}

TEST_F(SimScenarioRun, SendingWithoutAClientFails)
{
    // "send" needs a connected client; with none the scenario fails instead of dropping the
    // message.
    run("send M 0 hello\n");
    ASSERT_TRUE(finished());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.contains("no client yet")) << outcome.message.toStdString();
}

TEST_F(SimScenarioRun, EndOfScriptLeavesTheServerRunning)
{
    // With "target all" and no clients the send succeeds. Running off the end of the script counts
    // as success without quit, and the server keeps listening.
    run("target all\nsend M 0 nobody hears this\nlog done\n");
    ASSERT_TRUE(finished());
    EXPECT_TRUE(outcome.ok);
    EXPECT_FALSE(outcome.quit);
    EXPECT_TRUE(server.isListening());
}

TEST_F(SimScenarioRun, TargetAllReachesEveryClient)
{
    // "stop" ends the scenario successfully but, unlike the end of a script, also closes the
    // server: it stops listening and client a is disconnected.
    run("wait register\ntarget all\nsend M 0 shift change\nstop\n");
    RawClient a, b;
    ASSERT_TRUE(a.connectTo(server.serverPort()));
    ASSERT_TRUE(b.connectTo(server.serverPort()));
    a.login("demo", kDemoPassword);
    ASSERT_TRUE(a.expect("LA"));
    a.login("engineer", "engineer", 1);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    EXPECT_TRUE(a.expect("M"));
    EXPECT_TRUE(b.expect("M"));
    EXPECT_TRUE(a.waitDisconnected());
    EXPECT_FALSE(server.isListening());
}

TEST_F(SimScenarioRun, ControlCommandsFailHoldAndBan)
{
    // The expected values below, -1 for the lock holder of 3002 and 0 for 3001, are those the
    // control service reports after these four commands. The ban reason is kept as one text.
    run("control 3001 fail\ncontrol 3002 lock \"Anna Berg\"\ncontrol 3004 ban storm coming\ncontrol 3002 fail off\n");
    ASSERT_TRUE(finished());
    EXPECT_TRUE(outcome.ok) << outcome.message.toStdString();
    SimControls &c = server.controlService();
    EXPECT_EQ(c.lockHolder(3002), -1);
    EXPECT_EQ(c.bans(3004), QStringList{QStringLiteral("storm coming")});
    EXPECT_EQ(c.lockHolder(3001), 0);
}

TEST_F(SimScenarioRun, UnknownControlFailsTheScenario)
{
    // An unknown control number passes parse but fails when the step runs, with "no such control".
    run("control 9999 unlock\n");
    ASSERT_TRUE(finished());
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("no such control"))) << outcome.message.toStdString();
}
