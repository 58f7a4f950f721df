#include "SchemaE2eSupport.h"

#include "sim/SimControls.h"
#include "signals/ui/SignalDialogs.h"
#include "signals/ui/TASignalDialogForm.h"
#include "signals/ui/TControlDialogUnit2.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// Controls end to end: operators on clients of one simulator click a breaker of the
// demo map, take its lock, confirm a command and see it switch; a second operator sees
// who holds the control and may only watch or take it over.

using namespace e2e;

namespace {

constexpr int kBreaker = 2001;        // Northfield L1 breaker Q0, control 3001
constexpr int kControl = 3001;
constexpr int kSetPointSignal = 1007; // output 4001, 19.5..21.5

// One operator's desk: a client with the headless player, the default schema and the
// real signal windows.
struct Desk
{
    Client client;
    TracePlayer player;
    ContextSchemaHost host{client.ctx};
    std::unique_ptr<SignalDialogs> dialogs;
    QStringList notices;

    explicit Desk(quint16 port, const QString &user)
    {
        client.setPorts({port});
        Configuration &c = client.ctx.config;
        c.AutoLogin = true;
        c.AutoLoginUser = user;
        c.AutoLoginPIN = demoPasswordOf(user);
        c.DefaultSchema = QStringLiteral("map");
        c.PathToSchemas = QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas/");
        client.ctx.schema.configure();
        player.setLog(&client.ctx.log);
        client.ctx.schema.attach(player, host);
        client.ctx.liveSignals.setPlayer(&player);
        dialogs = std::make_unique<SignalDialogs>(client.ctx, [this](int i) { return client.ctx.texts.text(i); });
        dialogs->notice = [this](const QString &t) { notices << t; };
    }
    ~Desk()
    {
        dialogs.reset();
        client.ctx.liveSignals.setPlayer(nullptr);
    }

    bool ready()
    {
        return client.ctx.signalLists.dataReady() && player.pendingCount() == 0
               && client.ctx.operatorSettings.controlAllowed && breaker();
    }
    TDSignal *breaker() { return client.ctx.liveSignals.digital.withNumber(kBreaker); }
    Control *control() { return breaker() ? client.ctx.controls.at(breaker()->controlIndex) : nullptr; }
    TTTControlDialog2 *dialog()
    {
        Control *c = control();
        return c ? dynamic_cast<TTTControlDialog2 *>(c->dialog.get()) : nullptr;
    }
    // The operator clicks the breaker in the movie ("setcontrol").
    void clickBreaker() { client.ctx.liveSignals.openSignal(kBreaker); }
    QString text(int i) { return client.ctx.texts.text(i); }
};

struct ControlE2e : ::testing::Test
{
    SimServer sim{fastPlant()};
    std::unique_ptr<Desk> a, b;

    static SimPlant fastPlant()
    {
        SimPlant p = SimPlant::demo();
        for (SimControl &c : p.controls)
            c.executeMs = 150;
        return p;
    }

    void SetUp() override
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);
        ASSERT_TRUE(sim.listen(0));
    }

    std::unique_ptr<Desk> login(const QString &user)
    {
        auto d = std::make_unique<Desk>(sim.serverPort(), user);
        d->client.start();
        EXPECT_TRUE(waitUntil([&] { return d->ready(); })) << d->client.logs.raw().right(2000).toStdString();
        return d;
    }

    // Main panel shown, command buttons enabled: the lock is this desk's.
    static bool openWithLock(Desk &d)
    {
        return d.dialog() && d.dialog()->isVisible() && d.dialog()->currentPanel() == d.dialog()->Panel1
               && d.control()->lockHeld;
    }

    // Confirms a command to state s in the desk's dialog as the operator does.
    static void command(Desk &d, int s)
    {
        TTTControlDialog2 *w = d.dialog();
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(s == 1 ? w->setOnButton : w->setOffButton, Qt::LeftButton);
        ASSERT_EQ(w->currentPanel(), w->confirmPanel);
        QTest::mouseClick(w->okButtonConfirm, Qt::LeftButton);
    }
};

} // namespace

TEST_F(ControlE2e, ConfirmedCommandSwitchesTheBreakerAndClosesTheDialog)
{
    a = login(QStringLiteral("demo"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));
    EXPECT_EQ(sim.controlService().lockHolder(kControl), sim.clients().last());
    EXPECT_EQ(a->dialog()->valueText->text(), a->breaker()->stateText1);
    command(*a, 2);
    // Executed: the breaker is open on the schema, the dialog closed by itself and the
    // lock released.
    ASSERT_TRUE(waitUntil([&] { return a->breaker()->state == 2 && !a->dialog()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return sim.controlService().lockHolder(kControl) == 0; }));
    const QString code = a->player.getVariable(QStringLiteral("_level0.sw.2.1.set.s3xx"));
    EXPECT_FALSE(code.isEmpty());
    ASSERT_EQ(sim.controlService().operatorLog().size(), 1);
    EXPECT_TRUE(sim.controlService().operatorLog()[0].endsWith(
        QStringLiteral("Control: Northfield L1 breaker Q0 %1 -> %2").arg(a->breaker()->stateText1, a->breaker()->stateText2)));
}

TEST_F(ControlE2e, FailingControlShowsCommunicationErrorAndStays)
{
    sim.controlService().setFailing(kControl, true);
    a = login(QStringLiteral("demo"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));
    command(*a, 2);
    ASSERT_TRUE(waitUntil([&] { return a->dialog()->attrText->text() == a->text(39); }));
    EXPECT_TRUE(a->dialog()->isVisible());
    EXPECT_EQ(a->breaker()->state, 1);
    EXPECT_TRUE(a->dialog()->setOffButton->isEnabled()) << "the operator may try again";
}

