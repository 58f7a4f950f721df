/*
 * Widget-level tests of the control dialog, the analog signal dialog and the number parser they
 * share, driven by real key and mouse events through QTest. DialogFixture builds on LiveFixture,
 * creates SignalDialogs with a text lookup and a notice sink, and loads the breaker controls
 * through loadBreakers. openQ1 then requests control 0 and feeds the two replies that open its
 * window. AnalogDialogFixture adds an analog signal P1 tied to an analog output, so the output
 * lock, the set value and the alarm boundaries can be checked against the bytes the sender
 * records. Tests drain the sender before the action under check, so expectations list only what
 * that action sent.
 */
#include "ControlTestSupport.h"

#include "link/Dispatcher.h"
#include "signals/SignalDialogModel.h"
#include "signals/SignalText.h"
#include "signals/ui/SignalDialogs.h"
#include "signals/ui/TASignalDialogForm.h"
#include "signals/ui/TASignalInfoFrame.h"
#include "signals/ui/TControlDialogUnit2.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace controltest;

namespace {

// The real windows on a client with two breakers.
struct DialogFixture : LiveFixture
{
    // The lambda maps a text number through ctx.texts, so tests compare labels with text(i)
    // instead of literal strings.
    SignalDialogs dialogs{ctx, [this](int i) { return ctx.texts.text(i); }};
    QStringList notices;
    ControlCommands &cc = ctx.controlCommands;

    DialogFixture()
    {
        // Notices are collected instead of shown, so a test can count them and read their wording.
        dialogs.notice = [this](const QString &t) { notices << t; };
        loadBreakers(*this);
    }

    Control &q1() { return *ctx.controls.at(0); }
    // dynamic_cast returns null when the control has no dialog or its dialog is of another class.
    TTTControlDialog2 *dialogOf(Control &c) { return dynamic_cast<TTTControlDialog2 *>(c.dialog.get()); }
    TTTControlDialog2 &openQ1()
    {
        // The request comes first, then the J and K replies for control 0. The packages sent along
        // the way are discarded before the window is returned.
        EXPECT_TRUE(cc.requestControl(0));
        receive(controlJ(0, 0));
        receive(controlK(0, 1));
        sender.take();
        return *dialogOf(q1());
    }
    QString text(int i) { return ctx.texts.text(i); }
};

QColor colourOf(const QWidget *w, QPalette::ColorRole role) { return w->palette().color(role); }

} // namespace

