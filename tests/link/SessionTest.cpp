/*
 * Drives the operator login, logout and registration protocol without a network: a SessionFixture
 * wires an OperatorSession to a recording sender and a recording view, and server replies are fed
 * in through the context's dispatcher. Login sequences are data. Each Scenario may adjust the
 * configuration first, then runs Steps whose action must produce exactly the listed outgoing
 * messages, followed by an optional check of view and session state. The runner compares what was
 * sent after every step, so both the order of messages and the absence of extra ones are checked.
 * Further tests cover password scrubbing in the log, the operator-settings message in two layouts,
 * rights reset on link loss and the dialog's field states.
 */
#include "LinkTestSupport.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"
#include "link/ProtocolExchange.h"

#include <gtest/gtest.h>

using namespace linktest;

namespace {

// Built fresh for each scenario or test. The session is created only in start(), so a scenario can
// change ctx.config before the session and handlers see it.
struct SessionFixture
{
    ClientContext ctx;
    // Initialised from ctx.log, so it depends on ctx being declared, and constructed, before it.
    LogCapture logs{ctx.log};
    RecordingSender sender;
    RecordingView view;
    std::unique_ptr<OperatorSession> session;

    // Must follow any configuration change. Registering the link handlers is what routes the
    // replies given to receive() into this session.
    void start()
    {
        session = std::make_unique<OperatorSession>(ctx, sender, view);
        registerLinkHandlers(ctx, *session, {});
    }
    // Sends a raw message down the same dispatcher path a link message takes, with the length cast
    // to int for dispatchMessage.
    void receive(const QByteArray &payload) { ctx.dispatcher.dispatchMessage(payload.constData(), int(payload.size())); }
};

using Action = std::function<void(SessionFixture &)>;
using Check = std::function<void(SessionFixture &)>;

// One user action or server reply within a scenario, with the messages it must cause and an
// optional state check.
struct Step
{
    const char *what;
    Action act;
    QList<QByteArray> sent;   // exactly what this step sends, in order
    // Left empty when a step only asserts on what was sent; the runner skips it then.
    Check check = {};
};

struct Scenario
{
    const char *name;
    std::function<void(Configuration &)> configure;
    QList<Step> steps;
};

// Builds the expected bytes with the session's own builder, so tests compare messages without
// restating the wire format; mode 0 is used for user logins and mode 1 for dispatcher
// registrations in the steps below.
QByteArray LL(int mode, const QString &user, const QString &password)
{
    return OperatorSession::loginMessage(mode, user, password);
}
// Logout counterpart of LL; an empty password models a logout sent without the registered
// dispatcher's password.
QByteArray LD(int mode, const QString &password) { return OperatorSession::logoutMessage(mode, password); }

// Records whatever the exchange sends after an accepted user login, so expectations include those
// requests without listing them; in every scenario they come before the mode-1 registration.
QList<QByteArray> postLogin()
{
    RecordingSender s;
    ProtocolExchange::sendPostLoginRequests(s);
    return s.sent;
}

// The Action factories capture their arguments by value because the actions are stored in static
// tables and run later.
Action connected() { return [](SessionFixture &f) { f.session->connectionEstablished(); }; }
Action reply(const QByteArray &m) { return [m](SessionFixture &f) { f.receive(m); }; }
Action typeAndOk(const QString &user, const QString &pw)
{
    return [user, pw](SessionFixture &f) {
        f.session->setLoginFields(user, pw);
        f.session->okButtonClick();
    };
}
// Runs the context's link-loss hook, as a dropped connection would.
Action linkLost() { return [](SessionFixture &f) { f.ctx.linkLoss.run(); }; }

// The usual first login of "op" with the dialog, ending with "op" registered.
QList<Step> firstLogin()
{
    // The same loginAccepted reply answers both the mode-0 user login and the mode-1 registration,
    // so the session must tell them apart from its own state.
    return {
        {"connect: dialog", connected(), {},
         [](SessionFixture &f) {
             EXPECT_TRUE(f.view.form.visible);
             // Caption and status are compared as the numeric identifiers the recording view
             // stores.
             EXPECT_EQ(f.view.form.captionText, 56);
             EXPECT_EQ(f.view.timesShown, 1);
         }},
        {"user login", typeAndOk("op", "secret1"), {LL(0, "op", "secret1")},
         [](SessionFixture &f) {
             EXPECT_EQ(f.view.form.statusText, 21);
             // OK stays disabled while the user login is outstanding.
             EXPECT_FALSE(f.view.form.okEnabled);
         }},
        {"user accepted: requests, then registration with the same credentials", reply(loginAccepted("grp")),
         postLogin() << LL(1, "op", "secret1"),
         [](SessionFixture &f) {
             EXPECT_FALSE(f.view.form.visible);
             // Accepting the user login leaves user login mode before the registration reply
             // arrives.
             EXPECT_FALSE(f.ctx.session.userLoginMode);
         }},
        {"registration accepted", reply(loginAccepted("grp")), {},
         [](SessionFixture &f) {
             EXPECT_EQ(f.ctx.session.dispatcherUser, "op");
             // The caption combines the registered user with the group name taken from the reply.
             EXPECT_EQ(f.view.caption, "Korvel [op - grp]");
             EXPECT_EQ(f.view.dispname, "grp");
             EXPECT_TRUE(f.view.loginButtonLoggedIn);
         }},
    };
}

// Turns on automatic login, so connecting sends LL(0, user, PIN) at once instead of showing the
// dialog.
void autoLogin(Configuration &c)
{
    c.AutoLogin = true;
    c.AutoLoginUser = "PINuser";
    c.AutoLoginPIN = "4711";
}

// Each scenario runs on its own fixture; those built on firstLogin() begin with "op" registered
// under "grp".
const Scenario scenarios[] = {
    {"automatic login never shows the dialog", autoLogin,
     {
         {"connect", connected(), {LL(0, "PINuser", "4711")}},
         {"accepted", reply(loginAccepted("Dispetserid")), postLogin() << LL(1, "PINuser", "4711")},
         {"registered", reply(loginAccepted("Dispetserid")), {},
          [](SessionFixture &f) {
              EXPECT_EQ(f.ctx.session.dispatcherUser, "PINuser");
              EXPECT_EQ(f.view.caption, "Korvel [PINuser - Dispetserid]");
              EXPECT_EQ(f.view.timesShown, 0);
              // The pending flag is cleared once the automatic login has completed its
              // registration.
              EXPECT_FALSE(f.ctx.session.autoLoginPending);
          }},
     }},
    {"reconnection logs in again without the dialog", {},
     firstLogin() + QList<Step>{
         {"link lost", linkLost(), {},
          [](SessionFixture &f) {
              // After link loss the session is back in user login mode but still holds the
              // registered dispatcher, which the reconnection replays.
              EXPECT_TRUE(f.ctx.session.userLoginMode);
              EXPECT_EQ(f.ctx.session.dispatcherUser, "op");
          }},
         {"reconnect: stored login", connected(), {LL(0, "op", "secret1")},
          [](SessionFixture &f) {
              // Still one showing from the first login: the reconnect logs in without showing the
              // dialog again.
              EXPECT_EQ(f.view.timesShown, 1);
              EXPECT_FALSE(f.view.form.visible);
          }},
         {"accepted: stored dispatcher registered again", reply(loginAccepted("grp")), postLogin() << LL(1, "op", "secret1"),
          [](SessionFixture &f) { EXPECT_EQ(f.view.schemaSelectionOpened, 0); }},
         {"registered", reply(loginAccepted("grp")), {},
          [](SessionFixture &f) { EXPECT_EQ(f.view.caption, "Korvel [op - grp]"); }},
     }},
    {"re-login without a default schema opens the schema selection", [](Configuration &c) { c.DefaultSchema.clear(); },
     firstLogin() + QList<Step>{
         {"link lost", linkLost(), {}, [](SessionFixture &f) { EXPECT_EQ(f.view.schemaSelectionOpened, 0); }},
         {"reconnect", connected(), {LL(0, "op", "secret1")}},
         {"accepted", reply(loginAccepted("grp")), postLogin() << LL(1, "op", "secret1"),
          [](SessionFixture &f) { EXPECT_EQ(f.view.schemaSelectionOpened, 1); }},
     }},
    {"dispatcher logs out, then another logs in", {},
     firstLogin() + QList<Step>{
         {"Log out button", [](SessionFixture &f) { f.session->loginLogoutButtonClick(); }, {LD(1, "secret1")},
          [](SessionFixture &f) { EXPECT_EQ(f.view.form.statusText, 18); }},
         {"logout accepted: registration dialog", reply(loginAccepted("grp")), {},
          [](SessionFixture &f) {
              // After an accepted logout the dialog reopens for registration with an empty name,
              // and the caption falls back to empty user and group.
              EXPECT_TRUE(f.view.form.visible);
              EXPECT_EQ(f.view.form.captionText, 51);
              EXPECT_EQ(f.view.form.statusText, 49);
              EXPECT_EQ(f.view.form.logName, "");
              EXPECT_FALSE(f.view.form.loggedIn);
              EXPECT_EQ(f.view.caption, "Korvel [ - ]");
              EXPECT_EQ(f.view.dispname, "-");
          }},
         {"new dispatcher", typeAndOk("op2", "pw2"), {LL(1, "op2", "pw2")}},
         {"registered", reply(loginAccepted("grp")), {},
          [](SessionFixture &f) {
              EXPECT_EQ(f.ctx.session.dispatcherUser, "op2");
              EXPECT_EQ(f.view.caption, "Korvel [op2 - grp]");
          }},
     }},
    {"switching the dispatcher sends the logout first, the registration after its answer", {},
     firstLogin() + QList<Step>{
         {"login as op2 while op is registered",
          [](SessionFixture &f) {
              // startLogin(true) while "op" is registered starts a switch: the logout of "op" with
              // its stored password goes first, and the registration of "op2" waits for the
              // logout's answer.
              f.session->setLoginFields("op2", "pw2");
              f.session->startLogin(true);
          },
          {LD(1, "secret1")}, [](SessionFixture &f) { EXPECT_TRUE(f.ctx.session.switchingDispatcher); }},
         {"logout accepted", reply(loginAccepted("grp")), {LL(1, "op2", "pw2")},
          [](SessionFixture &f) { EXPECT_FALSE(f.ctx.session.switchingDispatcher); }},
         {"registered", reply(loginAccepted("grp")), {},
          [](SessionFixture &f) { EXPECT_EQ(f.ctx.session.dispatcherUser, "op2"); }},
     }},
    {"a refused registration restores the previous dispatcher", {},
     firstLogin() + QList<Step>{
         {"switch to op2",
          [](SessionFixture &f) {
              // A wrong password, so the registration sent after the logout is refused.
              f.session->setLoginFields("op2", "wrong");
              f.session->startLogin(true);
          },
          {LD(1, "secret1")}},
         {"logout accepted", reply(loginAccepted("grp")), {LL(1, "op2", "wrong")},
          [](SessionFixture &f) { EXPECT_EQ(f.view.caption, "Korvel [ - ]"); }},
         {"refused", reply(loginRefused()), {},
          [](SessionFixture &f) {
              // The refusal puts back the previous dispatcher's name, password and caption, and
              // leaves the dialog open with an error status and OK enabled for another try.
              EXPECT_EQ(f.view.caption, "Korvel [op - grp]");
              EXPECT_EQ(f.view.dispname, "grp");
              EXPECT_EQ(f.ctx.session.dispatcherUser, "op");
              EXPECT_EQ(f.ctx.session.dispatcherPassword, "secret1");
              EXPECT_EQ(f.view.form.statusText, 52);
              EXPECT_TRUE(f.view.form.statusIsError);
              EXPECT_TRUE(f.view.form.okEnabled);
              EXPECT_TRUE(f.view.form.loggedIn);
              EXPECT_TRUE(f.view.form.visible);
          }},
     }},
    {"a refused logout ends a dispatcher switch: a later logout registers nobody", {},
     firstLogin() + QList<Step>{
         {"switch to op2",
          [](SessionFixture &f) {
              // The switch is set up as in the previous scenario; here the logout itself is
              // refused.
              f.session->setLoginFields("op2", "pw2");
              f.session->startLogin(true);
          },
          {LD(1, "secret1")}},
         {"logout refused", reply(loginRefused()), {},
          [](SessionFixture &f) {
              // The refused logout clears the switch flag, so no registration of "op2" follows,
              // and "op" stays registered.
              EXPECT_FALSE(f.ctx.session.switchingDispatcher);
              EXPECT_EQ(f.ctx.session.dispatcherUser, "op");
          }},
         // The fields still name op2: the logout is the one of a changed name.
         {"Log out button", [](SessionFixture &f) { f.session->loginLogoutButtonClick(); }, {LD(1, "")},
          [](SessionFixture &f) { EXPECT_EQ(f.view.form.logName, "op"); }},
         {"logout accepted: the dialog, no registration", reply(loginAccepted("grp")), {},
          [](SessionFixture &f) {
              // The accepted logout registers nobody because the switch ended with the refusal.
              EXPECT_FALSE(f.ctx.session.dispatcherRegistered());
              EXPECT_TRUE(f.view.form.visible);
              EXPECT_FALSE(f.view.form.loggedIn);
          }},
     }},
    {"a refused logout keeps the dispatcher", {},
     firstLogin() + QList<Step>{
         {"Log out", [](SessionFixture &f) { f.session->loginLogoutButtonClick(); }, {LD(1, "secret1")}},
         {"refused", reply(loginRefused()), {},
          [](SessionFixture &f) {
              // Without an accepted logout the dispatcher and the logged-in button state are kept.
              EXPECT_EQ(f.ctx.session.dispatcherUser, "op");
              EXPECT_TRUE(f.view.loginButtonLoggedIn);
          }},
     }},
    {"logout with a changed name logs out the registered dispatcher", {},
     firstLogin() + QList<Step>{
         {"Registration button", [](SessionFixture &f) { f.session->registrationButtonClick(); }, {},
          [](SessionFixture &f) {
              // Opened while logged in, the dialog names the registered dispatcher and leaves the
              // password empty.
              EXPECT_EQ(f.view.form.captionText, 51);
              EXPECT_EQ(f.view.form.statusText, 48);
              EXPECT_EQ(f.view.form.logName, "op");
              EXPECT_EQ(f.view.form.password, "");
              EXPECT_TRUE(f.view.form.loggedIn);
          }},
         {"other name, Log out", typeAndOk("someone", "x"), {LD(1, "")},
          [](SessionFixture &f) { EXPECT_EQ(f.view.form.logName, "op"); }},
     }},
    {"a refused user login is not replayed after a reconnection", {},
     {
         {"connect", connected(), {}},
         {"login", typeAndOk("op", "typo"), {LL(0, "op", "typo")}},
         {"refused", reply(loginRefused()), {},
          [](SessionFixture &f) {
              // A refused user login leaves no stored login, so the reconnection below has nothing
              // to replay and sends no message.
              EXPECT_EQ(f.view.form.statusText, 52);
              EXPECT_TRUE(f.view.form.visible);
              EXPECT_FALSE(f.ctx.session.hasStoredLogin());
          }},
         {"link lost", linkLost(), {}},
         {"reconnect: dialog, nothing sent", connected(), {}, [](SessionFixture &f) { EXPECT_TRUE(f.view.form.visible); }},
         {"login", typeAndOk("op", "secret1"), {LL(0, "op", "secret1")}},
     }},
    {"a refused automatic login shows the dialog", autoLogin,
     {
         {"connect", connected(), {LL(0, "PINuser", "4711")}, [](SessionFixture &f) { EXPECT_EQ(f.view.timesShown, 0); }},
         {"refused", reply(loginRefused()), {},
          [](SessionFixture &f) {
              // The dialog is shown only now, for the first time, carrying the refusal status.
              EXPECT_EQ(f.view.timesShown, 1);
              EXPECT_EQ(f.view.form.statusText, 52);
              EXPECT_EQ(f.view.form.captionText, 56);
          }},
     }},
    {"program end logs the user out", {},
     firstLogin() + QList<Step>{
         {"closing", [](SessionFixture &f) { f.session->closingLogout(); }, {LD(0, "secret1")},
          [](SessionFixture &f) { EXPECT_TRUE(f.ctx.session.userLoginMode); }},
     }},
};

} // namespace

