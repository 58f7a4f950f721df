/*
 * Tests a simulated server over local sockets and one virtual client, by sending framed messages
 * and checking the replies, the server's log lines and its session state. The fixture starts a
 * SimServer for the demo plant on a free port and attaches a SimScript, which waits for
 * server-side events such as a connection, a login or a received message. It also keeps every
 * RawClient alive for the whole test. Replies are compared with SimMessages builders or decoded
 * with MessageReader through readSettings and readNameList. readSettings refuses leftover bytes,
 * so reading with the wrong protocol layout fails instead of passing by chance.
 */
#include "RawClient.h"
#include "support/DemoCredentials.h"
#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimScript.h"
#include "sim/SimServer.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <memory>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces that group fields in
// the expected strings are ignored.
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// The operator settings as the client reads them, in the layout of `version`.
struct Settings
{
    // Each flag is true only when its word equals 1; any other value reads as false.
    bool flag1 = false, control = false, tableEdit = false;
    qint32 number1 = 0;
    int number2 = 0;
    QString stateText0, stateText3, default1, default2;
    // eventTypeNames has sixteen entries before layout 3 and a counted list from layout 3 on;
    // analogTexts always has five entries.
    QStringList eventTypeNames, analogTexts;
    qint32 group = 0;
    // Read from a single byte, unlike the word-sized flags above.
    int mimicBoard = 0;
};

// Parses a settings reply in the field order of the given layout, or returns nullopt when a field
// is cut short or bytes are left over. This makes a layout mismatch visible to the caller.
std::optional<Settings> readSettings(const QByteArray &message, int version)
{
    try {
        // Offset 2 skips the two type bytes at the start of the message.
        MessageReader r(message, 2);
        Settings s;
        s.flag1 = r.readWord() == 1;
        s.control = r.readWord() == 1;
        s.tableEdit = r.readWord() == 1;
        s.number1 = r.readInt();
        s.number2 = r.readWord();
        // This int, the word after it and the next 16 bytes are read only to keep the position
        // right; no test checks them.
        r.readInt();
        r.readWord();
        r.skip(16);
        s.stateText0 = r.readString();
        s.stateText3 = r.readString();
        s.default1 = r.readString();
        s.default2 = r.readString();
        // The layout decides how the names are read: with layout 2 exactly sixteen strings are
        // read, and with layout 4 a count comes first. The layout test expects 20 names in that
        // case.
        if (version < 3)
            for (int i = 0; i < 16; ++i)
                s.eventTypeNames << r.readString();
        else
            s.eventTypeNames = r.readStringList();
        for (int i = 0; i < 5; ++i)
            s.analogTexts << r.readString();
        s.group = r.readInt();
        s.mimicBoard = r.readByte();
        // Leftover bytes mean the message was written in another layout, so the result is refused.
        if (!r.atEnd())
            return std::nullopt;
        return s;
    } catch (const MalformedMessage &) {
        return std::nullopt;
    }
}

// Decodes a list of id and name pairs. Offset 3 skips a three-byte type such as the one the group
// or station list starts with.
QList<SimNamedId> readNameList(const QByteArray &message)
{
    MessageReader r(message, 3);
    QList<SimNamedId> out;
    const int n = r.readWord();
    for (int i = 0; i < n; ++i) {
        SimNamedId e;
        e.id = r.readInt();
        e.name = r.readString();
        out << e;
    }
    // Trailing bytes fail the test but the list is still returned, so the caller's comparison runs
    // as well.
    EXPECT_TRUE(r.atEnd());
    return out;
}

class SimServerTest : public ::testing::Test
{
protected:
    void SetUp() override { start(SimPlant::demo()); }

    // Can be called again inside a test to restart with another plant. Clients and the script go
    // first because the script was built on the old server.
    void start(const SimPlant &plant)
    {
        clients.clear();
        script.reset();
        server = std::make_unique<SimServer>(plant);
        // Verbose lines are kept so that logged() can search them; the sink drops them so the
        // console stays quiet.
        server->log().setLevel(SimLog::Verbose);
        server->log().setKeepLines(true);
        server->log().setSink([](int, const QString &) {});
        // Port 0 lets the system pick a free port, which the check below confirms was assigned.
        ASSERT_TRUE(server->listen(0));
        ASSERT_NE(server->serverPort(), 0);
        script = std::make_unique<SimScript>(*server);
    }

    RawClient &connect()
    {
        // Clients are held by unique_ptr, so the references handed out stay valid when the vector
        // grows.
        clients.push_back(std::make_unique<RawClient>());
        RawClient &c = *clients.back();
        EXPECT_TRUE(c.connectTo(server->serverPort()));
        // Waits until the server has taken the connection, so lastClientId() and session ids are
        // current when the caller goes on.
        EXPECT_GT(script->waitForClient(), 0);
        return c;
    }