TEST_F(DialogFixture, GrantedControlShowsItsMainPanel)
{
    TTTControlDialog2 &d = openQ1();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.currentPanel(), d.Panel1);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Q1"));
    EXPECT_EQ(d.nameField->text(), QStringLiteral("Q1"));
    // The label begins with a separator, followed by the voltage class and bay from the DigitalDef
    // defaults.
    EXPECT_EQ(d.nameLabel->text(), QStringLiteral(" | 10 kV | Bay 2"));
    EXPECT_EQ(d.valueText->text(), QStringLiteral("Opened"));
    EXPECT_EQ(colourOf(d.valueText, QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(d.setOnButton->text(), QStringLiteral("Close"));
    EXPECT_TRUE(d.setOnButton->isEnabled());
    EXPECT_TRUE(d.setOnButton->font().bold()) << "state 2: the state-1 command stands out";
    EXPECT_FALSE(d.Panel4->isVisibleTo(&d));
    // Opening again reuses the window.
    EXPECT_TRUE(cc.requestControl(0));
    // A second granted request returns the same dialog object, not a new one.
    EXPECT_EQ(dialogOf(q1()), &d);
}

TEST_F(DialogFixture, ConfirmationSendsOneCommandWhateverTheClicks)
{
    TTTControlDialog2 &d = openQ1();
    // The command button only switches to the confirmation panel, which shows the old and new
    // state texts from the digital definition.
    QTest::mouseClick(d.setOnButton, Qt::LeftButton);
    EXPECT_EQ(d.currentPanel(), d.confirmPanel);
    EXPECT_EQ(d.controlNameLabel->text(), QStringLiteral("Q1"));
    EXPECT_EQ(d.controlOldLabel->text(), QStringLiteral("Opened"));
    EXPECT_EQ(d.controlNewLabel->text(), QStringLiteral("Closed"));
    EXPECT_EQ(colourOf(d.controlNewLabel, QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_TRUE(sender.take().isEmpty()) << "nothing before the confirmation";
    // A double click, a click and Return all reach the confirmation. Only one command and one
    // record package come out, and the dialog is back on Panel1 afterwards.
    QTest::mouseDClick(d.okButtonConfirm, Qt::LeftButton);
    QTest::mouseClick(d.okButtonConfirm, Qt::LeftButton);
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(sender.take(), (QList<QByteArray>{command(0, 1), record(QStringLiteral("Q1 Opened -> Closed"))}));
    EXPECT_EQ(d.currentPanel(), d.Panel1);
    EXPECT_FALSE(d.setOnButton->isEnabled());
    // Cancelling a confirmation sends nothing.
    receive(controlA(0, 1, 0x0200));
    QTest::mouseClick(d.setOffButton, Qt::LeftButton);
    QTest::mouseClick(d.cancelButtonConfirm, Qt::LeftButton);
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_EQ(d.attrText->text(), text(32));
}

TEST_F(DialogFixture, ConfirmationColourFollowsPseudoMode)
{
    TTTControlDialog2 &d = openQ1();
    const QColor grey(192, 192, 192), yellow(255, 255, 0), red(255, 0, 0);
    // Pseudo modes 0, 1 and 2 give grey, yellow and red confirmation panels. The mode is set
    // directly on digital 0 before each click, and each confirmation is cancelled so the next
    // round starts from Panel1.
    for (auto [mode, colour] : {std::pair{0, grey}, std::pair{1, yellow}, std::pair{2, red}}) {
        ctx.liveSignals.digital.at(0)->pseudoMode = quint16(mode);
        QTest::mouseClick(d.setOnButton, Qt::LeftButton);
        EXPECT_EQ(colourOf(d.confirmPanel, QPalette::Window), colour) << mode;
        QTest::mouseClick(d.cancelButtonConfirm, Qt::LeftButton);
    }
}

TEST_F(DialogFixture, EqualCommandTextsLeaveOnlyTheStateTwoButton)
{
    ctx.liveSignals.digital.at(0)->onCommandText = QStringLiteral("Toggle");
    ctx.liveSignals.digital.at(0)->offCommandText = QStringLiteral("Toggle");
    TTTControlDialog2 &d = openQ1();
    // With equal command texts, only the off button (the state-2 command) remains visible.
    EXPECT_FALSE(d.setOnButton->isVisibleTo(&d));
    EXPECT_TRUE(d.setOffButton->isVisibleTo(&d));
}

TEST_F(DialogFixture, BansHoldTheCommandsUntilShiftCtrlAltAreHeld)
{
    TTTControlDialog2 &d = openQ1();
    // One ban entry for control 0 arrives; it fills the ban list and disables the command buttons.
    receive(controlO(0, {QStringLiteral("Anna: line works")}));
    EXPECT_EQ(d.forbidList->count(), 1);
    EXPECT_TRUE(d.forbidLabel->isVisibleTo(&d));
    EXPECT_FALSE(d.setOnButton->isEnabled());
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    // Only Shift and Control are held here, not Alt.
    QTest::keyPress(&d, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_FALSE(d.setOnButton->isEnabled()) << "two of three are not enough";
    QTest::keyPress(&d, Qt::Key_A, all);
    EXPECT_TRUE(d.setOnButton->isEnabled());
    EXPECT_TRUE(d.setOffButton->isEnabled());
    QTest::keyRelease(&d, Qt::Key_Alt, all);
    EXPECT_FALSE(d.setOnButton->isEnabled()) << "releasing one of them ends the override";
    QTest::keyPress(&d, Qt::Key_A, all);
    EXPECT_TRUE(d.setOnButton->isEnabled());
    // An activation-change event stands in for the window losing focus.
    QEvent deactivate(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&d, &deactivate);
    EXPECT_FALSE(d.setOnButton->isEnabled()) << "leaving the window ends it";
    // Lifting the only ban frees the buttons without any keys.
    d.forbidList->setCurrentRow(0);
    // Allowing the selected ban sends one package. The buttons are checked only after the server's
    // empty ban list arrives.
    QTest::mouseClick(d.allowButton, Qt::LeftButton);
    EXPECT_EQ(sender.take().size(), 1);
    receive(controlO(0, {}));
    EXPECT_EQ(d.forbidList->count(), 0);
    EXPECT_TRUE(d.setOnButton->isEnabled());
}

TEST_F(DialogFixture, ForbidPanelSendsTheCommentAndEmptiesTheField)
{
    TTTControlDialog2 &d = openQ1();
    // More leads to Panel3, and Forbid from there leads to the forbid panel.
    QTest::mouseClick(d.moreButton, Qt::LeftButton);
    EXPECT_EQ(d.currentPanel(), d.Panel3);
    QTest::mouseClick(d.forbidButton, Qt::LeftButton);
    EXPECT_EQ(d.currentPanel(), d.forbidPanel);
    d.commentField->setText(QStringLiteral("storm"));
    QTest::mouseClick(d.okButton, Qt::LeftButton);
    ASSERT_EQ(sender.sent.size(), 1);
    // The typed comment forms the end of the ban package.
    EXPECT_TRUE(sender.take()[0].endsWith("storm"));
    EXPECT_TRUE(d.commentField->text().isEmpty());
    QTest::mouseClick(d.cancelButton, Qt::LeftButton);
    EXPECT_EQ(d.currentPanel(), d.Panel1);
}

TEST_F(DialogFixture, GroupWarningForAnotherGroupOnly)
{
    // Group 3 differs from the signal's group 2 and shows the warning; -1 and group 2 itself do
    // not. Each round closes control 0 before requesting it again.
    for (auto [group, warned] : {std::pair{3, true}, std::pair{-1, false}, std::pair{2, false}}) {
        cc.close(q1(), true);
        ctx.operatorSettings.operatorGroupId = group;   // the signal's group is 2
        TTTControlDialog2 &d = openQ1();
        EXPECT_EQ(d.Panel4->isVisibleTo(&d), warned) << group;
        if (warned) {
            EXPECT_EQ(d.Label2->text(), text(186));
        }
    }
}

TEST_F(DialogFixture, LockQuestionThenReadOnlyView)
{
    ASSERT_TRUE(cc.requestControl(0));
    // A J reply whose second argument is 1 carries three text lines. It opens the lock question
    // instead of the main panel, and Memo1 joins the lines with newlines.
    receive(controlJ(0, 1, {QStringLiteral("Locked by: Anna"), QStringLiteral("ws2"), QStringLiteral("10:15")}));
    TTTControlDialog2 &d = *dialogOf(q1());
    EXPECT_EQ(d.currentPanel(), d.askLockPanel);
    EXPECT_EQ(d.Memo1->toPlainText(), QStringLiteral("Locked by: Anna\nws2\n10:15"));
    sender.take();
    // Choosing read-only hides both command buttons, disables allow, hides the attribute line and
    // shows text 208.
    QTest::mouseClick(d.readOnlyButton, Qt::LeftButton);
    EXPECT_EQ(d.currentPanel(), d.Panel1);
    EXPECT_FALSE(d.setOnButton->isVisibleTo(&d));
    EXPECT_FALSE(d.setOffButton->isVisibleTo(&d));
    EXPECT_EQ(d.Label1->text(), text(208));
    EXPECT_FALSE(d.allowButton->isEnabled());
    EXPECT_FALSE(d.attrText->isVisibleTo(&d));
    d.close();
    EXPECT_TRUE(sender.take().isEmpty()) << "the watcher releases nothing";
}

TEST_F(DialogFixture, ClosingTheWindowReleasesTheLock)
{
    TTTControlDialog2 &d = openQ1();
    QTest::mouseClick(d.quitButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(sender.take(), QList<QByteArray>{lock(0, 0)});
    EXPECT_EQ(q1().openState, Control::Idle);
}

TEST_F(DialogFixture, LostConnectionClosesTheWindowAndSaysWhy)
{
    TTTControlDialog2 &d = openQ1();
    // Emitting the link state false stands for a lost connection. The window must close and
    // exactly one notice must explain why.
    emit ctx.linkStateChanged(false);
    EXPECT_FALSE(d.isVisible());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains(QStringLiteral("connection")));
}

TEST_F(DialogFixture, WithoutControlRightTheDialogSaysNoControl)
{
    ctx.operatorSettings.controlAllowed = false;
    // With the control right off, opening number 500 goes through the digital-only path. Its
    // dialog hides the command and forbid buttons and sends nothing.
    live.openSignal(500);
    ASSERT_FALSE(cc.digitalOnly().empty());
    auto *d = dynamic_cast<TTTControlDialog2 *>(cc.digitalOnly()[0]->dialog.get());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->Label1->text(), text(23));
    EXPECT_FALSE(d->setOnButton->isVisibleTo(d));
    EXPECT_FALSE(d->setOffButton->isVisibleTo(d));
    EXPECT_FALSE(d->forbidButton->isVisibleTo(d));
    EXPECT_FALSE(d->logEvButton->isEnabled());
    EXPECT_TRUE(sender.take().isEmpty());
}

TEST_F(DialogFixture, InformationReplyFillsTheInformationArea)
{
    TTTControlDialog2 &d = openQ1();
    QTest::mouseClick(d.moreButton, Qt::LeftButton);
    QTest::mouseClick(d.infoButton, Qt::LeftButton);
    // The info button sends a digital 'e' request for index 0 and switches to the info panel.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', 'D', 'e'}.writeWord(0).bytes()}));
    EXPECT_EQ(d.currentPanel(), d.infoPanel);
    // Only a few fields are set; the rest keep the DigitalInfoRecord defaults.
    DigitalInfoRecord r;
    r.number = 500;
    r.name = QStringLiteral("Q1");
    r.normalState = 1;
    r.pseudo = 2;
    receive(digitalInfo(r));
    const QStringList lines = d.infoArea->toPlainText().split(u'\n');
    // The reply fills sixteen lines: the first shows the number, the fifth the normal state (1
    // shows as Closed), the last the alarm.
    ASSERT_EQ(lines.size(), 16);
    EXPECT_EQ(lines[0], text(13) + QStringLiteral(": 500"));
    EXPECT_EQ(lines[4], text(89) + QStringLiteral(": Closed"));
    EXPECT_EQ(lines[15], QStringLiteral("Alarm: ") + text(5));
}

// ---------------------------------------------------------------------------------
// Analog signal dialog

namespace {

struct AnalogDialogFixture : DialogFixture
{
    AnalogDialogFixture()
    {
        // Builds P1 in order: one analog definition (number 100, two digits, deadband 0.123456,
        // critical max 120, output 0), one '+' output definition named "P1 set", and a value of
        // 42.5 for index 0 that names output 0.
        receive(analogN(1));
        AnalogDef a;
        a.id = makeId(100, QStringLiteral("P1"));
        a.digits = 2;
        a.deadband = 0.123456f;
        a.criticalMax = 120;
        a.outputIndex = 0;
        receive(analogX(a));
        receive(MessageWriter{'W', '+', 'n'}.writeWord(1).bytes());
        MessageWriter g{'W', '+', 'g'};
        g.writeWord(0).writeWord(0);
        writeIdTo(g, makeId(700, QStringLiteral("P1 set")));
        receive(g.writeInt(1).bytes());
        receive(analogA(0, 42.5f, 0x1000, 2, 0));
        sender.take();
    }
    TASignal &p1() { return *ctx.liveSignals.analog.at(0); }
    TTASignalDialog &openP1()
    {
        live.openSignal(100);
        return *dynamic_cast<TTASignalDialog *>(p1().dialog.get());
    }
    // The server's lock reply for output 0, with granted 1 or 0.
    static QByteArray grant(int granted) { return MessageWriter{'W', '+', 'k'}.writeWord(0).writeWord(granted).bytes(); }
};

} // namespace

TEST_F(AnalogDialogFixture, OpensOnceAsksTheOutputLockAndAppliesUnderIt)
{
    TTASignalDialog &d = openP1();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("P1"));
    // Opening asks the lock for output 0 with a '+' 'k' request whose second word is 1.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', '+', 'k'}.writeWord(0).writeWord(1).bytes()}));
    EXPECT_FALSE(d.btnApply->isEnabled()) << "no value before the lock is granted";
    EXPECT_FALSE(d.reqButton->isEnabled()) << "status without 0x4000";
    receive(grant(1));
    EXPECT_TRUE(d.Panel1->isVisibleTo(&d));
    EXPECT_TRUE(d.btnApply->isEnabled());
    // A comma decimal separator is accepted. Apply sends 12.5f followed by the byte 'f', then a
    // package starting with lC.
    d.NewFig->setText(QStringLiteral("12,5"));
    QTest::mouseClick(d.btnApply, Qt::LeftButton);
    const QList<QByteArray> sent = sender.take();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], (MessageWriter{'W', '+', 'a'}.writeWord(0).writeSingle(12.5f).writeByte('f').bytes()));
    EXPECT_TRUE(sent[1].startsWith("lC"));
    EXPECT_FALSE(d.btnApply->isEnabled()) << "one set value at a time";
    // The server's echo of the set value re-enables apply and shows 12.50, using the signal's two
    // digits.
    receive(MessageWriter{'W', '+', 'a'}.writeWord(0).writeSingle(12.5f).writeWord(1).writeByte(0).bytes());
    EXPECT_EQ(d.attrText->text(), text(38));
    EXPECT_EQ(d.LastFig->text(), QStringLiteral("12.50"));
    EXPECT_TRUE(d.btnApply->isEnabled());
    // Opening again reuses the window and asks no second lock.
    live.openSignal(100);
    EXPECT_EQ(dynamic_cast<TTASignalDialog *>(p1().dialog.get()), &d);
    EXPECT_TRUE(sender.take().isEmpty());
    d.close();
    // Closing releases the lock with the same request, now with second word 0.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', '+', 'k'}.writeWord(0).writeWord(0).bytes()}));
}