TEST(OperatorSession, LoginSequences)
{
    // Scenarios share nothing: each gets a new fixture, and its configure hook runs before
    // start().
    for (const Scenario &sc : scenarios) {
        SCOPED_TRACE(sc.name);
        SessionFixture f;
        // A scenario whose configure is empty keeps the default configuration.
        if (sc.configure)
            sc.configure(f.ctx.config);
        f.start();
        for (const Step &step : sc.steps) {
            SCOPED_TRACE(step.what);
            step.act(f);
            // Relies on take() returning only what was sent since the previous step, so each
            // expectation covers exactly its own step.
            EXPECT_EQ(f.sender.take(), step.sent);
            if (step.check)
                step.check(f);
        }
    }
}

// After a login is accepted, later log lines are expected to mask the accepted password as "****".
TEST(OperatorSession, PasswordsNeverReachTheLog)
{
    SessionFixture f;
    f.start();
    f.session->connectionEstablished();
    f.session->setLoginFields("op", "hunter22");
    f.session->okButtonClick();
    f.receive(loginAccepted("grp"));
    // Logged directly, not through the session, to check the masking of arbitrary lines.
    f.ctx.log.log(0, "a careless line with hunter22 in it");
    EXPECT_FALSE(f.logs.raw().contains("hunter22"));
    EXPECT_TRUE(f.logs.has("a careless line with **** in it"));
    // A one-character PIN is not scrubbed from every later line.
    f.ctx.log.log(0, "port 1600");
    EXPECT_TRUE(f.logs.has("port 1600"));
}

