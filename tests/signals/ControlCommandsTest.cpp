/*
 * Tests ControlCommands on a fixture with two breakers. The dialog is replaced by a fake from a
 * fake factory, and every fake writes its calls into one string list owned by the factory. Each
 * test drives the model through requestControl, execute, close, liftBan and forbid, and feeds
 * server messages through receive. It then checks the bytes collected by the sender, the fields of
 * the Control and the state of the fake dialog. Opening a control follows a fixed order: ask who
 * holds the lock, get the holder answer (controlJ), send the lock if the control is free, get the
 * grant (controlK), and only then fill the dialog.
 */
#include "ControlTestSupport.h"

#include "signals/ControlCommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

using namespace controltest;

namespace {

// A control window that writes down what the model told it.
struct FakeDialog : ControlDialog
{
    // Points into the factory's list, so the log outlives each dialog, which deletes itself in
    // release().
    QStringList *calls;
    bool visible = false;
    bool commandsEnabled = false;
    // Mirrors the last setForbiddenDisplay call and starts true, as if no ban existed.
    bool allowed = true;
    QStringList bans;
    QStringList holder;
    QStringList info;
    // Counts fill() calls; after a grant on a free lock the test expects exactly one.
    int fills = 0;
    // Points to the factory's flag, so a test can still see the release after the dialog has
    // deleted itself.
    bool *released;

    FakeDialog(QStringList *calls, bool *released) : calls(calls), released(released) {}
    bool isVisible() const override { return visible; }
    void showLockQuestion(const QStringList &h) override
    {
        holder = h;
        visible = true;
        *calls << QStringLiteral("lockQuestion");
    }
    void fill() override
    {
        ++fills;
        visible = true;
        *calls << QStringLiteral("fill");
    }
    void showState(int state, quint16 flags, bool showResult) override
    {
        *calls << QStringLiteral("state %1 %2 %3").arg(state).arg(flags).arg(showResult);
    }
    // Forbidding also turns the buttons off, so commandsEnabled stays false while bans exist;
    // allowing again drops the stored ban texts.
    void setForbiddenDisplay(bool a) override
    {
        allowed = a;
        if (a)
            bans.clear();
        else
            commandsEnabled = false;
    }
    void addBan(const QString &text) override { bans << text; }
    void setCommandsEnabled(bool e) override { commandsEnabled = e; }
    // Turning the buttons off here is what the command tests check for between sending and the
    // result.
    void commandSent() override
    {
        commandsEnabled = false;
        *calls << QStringLiteral("sent");
    }
    void showResultTimeout(int seconds) override { *calls << QStringLiteral("timeout %1").arg(seconds); }
    void setMeasurementAllowed(bool a) override { *calls << QStringLiteral("measurement %1").arg(a); }
    void showInformation(const QStringList &lines) override { info = lines; }
    void hideDialog() override
    {
        visible = false;
        *calls << QStringLiteral("hide");
    }
    // The dialog deletes itself, so factory.last dangles afterwards; dialog() must not be used
    // until createDialog runs again.
    void release() override
    {
        *released = true;
        delete this;
    }
};

struct FakeFactory : ControlDialogFactory
{
    QStringList calls;
    QStringList closedReasons;
    FakeDialog *last = nullptr;
    bool released = false;
    int created = 0;
    // Resets released so the flag always refers to the newest dialog; created counts every dialog
    // the model asked for.
    ControlDialog *createDialog(Control &) override
    {
        ++created;
        released = false;
        last = new FakeDialog(&calls, &released);
        return last;
    }
    // One entry per close the model reports, written as the name, a colon, then the reason.
    void controlClosed(const QString &name, const QString &reason) override { closedReasons << name + u':' + reason; }
};

// Two breakers: Q1 (digital 0) with control 0, Q2 (digital 1) without a control.
struct ControlFixture : LiveFixture
{
    FakeFactory factory;
    ControlCommands &cc = ctx.controlCommands;

    ControlFixture()
    {
        // Installed before the breakers load, so any dialog the model builds is a fake.
        cc.setDialogFactory(&factory);
        loadBreakers(*this);
    }
    // Cleared before the member factory is destroyed, so the model is left without a pointer to
    // it.
    ~ControlFixture() override { cc.setDialogFactory(nullptr); }

    // Control 0 belongs to breaker Q1; Q2 has none.
    Control &q1() { return *ctx.controls.at(0); }
    FakeDialog &dialog() { return *factory.last; }

