#pragma once

#include "sim/SimServer.h"

#include <QObject>
#include <QSet>

#include <optional>

// Test-side helper over a SimServer in the same process, so that an integration test
// reads like the exchange it checks:
//
//     SimServer sim;  sim.listen(0);
//     SimScript script(sim);
//     ... start the client on sim.serverPort() ...
//     const int id = script.waitForClient();
//     auto login = script.expectReceived('L', 'L');
//     ASSERT_TRUE(login);
//     EXPECT_TRUE(script.waitForLogin("demo"));
//     sim.sendServerMessage(id, "Check the breaker", true);
//
// Every message a client sends can be taken once: expectReceived() returns the oldest
// message not yet taken whose type bytes match, waiting for it when none is there.
// Messages of other types stay available, so the order in which a test expects
// different types need not be the order in which they came. Waiting runs the event
// loop (the server keeps serving meanwhile) until the condition holds or the time is up.
class SimScript
{
public:
    struct Login
    {
        int clientId = 0;
        QString user;
        bool dispatcher = false;
    };

    explicit SimScript(SimServer &server, int timeoutMs = 5000);
    SimServer &server() { return m_server; }
    void setTimeout(int ms) { m_timeout = ms; }
    int timeout() const { return m_timeout; }

    // The next connection this script has not seen yet; its id, or -1 on time-out.
    int waitForClient(int timeoutMs = -1);
    bool waitForDisconnect(int clientId, int timeoutMs = -1);
    // The next accepted login (any user when `user` is empty); its client id, or -1.
    int waitForLogin(const QString &user = {}, bool dispatcher = false, int timeoutMs = -1);

    std::optional<SimMessage> expectReceived(const QByteArray &type, int clientId = -1, int timeoutMs = -1);
    std::optional<SimMessage> expectReceived(char t1, char t2 = 0, char t3 = 0)
    {
        return expectReceived(typeBytes(t1, t2, t3));
    }
    std::optional<SimMessage> expectReceivedFrom(int clientId, char t1, char t2 = 0, char t3 = 0)
    {
        return expectReceived(typeBytes(t1, t2, t3), clientId);
    }
    // Whether a matching message not yet taken is there (no waiting, nothing taken).
    bool hasReceived(const QByteArray &type, int clientId = -1) const;
    // Marks everything received so far as taken.
    void takeAll();

    // Non-waiting forms, for callers that run their own event loop.
    int takeClient();
    std::optional<SimMessage> take(const QByteArray &type, int clientId = -1);
    std::optional<Login> takeLogin(const QString &user, bool dispatcher);

    // Runs the event loop until `condition` holds or `timeoutMs` has passed; whether it
    // holds.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

    static QByteArray typeBytes(char t1, char t2 = 0, char t3 = 0);

private:
    int effective(int timeoutMs) const { return timeoutMs < 0 ? m_timeout : timeoutMs; }
    const SimMessage *find(const QByteArray &type, int clientId) const;

    SimServer &m_server;
    int m_timeout;
    QObject m_context;
    QSet<quint64> m_taken;
    int m_lastClientSeen = 0;
    QList<Login> m_logins;
    int m_loginsTaken = 0;
    struct Cursor
    {
        QByteArray type;
        int clientId = -2;
        quint64 scannedUpTo = 0;
    };
    mutable Cursor m_cursor;
};