namespace {

// Builds a 'C','g' operator-settings message. The defaults give control allowed, table edit off,
// group id 7 and mimic shown; each test changes only the fields it needs.
struct SettingsMessage
{
    int controlAllowed = 1;
    int tableEdit = 0;
    QStringList typeNames;
    bool typesAsList = true;
    int groupId = 7;
    int mimic = 1;

    // Layout in order: header words including 42 and 3 (read back as number1 and number2), a
    // 16-byte zero block, four state strings, the event type names, five analog texts, then the
    // group id and one mimic byte.
    QByteArray bytes() const
    {
        MessageWriter w({'C', 'g'});
        w.writeWord(1).writeWord(controlAllowed).writeWord(tableEdit).writeInt(42).writeWord(3);
        w.writeInt(0).writeWord(0);
        w.writeRaw(QByteArray(16, '\0').constData(), 16);
        w.writeString(u"Vahepealne").writeString(u"Vigane").writeString(u"Väljas").writeString(u"Sees");
        // Chooses between the two layouts: one string list, or one string per name. The receiver
        // has to be told which one through ProtVersionToUse.
        if (typesAsList) {
            w.writeStringList(typeNames);
        } else {
            for (const QString &t : typeNames)
                w.writeString(t);
        }
        for (int i = 0; i < 5; ++i)
            w.writeString(QStringLiteral("analog %1").arg(i));
        w.writeInt(groupId).writeByte(uint8_t(mimic));
        return w.bytes();
    }
};

// Produces "type 0" up to "type n-1", so every index shows where its name came from.
QStringList names(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("type %1").arg(i);
    return out;
}

} // namespace