    // Free lock: asked, taken, granted.
    void open()
    {
        ASSERT_TRUE(cc.requestControl(0));
        receive(controlJ(0, 0));
        receive(controlK(0, 1));
        sender.take();
        factory.calls.clear();
    }
};

} // namespace

// A free lock (holder answer 0) makes the model send lock(0, 1) straight away; the dialog appears
// only when the grant arrives.
TEST_F(ControlFixture, FreeLockIsTakenAtOnceAndOpensTheDialogOnTheGrant)
{
    ASSERT_TRUE(cc.requestControl(0));
    EXPECT_EQ(sender.take(), QList<QByteArray>{askHolder(0)});
    receive(controlJ(0, 0));
    EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 1)});
    EXPECT_EQ(q1().openState, Control::LockRequested);
    EXPECT_EQ(factory.created, 0) << "no lock question for a free control";
    receive(controlK(0, 1));
    EXPECT_EQ(q1().openState, Control::Open);
    EXPECT_TRUE(q1().lockHeld);
    EXPECT_EQ(q1().state, 2) << "the state is taken from the digital signal";
    ASSERT_EQ(factory.created, 1);
    EXPECT_EQ(dialog().fills, 1);
    // Asking again while open shows the same dialog, nothing is sent.
    EXPECT_TRUE(cc.requestControl(0));
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_EQ(factory.created, 1);
}

TEST_F(ControlFixture, RequestIsRefusedWithoutRightOrControl)
{
    // Index -1 and index 5 have no control, since the fixture holds only control 0; only the first
    // error code is checked.
    EXPECT_FALSE(cc.requestControl(-1));
    EXPECT_EQ(cc.lastError(), ControlCommands::Error::NoControl);
    EXPECT_FALSE(cc.requestControl(5));
    // With the control index valid, the missing right is reported as NoRight and nothing is sent.
    ctx.operatorSettings.controlAllowed = false;
    EXPECT_FALSE(cc.requestControl(0));
    EXPECT_EQ(cc.lastError(), ControlCommands::Error::NoRight);
    EXPECT_TRUE(sender.take().isEmpty());
}

// The lock is somebody else's: the question shows who, and each answer does what it says.
TEST_F(ControlFixture, HeldLockAsksAndEachAnswerBehaves)
{
    // The holder lines are passed through controlJ with a held flag and must reach the lock
    // question unchanged.
    const QStringList holder{QStringLiteral("Locked by: Anna"), QStringLiteral("Workstation: ws2"),
                             QStringLiteral("Since: 10:15:00")};
    enum Answer { ReadOnly, TakeOver, Cancel };
    for (Answer answer : {ReadOnly, TakeOver, Cancel}) {
        SCOPED_TRACE(int(answer));
        // Each round starts by closing, so the control is Idle whatever the previous answer left.
        cc.close(q1(), true);
        sender.take();
        ASSERT_TRUE(cc.requestControl(0));
        receive(controlJ(0, 1, holder));
        EXPECT_EQ(sender.take(), QList<QByteArray>{askHolder(0)}) << "no lock taken before the operator chose";
        EXPECT_EQ(dialog().holder, holder);
        EXPECT_EQ(q1().openState, Control::Idle);
        switch (answer) {
        case ReadOnly:
            cc.chooseReadOnly(q1());
            EXPECT_EQ(q1().openState, Control::Open);
            EXPECT_TRUE(q1().readOnly);
            // A read-only watcher cannot command, and its type text ends with text 208.
            EXPECT_FALSE(cc.execute(q1(), 1));
            EXPECT_EQ(cc.lastError(), ControlCommands::Error::ReadOnly);
            EXPECT_TRUE(cc.typeText(q1()).endsWith(u' ' + ctx.texts.text(208)));
            cc.close(q1(), true);
            EXPECT_TRUE(sender.take().isEmpty()) << "a watcher never releases the holder's lock";
            break;
        case TakeOver:
            // Taking over sends the lock only after the choice; closing then hands the lock back
            // with lock(0, 0).
            cc.chooseTakeOver(q1());
            EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 1)});
            receive(controlK(0, 1));
            EXPECT_EQ(q1().openState, Control::Open);
            EXPECT_FALSE(q1().readOnly);
            EXPECT_TRUE(cc.execute(q1(), 1));
            sender.take();
            cc.close(q1(), true);
            EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
            break;
        case Cancel:
            // Cancelling means closing without a choice: nothing was locked, so nothing is sent,
            // and the dialog hides.
            cc.close(q1(), true);
            EXPECT_TRUE(sender.take().isEmpty());
            EXPECT_FALSE(dialog().visible);
            break;
        }
    }
}