    // Logs in and returns the client id at the server.
    int loginAs(RawClient &c, const QString &user, const QString &password, int prefix = -1)
    {
        // A prefix of -1 sends the login without a version prefix.
        c.login(user, password, 0, prefix);
        const int id = script->waitForLogin(user);
        EXPECT_GT(id, 0) << user.toStdString();
        // Consumes the login answer so it does not show up as the caller's next reply.
        auto la = c.expect("LA");
        EXPECT_TRUE(la);
        return id;
    }

    // Substring search over every kept log line; it depends on setKeepLines(true) in start().
    bool logged(const QString &text) const
    {
        for (const QString &l : server->log().lines())
            if (l.contains(text))
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the clients disconnect and the script goes before
    // the server itself.
    std::unique_ptr<SimServer> server;
    std::unique_ptr<SimScript> script;
    std::vector<std::unique_ptr<RawClient>> clients;
};

} // namespace

TEST_F(SimServerTest, LoginIsAcceptedOrRefusedPerUser)
{
    struct Case { const char *user; const char *password; const char *group; };
    // Kept as a named object because the case table stores its constData() pointer, which must
    // stay valid through the loop.
    const QByteArray upperCase = QByteArray(kDemoPassword).toUpper();
    const Case cases[] = {
        {"demo", kDemoPassword, "Dispatch centre"},
        {"operator", "operator", "North district"},
        {"engineer", "engineer", "Engineering"},
        {"DEMO", kDemoPassword, "Dispatch centre"},   // names ignore case
        {"demo", upperCase.constData(), nullptr},     // passwords do not
        {"demo", "", nullptr},
        {"nobody", "demo", nullptr},
        {"", "", nullptr},
    };
    // Each case gets its own connection, so a refusal in one case cannot affect the next.
    for (const Case &c : cases) {
        RawClient &client = connect();
        // Read right after connect(), which already waited for the server to register this
        // connection.
        const int id = server->lastClientId();
        int refused = 0;
        // The connection to loginRefused lives only as long as this context, so each pass counts
        // only its own refusals.
        QObject context;
        QObject::connect(server.get(), &SimServer::loginRefused, &context, [&] { ++refused; });
        client.login(c.user, c.password);
        const auto reply = client.next();
        ASSERT_TRUE(reply) << c.user << "/" << c.password;
        if (c.group) {
            EXPECT_EQ(reply->message, SimMessages::loginAccepted(c.group)) << c.user;
            // User names match without regard to case, so the stored name is compared in lower
            // case.
            EXPECT_EQ(server->session(id)->user.toLower(), QString(c.user).toLower());
            EXPECT_EQ(refused, 0);
        } else {
            // Refusal reply bytes; the session stays open but not logged in.
            EXPECT_EQ(reply->message, hex("4C46")) << c.user << "/" << c.password;
            EXPECT_FALSE(server->session(id)->loggedIn());
            EXPECT_EQ(refused, 1);
        }
        EXPECT_EQ(reply->prefixVersion, -1);   // nothing is settled before login
    }
    // Clients are numbered from 1 in connect order, so the fifth case, the upper-cased password,
    // is client 5.
    EXPECT_TRUE(logged("client 5: login of \"demo\" refused: wrong password"));
}

TEST_F(SimServerTest, PasswordsNeverReachTheConsole)
{
    // Trace is the most detailed level, so any dump of the raw messages would land in the log
    // lines.
    server->log().setLevel(SimLog::Trace);
    RawClient &c = connect();
    c.login("demo", "Sup3r-Secret");
    EXPECT_TRUE(c.expect("LF"));
    c.login("demo", kDemoPassword);
    EXPECT_TRUE(c.expect("LA"));
    // The same wrong password also goes through dispatcher registration (mode 1) and dispatcher
    // logout below, covering each message that carries a password.
    c.login("demo", "Sup3r-Secret", 1);
    EXPECT_TRUE(c.expect("LF"));
    c.sendMessage(MessageWriter({'L', 'D', 0}).writeString(u"Sup3r-Secret").bytes());
    c.sendMessage("z");
    // The keep-alive is sent last; once the server has received it, every earlier message has been
    // handled and logged.
    ASSERT_TRUE(script->expectReceived('z'));
    const QString hexSecret = QString::fromLatin1(QByteArray("Sup3r-Secret").toHex(' ')).toUpper();
    ASSERT_FALSE(server->log().lines().isEmpty());
    for (const QString &line : server->log().lines()) {
        EXPECT_FALSE(line.contains("Sup3r")) << line.toStdString();
        // The first eight characters are the first three bytes in spaced upper-case hex, which
        // catches a hex dump of the password as well as the text.
        EXPECT_FALSE(line.contains(hexSecret.left(8))) << line.toStdString();
    }
}