TEST(OperatorSettings, BothLayoutsAndTheTypeNameCap)
{
    SessionFixture f;
    // Maps group id 7 to index 3 and any other id to -1, so the later message with id 99 yields
    // -1.
    f.ctx.groupIndexOf = [](int id) { return id == 7 ? 3 : -1; };
    f.start();
    // The counters record how often each context signal is emitted.
    Counter first(&f.ctx, &ClientContext::firstOperatorSettings);
    Counter changed(&f.ctx, &ClientContext::operatorSettingsChanged);

    f.ctx.version.ProtVersionToUse = 4;
    SettingsMessage m;
    // Twenty-five names are sent; the checks below read indices 0 and 19.
    m.typeNames = names(25);
    f.receive(m.bytes());
    const OperatorSettings &s = f.ctx.operatorSettings;
    EXPECT_TRUE(s.controlAllowed);
    EXPECT_FALSE(s.tableEditAllowed);
    EXPECT_EQ(s.number1, 42);
    EXPECT_EQ(s.number2, 3);
    EXPECT_EQ(s.stateText0, "Vahepealne");
    EXPECT_EQ(s.digitalDefaultText1, QString::fromUtf8("Väljas"));
    EXPECT_EQ(s.eventTypeNames[0], "type 0");
    EXPECT_EQ(s.eventTypeNames[19], "type 19");
    EXPECT_EQ(s.analogTexts[4], "analog 4");
    EXPECT_EQ(s.defaultGroupIndex, 3);
    EXPECT_TRUE(f.view.mimicBoardVisible);
    EXPECT_EQ(first.count, 1);

    // Version 2: sixteen separate strings.
    f.ctx.version.ProtVersionToUse = 2;
    SettingsMessage old;
    old.typesAsList = false;
    // The version-2 message carries sixteen names, all "old".
    old.typeNames = QStringList(16, "old");
    old.groupId = 99;
    old.mimic = 0;
    f.receive(old.bytes());
    EXPECT_EQ(s.eventTypeNames[15], "old");
    // Index 16 keeps "type 16" from the first message, so the sixteen old-layout names overwrite
    // only indices 0 to 15.
    EXPECT_EQ(s.eventTypeNames[16], "type 16");
    EXPECT_EQ(s.analogTexts[0], "analog 0");
    EXPECT_EQ(s.defaultGroupIndex, -1);
    EXPECT_FALSE(f.view.mimicBoardVisible);
    // The first-settings signal fires only for the first message, while the changed signal fires
    // for both.
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(changed.count, 2);

    // A message cut short is dropped whole: not even the rights read before the cut apply.
    SettingsMessage cut = old;
    cut.controlAllowed = 0;
    // Dropping the last byte cuts the mimic byte; controlAllowed 0 is earlier in the message yet
    // must not be applied.
    f.receive(cut.bytes().chopped(1));
    EXPECT_TRUE(s.controlAllowed);
    // The dropped message leaves exactly one log line with this prefix.
    EXPECT_EQ(f.logs.countStartingWith("EXCEPT #DCg "), 1);

    // Other second bytes are ignored.
    f.receive(linktest::bytes({'C', 'x', 0, 0}));
    EXPECT_EQ(changed.count, 2);
}

