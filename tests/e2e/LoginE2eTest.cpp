/*
 * Drives the operator session through login scenarios against a simulator on loopback, and checks
 * each step's login exchange and the client's state afterwards. A Scenario may first adjust the
 * configuration, then runs its Steps in order. Each Step performs one operator action and states
 * the login lines ('L' messages and 'Cg') the simulator must record from that point. It waits for
 * an optional condition, then runs its checks. The runner builds a fresh Fixture for each
 * scenario, and before every check the client syncs with the simulator, so every reply already
 * sent has been handled.
 */
#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include <gtest/gtest.h>

// Login sequences of the client's operator session against the simulator: every step
// is what the operator (or the dialog) does, the login exchange the simulator sees as
// a result, in order, and what the client shows afterwards.

using namespace e2e;

namespace {

// Adds two users to the demo plant: PINuser in group 2, and guest in group 3, who may not register
// as dispatcher. Both take the plant's texts, so their settings carry the same texts as the demo
// users.
SimPlant testPlant()
{
    SimPlant p = SimPlant::demo();
    SimUser pin;
    pin.name = QStringLiteral("PINuser");
    pin.password = QStringLiteral("4711");
    pin.group = 2;
    pin.texts = p.texts;
    p.users << pin;
    SimUser guest;
    guest.name = QStringLiteral("guest");
    guest.password = QStringLiteral("guest");
    guest.group = 3;
    guest.mayRegister = false;
    guest.texts = p.texts;
    p.users << guest;
    return p;
}

// Member order matters: the exchange recorder is built after the simulator it connects to and
// before the client can send anything, so no login line is missed.
struct Fixture
{
    SimServer sim{testPlant()};
    Exchange exchange{sim};
    Client client;
    int loginLinesSeen = 0;

