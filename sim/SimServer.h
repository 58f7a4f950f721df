#pragma once

#include "link/FieldCodec.h"
#include "sim/SimFrame.h"
#include "sim/SimLog.h"
#include "sim/SimPlant.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class SimSignals;
class SimStatus;
class SimFlashFiles;
class SimTables;

// One message a client sent.
struct SimMessage
{
    int clientId = 0;
    QByteArray message;          // from the type byte on, version prefixes taken off
    QList<int> prefixVersions;   // versions of the prefixes it came with, in order
    QByteArray payload;          // the frame payload as received
    qint64 receivedMs = 0;       // milliseconds since the server was created
    quint64 serial = 0;          // arrival order over all clients, from 1

    // The version the client marked the message with (the first prefix), -1 for none.
    int prefixVersion() const { return prefixVersions.isEmpty() ? -1 : prefixVersions.first(); }
    bool startsWith(const QByteArray &typeBytes) const { return message.startsWith(typeBytes); }
    // The version announcement: 'z' behind a prefix (a bare 'z' is the keep-alive).
    bool isVersionAnnouncement() const { return message == "z" && !prefixVersions.isEmpty(); }
};

// The state of one connection as the server sees it.
struct SimSession
{
    int id = 0;
    QString peer;                // "address:port", or "virtual"
    QString user;                // logged-in user (plant spelling); empty before login
    QString dispatcher;          // registered dispatcher on duty; empty when none
    // The dispatcher of the last accepted dispatcher logout, until a registration or a
    // user login is accepted: a refused registration puts it back on duty, as the
    // client does with its own state.
    QString loggedOutDispatcher;
    int announcedVersion = 0;    // highest protocol version the client announced
    int usedVersion = 0;         // version of the client's last prefixed message
    bool versionAnswered = false; // the server told its highest protocol version
    bool settingsPending = false; // the user's operator settings are still to be sent
    int failedLogins = 0;
    quint64 messagesIn = 0, messagesOut = 0, bytesIn = 0, bytesOut = 0;

    bool loggedIn() const { return !user.isEmpty(); }
    // Whose rights apply: the dispatcher on duty, else the logged-in user.
    QString operatorName() const { return dispatcher.isEmpty() ? user : dispatcher; }
};

// The SCADA server simulator: listens for clients, speaks the framed protocol, answers
// from the plant description, and records everything each client sends so that a test
// can check it. Runs on the thread that owns it, driven by its event loop.
//
// Message handling is a table of handlers keyed by type bytes (one to three: "q",
// "LL", "WGf"); the longest key that prefixes a message wins. Built-in handlers serve
// login and logout, server information, the group, station, filter and schema lists
// and the keep-alive. Hooks, also keyed by type bytes, run before the handler and may
// replace it: that is how a test changes or withholds a reply. Until a user has logged
// in, only 'L' messages and the keep-alive are served (hooks still see everything).
class SimServer : public QObject
{
    Q_OBJECT
public:
    // reader is positioned after the key's type bytes.
    using Handler = std::function<void(SimSession &session, const SimMessage &message, MessageReader &reader)>;
    // Returns true when it dealt with the message (the handler is then skipped).
    using Hook = std::function<bool(SimServer &server, const SimMessage &message)>;

    explicit SimServer(QObject *parent = nullptr);          // the built-in demo plant
    explicit SimServer(SimPlant plant, QObject *parent = nullptr);
    ~SimServer() override;

    const SimPlant &plant() const { return m_plant; }
    // A new plant: the live model starts over and every client's signal view is dropped.
    void setPlant(SimPlant plant);
    SimLog &log() { return m_log; }
    // Milliseconds since the server was created: the clock of the live plant.
    qint64 clockMs() const { return m_clock.elapsed(); }

    // The signal side (schema data, subscriptions, values, the live plant), the
    // system status and the movie files of client commands.
    SimSignals &signalService() { return *m_signals; }
    SimStatus &systemStatus() { return *m_status; }
    SimFlashFiles &flashFiles() { return *m_flashFiles; }
    // Table definitions and the history of the analog signals ('T' messages).
    SimTables &tables() { return *m_tables; }

    // The live plant, in the words of the protocol: each pushes the new value at once
    // to the clients that subscribed the signal. status -1: the model's own (limit bits,
    // quality); any other value is sent as given. False for an unknown signal.
    bool setAnalog(qint32 number, double value, int status = -1);
    bool setDigital(qint32 number, int state, int status = -1, int quality = 0x0001);
    bool tripBreaker(qint32 number);
    bool setOutput(qint32 number, float value, int flags = 0x0001, bool useFormula = false);
    // family 'A' or 'D'.
    bool deleteSignal(char family, qint32 number);
    // Value updates per second and client; 0 stops the motion.
    void setUpdateRate(double perSecond);
    double updateRate() const;
    // 'c' "refresh:flash": the client's main movie refreshes itself.
    bool sendRefreshFlash(int clientId);

    // Listening. Port 0 picks a free port; serverPort() tells which.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 1600);
    bool listen(quint16 port) { return listen(QHostAddress::LocalHost, port); }
    bool isListening() const;
    quint16 serverPort() const;
    QHostAddress serverAddress() const;
    QString errorString() const { return m_error; }
    // Closes every connection and stops listening.
    void stop();