TEST(OperatorSettings, RightsResetOnLinkLossAndOnAnEmptyRegistrationDialog)
{
    SessionFixture f;
    f.start();
    Counter first(&f.ctx, &ClientContext::firstOperatorSettings);
    f.ctx.version.ProtVersionToUse = 4;
    SettingsMessage m;
    m.tableEdit = 1;
    f.receive(m.bytes());
    ASSERT_TRUE(f.ctx.operatorSettings.controlAllowed);
    // Link loss resets the rights and puts number1 and number2 back to -1 and 1.
    f.ctx.linkLoss.run();
    EXPECT_FALSE(f.ctx.operatorSettings.controlAllowed);
    EXPECT_FALSE(f.ctx.operatorSettings.tableEditAllowed);
    EXPECT_EQ(f.ctx.operatorSettings.number1, -1);
    EXPECT_EQ(f.ctx.operatorSettings.number2, 1);
    f.receive(m.bytes());
    // After the reset the next settings message counts as a first one again.
    EXPECT_EQ(first.count, 2);   // current events are subscribed again

    // Showing the dialog with no dispatcher registered clears the rights as well.
    f.session->showLoginDialog(false);   // no dispatcher registered
    EXPECT_FALSE(f.ctx.operatorSettings.controlAllowed);
    EXPECT_EQ(f.view.form.statusText, 49);
}

