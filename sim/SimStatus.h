#pragma once

#include "sim/SimPlant.h"

#include <QHash>
#include <QObject>
#include <QSet>

class SimServer;

// The system status the server reports about itself ('s' messages): servers A and B
// with their two addresses and state, the concentrators (number and side), the
// multiplexer position and the list of connected clients. Clients subscribe a family
// with 's','r',family ('s' servers, 'c' concentrators, 'm' multiplexer, 'l' clients) and
// get its current state at once, then every change; 'u','a' releases all.
// States: 0 unknown, 1 running, 2 standby, 3 failed.
class SimStatus : public QObject
{
    Q_OBJECT
public:
    explicit SimStatus(SimServer &server);

    void reset();   // the plant's starting state; subscriptions dropped
    const SimSystemStatus &state() const { return m_state; }

    // Changes, sent to the subscribers of the family. False for an unknown
    // concentrator or a value outside 0..255.
    bool setServerState(bool sideA, int state);
    bool setServerAddresses(bool sideA, const QString &first, const QString &second);
    bool setConcentratorState(int number, bool sideA, int state);
    bool setConcentratorAddress(int number, bool sideA, const QString &address);
    bool setMultiplexer(int position);

    // "user@address" of every logged-in connection, in connection order.
    QStringList clientNames() const;
    QSet<char> subscriptions(int clientId) const { return m_subscribed.value(clientId); }

private:
    void subscribe(int clientId, char family);
    QList<QByteArray> messages(char family) const;
    void publish(char family, const QList<QByteArray> &messages);
    void clientsChanged();
    SimStatusConcentrator *concentrator(int number, bool sideA);

    SimServer &m_server;
    SimSystemStatus m_state;
    QHash<int, QSet<char>> m_subscribed;
};
