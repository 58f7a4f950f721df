/*
 * Holds the system status and, per client, the set of status families it subscribed. The "sr"
 * handler adds a family and at once sends that family's current state, while "ua" clears all of a
 * client's families. Each setter changes the state, logs it and publishes only the changed item to
 * the clients that hold its family. The 'l' family is rebuilt and published again whenever a
 * client logs in, logs out or disconnects.
 */
#include "sim/SimStatus.h"

#include "link/FieldCodec.h"
#include "sim/SimMessages.h"
#include "sim/SimServer.h"

SimStatus::SimStatus(SimServer &server) : QObject(&server), m_server(server)
{
    reset();
    // A family other than 's', 'c', 'm' or 'l' is logged with its byte value and otherwise
    // ignored: the client gets no reply and no subscription.
    server.setHandler("sr", [this](SimSession &s, const SimMessage &, MessageReader &r) {
        const char family = r.readChar();
        if (family != 's' && family != 'c' && family != 'm' && family != 'l') {
            m_server.log().info(QStringLiteral("client %1: status family %2 unknown").arg(s.id).arg(int(uint8_t(family))));
            return;
        }
        subscribe(s.id, family);
    });
    server.setHandler("ua", [this](SimSession &s, const SimMessage &, MessageReader &) {
        m_subscribed.remove(s.id);
        m_server.log().verbose(QStringLiteral("client %1 releases the system status").arg(s.id));
    });
    connect(&server, &SimServer::loggedIn, this, [this] { clientsChanged(); });
    connect(&server, &SimServer::loggedOut, this, [this] { clientsChanged(); });
    // The subscriptions are removed before the client list is published again, so the departed
    // client is not among the receivers.
    connect(&server, &SimServer::clientDisconnected, this, [this](int id) {
        m_subscribed.remove(id);
        clientsChanged();
    });
}

void SimStatus::reset()
{
    // The plant's starting status is copied, so later changes never alter the plant itself.
    m_state = m_server.plant().systemStatus;
    m_subscribed.clear();
}

QStringList SimStatus::clientNames() const
{
    QStringList names;
    for (int id : m_server.clients()) {
        const SimSession *s = m_server.session(id);
        if (!s || !s->loggedIn())
            continue;
        // The port after the last colon is dropped, so peer "host:4711" gives "user@host". With no
        // colon, or a colon only at the start, the whole peer is kept.
        const qsizetype colon = s->peer.lastIndexOf(u':');
        names << s->user + u'@' + (colon > 0 ? s->peer.left(colon) : s->peer);
    }
    return names;
}

QList<QByteArray> SimStatus::messages(char family) const
{
    QList<QByteArray> out;
    switch (family) {
    case 's':
        // Server A comes first, then B. For each, its addresses message precedes its state
        // message.
        for (bool a : {true, false}) {
            const SimStatusServer &s = a ? m_state.serverA : m_state.serverB;
            out << SimMessages::statusServerAddresses(a, s.address1, s.address2) << SimMessages::statusServerState(a, s.state);
        }
        break;
    case 'c':
        // One address and one state message per concentrator, in the stored order. An empty list
        // yields no messages.
        for (const SimStatusConcentrator &c : m_state.concentrators)
            out << SimMessages::statusConcentratorAddress(c.sideA, c.number, c.address)
                << SimMessages::statusConcentratorState(c.sideA, c.number, c.state);
        break;
    case 'm':
        out << SimMessages::statusMultiplexer(m_state.multiplexer);
        break;
    case 'l':
        out << SimMessages::statusClients(clientNames());
        break;
    default:
        break;
    }
    return out;
}

// The family is recorded before anything is sent. A failed send stops the rest of the initial
// state, but the subscription is kept.
void SimStatus::subscribe(int clientId, char family)
{
    m_subscribed[clientId].insert(family);
    m_server.log().verbose(QStringLiteral("client %1 subscribes status family %2").arg(clientId).arg(QChar::fromLatin1(family)));
    for (const QByteArray &m : messages(family))
        if (!m_server.send(clientId, m))
            return;
}

void SimStatus::publish(char family, const QList<QByteArray> &messages)
{
    // The receiving ids are gathered first and the messages are sent afterwards. For each client,
    // sending stops at its first failed message and moves on to the next client.
    QList<int> ids;
    for (auto it = m_subscribed.cbegin(); it != m_subscribed.cend(); ++it)
        if (it.value().contains(family))
            ids << it.key();
    for (int id : ids)
        for (const QByteArray &m : messages)
            if (!m_server.send(id, m))
                break;
}

void SimStatus::clientsChanged() { publish('l', messages('l')); }

SimStatusConcentrator *SimStatus::concentrator(int number, bool sideA)
{
    for (SimStatusConcentrator &c : m_state.concentrators)
        if (c.number == number && c.sideA == sideA)
            return &c;
    return nullptr;
}

bool SimStatus::setServerState(bool sideA, int state)
{
    // Only 0..255 is accepted. Outside that range the state is left as it was and nothing is
    // published.
    if (state < 0 || state > 255)
        return false;
    (sideA ? m_state.serverA : m_state.serverB).state = state;
    m_server.log().info(QStringLiteral("server %1 now in state %2").arg(sideA ? 'A' : 'B').arg(state));
    publish('s', {SimMessages::statusServerState(sideA, state)});
    return true;
}

bool SimStatus::setServerAddresses(bool sideA, const QString &first, const QString &second)
{
    // Addresses are neither checked nor compared with the old ones, so every call publishes and
    // returns true.
    SimStatusServer &s = sideA ? m_state.serverA : m_state.serverB;
    s.address1 = first;
    s.address2 = second;
    publish('s', {SimMessages::statusServerAddresses(sideA, first, second)});
    return true;
}

bool SimStatus::setConcentratorState(int number, bool sideA, int state)
{
    // Concentrators are found by number and side together, so 3A and 3B are separate entries.
    SimStatusConcentrator *c = concentrator(number, sideA);
    if (!c || state < 0 || state > 255)
        return false;
    c->state = state;
    m_server.log().info(QStringLiteral("concentrator %1%2 now in state %3").arg(number).arg(sideA ? 'A' : 'B').arg(state));
    publish('c', {SimMessages::statusConcentratorState(sideA, number, state)});
    return true;
}

bool SimStatus::setConcentratorAddress(int number, bool sideA, const QString &address)
{
    SimStatusConcentrator *c = concentrator(number, sideA);
    if (!c)
        return false;
    c->address = address;
    publish('c', {SimMessages::statusConcentratorAddress(sideA, number, address)});
    return true;
}

bool SimStatus::setMultiplexer(int position)
{
    if (position < 0 || position > 255)
        return false;
    m_state.multiplexer = position;
    m_server.log().info(QStringLiteral("multiplexer now in position %1").arg(position));
    publish('m', {SimMessages::statusMultiplexer(position)});
    return true;
}