TEST_F(AnalogDialogFixture, RefusedLockHidesTheOutputPanel)
{
    TTASignalDialog &d = openP1();
    receive(grant(0));
    EXPECT_FALSE(d.Panel1->isVisibleTo(&d));
    // A refused lock leaves the output Idle.
    EXPECT_EQ(ctx.liveSignals.outputs.at(0)->lockState, AOutput::Idle);
}

TEST_F(AnalogDialogFixture, UnloadUnderALockedOutputSaysSo)
{
    openP1();
    receive(grant(1));
    notices.clear();
    ctx.signalLists.unload();   // what a lost connection or a schema change does
    ASSERT_EQ(notices.size(), 1);
    // The single notice names the locked output, "P1 set".
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("P1 set")));
}

TEST_F(AnalogDialogFixture, SetValueWithoutResultTimesOut)
{
    TTASignalDialog &d = openP1();
    // Shortens the wait for the result to 30 ms; QTRY then polls for up to 2 s until the time-out
    // text appears.
    d.setResultTimeoutMs(30);
    receive(grant(1));
    d.NewFig->setText(QStringLiteral("7"));
    QTest::mouseClick(d.btnApply, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(d.attrText->text().contains(QStringLiteral("time-out")), 2000);
    EXPECT_TRUE(d.btnApply->isEnabled());
}

TEST_F(AnalogDialogFixture, BoundaryPanelShowsParsesAndSends)
{
    TTASignalDialog &d = openP1();
    sender.take();
    QTest::mouseClick(d.alarmBoundaryConfButton, Qt::LeftButton);
    EXPECT_TRUE(d.Panel2->isVisibleTo(&d));
    // Deadband 0.123456 shows as 0.12346. Critical max 120 shows with the signal's two digits, as
    // 120.00.
    EXPECT_EQ(d.LabeledEdit1->text(), QStringLiteral("0.12346")) << "dead band with 5 decimals";
    EXPECT_EQ(d.LabeledEdit4->text(), QStringLiteral("120.00"));
    d.LabeledEdit2->clear();
    // Typing goes through the field's key filter, unlike setText.
    QTest::keyClicks(d.LabeledEdit2, QStringLiteral("1,5.x,7"));
    EXPECT_EQ(d.LabeledEdit2->text(), QStringLiteral("1,57")) << "second separator and letters refused";
    d.LabeledEdit2->setText(QStringLiteral("1,5"));
    // Button4 applies the values: the panel closes, alarmMax becomes 1.5 and one WAb package is
    // sent.
    QTest::mouseClick(d.Button4, Qt::LeftButton);
    EXPECT_FALSE(d.Panel2->isVisibleTo(&d));
    EXPECT_FLOAT_EQ(p1().alarmMax, 1.5f);
    const QList<QByteArray> sent = sender.take();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].startsWith("WAb"));
    // A text that does not convert: the message and nothing sent or stored.
    QStringList errors;
    // Conversion errors go to this hook, so the test can count them.
    d.invalidNumber = [&](const QString &e) { errors << e; };
    QTest::mouseClick(d.alarmBoundaryConfButton, Qt::LeftButton);
    // One field that does not convert fails the whole apply, even though the other field is valid.
    d.LabeledEdit3->setText(QStringLiteral("--"));
    d.LabeledEdit2->setText(QStringLiteral("99"));
    QTest::mouseClick(d.Button4, Qt::LeftButton);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_FLOAT_EQ(p1().alarmMax, 1.5f);
    EXPECT_TRUE(d.Panel2->isVisibleTo(&d));
}