TEST_F(ControlFixture, ConfirmedCommandSendsItAndItsRecordOnce)
{
    open();
    ASSERT_TRUE(cc.execute(q1(), 1));
    // The command goes first, then its record; "Opened -> Closed" is the state text of 2 followed
    // by that of the commanded 1.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{command(0, 1), record(QStringLiteral("Q1 Opened -> Closed"))}));
    EXPECT_EQ(q1().commandedState, 1);
    EXPECT_TRUE(factory.calls.contains(QStringLiteral("sent")));
    // A second confirmation (double click, key held down) before the result is refused.
    EXPECT_FALSE(cc.execute(q1(), 1));
    EXPECT_EQ(cc.lastError(), ControlCommands::Error::CommandPending);
    // Any commanded state is refused while a result is pending, not just a repeat of the same one.
    EXPECT_FALSE(cc.execute(q1(), 0));
    EXPECT_TRUE(sender.take().isEmpty());
    // The intermediate state keeps the buttons off while the result is awaited.
    receive(controlA(0, 0, 0));
    EXPECT_FALSE(dialog().commandsEnabled);
}

// Success closes the dialog only with closeOnControlSuccess 1; the two confirmations
// (result flag, executed status bit) may come in either order.
TEST_F(ControlFixture, SuccessClosesByConfiguration)
{
    struct Case
    {
        int closeOnSuccess;
        bool digitalFirst;
        bool closed;
    };
    // Four cases: both orders of the two confirmations, each with closeOnControlSuccess 1 and with
    // 0.
    for (const Case &k : {Case{1, false, true}, Case{1, true, true}, Case{0, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(QStringLiteral("close %1 digital first %2").arg(k.closeOnSuccess).arg(k.digitalFirst).toStdString());
        ctx.config.closeOnControlSuccess = k.closeOnSuccess;
        // Closes and resets the digital signal of Q1 to state 2, so every round commands from
        // Opened to Closed.
        cc.close(q1(), true);
        receive(digitalA(0, 2, 0x1000, 2, 0));
        open();
        ASSERT_TRUE(cc.execute(q1(), 1));
        sender.take();
        if (k.digitalFirst) {
            receive(digitalA(0, 1, 0x1001, 2, 0));
            EXPECT_EQ(q1().openState, Control::Open) << "the server's result is still missing";
            receive(controlA(0, 1, 0x0001));
        } else {
            receive(controlA(0, 1, 0x0001));
            EXPECT_EQ(q1().openState, Control::Open) << "execution is still missing";
            receive(digitalA(0, 1, 0x1001, 2, 0));
        }
        // Only with closeOnControlSuccess 1 does the pair of confirmations end Idle, with the
        // dialog hidden and the lock released; in every case the pending flag is cleared.
        EXPECT_EQ(q1().openState == Control::Idle, k.closed);
        EXPECT_EQ(dialog().visible, !k.closed);
        EXPECT_EQ(sender.take().contains(lock(0, 0)), k.closed) << "closing releases the lock";
        EXPECT_FALSE(q1().commandPending);
    }
}

TEST_F(ControlFixture, FailedCommandShowsItsResultAndFreesTheButtons)
{
    // Both flag values are reported as state 2 against a commanded 1, and each must be shown with
    // showResult set.
    for (int flags : {0x0200, 0x0002}) {
        cc.close(q1(), true);
        open();
        ASSERT_TRUE(cc.execute(q1(), 1));
        receive(controlA(0, 2, flags));
        EXPECT_TRUE(factory.calls.contains(QStringLiteral("state 2 %1 1").arg(flags)));
        EXPECT_EQ(q1().openState, Control::Open);
        EXPECT_FALSE(q1().commandPending);
        EXPECT_TRUE(dialog().commandsEnabled);
    }
}

TEST_F(ControlFixture, MissingResultIsShownAsTimeOut)
{
    // A 40 ms limit lets the time-out fire quickly; it is reported as 1 second, both to the dialog
    // and in the log.
    cc.setResultTimeoutMs(40);
    open();
    ASSERT_TRUE(cc.execute(q1(), 2));
    QElapsedTimer t;
    t.start();
    // qWait runs the event loop so the timer can fire; the 2 s cap stops a broken timer from
    // hanging the test.
    while (q1().commandPending && t.elapsed() < 2000)
        QTest::qWait(10);
    EXPECT_FALSE(q1().commandPending);
    EXPECT_TRUE(factory.calls.contains(QStringLiteral("timeout 1")));
    EXPECT_TRUE(dialog().commandsEnabled);
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("Control Q1: no result within 1 s")));
    // A late time-out of an answered command does nothing.
    factory.calls.clear();
    // This command is answered at once, and the 80 ms wait, twice the limit, lets its timer expire
    // unused.
    ASSERT_TRUE(cc.execute(q1(), 1));
    receive(controlA(0, 1, 0x0200));
    QTest::qWait(80);
    EXPECT_FALSE(factory.calls.contains(QStringLiteral("timeout 1")));
}