TEST_F(SimServerTest, PostLoginExchangeFollowsTheClientOrder)
{
    RawClient &c = connect();
    loginAs(c, "demo", kDemoPassword);
    c.sendPostLoginRequests();
    // Replies in request order; the operator settings right after the group list.
    const QList<QByteArray> order{"qi\x01", "qi\x02", "WSl", "WGl", "Cg", "WTl", "W\x0Bl"};
    QList<RawClient::Received> got;
    for (int i = 0; i < order.size(); ++i) {
        auto m = c.next();
        ASSERT_TRUE(m) << "reply " << i;
        got << *m;
        EXPECT_TRUE(m->message.startsWith(order[i])) << "reply " << i << ": " << m->message.left(3).toStdString();
    }
    EXPECT_EQ(got[0].message, SimMessages::serverVersionNumber(5280012));
    // Only the first reply is unprefixed; every reply after the answer to 'q','i',2 carries
    // version 4.
    EXPECT_EQ(got[0].prefixVersion, -1);   // the version is not settled before 'q','i',2
    EXPECT_EQ(got[1].message, SimMessages::serverMaxProtocolVersion(4));
    for (int i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i].prefixVersion, 4) << i;

    const SimPlant &plant = server->plant();
    EXPECT_EQ(got[2].message, SimMessages::schemaList(plant.schemas));
    EXPECT_EQ(readNameList(got[3].message), plant.groups);
    EXPECT_EQ(readNameList(got[5].message), plant.stations);
    // The filter reply holds two string lists after its three type bytes: the bays, then the
    // voltage classes.
    MessageReader filters(got[6].message, 3);
    EXPECT_EQ(filters.readStringList(), plant.bays);
    EXPECT_EQ(filters.readStringList(), plant.voltageClasses);

    // Layout 4 matches the prefix version checked above.
    const auto s = readSettings(got[4].message, 4);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->control);
    EXPECT_TRUE(s->tableEdit);
    EXPECT_EQ(s->mimicBoard, 1);
    EXPECT_EQ(s->group, 1);
    EXPECT_EQ(s->eventTypeNames, plant.texts.eventTypeNames);
    EXPECT_EQ(s->analogTexts, plant.texts.analogTexts);
    EXPECT_EQ(s->stateText3, plant.texts.stateText3);

    // Nothing more: the settings are sent once per login.
    c.sendMessage("WGf");
    ASSERT_TRUE(c.expect("WGl"));
    EXPECT_TRUE(c.drain().isEmpty());
}

TEST_F(SimServerTest, SettingsCarryEachUsersRights)
{
    struct Case { const char *user; bool control; bool tableEdit; int mimic; qint32 group; };
    const Case cases[] = {
        {"demo", true, true, 1, 1},
        {"operator", false, false, 0, 2},
        {"engineer", true, true, 1, 4},
    };
    for (const Case &k : cases) {
        RawClient &c = connect();
        loginAs(c, k.user, demoPasswordOf(k.user));
        c.sendPostLoginRequests();
        const auto cg = c.expect("Cg");
        ASSERT_TRUE(cg) << k.user;
        // The prefix on the reply tells which layout the settings were written in, so it is used
        // to parse them.
        const auto s = readSettings(cg->message, cg->prefixVersion);
        ASSERT_TRUE(s) << k.user;
        EXPECT_EQ(s->control, k.control) << k.user;
        EXPECT_EQ(s->tableEdit, k.tableEdit) << k.user;
        EXPECT_EQ(s->mimicBoard, k.mimic) << k.user;
        EXPECT_EQ(s->group, k.group) << k.user;
    }
}