TEST(OperatorSession, ShowingTheDialogClosesControlsFirst)
{
    SessionFixture f;
    f.start();
    Counter showing(&f.ctx, &ClientContext::loginDialogShowing);
    f.session->connectionEstablished();
    EXPECT_EQ(showing.count, 1);
    // The dialog is already visible, so the showing signal is not emitted again.
    f.session->registrationButtonClick();   // already visible
    EXPECT_EQ(showing.count, 1);
    f.session->cancelButtonClick();
    EXPECT_FALSE(f.view.form.visible);
    // Reopening the dialog after Cancel emits the signal a second time.
    f.session->loginLogoutButtonClick();
    EXPECT_TRUE(f.view.form.visible);
    EXPECT_EQ(showing.count, 2);
}

// The dialog's fields in every state of the session: editable while a name is to be
// typed, locked while the dialog can only log the registered dispatcher out.
TEST(OperatorSession, DialogFieldStatesFollowTheSession)
{
    SessionFixture f;
    f.start();
    // One state of the session: the action that reaches it and the expected field and logged-in
    // flags.
    struct Row
    {
        const char *state;
        Action act;
        bool fieldsEnabled;
        bool loggedIn;
    };
    const Row rows[] = {
        {"user login dialog", connected(), true, false},
        {"user login sent", typeAndOk("op", "secret1"), true, false},
        {"user accepted, dispatcher login sent", reply(loginAccepted("grp")), true, false},
        {"dispatcher registered", reply(loginAccepted("grp")), false, true},
        {"registration dialog while logged in",
         [](SessionFixture &f) { f.session->registrationButtonClick(); }, false, true},
        {"logout sent", [](SessionFixture &f) { f.session->okButtonClick(); }, false, true},
        {"logout accepted: dispatcher login dialog", reply(loginAccepted("grp")), true, false},
        {"another dispatcher registers", typeAndOk("op2", "pw2"), true, false},
        {"registered again", reply(loginAccepted("grp")), false, true},
        {"switching: logout of op2 sent",
         [](SessionFixture &f) {
             f.session->setLoginFields("op3", "pw3");
             f.session->startLogin(true);
         },
         false, true},
        {"switching: logout accepted, op3 registration sent", reply(loginAccepted("grp")), true, false},
        {"switching: registration refused, op2 restored", reply(loginRefused()), false, true},
    };
    // The rows run one after another on a single fixture, so each state results from all the
    // actions before it.
    for (const Row &row : rows) {
        row.act(f);
        SCOPED_TRACE(row.state);
        EXPECT_EQ(f.view.form.logNameEnabled, row.fieldsEnabled);
        EXPECT_EQ(f.view.form.passwordEnabled, row.fieldsEnabled);
        EXPECT_EQ(f.view.form.loggedIn, row.loggedIn);
    }
}

// Logged in, the dialog cannot be used to slip another name into the logout.
TEST(OperatorSession, LogoutFromTheLoggedInDialogNamesTheRegisteredDispatcher)
{
    SessionFixture f;
    f.start();
    // Only the actions are run here; the messages they send are dropped by the clear below.
    for (const Step &s : firstLogin())
        s.act(f);
    f.session->registrationButtonClick();
    ASSERT_FALSE(f.view.form.logNameEnabled);
    f.sender.sent.clear();
    f.session->okButtonClick();
    // With the name field locked, OK sends exactly one message: the logout naming the registered
    // password.
    ASSERT_EQ(f.sender.sent.size(), 1);
    EXPECT_EQ(f.sender.sent[0], LD(1, "secret1"));
}
