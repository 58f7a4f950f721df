/*
 * Tests how LiveSignals connects clicked movie elements, movie commands, refreshes and link loss
 * to the analog, digital and control handling. BridgeFixture installs OpenRecorder as both the
 * analog dialog port and the control port, so each test asserts on the ordered list of calls it
 * recorded. load() feeds count and definition messages through the dispatcher so that two analog
 * and two digital signals share number 300, letting one click reach several signals.
 */
#include "LiveSignalTestSupport.h"

using namespace livetest;

namespace {

// Records dialog opens and control requests as texts. requestControl succeeds only for a
// non-negative control index while grant is true, so -1 (a digital without a control) is always
// refused.
struct OpenRecorder : AnalogDialogPort, SignalControlPort
{
    QStringList calls;
    bool grant = true;

    void openDialog(TASignal &s) override { calls << QStringLiteral("analog %1").arg(s.index); }
    void showInformation(const AnalogInfoRecord &) override {}

    bool closeVisibleDialogs(int) override { return false; }
    bool requestControl(int c) override
    {
        calls << QStringLiteral("request %1").arg(c);
        return c >= 0 && grant;
    }
    void openDigitalOnlyDialog(int d) override { calls << QStringLiteral("digital-only %1").arg(d); }
    void digitalStateChanged(int, int, int) override {}
    void measurementAllowedChanged(const TDSignal &) override {}
    std::vector<int> removeControlsOf(int) override { return {}; }
    void showDigitalInformation(const TDSignal &, const DigitalInfoRecord &) override {}
};

struct BridgeFixture : LiveFixture
{
    OpenRecorder recorder;

    BridgeFixture()
    {
        live.setAnalogDialogPort(&recorder);
        live.setControlPort(&recorder);
    }

    // Two analog signals with number 300 (indexes 0 and 2), one with 301, and digital
    // signals 300 (control 5, then a second one) and 302.
    void load(int digitalPseudoMode)
    {
        receive(analogN(3));
        for (int i = 0; i < 3; ++i) {
            AnalogDef a;
            a.index = i;
            // Indexes 0 and 2 get number 300; index 1 gets 301.
            a.id = makeId(i == 1 ? 301 : 300);
            receive(analogX(a));
        }
        receive(digitalN(3));
        const int numbers[] = {300, 300, 302};
        for (int i = 0; i < 3; ++i) {
            DigitalDef d;
            d.index = i;
            // Only the first digital has a control (index 5); the others pass -1.
            d.controlIndex = i == 0 ? 5 : -1;
            d.pseudoMode = digitalPseudoMode;
            d.id = makeId(numbers[i]);
            receive(digitalG(d));
        }
    }
};

} // namespace

TEST_F(BridgeFixture, ClickedElementOpensAnalogDialogsAndRequestsControl)
{
    load(2);
    ctx.operatorSettings.controlAllowed = true;
    live.openSignal(300);
    // Both analog dialogs with number 300 open in index order, before control 5 is requested.
    EXPECT_EQ(recorder.calls, (QStringList{"analog 0", "analog 2", "request 5"}));

    // Refused (mode 2): the digital-only dialog.
    recorder.calls.clear();
    recorder.grant = false;
    live.openSignal(300);
    // When the request is refused in pseudo mode 2, the digital-only dialog for digital index 0
    // follows the request.
    EXPECT_EQ(recorder.calls, (QStringList{"analog 0", "analog 2", "request 5", "digital-only 0"}));

    recorder.calls.clear();
    live.openSignal(302);   // no control
    // Signal 302 has no control, so the request with -1 fails and the digital-only dialog opens
    // for index 2.
    EXPECT_EQ(recorder.calls, (QStringList{"request -1", "digital-only 2"}));
    recorder.calls.clear();
    live.openSignal(999);
    EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(BridgeFixture, TemporarilyPseudoSignalOpensOnlyWithoutControlRight)
{
    load(1);
    recorder.grant = false;
    ctx.operatorSettings.controlAllowed = true;
    live.openSignal(302);
    // With pseudo mode 1 and the control right held, a refused request opens no dialog. Once the
    // right is withdrawn, the same click does open it.
    EXPECT_EQ(recorder.calls, QStringList{"request -1"});
    recorder.calls.clear();
    ctx.operatorSettings.controlAllowed = false;
    live.openSignal(302);
    EXPECT_EQ(recorder.calls, (QStringList{"request -1", "digital-only 2"}));
}

TEST_F(BridgeFixture, MovieCommandsReachTheSignals)
{
    load(2);
    // "sendINF2" for an element bound to analog signal 301: its name, at once.
    ctx.schema.bridge.FlashFSCommand(QStringLiteral("Test"), QStringLiteral("sendINF2"),
                                     QStringLiteral("_level5.x.0-301.caption"));
    // The caption is answered locally from the definition's name and written into the very path
    // the command named.
    EXPECT_EQ(player.values.value("_level5.x.0-301.caption"), QStringLiteral("S301"));
    // "sendINF5" of a fully defined signal: asked from the server.
    sender.take();
    ctx.schema.bridge.FlashFSCommand(QStringLiteral("Test"), QStringLiteral("sendINF5"),
                                     QStringLiteral("_level5.x.0-301.hi"));
    // This query goes to the server as an 'e' request for analog index 1 instead of being answered
    // locally.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', 'A', 'e'}.writeWord(1).bytes()}));

    // A schema load refreshes digital signals first, then analog ones.
    bind(QStringLiteral("a"), 301);
    bind(QStringLiteral("d"), 302);
    receive(analogA(1, 1.0f, 0x1000));
    receive(digitalA(2, 1, 0x1000));
    player.take();
    live.refreshAll();
    // Digital element d is written before analog element a, and the analog writes its value path
    // before its set path.
    EXPECT_EQ(player.takePaths(), (QStringList{"d.set.s3xx", "a.val.vv", "a.set.s3xx"}));
}

TEST_F(BridgeFixture, LinkLossUnloadsTheLists)
{
    load(2);
    live.sendInfo(301, 5, QStringLiteral("hi"));
    // The link-loss handler empties all three lists and any screen requests sendInfo queued, and
    // data stops being ready.
    ctx.linkLoss.run();
    EXPECT_EQ(live.analog.size(), 0);
    EXPECT_EQ(live.digital.size(), 0);
    EXPECT_EQ(live.outputs.size(), 0);
    EXPECT_EQ(live.analog.pendingScreenRequests(), 0);
    EXPECT_FALSE(ctx.signalLists.dataReady());
}