    Fixture()
    {
        sim.log().setLevel(SimLog::Error);
        // Port 0 lets the simulator pick a free port; the client is then pointed at that one port
        // only.
        EXPECT_TRUE(sim.listen(0));
        client.setPorts({sim.serverPort()});
    }
    // The simulator's session of the client's current connection.
    const SimSession *serverSession() const
    {
        // Each reconnection gets a new client id, so the last id is the current connection; the
        // result is null while nothing is connected.
        const QList<int> ids = sim.clients();
        return ids.isEmpty() ? nullptr : sim.session(ids.last());
    }
};

using Action = std::function<void(Fixture &)>;
using Condition = std::function<bool(Fixture &)>;
using Check = std::function<void(Fixture &)>;

// One operator action and what must follow from it. An empty exchange means the action causes no
// login lines, an empty until means only the line count is waited for, and check runs after the
// sync.
struct Step
{
    const char *what;
    Action act;
    QStringList exchange;      // the login lines this step causes, in order
    Condition until = {};      // the client has taken in the replies
    Check check = {};
};

struct Scenario
{
    const char *name;
    std::function<void(Configuration &)> configure;
    QList<Step> steps;
};

// Builds the link and starts the connection cycle, so the configuration must be final by then.
Action connect() { return [](Fixture &f) { f.client.start(); }; }
Action typeAndOk(const QString &user, const QString &pw)
{
    return [user, pw](Fixture &f) { f.client.typeAndOk(user, pw); };
}
// Closes the client's current connection from the server side; the scenarios expect the client to
// connect and log in again.
Action serverDrops()
{
    return [](Fixture &f) { f.sim.closeClient(f.sim.clients().last()); };
}

Condition dialogShown() { return [](Fixture &f) { return f.client.view.form.visible; }; }
// Waits for both the client's dispatcher name and the operator settings, since the settings ('Cg')
// follow the LA reply.
Condition registered(const QString &user)
{
    return [user](Fixture &f) {
        return f.client.ctx.session.dispatcherUser == user && f.client.ctx.operatorSettings.received;
    };
}
// Matches the login form's numeric status text id.
Condition statusText(int text) { return [text](Fixture &f) { return f.client.view.form.statusText == text; }; }

const QString demoGroup = QStringLiteral("Dispatch centre");

// The first login of demo through the dialog, ending with demo registered.
QList<Step> dialogLogin()
{
    // The dialog opens once with caption text 56. Typing demo's credentials sends the user login
    // (LL0) and then, without the dialog, the dispatcher registration (LL1) with the same
    // credentials; the server answers each with the group (LA) and the settings (Cg).
    return {
        {"connect: the dialog asks for the user", connect(), {}, dialogShown(),
         [](Fixture &f) {
             EXPECT_EQ(f.client.view.form.captionText, 56);
             EXPECT_EQ(f.client.view.timesShown, 1);
         }},
        {"user login, then the registration with the same credentials", typeAndOk("demo", kDemoPassword),
         {"<< LL0 demo", ">> LA " + demoGroup, ">> Cg", "<< LL1 demo", ">> LA " + demoGroup, ">> Cg"},
         registered("demo"),
         [](Fixture &f) {
             EXPECT_FALSE(f.client.view.form.visible);
             EXPECT_EQ(f.client.view.caption, "Korvel [demo - " + demoGroup + "]");
             EXPECT_EQ(f.client.view.dispname, demoGroup);
             EXPECT_TRUE(f.client.view.loginButtonLoggedIn);
             EXPECT_TRUE(f.client.ctx.operatorSettings.controlAllowed);
             EXPECT_TRUE(f.client.view.mimicBoardVisible);
             ASSERT_TRUE(f.serverSession());
             EXPECT_EQ(f.serverSession()->user, "demo");
             EXPECT_EQ(f.serverSession()->dispatcher, "demo");
         }},
    };
}

// Makes the client log PINuser in on connect, without the dialog.
void autoLogin(Configuration &c)
{
    c.AutoLogin = true;
    c.AutoLoginUser = "PINuser";
    c.AutoLoginPIN = "4711";
}

// Several scenarios extend dialogLogin(), so they start with demo registered as dispatcher.
const Scenario scenarios[] = {
    {"AutoLogin: user login and registration with the configured user, no dialog", autoLogin,
     {
         {"connect", connect(),
          {"<< LL0 PINuser", ">> LA North district", ">> Cg", "<< LL1 PINuser", ">> LA North district", ">> Cg"},
          registered("PINuser"),
          [](Fixture &f) {
              EXPECT_EQ(f.client.view.timesShown, 0);
              EXPECT_EQ(f.client.view.caption, "Korvel [PINuser - North district]");
              EXPECT_FALSE(f.client.ctx.session.autoLoginPending);
              EXPECT_FALSE(f.client.ctx.operatorSettings.controlAllowed);
          }},
     }},
    {"login through the dialog", {}, dialogLogin()},
    {"a lost connection logs in again with the stored login and no dialog", {},
     dialogLogin() + QList<Step>{
         {"the server drops the connection", serverDrops(),
          {"<< LL0 demo", ">> LA " + demoGroup, ">> Cg", "<< LL1 demo", ">> LA " + demoGroup, ">> Cg"},
          registered("demo"),
          [](Fixture &f) {
              // The stored login is replayed: the dialog count stays at 1, and the simulator has
              // seen a second connection (id 2).
              EXPECT_EQ(f.client.view.timesShown, 1);
              EXPECT_FALSE(f.client.view.form.visible);
              EXPECT_EQ(f.sim.lastClientId(), 2);
              EXPECT_TRUE(f.client.logs.has("socketDisconnect"));
              EXPECT_EQ(f.client.view.caption, "Korvel [demo - " + demoGroup + "]");
          }},
         {"the server asks the client to close", [](Fixture &f) { f.sim.requestClose(f.sim.clients().last()); },
          {"<< LL0 demo", ">> LA " + demoGroup, ">> Cg", "<< LL1 demo", ">> LA " + demoGroup, ">> Cg"},
          registered("demo"),
          [](Fixture &f) {
              // A close request from the server also leads to a full new login, here on a third
              // connection.
              EXPECT_TRUE(f.client.logs.has("PROT_CLOSECONNECTION"));
              EXPECT_EQ(f.sim.lastClientId(), 3);
              EXPECT_EQ(f.client.view.timesShown, 1);
          }},
     }},
    {"switching the dispatcher: the logout first, the registration after its answer", {},
     dialogLogin() + QList<Step>{
         {"engineer registers while demo is on duty",
          [](Fixture &f) {
              // startLogin(true) while demo is on duty: the client first logs demo out as
              // dispatcher (LD1) and sends engineer's registration only after that answer. The
              // server's user stays demo.
              f.client.session().setLoginFields("engineer", "engineer");
              f.client.session().startLogin(true);
          },
          {"<< LD1", ">> LA " + demoGroup, "<< LL1 engineer", ">> LA Engineering", ">> Cg"}, registered("engineer"),
          [](Fixture &f) {
              EXPECT_FALSE(f.client.ctx.session.switchingDispatcher);
              EXPECT_EQ(f.client.view.caption, "Korvel [engineer - Engineering]");
              EXPECT_EQ(f.serverSession()->dispatcher, "engineer");
              EXPECT_EQ(f.serverSession()->user, "demo");
          }},
     }},
    {"a refused registration keeps the previous dispatcher, on both sides", {},
     dialogLogin() + QList<Step>{
         {"engineer with a wrong password",
          [](Fixture &f) {
              // A refused registration (LF) is followed by the server putting demo back on duty
              // and sending its settings (Cg) again, so the client keeps demo's name, password and
              // control right.
              f.client.session().setLoginFields("engineer", "wrong");
              f.client.session().startLogin(true);
          },
          {"<< LD1", ">> LA " + demoGroup, "<< LL1 engineer", ">> LF", ">> Cg"}, statusText(52),
          [](Fixture &f) {
              EXPECT_EQ(f.client.ctx.session.dispatcherUser, "demo");
              EXPECT_EQ(f.client.ctx.session.dispatcherPassword, kDemoPassword);
              EXPECT_TRUE(f.client.view.form.statusIsError);
              EXPECT_TRUE(f.client.view.form.visible);
              EXPECT_TRUE(f.client.view.form.okEnabled);
              EXPECT_TRUE(f.client.view.loginButtonLoggedIn);
              EXPECT_EQ(f.client.view.caption, "Korvel [demo - " + demoGroup + "]");
              // The server has demo on duty again and sent its rights back.
              EXPECT_EQ(f.serverSession()->dispatcher, "demo");
              EXPECT_TRUE(f.client.ctx.operatorSettings.controlAllowed);
          }},
         {"a user without the register right",
          [](Fixture &f) {
              // guest lacks the register right, so the server refuses it like a wrong password.
              // The step waits only for the OK button to be enabled again.
              f.client.session().setLoginFields("guest", "guest");
              f.client.session().startLogin(true);
          },
          {"<< LD1", ">> LA " + demoGroup, "<< LL1 guest", ">> LF", ">> Cg"},
          [](Fixture &f) { return f.client.view.form.okEnabled; },
          [](Fixture &f) {
              EXPECT_EQ(f.client.ctx.session.dispatcherUser, "demo");
              EXPECT_EQ(f.serverSession()->dispatcher, "demo");
          }},
         {"the restored dispatcher logs out through the dialog",
          [](Fixture &f) {
              // The Registration button followed by OK with the dispatcher's own credentials logs
              // the dispatcher out: only LD1 and its answer, with no new registration.
              f.client.session().registrationButtonClick();
              f.client.session().setLoginFields("demo", kDemoPassword);
              f.client.session().okButtonClick();
          },
          {"<< LD1", ">> LA " + demoGroup}, statusText(49),
          [](Fixture &f) {
              EXPECT_FALSE(f.client.ctx.session.dispatcherRegistered());
              EXPECT_EQ(f.serverSession()->dispatcher, "");
          }},
     }},
    {"the dispatcher logs out through the dialog and another registers", {},
     dialogLogin() + QList<Step>{
         {"Registration button", [](Fixture &f) { f.client.session().registrationButtonClick(); }, {},
          dialogShown(),
          [](Fixture &f) {
              // With a dispatcher on duty, the Registration button opens the dialog in logout
              // form, with the dispatcher's name filled in.
              EXPECT_EQ(f.client.view.form.captionText, 51);
              EXPECT_EQ(f.client.view.form.statusText, 48);
              EXPECT_EQ(f.client.view.form.logName, "demo");
          }},
         {"OK logs the dispatcher out", [](Fixture &f) { f.client.session().okButtonClick(); },
          {"<< LD1", ">> LA " + demoGroup}, statusText(49),
          [](Fixture &f) {
              EXPECT_TRUE(f.client.view.form.visible);
              EXPECT_FALSE(f.client.view.form.loggedIn);
              // With no dispatcher, the caption shows an empty name and group.
              EXPECT_EQ(f.client.view.caption, "Korvel [ - ]");
              EXPECT_EQ(f.client.view.dispname, "-");
              EXPECT_EQ(f.serverSession()->dispatcher, "");
          }},
         {"operator registers", typeAndOk("operator", "operator"),
          {"<< LL1 operator", ">> LA North district", ">> Cg"}, registered("operator"),
          [](Fixture &f) {
              // operator's group has no control right, so the mimic board stays hidden.
              EXPECT_EQ(f.client.view.caption, "Korvel [operator - North district]");
              EXPECT_FALSE(f.client.ctx.operatorSettings.controlAllowed);
              EXPECT_FALSE(f.client.view.mimicBoardVisible);
          }},
     }},
    {"a refused user login is shown and not replayed", {},
     {
         {"connect", connect(), {}, dialogShown()},
         {"wrong password", typeAndOk("demo", "wrong"), {"<< LL0 demo", ">> LF"}, statusText(52),
          [](Fixture &f) {
              EXPECT_TRUE(f.client.view.form.visible);
              // A refused user login is not stored, so the next attempt comes only from the
              // dialog.
              EXPECT_FALSE(f.client.ctx.session.hasStoredLogin());
          }},
         {"the right one", typeAndOk("demo", kDemoPassword),
          {"<< LL0 demo", ">> LA " + demoGroup, ">> Cg", "<< LL1 demo", ">> LA " + demoGroup, ">> Cg"},
          registered("demo")},
     }},
    {"program end: the user logout gets no answer", {},
     dialogLogin() + QList<Step>{
         {"closing", [](Fixture &f) { f.client.session().closingLogout(); }, {"<< LD0"},
          [](Fixture &f) { return f.serverSession() && !f.serverSession()->loggedIn(); },
          [](Fixture &f) {
              // closingLogout sends the user logout (LD0) and the server answers nothing; the
              // client stays connected and returns to user login mode.
              EXPECT_TRUE(f.client.ctx.session.userLoginMode);
              EXPECT_TRUE(f.client.connected());
              EXPECT_EQ(f.client.view.form.statusText, 55);
          }},
     }},
};

} // namespace