TEST_F(SimServerTest, SettingsLayoutAndPrefixFollowTheProtocolVersion)
{
    using P = SimServerInfo::PrefixMode;
    using A = SimServerInfo::SettingsAfter;
    struct Case
    {
        const char *name;
        int serverMax;
        qint32 versionNumber;
        P prefixMode;
        A after;
        int clientPrefix;     // what the client marks its messages with (-1: nothing)
        int expectPrefix;     // on the settings (-1: none)
        int layout;           // version whose layout the settings use
    };
    // For example, "older server, settled" has the server at 2 and Auto mode with the lower
    // version number. With that number the settings carry no prefix, and after the version answer
    // they use the server's layout 2 even though the client marks its messages with 4.
    const Case cases[] = {
        {"settled at 4", 4, 5280012, P::Auto, A::Groups, -1, 4, 4},
        {"server speaks 3", 3, 5280012, P::Auto, A::Groups, -1, 3, 3},
        {"server speaks 2", 2, 5280012, P::Auto, A::Groups, -1, 2, 2},
        {"client forced to 2", 4, 5280012, P::Auto, A::Groups, 2, 2, 2},
        {"before the version exchange", 4, 5280012, P::Auto, A::Login, -1, 1, 1},
        {"after the version answer", 4, 5280012, P::Auto, A::Version, -1, 4, 4},
        {"older server: no prefix", 4, 5280010, P::Auto, A::Groups, -1, -1, 4},
        {"never: no prefix", 4, 5280012, P::Never, A::Groups, -1, -1, 4},
        {"never and unsettled", 4, 5280012, P::Never, A::Login, -1, -1, 0},
        {"always", 4, 5280012, P::Always, A::Login, -1, 1, 1},
        // A client coming over from a newer server still speaks its version 4 until
        // this one answers: unprefixed settings are written in the client's version.
        {"older server, unsettled, client at 4", 2, 5280010, P::Auto, A::Login, 4, -1, 4},
        {"never, unsettled, client at 3", 2, 5280012, P::Never, A::Login, 3, -1, 3},
        {"older server, settled: the server's 2", 2, 5280010, P::Auto, A::Version, 4, -1, 2},
    };
    for (const Case &k : cases) {
        SimPlant plant = SimPlant::demo();
        plant.server.maxProtocolVersion = k.serverMax;
        plant.server.versionNumber = k.versionNumber;
        plant.server.versionPrefix = k.prefixMode;
        plant.server.settingsAfter = k.after;
        // Restarts the server with this case's plant; clients from earlier cases are dropped.
        start(plant);
        RawClient &c = connect();
        loginAs(c, "demo", kDemoPassword, k.clientPrefix);
        c.sendPostLoginRequests(k.clientPrefix);
        const auto cg = c.expect("Cg");
        ASSERT_TRUE(cg) << k.name;
        EXPECT_EQ(cg->prefixVersion, k.expectPrefix) << k.name;
        const auto s = readSettings(cg->message, k.layout);
        ASSERT_TRUE(s) << k.name;
        // Layouts below 3 read exactly sixteen names and later ones read the plant's counted list.
        // Checking the first name confirms the list was read from the right place.
        EXPECT_EQ(s->eventTypeNames.size(), k.layout < 3 ? 16 : 20) << k.name;
        EXPECT_EQ(s->eventTypeNames.first(), "Normal") << k.name;
    }
}

TEST_F(SimServerTest, ServerInformationAnswersFromThePlant)
{
    SimPlant plant = SimPlant::demo();
    plant.server.versionNumber = 5280000;
    plant.server.maxProtocolVersion = 2;
    start(plant);
    RawClient &c = connect();
    loginAs(c, "demo", kDemoPassword);
    // Kind 7 is unknown and gets no reply. The next reply is the answer to kind 2, which proves
    // nothing was sent for kind 7.
    c.sendMessage(QByteArray("qi\x07", 3));   // unknown kind: no answer
    c.sendMessage(QByteArray("qi\x02", 3));
    c.sendMessage(QByteArray("qi\x01", 3));
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, hex("716902 0200"));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, hex("716901 00915000"));
    // The answer to kind 2 settles this client at the plant's maximum of 2.
    EXPECT_EQ(server->protocolVersion(server->lastClientId()), 2);
}

TEST_F(SimServerTest, StationSignalListsForTablesAndOthers)
{
    RawClient &c = connect();
    loginAs(c, "demo", kDemoPassword);
    // Asks for station 30's signals with selector 't'.
    c.sendMessage(MessageWriter({'W', 'T', 'e'}).writeInt(30).writeByte('t').bytes());
    auto s = c.expect("WTs");
    ASSERT_TRUE(s);
    MessageReader r(s->message, 3);
    EXPECT_EQ(r.readInt(), 30);
    QList<qint32> numbers;
    // The reply holds a word count and then an id and a name for each signal; only the ids are
    // kept.
    for (int i = 0, n = r.readWord(); i < n; ++i) {
        numbers << r.readInt();
        r.readString();
    }
    EXPECT_EQ(numbers, (QList<qint32>{1201, 1202}));   // the analog signals of the station
    auto end = c.next();
    ASSERT_TRUE(end);
    // The list is closed by a separate end message that ends with the same selector byte.
    EXPECT_EQ(end->message, QByteArray("WTzt"));

    c.sendMessage(MessageWriter({'W', 'T', 'e'}).writeInt(30).writeByte('x').bytes());
    s = c.expect("WTs");
    ASSERT_TRUE(s);
    // Offset 7 skips the three type bytes and the four-byte station id and goes straight to the
    // count.
    EXPECT_EQ(MessageReader(s->message, 7).readWord(), 4);   // analog and digital signals
}