TEST_F(ControlE2e, SecondOperatorSeesTheHolderWatchesAndTakesOver)
{
    a = login(QStringLiteral("demo"));
    b = login(QStringLiteral("engineer"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));

    b->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return b->dialog() && b->dialog()->currentPanel() == b->dialog()->askLockPanel; }));
    EXPECT_TRUE(b->dialog()->Memo1->toPlainText().startsWith(QStringLiteral("Locked by: demo")));

    // Watching: no command buttons, nothing taken.
    QTest::mouseClick(b->dialog()->readOnlyButton, Qt::LeftButton);
    EXPECT_FALSE(b->dialog()->setOnButton->isVisibleTo(b->dialog()));
    EXPECT_EQ(b->dialog()->Label1->text(), b->text(208));
    b->dialog()->close();
    EXPECT_TRUE(openWithLock(*a));

    // Taking over: the first operator's window closes and says why.
    b->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return b->dialog()->isVisible() && b->dialog()->currentPanel() == b->dialog()->askLockPanel; }));
    QTest::mouseClick(b->dialog()->takeOverButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*b); }));
    ASSERT_TRUE(waitUntil([&] { return !a->dialog()->isVisible(); }));
    ASSERT_EQ(a->notices.size(), 1);
    EXPECT_TRUE(a->notices[0].contains(QStringLiteral("taken over")));
    EXPECT_FALSE(a->control()->lockHeld);
    // A command from the first client now would be refused by the server; the client
    // does not even send it.
    EXPECT_FALSE(a->client.ctx.controlCommands.execute(*a->control(), 2));
}

TEST_F(ControlE2e, LockHeldByAnOperatorElsewhereIsNamed)
{
    sim.controlService().holdLock(kControl, QStringLiteral("Anna Berg"));
    a = login(QStringLiteral("demo"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return a->dialog() && a->dialog()->currentPanel() == a->dialog()->askLockPanel; }));
    EXPECT_TRUE(a->dialog()->Memo1->toPlainText().contains(QStringLiteral("Anna Berg")));
    QTest::mouseClick(a->dialog()->cancel2Button, Qt::LeftButton);
    EXPECT_FALSE(a->dialog()->isVisible());
    EXPECT_EQ(sim.controlService().lockHolder(kControl), -1) << "cancelling leaves the lock where it was";
}

TEST_F(ControlE2e, BanStopsCommandsOnEveryDeskUntilLifted)
{
    a = login(QStringLiteral("demo"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));
    TTTControlDialog2 &w = *a->dialog();
    QTest::mouseClick(w.moreButton, Qt::LeftButton);
    QTest::mouseClick(w.forbidButton, Qt::LeftButton);
    w.commentField->setText(QStringLiteral("men at work"));
    QTest::mouseClick(w.okButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.forbidList->count() == 1; }));
    EXPECT_EQ(w.forbidList->item(0)->text(), QStringLiteral("demo: men at work"));
    EXPECT_FALSE(w.setOffButton->isEnabled());
    EXPECT_EQ(sim.controlService().bans(kControl).size(), 1);
    // The keyboard override lets the command through; the server refuses it all the same.
    QTest::keyPress(&w, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(w.setOffButton->isEnabled());
    command(*a, 2);
    ASSERT_TRUE(waitUntil([&] { return w.attrText->text() == a->text(32); }));
    EXPECT_EQ(a->breaker()->state, 1);
    // Lifting it.
    QTest::mouseClick(w.moreButton, Qt::LeftButton);
    QTest::mouseClick(w.forbidButton, Qt::LeftButton);
    w.forbidList->setCurrentRow(0);
    QTest::mouseClick(w.allowButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w.forbidList->count() == 0; }));
    EXPECT_TRUE(sim.controlService().bans(kControl).isEmpty());
}

TEST_F(ControlE2e, PseudoToggleReachesTheSchema)
{
    a = login(QStringLiteral("demo"));
    a->clickBreaker();
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));
    const int before = a->breaker()->pseudoMode;
    QTest::mouseClick(a->dialog()->moreButton, Qt::LeftButton);
    ASSERT_TRUE(a->dialog()->pseudoToggleButton->isVisible());
    QTest::mouseClick(a->dialog()->pseudoToggleButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return a->breaker()->pseudoMode != before; }));
    // The changed mode closes the window and asks for the control afresh: it comes back
    // with the lock and the type line saying so.
    ASSERT_TRUE(waitUntil([&] { return openWithLock(*a); }));
    EXPECT_EQ(a->dialog()->typeText->text(), u'(' + a->text(217) + u')');
}

TEST_F(ControlE2e, SetPointReachesTheSimulator)
{
    a = login(QStringLiteral("demo"));
    a->client.ctx.liveSignals.openSignal(kSetPointSignal);
    TASignal *s = a->client.ctx.liveSignals.analog.withNumber(kSetPointSignal);
    ASSERT_NE(s, nullptr);
    auto *w = dynamic_cast<TTASignalDialog *>(s->dialog.get());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([&] { return w->btnApply->isEnabled(); })) << "the output's lock";
    w->NewFig->setText(QStringLiteral("21,2"));
    QTest::mouseClick(w->btnApply, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return w->attrText->text() == a->text(38); }));
    const int pos = sim.signalService().model().outputPos(4001);
    EXPECT_FLOAT_EQ(sim.signalService().model().output(pos).value, 21.2f);
    EXPECT_TRUE(sim.controlService().operatorLog().last().contains(QStringLiteral("AOutput")));
}