TEST_F(AnalogDialogFixture, InformationGoesToTheWindowWhenAskedFor)
{
    TTASignalDialog &d = openP1();
    QTest::mouseClick(d.infoButton, Qt::LeftButton);
    EXPECT_TRUE(d.informationRequested());
    // A hand-built 'o' information reply for P1; its field order must match what the parser reads.
    MessageWriter w{'W', 'A', 'o'};
    w.writeInt(100).writeInt(1).writeInt(2).writeString(QStringLiteral("P1")).writeWord(0).writeSingle(0)
        .writeSingle(0.5f).writeSingle(10).writeSingle(90).writeSingle(5).writeSingle(120)
        .writeString(QStringLiteral("A")).writeString(QStringLiteral("none")).writeSingle(0).writeSingle(400)
        .writeWord(1).writeWord(600).writeWord(0).writeWord(3).writeWord(2).writeWord(2).writeSingle(0)
        .writeSingle(0).writeSingle(200).writeWord(0x0002).writeInt(1).writeInt(2).writeWord(2);
    writeTime(w, vantatime());
    writeTime(w, vantatime());
    w.writeByte(1);
    receive(w.bytes());
    TTASignalInfo *info = dialogs.lastInformation();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("P1"));
    const QStringList lines = info->lines();
    ASSERT_EQ(lines.size(), 28);
    EXPECT_EQ(lines[0], text(13) + QStringLiteral(": 100"));
    EXPECT_EQ(lines[4], text(84) + QStringLiteral(": 0")) << "zero level comes fifth";
    EXPECT_EQ(lines[5], text(77) + QStringLiteral(": 120.00"));
    EXPECT_EQ(lines[7], text(79) + QStringLiteral(": 0.50"));
    EXPECT_EQ(lines[12], text(82) + QStringLiteral(": 10")) << "seconds shown as minutes";
    EXPECT_EQ(lines[19], text(197) + QStringLiteral(": ") + text(6));
    EXPECT_EQ(lines[27], QStringLiteral("Alarm: ") + text(6));
}

TEST(SignalDialogModel, TypedNumbers)
{
    struct Case
    {
        const char *text;
        bool ok;
        float value;
    };
    // Both comma and period work as the decimal separator, and surrounding spaces are trimmed. A
    // thousands separator, letters, an empty text, a value beyond float range (1e40) and a doubled
    // sign are refused.
    for (const Case &c : {Case{"1,5", true, 1.5f}, Case{"1.5", true, 1.5f}, Case{" -2 ", true, -2}, Case{"0.12346", true, 0.12346f},
                          Case{"1,000.5", false, 0}, Case{"abc", false, 0}, Case{"", false, 0}, Case{"1e40", false, 0},
                          Case{"--1", false, 0}}) {
        float v = 0;
        EXPECT_EQ(SignalDialogModel::parseTypedNumber(QString::fromLatin1(c.text), v), c.ok) << c.text;
        // The value is compared only when parsing succeeds; on failure v is not checked.
        if (c.ok) {
            EXPECT_FLOAT_EQ(v, c.value) << c.text;
        }
    }
}