TEST_F(SimServerTest, NothingButLoginIsServedBeforeLogin)
{
    RawClient &c = connect();
    c.sendMessage("WGf");
    c.sendMessage(QByteArray("qi\x01", 3));
    // A dispatcher logout before any user login is refused; it produces the only reply before
    // login.
    c.sendMessage(MessageWriter({'L', 'D', 1}).writeString(u"x").bytes());   // no dispatcher: refused
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("LF"));
    c.login("demo", kDemoPassword);
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::loginAccepted("Dispatch centre"));
    EXPECT_TRUE(logged("client 1: WGf ignored: nobody is logged in"));
    // Every message was recorded all the same.
    EXPECT_EQ(server->received().size(), 4);
}

TEST_F(SimServerTest, DispatcherRegistrationAndLogout)
{
    RawClient &c = connect();
    const int id = loginAs(c, "demo", kDemoPassword);
    c.sendPostLoginRequests();
    ASSERT_TRUE(c.expect("Cg"));
    // Clears the remaining post-login replies so that next() sees only the answers to the
    // registration.
    c.drain();

    // Registering needs a valid user; the dispatcher's own settings follow.
    c.login("operator", "wrong", 1);
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("LF"));
    c.login("operator", "operator", 1);
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::loginAccepted("North district"));
    // The dispatcher login is reported on the same session id as the user's.
    EXPECT_EQ(script->waitForLogin("operator", true), id);
    m = c.next();
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->message.startsWith("Cg"));
    EXPECT_FALSE(readSettings(m->message, 4)->control);
    EXPECT_EQ(server->session(id)->dispatcher, "operator");
    EXPECT_EQ(server->session(id)->operatorName(), "operator");

    // Dispatcher logout checks the dispatcher's password and answers with the user's group.
    c.sendMessage(MessageWriter({'L', 'D', 1}).writeString(u"demo").bytes());
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("LF"));
    c.sendMessage(MessageWriter({'L', 'D', 1}).writeString(u"operator").bytes());
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::loginAccepted("Dispatch centre"));
    EXPECT_TRUE(server->session(id)->dispatcher.isEmpty());

    // User logout is not answered and ends the session.
    c.sendMessage(MessageWriter({'L', 'D', 0}).writeString(QString::fromLatin1(kDemoPassword)).bytes());
    c.sendMessage("WGf");
    c.login("demo", kDemoPassword, 1);   // registration without a user: refused
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("LF"));
    EXPECT_FALSE(server->session(id)->loggedIn());
}

TEST_F(SimServerTest, RefusedRegistrationPutsTheLoggedOutDispatcherBack)
{
    RawClient &c = connect();
    const int id = loginAs(c, "operator", "operator");
    c.sendPostLoginRequests();
    ASSERT_TRUE(c.expect("Cg"));
    // Registers demo as the dispatcher over the operator user; the answer and demo's settings are
    // consumed.
    c.login("demo", kDemoPassword, 1);
    ASSERT_TRUE(c.expect("LA"));
    ASSERT_TRUE(c.expect("Cg"));
    c.drain();

    // Switching to engineer fails: demo, logged out for the switch, is on duty again,
    // with its rights sent again after the refusal.
    c.sendMessage(MessageWriter({'L', 'D', 1}).writeString(QString::fromLatin1(kDemoPassword)).bytes());
    ASSERT_TRUE(c.expect("LA"));
    EXPECT_EQ(server->session(id)->dispatcher, "");
    // The failed registration puts demo back. The refusal is followed by demo's settings again,
    // which carry control rights.
    c.login("engineer", "wrong", 1);
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("LF"));
    m = c.next();
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->message.startsWith("Cg"));
    EXPECT_TRUE(readSettings(m->message, 4)->control);
    EXPECT_EQ(server->session(id)->dispatcher, "demo");
    EXPECT_TRUE(logged("client 1: dispatcher demo back on duty"));

    // A refusal while a dispatcher is on duty changes nothing and sends no settings.
    c.login("engineer", "wrong", 1);
    ASSERT_TRUE(c.expect("LF"));
    // Used as a barrier: once its answer arrives, every earlier reply is in the buffer that
    // drain() empties.
    c.sendMessage("WTf");   // answered: everything before has been handled
    ASSERT_TRUE(c.expect("WTl"));
    EXPECT_EQ(server->session(id)->dispatcher, "demo");
    for (const auto &r : c.drain())
        EXPECT_FALSE(r.message.startsWith("Cg"));
}

