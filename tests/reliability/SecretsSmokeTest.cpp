// Secrets never reach a log or a trace: a login, a dispatcher registration and switch, an
// automatic login with a PIN, the web gateway and the logouts run against the simulator
// with every log at its most talkative level and the bytes of every message traced.
// Every line written must be free of every secret, in plain text and in the forms a
// trace or an address would give it (hex bytes, URL escapes).
#include "e2e/E2eSupport.h"

#include "app/ReadConfUnit.h"
#include "link/PacketLog.h"
#include "sim/SimHttp.h"
#include "support/ScanSecrets.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The forms a secret takes in a log or a trace.
QStringList formsOf(const QString &secret)
{
    const QByteArray bytes = secret.toUtf8();
    return {secret,
            QString::fromLatin1(bytes.toHex(' ')).toUpper(),           // the simulator's byte trace
            QString::fromLatin1(bytes.toHex()),                        // hex without blanks
            QString::fromLatin1(QUrl::toPercentEncoding(secret))};     // inside an address
}

SimUser user(const QString &name, const QString &password, int group)
{
    SimUser u;
    u.name = name;
    u.password = password;
    u.group = group;
    u.controlAllowed = true;
    u.mimicBoardAllowed = true;
    return u;
}

struct SecretsRun : ::testing::Test
{
    const QStringList secrets{kScanUserPassword, kScanDispatcherPassword, kScanPin, kScanGatewayPassword};
    std::unique_ptr<SimServer> sim;

    void SetUp() override
    {
        SimPlant plant = SimPlant::demo();
        for (SimUser u : {user("scanop", kScanUserPassword, 1), user("scandisp", kScanDispatcherPassword, 2),
                          user("scanpin", kScanPin, 2), user("scangw", kScanGatewayPassword, 1)}) {
            u.texts = plant.texts;
            plant.users << u;
        }
        sim = std::make_unique<SimServer>(plant);
        sim->log().setLevel(SimLog::Trace);
        sim->log().setKeepLines(true);
        sim->log().setSink([](int, const QString &) {});
        ASSERT_TRUE(sim->listen(0));
    }

    // A client as the program sets it up: debug log, the configured secrets registered,
    // the configuration logged, the packet trace on.
    void configure(e2e::Client &client)
    {
        Configuration &c = client.ctx.config;
        c.WebServer = true;
        c.WebServer_UserName = QStringLiteral("scangw");
        c.WebServer_Password = QString::fromLatin1(kScanGatewayPassword);
        c.LogLevel = 2;
        registerConfigurationSecrets(c, client.ctx.log);
        logConfiguration(c, client.ctx.log);
    }

    void expectClean(const QString &what, const QStringList &lines) const
    {
        for (const QString &line : lines)
            for (const QString &secret : secrets)
                for (const QString &form : formsOf(secret))
                    EXPECT_FALSE(line.contains(form, Qt::CaseInsensitive))
                        << what.toStdString() << " holds a secret: " << line.toStdString();
    }
};

TEST_F(SecretsRun, LoginRegistrationGatewayAndLogoutLeaveNoSecretInAnyLog)
{
    e2e::Client client({sim->serverPort()});
    configure(client);
    PacketLogModel packets(&client.ctx.log);
    client.ctx.frameTap = &packets;
    client.start();
    ASSERT_TRUE(e2e::waitUntil([&] { return client.view.form.visible; }));

    // The operator logs in (and registers with the same credentials), then another
    // dispatcher takes over, then everybody logs out.
    client.typeAndOk(QStringLiteral("scanop"), kScanUserPassword);
    ASSERT_TRUE(e2e::waitUntil([&] { return client.ctx.session.dispatcherUser == "scanop"; }));
    client.session().setLoginFields(QStringLiteral("scandisp"), kScanDispatcherPassword);
    client.session().startLogin(true);
    ASSERT_TRUE(e2e::waitUntil([&] { return client.ctx.session.dispatcherUser == "scandisp"; }));
    // A wrong password on the way is refused and logged, without the password.
    client.session().setLoginFields(QStringLiteral("scanop"), QString::fromLatin1(kScanDispatcherPassword) + "x");
    client.session().startLogin(true);
    ASSERT_TRUE(client.syncWith(*sim));
    ASSERT_TRUE(e2e::waitUntil([&] { return client.ctx.session.dispatcherUser == "scandisp"; }));
    client.session().closingLogout();
    ASSERT_TRUE(e2e::waitUntil([&] {
        const QList<int> ids = sim->clients();
        return !ids.isEmpty() && sim->session(ids.last()) && !sim->session(ids.last())->loggedIn();
    }));

    // The automatic login with a PIN.
    e2e::Client pinClient({sim->serverPort()});
    configure(pinClient);
    pinClient.ctx.config.AutoLogin = true;
    pinClient.ctx.config.AutoLoginUser = QStringLiteral("scanpin");
    pinClient.ctx.config.AutoLoginPIN = QString::fromLatin1(kScanPin);
    registerConfigurationSecrets(pinClient.ctx.config, pinClient.ctx.log);
    pinClient.start();
    ASSERT_TRUE(e2e::waitUntil([&] { return pinClient.ctx.session.dispatcherUser == "scanpin"; }));
    pinClient.session().closingLogout();

    // The web gateway, with the right and with a wrong password.
    QTemporaryDir root;
    QFile movie(root.filePath("map.swf"));
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write("FWS\x08");
    movie.close();
    SimHttp http(*sim);
    ASSERT_TRUE(http.setRoot(root.path()));
    ASSERT_TRUE(http.listen(QHostAddress::LocalHost, 0));
    QNetworkAccessManager nam;
    const QString pw = QString::fromLatin1(QUrl::toPercentEncoding(kScanGatewayPassword));
    for (const QString &query : {"login=scangw&pw=" + pw + "&schema=map", "login=scangw&pw=" + pw + "x&schema=map"}) {
        QNetworkReply *reply = nam.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/realflash.cgi?").arg(http.serverPort()) + query)));
        ASSERT_TRUE(e2e::waitUntil([&] { return reply->isFinished(); }));
        reply->deleteLater();
    }

    // Everything written: both clients' logs, the packet trace as the packet window
    // shows and exports it, the simulator's console at the trace level.
    packets.flush();
    ASSERT_GT(packets.rowCount(), 10);
    QStringList packetLines;
    for (int row = 0; row < packets.rowCount(); ++row)
        packetLines << packets.rowText(row);
    expectClean("client log", client.logs.lines());
    expectClean("automatic login's client log", pinClient.logs.lines());
    expectClean("packet trace", packetLines);
    expectClean("simulator log", sim->log().lines());
    // The run did log what it is about.
    EXPECT_TRUE(sim->log().lines().join('\n').contains("realflash.cgi"));
    EXPECT_GT(sim->log().lines().filter(" <<< ").size(), 10);
}

} // namespace
