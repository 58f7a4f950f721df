#include "app/ClientContext.h"
#include "app/ui/LogInFormUnit.h"
#include "app/ui/mainform.h"
#include "link/ServerLink.h"
#include "schema/TracePlayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool waitUntil(const std::function<bool()> &done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QByteArray frame(const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0));
    out.append(char(payload.size() & 0xff));
    out.append(char((payload.size() >> 8) & 0xff));
    out.append(payload);
    out.append(char(0xff));
    return out;
}

QByteArray ansiString(const QByteArray &text)
{
    QByteArray out;
    out.append(char(text.size() & 0xff));
    out.append(char((text.size() >> 8) & 0xff));
    out.append(text);
    return out;
}

// A server that accepts every login: it answers each 'L','L' with 'L','A' and a group
// name, and keeps what the client sent.
class AcceptingServer : public QObject
{
public:
    AcceptingServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            connect(client, &QTcpSocket::readyRead, this, [this] {
                const QByteArray in = client->readAll();
                received += in;
                for (int i = 0; i + 4 < in.size(); ++i) {
                    if (in[i] == 0 && in[i + 3] == 'L' && in[i + 4] == 'L')
                        client->write(frame("LA" + ansiString("Operators")));
                }
            });
        });
    }
    QTcpServer server;
    QTcpSocket *client = nullptr;
    QByteArray received;
};

// The main window with its server link against a local server, configured through the
// client.ini of a folder of its own.
TEST(MainFormLink, LogsInShowsTheLinkStateAndLogsOutWhenClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString startDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    AcceptingServer server;
    ASSERT_TRUE(server.server.isListening());
    {
        QFile ini(dir.filePath("client.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Configuration]\r\nServerIPs=127.0.0.1\r\nServerPorts=%1\r\nAutoLogin=1\r\n"
                                 "AutoLoginUser=demo\r\nAutoLoginPIN=secret7\r\nPlayer=trace\r\n")
                      .arg(server.server.serverPort())
                      .toUtf8());
    }

    ClientContext context;
    TForm1::Options options;
    options.arguments = {"-w", "-k"};
    options.packageRoot = dir.filePath("no-package");
    options.interactive = false;
    auto form = std::make_unique<TForm1>(context, options);
    ASSERT_NE(form->link(), nullptr);
    TLogInForm login(form->link()->session());
    form->setLoginForm(&login);
    form->link()->setIntervals(20, 5000);
    const QColor saved = form->savedPanelColour();
    EXPECT_EQ(form->panel1Colour(), QColor(255, 0, 0));

    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->panel1Colour() == saved; }));
    // Automatic login, then the dispatcher registration with the same credentials.
    ASSERT_TRUE(waitUntil([&] { return form->windowTitle() == QStringLiteral("Korvel [demo - Operators]"); }));
    EXPECT_FALSE(context.session.userLoginMode);
    auto *player = qobject_cast<TracePlayer *>(form->Flash);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->getVariable(QStringLiteral("_level0.dispname")), QStringLiteral("Operators"));
    EXPECT_EQ(form->ButtonLogInOut->text(), context.texts.text(57));
    EXPECT_FALSE(login.isVisible());

    // The server goes: red panel, user-login mode again, so hot keys do nothing. (It
    // stops listening for a while: the link tries again at once after a loss.)
    const quint16 port = server.server.serverPort();
    server.server.close();
    server.client->abort();
    ASSERT_TRUE(waitUntil([&] { return form->panel1Colour() == QColor(255, 0, 0); }));
    EXPECT_TRUE(context.session.userLoginMode);
    ASSERT_TRUE(server.server.listen(QHostAddress::LocalHost, port));

    // It comes back: the stored login is sent again by itself.
    ASSERT_TRUE(waitUntil([&] { return form->panel1Colour() == saved && server.client->state() == QAbstractSocket::ConnectedState; }));
    ASSERT_TRUE(waitUntil([&] { return !context.session.userLoginMode; }));

    // Closing logs the user out ('L','D',0) and closes the socket.
    server.received.clear();
    form->close();
    ASSERT_TRUE(waitUntil([&] { return server.received.contains(QByteArray("LD\x00", 3)); }));
    EXPECT_FALSE(form->link()->isConnected());
    form.reset();
    QDir::setCurrent(startDir);

    // The PIN never reaches the log.
    QFile log(dir.filePath("client.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Start"));
    EXPECT_FALSE(text.contains("secret7"));
}

} // namespace