    // Connections.
    QList<int> clients() const;                 // ascending ids of open connections
    const SimSession *session(int clientId) const;
    int lastClientId() const { return m_nextId - 1; }
    // The protocol version the server speaks with this client: the version the client
    // marks its messages with, else (once the server has told its own highest version)
    // the smaller of both sides' highest versions, else 0 (not settled).
    int protocolVersion(int clientId) const;

    // Sending. send() adds the version prefix as the plant's server section asks
    // (`versionDependent` marks a message whose layout follows the protocol version),
    // frames and writes it. sendPayload() frames the bytes as given; sendRaw() writes
    // them as given. All return false for an unknown client or a message too long
    // for a frame.
    bool send(int clientId, const QByteArray &message, bool versionDependent = false);
    bool sendPayload(int clientId, const QByteArray &payload);
    bool sendRaw(int clientId, const QByteArray &bytes);
    // To every connection, or only to those with a logged-in user; returns how many.
    int broadcast(const QByteArray &message, bool loggedInOnly = true);
    // 'M' server message; '/' close request.
    bool sendServerMessage(int clientId, const QString &text, bool beep = false);
    bool requestClose(int clientId);
    // The operator settings of `userName` in the layout of the client's version.
    bool sendOperatorSettings(int clientId, const QString &userName);
    // Drops the connection (after writing what is pending).
    void closeClient(int clientId);
    // Bytes written to the client and not yet taken by it (0 for a virtual client).
    qint64 pendingBytes(int clientId) const;

    // A connection without a socket: what it is fed is handled like received bytes and
    // what the server sends to it collects until taken. For fuzzing and benchmarks.
    int addVirtualClient();
    void feed(int clientId, const QByteArray &bytes);
    QByteArray takeOutput(int clientId);

    // What clients sent, in arrival order (all clients for -1).
    QList<SimMessage> received(int clientId = -1) const;
    const QList<SimMessage> &record() const { return m_record; }
    quint64 receivedCount() const { return m_serial; }
    void clearReceived() { m_record.clear(); }
    // Recording keeps at most `limit` messages (oldest dropped); 0 switches it off.
    void setRecordLimit(int limit);

    // Handler table (built-in handlers are set by the constructor).
    void setHandler(const QByteArray &typeBytes, Handler handler);
    void removeHandler(const QByteArray &typeBytes);
    // Hooks; the longest matching key wins.
    void setHook(const QByteArray &typeBytes, Hook hook);
    void removeHook(const QByteArray &typeBytes);
    void clearHooks() { m_hooks.clear(); }
    // Convenience hooks: answer with these messages instead of the default reply, or
    // do not answer at all.
    void setReply(const QByteArray &typeBytes, const QList<QByteArray> &replies);
    void ignore(const QByteArray &typeBytes);

    // A client that lets this much unsent data pile up is disconnected.
    void setMaxPendingBytes(qint64 bytes) { m_maxPending = bytes; }

signals:
    void clientConnected(int clientId);
    void clientDisconnected(int clientId);
    void messageReceived(int clientId, const QByteArray &message);
    void messageSent(int clientId, const QByteArray &message);
    void loggedIn(int clientId, const QString &user, bool dispatcher);
    void loggedOut(int clientId, const QString &user, bool dispatcher);
    void loginRefused(int clientId, const QString &user);

private:
    struct Connection;

    void registerBuiltInHandlers();
    void onNewConnection();
    int addConnection(QTcpSocket *socket);
    void onReadyRead(int clientId);
    void onDisconnected(int clientId);
    void removeConnection(int clientId, const QString &why);
    void process(int clientId, const QByteArray &bytes);
    void handlePayload(Connection &c, const QByteArray &payload);
    void reportFrameProblems(Connection &c);
    bool writeFrame(Connection &c, const QByteArray &payload, const QByteArray &messageForLog);
    Connection *connection(int clientId) const;
    // The protocol version the client reads a version-dependent message in, with or
    // without a prefix.
    int layoutVersion(const SimSession &s, bool prefixed) const;
    bool wantsPrefix(const SimSession &s, bool versionDependent) const;

    // Built-in handlers.
    void handleLogin(SimSession &s, MessageReader &r);
    void handleLogout(SimSession &s, MessageReader &r);
    void handleServerInfo(SimSession &s, MessageReader &r);
    void handleGroupList(SimSession &s);
    void handleStationList(SimSession &s);
    void handleStationSignals(SimSession &s, MessageReader &r);
    void handleFilterLists(SimSession &s);
    void handleSchemaList(SimSession &s);
    void sendSettingsIfPending(SimSession &s, SimServerInfo::SettingsAfter trigger);
    QString loginGroupName(const SimUser &u) const;

    SimPlant m_plant;
    SimLog m_log;
    QTcpServer *m_server = nullptr;
    QString m_error;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_nextId = 1;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, Hook> m_hooks;
    QList<SimMessage> m_record;
    int m_recordLimit = 100000;
    quint64 m_serial = 0;
    qint64 m_maxPending = 64 * 1024 * 1024;
    QElapsedTimer m_clock;
    SimSignals *m_signals = nullptr;      // children of this object
    SimStatus *m_status = nullptr;
    SimFlashFiles *m_flashFiles = nullptr;
    SimTables *m_tables = nullptr;
};