TEST(LoginE2e, LoginSequencesAgainstTheSimulator)
{
    // A fresh Fixture for each scenario, so simulator, recorder and client state never carry over
    // between scenarios.
    for (const Scenario &sc : scenarios) {
        SCOPED_TRACE(sc.name);
        Fixture f;
        // Configuration changes must come before the first connect() step builds the link.
        if (sc.configure)
            sc.configure(f.client.ctx.config);
        for (const Step &step : sc.steps) {
            SCOPED_TRACE(step.what);
            // Login lines recorded before the action; the step's own lines are those from here on.
            const int before = int(f.exchange.loginLines().size());
            step.act(f);
            // Waits for at least as many new lines as expected and for the step's condition; any
            // extra lines still show up in the comparison below.
            const bool done = waitUntil([&] {
                return f.exchange.loginLines().size() >= before + step.exchange.size() && (!step.until || step.until(f));
            });
            // Compared before done is asserted, so a timeout still reports which lines arrived.
            EXPECT_EQ(f.exchange.loginLines().mid(before), step.exchange);
            ASSERT_TRUE(done) << "the step did not complete";
            // Everything the server sent so far has been handled by the client.
            ASSERT_TRUE(f.client.syncWith(f.sim));
            if (step.check)
                step.check(f);
        }
    }
}

