#include "sim/SimScript.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

SimScript::SimScript(SimServer &server, int timeoutMs) : m_server(server), m_timeout(timeoutMs)
{
    // Connections made before the script existed count as seen.
    m_lastClientSeen = server.lastClientId();
    QObject::connect(&server, &SimServer::loggedIn, &m_context, [this](int clientId, const QString &user, bool disp) {
        m_logins << Login{clientId, user, disp};
    });
}

QByteArray SimScript::typeBytes(char t1, char t2, char t3)
{
    QByteArray t(1, t1);
    if (t2) {
        t += t2;
        if (t3)
            t += t3;
    }
    return t;
}

bool SimScript::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition may take what it finds (expectReceived does): it is evaluated until
    // it first holds, never again after that.
    bool met = condition();
    if (met)
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Socket and timer events wake the loop; the condition is looked at on a short
    // interval, since it may depend on objects that announce nothing.
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!met && condition()) {
            met = true;
            loop.quit();
        }
    });
    deadline.start(timeoutMs);
    poll.start();
    loop.exec();
    return met || condition();
}

int SimScript::takeClient()
{
    if (m_server.lastClientId() > m_lastClientSeen)
        return ++m_lastClientSeen;
    return -1;
}

int SimScript::waitForClient(int timeoutMs)
{
    int id = -1;
    waitUntil([&] { return (id = takeClient()) > 0; }, effective(timeoutMs));
    return id;
}

bool SimScript::waitForDisconnect(int clientId, int timeoutMs)
{
    return waitUntil([&] { return m_server.session(clientId) == nullptr || !m_server.clients().contains(clientId); },
                     effective(timeoutMs));
}

std::optional<SimScript::Login> SimScript::takeLogin(const QString &user, bool dispatcher)
{
    for (int i = m_loginsTaken; i < m_logins.size(); ++i) {
        const Login &l = m_logins[i];
        if (l.dispatcher == dispatcher && (user.isEmpty() || l.user.compare(user, Qt::CaseInsensitive) == 0)) {
            const Login found = l;
            // Logins before the match are passed over for good: logins are events in
            // time, later waits look at what came after.
            m_loginsTaken = i + 1;
            return found;
        }
    }
    return std::nullopt;
}

int SimScript::waitForLogin(const QString &user, bool dispatcher, int timeoutMs)
{
    std::optional<Login> l;
    waitUntil([&] { return (l = takeLogin(user, dispatcher)).has_value(); }, effective(timeoutMs));
    return l ? l->clientId : -1;
}

const SimMessage *SimScript::find(const QByteArray &type, int clientId) const
{
    // The oldest match in the server's record not taken yet. A repeated search for the
    // same type starts after what the last one looked at: everything older either did
    // not match or is taken, so a long run is not scanned again on every poll.
    const QList<SimMessage> &record = m_server.record();
    quint64 after = 0;
    if (m_cursor.type == type && m_cursor.clientId == clientId)
        after = m_cursor.scannedUpTo;
    auto it = std::upper_bound(record.begin(), record.end(), after,
                               [](quint64 serial, const SimMessage &m) { return serial < m.serial; });
    const SimMessage *found = nullptr;
    for (; it != record.end(); ++it) {
        if ((clientId < 0 || it->clientId == clientId) && !m_taken.contains(it->serial) && it->startsWith(type)) {
            found = &*it;
            break;
        }
    }
    m_cursor.type = type;
    m_cursor.clientId = clientId;
    // Up to just before the match (it may be looked at again without being taken).
    m_cursor.scannedUpTo = found ? found->serial - 1 : (record.isEmpty() ? after : qMax(after, record.last().serial));
    return found;
}

std::optional<SimMessage> SimScript::take(const QByteArray &type, int clientId)
{
    const SimMessage *m = find(type, clientId);
    if (!m)
        return std::nullopt;
    m_taken.insert(m->serial);
    m_cursor.scannedUpTo = m->serial;
    return *m;
}

std::optional<SimMessage> SimScript::expectReceived(const QByteArray &type, int clientId, int timeoutMs)
{
    std::optional<SimMessage> m;
    waitUntil([&] { return (m = take(type, clientId)).has_value(); }, effective(timeoutMs));
    return m;
}

bool SimScript::hasReceived(const QByteArray &type, int clientId) const { return find(type, clientId) != nullptr; }

void SimScript::takeAll()
{
    for (const SimMessage &m : m_server.record())
        m_taken.insert(m.serial);
}
