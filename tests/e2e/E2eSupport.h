#pragma once

// End-to-end tests: the client's real server link (ServerLink, OperatorSession,
// dispatcher, link-loss reset) against the simulator, over loopback TCP.

#include "link/LinkTestSupport.h"
#include "link/OperatorSession.h"
#include "link/ServerLink.h"
#include "sim/SimLog.h"
#include "sim/SimScript.h"
#include "sim/SimServer.h"

#include <QStringList>

#include <memory>
#include <ostream>

// Readable failure messages for the texts and lists these tests compare.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << "{";
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << "}";
}

namespace e2e {

// One client as the program builds it, minus the windows: a context, its link, a view
// that records what the windows would show and a sound backend that records what
// would be played. The link tries the given ports on 127.0.0.1 in order.
struct Client
{
    ClientContext ctx;
    linktest::LogCapture logs{ctx.log};
    linktest::RecordingView view;
    linktest::RecordingSound sound;
    std::unique_ptr<ServerLink> link;

    explicit Client(const QList<quint16> &ports = {})
    {
        ctx.audio.setBackend(&sound);
        setPorts(ports);
    }
    ~Client()
    {
        if (link)
            link->shutdown();
    }

    void setPorts(const QList<quint16> &ports)
    {
        ctx.config.serverIPs.clear();
        ctx.config.serverPorts.clear();
        for (quint16 p : ports) {
            ctx.config.serverIPs << QStringLiteral("127.0.0.1");
            ctx.config.serverPorts << QString::number(p);
        }
    }

    // Builds the link (after the configuration is final) and starts the connection cycle.
    void start()
    {
        link = std::make_unique<ServerLink>(ctx, view);
        // Short intervals keep the runs fast; the keep-alive still flows.
        link->setIntervals(20, 200);
        link->setConnectTimeout(2000);
        link->start();
    }

    OperatorSession &session() { return link->session(); }

    // What the login dialog does when the operator types and presses OK.
    void typeAndOk(const QString &user, const QString &password)
    {
        session().setLoginFields(user, password);
        session().okButtonClick();
    }

    bool connected() const { return link && link->isConnected(); }

    // A barrier: the simulator sends a server message ('M') to the client's current
    // connection and the client's dispatcher sees it, so everything the simulator sent
    // before has been handled too (one connection keeps its order).
    bool syncWith(SimServer &sim, int timeoutMs = 10000)
    {
        if (!m_syncHandler) {
            m_syncHandler = true;
            ctx.dispatcher.registerHandler('M', [this](MessageReader &) { ++m_syncSeen; });
        }
        const QList<int> ids = sim.clients();
        const int want = m_syncSeen + 1;
        if (ids.isEmpty() || !sim.sendServerMessage(ids.last(), QStringLiteral("sync")))
            return false;
        return SimScript::waitUntil([&] { return m_syncSeen >= want; }, timeoutMs);
    }

private:
    bool m_syncHandler = false;
    int m_syncSeen = 0;

public:
};

// The exchange as the simulator saw it, in the order things happened on the server:
// "<< " for what a client sent, ">> " for what the server sent. Login messages show
// their mode and user ("<< LL1 engineer"), replies their group ("LA Dispatch centre"),
// the version announcement shows as "<< z(4)"; keep-alives are left out. Other messages
// show their type bytes as the simulator's log does ("<< WGf", ">> qi[2]").
class Exchange
{
public:
    explicit Exchange(SimServer &sim) : m_sim(sim)
    {
        QObject::connect(&sim, &SimServer::messageReceived, &m_context, [this](int id, const QByteArray &m) {
            const SimMessage &rec = m_sim.record().last();
            if (m == "z" && rec.prefixVersions.isEmpty())
                return;   // keep-alive
            QString line = QStringLiteral("<< ") + describe(m);
            if (m == "z")
                line = QStringLiteral("<< z(%1)").arg(rec.prefixVersions.last());
            add(id, line);
        });
        QObject::connect(&sim, &SimServer::messageSent, &m_context,
                         [this](int id, const QByteArray &m) { add(id, QStringLiteral(">> ") + describe(m)); });
    }

    static QString describe(const QByteArray &m)
    {
        try {
            if (m.startsWith("LL") || m.startsWith("LD")) {
                MessageReader r(m, 2);
                const int mode = r.readByte();
                QString s = QString::fromLatin1(m.left(2)) + QString::number(mode);
                if (m[1] == 'L')
                    s += QLatin1Char(' ') + r.readString();
                return s;
            }
            if (m.startsWith("Cg"))
                return QStringLiteral("Cg");
            if (m.startsWith("LA")) {
                MessageReader r(m, 2);
                return QStringLiteral("LA ") + r.readString();
            }
        } catch (const std::exception &) {
        }
        return SimLog::typeText(m);
    }

    // Lines of one client (all clients for -1).
    QStringList lines(int clientId = -1) const
    {
        QStringList out;
        for (const auto &[id, line] : m_lines)
            if (clientId < 0 || id == clientId)
                out << line;
        return out;
    }
    // Lines of one client from the first line equal to `from` on.
    QStringList linesFrom(const QString &from, int clientId = -1) const
    {
        const QStringList all = lines(clientId);
        const qsizetype i = all.indexOf(from);
        return i < 0 ? QStringList() : all.mid(i);
    }
    // Only the login exchange: 'L' messages both ways and the operator settings.
    QStringList loginLines(int clientId = -1) const
    {
        QStringList out;
        for (const QString &l : lines(clientId))
            if (l.mid(3).startsWith(QLatin1Char('L')) || l.mid(3).startsWith(QLatin1String("Cg")))
                out << l;
        return out;
    }
    void clear() { m_lines.clear(); }

private:
    void add(int id, const QString &line) { m_lines.append({id, line}); }

    SimServer &m_sim;
    QObject m_context;
    QList<std::pair<int, QString>> m_lines;
};

// The requests that follow every accepted user login, as the simulator sees them.
inline QStringList postLoginRequests(int announcedVersion = 4)
{
    return {QStringLiteral("<< z(%1)").arg(announcedVersion),
            QStringLiteral("<< qi[1]"),
            QStringLiteral("<< qi[2]"),
            QStringLiteral("<< WSf"),
            QStringLiteral("<< WGf"),
            QStringLiteral("<< WTf"),
            QStringLiteral("<< W[11]f")};
}

inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    return SimScript::waitUntil(condition, timeoutMs);
}

} // namespace e2e