TEST_F(ControlFixture, RefusedGrantClosesLocallyAndSaysSo)
{
    ASSERT_TRUE(cc.requestControl(0));
    receive(controlJ(0, 0));
    sender.take();
    // A grant of 0 is a refusal; no lock was held, so nothing is released, and the close reason
    // names the refusal.
    receive(controlK(0, 0));
    EXPECT_EQ(q1().openState, Control::Idle);
    EXPECT_FALSE(q1().lockHeld);
    EXPECT_TRUE(sender.take().isEmpty());
    ASSERT_EQ(factory.closedReasons.size(), 1);
    EXPECT_TRUE(factory.closedReasons[0].contains(QStringLiteral("refused")));
    EXPECT_FALSE(cc.execute(q1(), 1));
}

TEST_F(ControlFixture, GrantNobodyWaitsForIsHandedBack)
{
    // A grant that arrives without any request is returned with lock(0, 0) at once and opens no
    // dialog.
    receive(controlK(0, 1));
    EXPECT_EQ(q1().openState, Control::Idle);
    EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
    EXPECT_EQ(factory.created, 0);
}

TEST_F(ControlFixture, BanListsFromNoneToSeveralAndBack)
{
    open();
    // A ban list with entries forbids the dialog, copies the texts into it and turns the buttons
    // off.
    receive(controlO(0, {QStringLiteral("Anna: works on the line"), QStringLiteral("Ben: earthing")}));
    EXPECT_EQ(q1().banTexts.size(), 2);
    EXPECT_FALSE(dialog().allowed);
    EXPECT_EQ(dialog().bans, q1().banTexts);
    EXPECT_FALSE(dialog().commandsEnabled);
    // A state message does not enable the commands while bans exist.
    receive(controlA(0, 2, 0));
    EXPECT_FALSE(dialog().commandsEnabled);
    // Lifting: by position; a position outside the list sends nothing.
    EXPECT_TRUE(cc.liftBan(q1(), 1));
    const QByteArray lift = MessageWriter{'W', 'C', 'o'}.writeWord(0).writeWord(1).writeWord(1).writeString(QString()).bytes();
    EXPECT_EQ(sender.take(), QList<QByteArray>{lift});
    EXPECT_FALSE(cc.liftBan(q1(), 2));
    EXPECT_TRUE(sender.take().isEmpty());
    // An empty list lifts every ban: the display is allowed again and the buttons come back.
    receive(controlO(0, {}));
    EXPECT_TRUE(q1().banTexts.isEmpty());
    EXPECT_TRUE(dialog().allowed);
    EXPECT_TRUE(dialog().commandsEnabled);
    // Forbidding sends the comment.
    EXPECT_TRUE(cc.forbid(q1(), QStringLiteral("storm")));
    const QByteArray ban = MessageWriter{'W', 'C', 'o'}.writeWord(0).writeWord(0).writeWord(0)
                               .writeString(QStringLiteral("storm")).bytes();
    EXPECT_EQ(sender.take(), QList<QByteArray>{ban});
}

TEST_F(ControlFixture, BanListForUnknownIndexIsLoggedAndIgnored)
{
    takeLog();
    // Index 1 is Q2, which has no control, so the list is only logged.
    receive(controlO(1, {QStringLiteral("x")}));
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TControlUnit: PROT_OPEN index 1, Count 1")));
    EXPECT_TRUE(q1().banTexts.isEmpty());
    // After controlN(0) the model has no controls, which the log reports as an empty list.
    receive(controlN(0));
    receive(controlO(3, {QStringLiteral("x")}));
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TControlUnit: PROT_OPEN 3 list empty")));
    // A truncated ban list changes nothing.
    receive(controlN(1));
    // Rebuilds control 0 for Q1, as the lock test also does, before the truncated message is sent.
    receive(controlG(0, 0, makeId(900, QStringLiteral("Q1")), 4711, 1));
    QByteArray cut = controlO(0, {QStringLiteral("abc"), QStringLiteral("def")});
    // Two bytes are cut from the last text, so reading it fails and an exception is logged.
    cut.chop(2);
    receive(cut);
    EXPECT_TRUE(ctx.controls.at(0)->banTexts.isEmpty());
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("EXCEPT #1004 ")));
}