TEST_F(SimServerTest, UserMayBeBarredFromRegistering)
{
    SimPlant plant = SimPlant::demo();
    // Only operator is barred. The user login still works, and only the mode-1 registration is
    // refused.
    for (SimUser &u : plant.users)
        if (u.name == "operator")
            u.mayRegister = false;
    start(plant);
    RawClient &c = connect();
    loginAs(c, "operator", "operator");
    c.login("operator", "operator", 1);
    const auto m = c.expect("LF");
    ASSERT_TRUE(m);
    EXPECT_TRUE(logged("may not register"));
}

TEST_F(SimServerTest, SeveralClientsAtOnce)
{
    const char *users[] = {"demo", "operator", "engineer", "demo", "operator"};
    QList<RawClient *> cs;
    for (int i = 0; i < 5; ++i)
        cs << &connect();
    // All log in before any is answered.
    for (int i = 0; i < 5; ++i)
        cs[i]->login(users[i], demoPasswordOf(users[i]));
    for (int i = 0; i < 5; ++i)
        cs[i]->sendPostLoginRequests();
    for (int i = 0; i < 5; ++i) {
        const auto cg = cs[i]->expect("Cg");
        ASSERT_TRUE(cg) << i;
        // Each client's group must come from its own user, which shows sessions do not share
        // settings.
        EXPECT_EQ(readSettings(cg->message, 4)->group, server->plant().user(users[i])->group) << i;
    }
    EXPECT_EQ(server->clients().size(), 5);

    // A sixth connection that does not log in gets no broadcast.
    RawClient &idle = connect();
    // The return value counts only logged-in clients: 5 of the 6 connections.
    EXPECT_EQ(server->broadcast(SimMessages::serverMessage("Storm warning", true)), 5);
    for (RawClient *c : cs) {
        const auto m = c->expect("M");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->message, SimMessages::serverMessage("Storm warning", true));
    }
    EXPECT_TRUE(idle.drain().isEmpty());

    QList<int> gone;
    QObject::connect(server.get(), &SimServer::clientDisconnected, server.get(), [&](int id) { gone << id; });
    // The third client connected was given id 3.
    cs[2]->disconnect();
    ASSERT_TRUE(SimScript::waitUntil([&] { return !gone.isEmpty(); }, 5000));
    EXPECT_EQ(gone, QList<int>{3});
    // Six connections less the one that closed leaves 5, because clients() also counts the idle
    // connection that never logged in.
    EXPECT_EQ(server->clients().size(), 5);
    EXPECT_FALSE(server->session(3));
    // The others go on.
    cs[3]->sendMessage("WTf");
    EXPECT_TRUE(cs[3]->expect("WTl"));
}

TEST_F(SimServerTest, GarbageAndMalformedMessagesAreSurvived)
{
    RawClient &good = connect();
    loginAs(good, "demo", kDemoPassword);

    // A fixed seed makes the junk the same on every run.
    QRandomGenerator rng(99);
    for (int i = 0; i < 4; ++i) {
        RawClient &bad = connect();
        for (int k = 0; k < 50; ++k) {
            // Lengths run from 1 to 299 bytes.
            QByteArray junk(int(rng.bounded(1, 300)), Qt::Uninitialized);
            for (char &ch : junk)
                ch = char(rng.bounded(256));
            // Mostly framed junk, so that it reaches the handlers.
            bad.sendRaw(k % 3 ? RawClient::frame(junk.left(1) == "L" ? junk : QByteArray("L") + junk) : junk);
        }
    }
    // Malformed messages on a logged-in connection: cut fields, unknown types.
    const QByteArray malformed[] = {
        QByteArray("LL"),                                  // no mode
        hex("4C4C00 0500 6162"),                           // user name cut
        QByteArray("qi"),                                  // no kind
        QByteArray("WTe\x01", 4),                          // station id cut
        QByteArray("LD"),
        hex("E604"),                                       // prefix cut
        hex("E60400"),                                     // prefix only
        QByteArray("W"),
        QByteArray("Xyz"),
    };
    for (const QByteArray &m : malformed)
        good.sendMessage(m);
    // Starts a frame that never ends. The zero bytes that follow test that the reader gets past it
    // instead of waiting forever.
    good.sendRaw(hex("00 FFFF 4142"));   // a frame far too long, never ended...
    good.sendRaw(QByteArray(70000, '\x00'));   // ...and then a flood of start bytes
    // A new connection still logs in, which shows the server went on serving during the garbage.
    RawClient &fresh = connect();
    fresh.login("engineer", "engineer");
    EXPECT_TRUE(fresh.expect("LA"));
    EXPECT_TRUE(server->isListening());
    EXPECT_TRUE(SimScript::waitUntil([&] {
        return logged("malformed LL[0] message dropped") && logged("malformed qi message dropped")
               && logged("Xyz not served, ignored") && logged("outside a frame skipped");
    }, 5000));
    // The server's own output to this client stayed well framed throughout.
    EXPECT_FALSE(good.framingError());
}