// Closing the program: the user logout goes out before the connection is closed, and
// the server ends the session without an answer.
TEST(LoginE2e, ProgramEndLogsOutBeforeClosing)
{
    Fixture f;
    f.client.ctx.config.AutoLogin = true;
    f.client.ctx.config.AutoLoginUser = "demo";
    f.client.ctx.config.AutoLoginPIN = kDemoPassword;
    f.client.start();
    ASSERT_TRUE(waitUntil([&] { return f.serverSession() && f.serverSession()->dispatcher == "demo"; }));
    // The id is kept because the client list is empty once the connection closes.
    const int id = f.sim.clients().last();
    ASSERT_TRUE(f.client.syncWith(f.sim));

    // The logout goes out before shutdown closes the socket; the wait below ends when the
    // simulator has dropped the connection.
    f.client.session().closingLogout();
    f.client.link->shutdown();
    ASSERT_TRUE(waitUntil([&] { return f.sim.clients().isEmpty(); }));
    // Only the last login line of that connection is compared, and it must be the unanswered LD0.
    EXPECT_EQ(f.exchange.loginLines(id).mid(f.exchange.loginLines(id).size() - 1), QStringList{"<< LD0"});
    EXPECT_FALSE(f.client.connected());
    // No reset, no sound: the program is ending.
    EXPECT_FALSE(f.client.logs.has("Applet data unload"));
    // A looping sound would mean an alarm had started; none may start on a deliberate close.
    for (const QString &call : f.client.sound.calls)
        EXPECT_FALSE(call.startsWith("loop ")) << call.toStdString();
}