TEST_F(ControlFixture, WithoutControlRightTheDigitalOnlyDialogOpens)
{
    ctx.operatorSettings.controlAllowed = false;
    // Without the right, opening signal 500 asks no lock and gives both digital signals a
    // digital-only entry.
    live.openSignal(500);
    EXPECT_TRUE(sender.take().isEmpty()) << "no lock asked without the right";
    ASSERT_EQ(cc.digitalOnly().size(), 2u) << "every digital signal gets one without the right";
    const Control &d = *cc.digitalOnly()[0];
    // A digital-only entry has index -1 and opens at once, but it can never command.
    EXPECT_EQ(d.index, -1);
    EXPECT_EQ(d.openState, Control::Open);
    EXPECT_EQ(factory.created, 1);
    EXPECT_FALSE(cc.execute(*cc.digitalOnly()[0], 1));
    // Its dialog follows the signal's state.
    factory.calls.clear();
    // With no result to show, the state reaches the dialog with flags 0 and showResult 0.
    receive(digitalA(0, 1, 0x1000, 2, 0));
    EXPECT_TRUE(factory.calls.contains(QStringLiteral("state 1 0 0")));
}

TEST_F(ControlFixture, SignalWithoutControlOpensItsDigitalOnlyDialog)
{
    // Signal 501 is Q2, which has no control, so even with the right only a digital-only entry
    // opens, on digital index 1.
    live.openSignal(501);
    ASSERT_EQ(cc.digitalOnly().size(), 1u);
    EXPECT_EQ(cc.digitalOnly()[0]->digitalIndex, 1);
    EXPECT_EQ(cc.stateColour(*cc.digitalOnly()[0]), ControlCommands::StateColour::Green);
    // State 2 colours red and state 0 black.
    receive(digitalA(1, 2, 0x1000, 2, -1));
    EXPECT_EQ(cc.stateColour(*cc.digitalOnly()[0]), ControlCommands::StateColour::Red);
    receive(digitalA(1, 0, 0x1000, 2, -1));
    EXPECT_EQ(cc.stateColour(*cc.digitalOnly()[0]), ControlCommands::StateColour::Black);
}

// Whatever ends the session, no lock is kept and the operator is told why.
TEST_F(ControlFixture, LockIsNeverKeptSilently)
{
    enum Cause { LinkLost, Login, SchemaChange, Deleted };
    // Each cause runs from an open, locked control, and each must report exactly one close.
    for (Cause cause : {LinkLost, Login, SchemaChange, Deleted}) {
        SCOPED_TRACE(int(cause));
        // Rebuilds control 0 if an earlier round removed it.
        if (!ctx.controls.at(0)) {
            receive(controlN(1));
            receive(controlG(0, 0, makeId(900, QStringLiteral("Q1")), 4711, 1));
        }
        open();
        factory.closedReasons.clear();
        switch (cause) {
        case LinkLost:
            // With the link lost nothing can be sent, but the close is still reported.
            emit ctx.linkStateChanged(false);
            EXPECT_TRUE(sender.take().isEmpty()) << "no link to send on";
            break;
        case Login:
            emit ctx.loginDialogShowing();
            EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
            break;
        case SchemaChange:
            // A new control list drops control 0 with its lock and its dialog; it is rebuilt for
            // the checks below.
            receive(controlN(1));
            EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
            EXPECT_TRUE(factory.released) << "the dialog went with its control";
            receive(controlG(0, 0, makeId(900, QStringLiteral("Q1")), 4711, 1));
            break;
        case Deleted: {
            // Removing the controls of digital signal 0 returns the removed index, releases the
            // lock and empties the list.
            const std::vector<int> removed = cc.removeControlsOf(0);
            EXPECT_EQ(removed, std::vector<int>{0});
            EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
            EXPECT_EQ(ctx.controls.size(), 0);
            break;
        }
        }
        // After Deleted no control remains, so only the close count is checked.
        if (Control *c = ctx.controls.at(0)) {
            EXPECT_EQ(c->openState, Control::Idle);
            EXPECT_FALSE(c->lockHeld);
        }
        EXPECT_EQ(factory.closedReasons.size(), 1);
    }
}