TEST_F(SimServerTest, MalformedMessageLeavesTheConnectionUsable)
{
    RawClient &c = connect();
    loginAs(c, "demo", kDemoPassword);
    // The station id needs four bytes but only two are sent; the WGf after it must still be
    // answered.
    c.sendMessage(QByteArray("WTe\x01\x02", 5));
    c.sendMessage("WGf");
    const auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->message.startsWith("WGl"));
}

TEST_F(SimServerTest, HooksReplaceOrWithholdReplies)
{
    QList<QByteArray> seen;
    // Returning false lets the message go on to the normal handling.
    server->setHook("q", [&](SimServer &, const SimMessage &m) {
        seen << m.message;
        return false;   // look only
    });
    // Both "q" and "qi" match, and the longer key is used, so the "q" hook never sees this
    // message.
    server->setReply("qi", {SimMessages::serverVersionNumber(1234)});   // longer key wins
    server->ignore("WGf");
    // Refuses only the user "blocked". The reader skips the two type bytes and the mode byte
    // before reading the name; returning true stops the normal login handling.
    server->setHook("LL", [](SimServer &s, const SimMessage &m) {
        MessageReader r(m.message, 2);
        r.readByte();
        if (r.readString() != "blocked")
            return false;
        s.send(m.clientId, SimMessages::loginRefused());
        return true;
    });

    RawClient &c = connect();
    c.login("blocked", "x");
    EXPECT_EQ(c.next()->message, QByteArray("LF"));
    loginAs(c, "demo", kDemoPassword);
    c.sendMessage(QByteArray("qi\x02", 3));
    c.sendMessage("WGf");
    c.sendMessage("WTf");
    auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::serverVersionNumber(1234));
    m = c.next();
    ASSERT_TRUE(m);
    // WGf is ignored, so neither the group list nor the settings that follow it are sent, and the
    // next reply is the answer to WTf.
    EXPECT_TRUE(m->message.startsWith("WTl"));   // no group list, so no settings either
    EXPECT_TRUE(seen.isEmpty());                 // "qi" took it before "q"

    // Once the canned reply is removed, "q" sees the message and the normal answer goes out.
    server->removeHook("qi");
    c.sendMessage(QByteArray("qi\x02", 3));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, SimMessages::serverMaxProtocolVersion(4));
    EXPECT_EQ(seen, QList<QByteArray>{QByteArray("qi\x02", 3)});
}

TEST_F(SimServerTest, HandlersCanBeAdded)
{
    // The handler runs once the session is logged in and replies through the fixture's server.
    server->setHandler("Oe", [&](SimSession &s, const SimMessage &, MessageReader &) {
        server->send(s.id, QByteArray("Og"));
    });
    RawClient &c = connect();
    loginAs(c, "demo", kDemoPassword);
    c.sendMessage("Oe");
    EXPECT_TRUE(c.expect("Og"));
}

TEST_F(SimServerTest, RecordKeepsWhatEachClientSent)
{
    RawClient &a = connect();
    RawClient &b = connect();
    // The announcement is wrapped in two prefixes, 3 outside and 2 inside. The session takes 2 as
    // the announced version and 3 as the version in use.
    a.sendMessage(RawClient::prefixed(2, "z"), 3);   // announcement behind a prefix
    a.sendMessage("z");                             // keep-alive
    // A login with only a prefix and no mode is still recorded, with prefix version 4.
    b.sendMessage("LL", 4);
    ASSERT_TRUE(script->expectReceived("LL"));
    const QList<SimMessage> fromA = server->received(1);
    ASSERT_EQ(fromA.size(), 2);
    EXPECT_TRUE(fromA[0].isVersionAnnouncement());
    EXPECT_EQ(fromA[0].prefixVersions, (QList<int>{3, 2}));
    EXPECT_EQ(fromA[0].payload, hex("E60300E60200") + "z");
    EXPECT_FALSE(fromA[1].isVersionAnnouncement());
    EXPECT_EQ(fromA[1].prefixVersion(), -1);
    EXPECT_EQ(server->session(1)->announcedVersion, 2);
    EXPECT_EQ(server->session(1)->usedVersion, 3);
    const QList<SimMessage> fromB = server->received(2);
    ASSERT_EQ(fromB.size(), 1);
    EXPECT_EQ(fromB[0].prefixVersion(), 4);
    // Serials are shared across clients, so they order messages from different connections.
    EXPECT_LT(fromA[0].serial, fromB[0].serial);

    // The script takes each message once, in order per type.
    EXPECT_TRUE(script->expectReceivedFrom(1, 'z'));
    EXPECT_TRUE(script->expectReceivedFrom(1, 'z'));
    EXPECT_FALSE(script->expectReceived(QByteArray("z"), -1, 50));

    // A limit of 1 trims the record to one entry. A limit of 0 stops recording, while
    // receivedCount() goes on from 3 to 4.
    server->setRecordLimit(1);
    EXPECT_EQ(server->received().size(), 1);
    server->setRecordLimit(0);
    a.sendMessage("z");
    ASSERT_TRUE(SimScript::waitUntil([&] { return server->receivedCount() == 4; }, 5000));
    EXPECT_TRUE(server->received().isEmpty());
}

TEST_F(SimServerTest, ServerMessagesCloseRequestAndDrop)
{
    RawClient &c = connect();
    const int id = loginAs(c, "demo", kDemoPassword);
    EXPECT_TRUE(server->sendServerMessage(id, QString::fromUtf8("Rīga: 20 kV"), false));
    auto m = c.next();
    ASSERT_TRUE(m);
    // The length word is 11, low byte first: one per character, the accented letter taking a
    // single byte.
    EXPECT_EQ(m->message, QByteArray("M") + hex("0B00") + "R" + hex("EE") + "ga: 20 kV" + hex("0000 0000"));
    // A close request sends "/" and leaves the socket open; the actual close comes from
    // closeClient().
    EXPECT_TRUE(server->requestClose(id));
    m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, QByteArray("/"));
    EXPECT_TRUE(c.isConnected());   // the client closes, not the server

    server->closeClient(id);
    EXPECT_TRUE(c.waitDisconnected());
    EXPECT_TRUE(script->waitForDisconnect(id));
    // Sending fails both for a closed id and for one that never existed.
    EXPECT_FALSE(server->send(id, "M"));
    EXPECT_FALSE(server->send(999, "M"));
}

TEST_F(SimServerTest, OverlongMessagesAreRefusedNotCut)
{
    RawClient &c = connect();
    const int id = loginAs(c, "demo", kDemoPassword);
    // 0x10000 bytes is one more than the largest payload and is refused whole; 0xFFFF bytes arrive
    // complete.
    EXPECT_FALSE(server->sendPayload(id, QByteArray(0x10000, 'M')));
    EXPECT_TRUE(server->sendPayload(id, QByteArray(0xFFFF, 'M')));
    const auto m = c.next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload.size(), 0xFFFF);
}

TEST_F(SimServerTest, ClientThatLetsDataPileUpIsCutOff)
{
    RawClient &c = connect();
    const int id = loginAs(c, "demo", kDemoPassword);
    server->setMaxPendingBytes(4096);
    // Without a turn of the event loop nothing leaves the socket's buffer.
    int sent = 0;
    // Each message holds 100 characters, so a limit of 4096 pending bytes stops the loop well
    // before 100 sends, and the failed send ends it.
    while (sent < 1000 && server->sendServerMessage(id, QString(100, u'x')))
        ++sent;
    EXPECT_LT(sent, 100);
    EXPECT_TRUE(logged("does not read"));
    // A client that stops reading is also disconnected and its session removed.
    EXPECT_TRUE(script->waitForDisconnect(id));
    EXPECT_FALSE(server->session(id));
}

TEST_F(SimServerTest, StopClosesEverything)
{
    RawClient &a = connect();
    RawClient &b = connect();
    // Stopping closes the listening socket and every connection; the empty client list is awaited
    // because the disconnects are handled asynchronously.
    server->stop();
    EXPECT_FALSE(server->isListening());
    EXPECT_TRUE(a.waitDisconnected());
    EXPECT_TRUE(b.waitDisconnected());
    EXPECT_TRUE(SimScript::waitUntil([&] { return server->clients().isEmpty(); }, 5000));
    RawClient late;
    // With the listener gone, a new connection fails within 200 ms.
    EXPECT_FALSE(late.connectTo(server->serverPort(), 200));
}

TEST(SimServerVirtual, VirtualClientsNeedNoSocket)
{
    // Never listens; virtual clients are driven entirely through feed() and takeOutput().
    SimServer server;
    server.log().setLevel(SimLog::Error);
    const int id = server.addVirtualClient();
    server.feed(id, RawClient::frame(MessageWriter({'L', 'L', 0}).writeString(u"demo").writeString(QString::fromLatin1(kDemoPassword)).bytes()));
    // takeOutput returns the framed reply and empties the buffer, so a second call finds nothing.
    EXPECT_EQ(server.takeOutput(id), RawClient::frame(SimMessages::loginAccepted("Dispatch centre")));
    EXPECT_TRUE(server.takeOutput(id).isEmpty());
    server.closeClient(id);
    EXPECT_FALSE(server.session(id));
}