TEST_F(ControlFixture, PseudoOrControlChangeClosesTheDialogAndAsksAgain)
{
    open();
    receive(digitalA(0, 2, 0x1000, 1, 0));   // now temporarily pseudo
    const QList<QByteArray> sent = sender.take();
    // The open session is closed first, releasing the lock, and then the holder is asked again, in
    // that order.
    EXPECT_EQ(sent, (QList<QByteArray>{lock(0, 0), askHolder(0)}));
}

TEST_F(ControlFixture, TextsOfStatesTypesAndRecords)
{
    open();
    // States 0 to 3 have texts; any other number is shown as its digits.
    EXPECT_EQ(cc.stateText(q1(), 0), QStringLiteral("Intermediate"));
    EXPECT_EQ(cc.stateText(q1(), 1), QStringLiteral("Closed"));
    EXPECT_EQ(cc.stateText(q1(), 2), QStringLiteral("Opened"));
    EXPECT_EQ(cc.stateText(q1(), 3), QStringLiteral("Faulty"));
    EXPECT_EQ(cc.stateText(q1(), 7), QStringLiteral("7"));
    EXPECT_EQ(cc.stateColour(q1()), ControlCommands::StateColour::Red);   // 2, normal 1
    EXPECT_EQ(cc.commandedColour(q1(), 1), ControlCommands::StateColour::Green);
    EXPECT_EQ(cc.commandDescription(q1(), 1), QStringLiteral("Q1 Opened -> Closed"));
    EXPECT_EQ(cc.typeText(q1()), QString());
    // pseudoMode 1 shows text 217 in parentheses; mode 2 with a calculated signal shows text 28
    // followed by a space.
    ctx.liveSignals.digital.at(0)->pseudoMode = 1;
    EXPECT_EQ(cc.typeText(q1()), u'(' + ctx.texts.text(217) + u')');
    ctx.liveSignals.digital.at(0)->pseudoMode = 2;
    ctx.liveSignals.digital.at(0)->calculated = true;
    EXPECT_EQ(cc.typeText(q1()), u'(' + ctx.texts.text(28) + QStringLiteral(") "));
    struct Group
    {
        int operatorGroup;
        int signalGroup;
        bool warned;
    };
    // A warning appears only when the operator has a group, since -1 means none, and that group
    // differs from the signal's.
    for (const Group &g : {Group{3, 5, true}, Group{-1, 5, false}, Group{5, 5, false}}) {
        ctx.operatorSettings.operatorGroupId = g.operatorGroup;
        ctx.liveSignals.digital.at(0)->id.groupId = g.signalGroup;
        EXPECT_EQ(cc.otherGroup(q1()), g.warned) << g.operatorGroup << " " << g.signalGroup;
    }
}

TEST_F(ControlFixture, DigitalInformationGoesToTheOpenDialogInOrder)
{
    DigitalInfoRecord r;
    r.number = 500;
    r.name = QStringLiteral("Q1");
    r.normalState = 1;
    r.pseudo = 0;
    r.saveMeasurements = 1;
    r.priority = 3;
    r.status = 0x8002;
    r.atObject = 11;
    r.atController = 12;
    r.alarm = 1;
    r.stationId = 1;
    r.groupId = 2;
    // Information for a control that is not open is dropped and creates no dialog.
    receive(digitalInfo(r));   // not open: nothing shown
    EXPECT_EQ(factory.created, 0);
    open();
    receive(digitalInfo(r));
    EXPECT_EQ(dialog().info.size(), 16);
    const QStringList lines = cc.informationLines(*ctx.liveSignals.digital.at(0), r);
    const auto t = [&](int i) { return ctx.texts.text(i) + QStringLiteral(": "); };
    const QString yes = ctx.texts.text(6), no = ctx.texts.text(5);
    // Lines built from texts 24, 17, 178 and 179 are checked by label only; the yes and no words
    // are texts 6 and 5.
    const QStringList expected{t(13) + "500", t(24), t(17), t(9) + "Q1", t(89) + "Closed", t(91) + yes, t(92) + yes,
                               t(90) + "3", t(178), t(179), t(197) + yes, t(198) + yes, t(199) + no, t(195) + "11",
                               t(196) + "12", "Alarm: " + yes};
    ASSERT_EQ(lines.size(), expected.size());
    // The comparison is by prefix, so whatever follows each expected label and value is not
    // checked.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].toStdString();
}
