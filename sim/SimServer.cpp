/*
 * Serves the client protocol over TCP, and to virtual clients that have no socket, turning raw
 * bytes into framed messages and framed replies. Bytes go from onReadyRead or feed into process,
 * where each connection's frame reader cuts them into payloads. handlePayload then gives each
 * message a serial number, records it, emits messageReceived, tries the hooks and then the
 * handlers, the built-in ones being login, logout, server information and the list requests.
 * Replies go through send, which may add a version prefix, and writeFrame, which writes to the
 * socket or to virtualOutput. A slot, hook or write can remove a connection, so after each such
 * call the code looks the connection up again by its id.
 */
#include "sim/SimServer.h"
#include "sim/SimTables.h"

#include "link/AnsiCodec.h"
#include "sim/SimFlashFiles.h"
#include "sim/SimMessages.h"
#include "sim/SimSignals.h"
#include "sim/SimStatus.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// One per client id, owned by m_connections. The socket is held as a QPointer so code can tell
// when it has been destroyed. While closing is set, the client is left out of clients() and send
// refuses it.
struct SimServer::Connection
{
    SimSession session;
    QPointer<QTcpSocket> socket;   // null for a virtual client
    SimFrameReader reader;
    QByteArray virtualOutput;
    bool closing = false;
};

// Delegates to the plant constructor with the demo plant.
SimServer::SimServer(QObject *parent) : SimServer(SimPlant::demo(), parent) {}

SimServer::SimServer(SimPlant plant, QObject *parent) : QObject(parent), m_plant(std::move(plant))
{
    // The clock is read for each message's receivedMs, in milliseconds since construction.
    m_clock.start();
    // An unknown code page is only logged, and the codec keeps the page it had.
    if (!AnsiCodec::setCodePage(m_plant.codePage))
        m_log.error(QStringLiteral("unknown code page \"%1\", keeping %2").arg(m_plant.codePage, AnsiCodec::codePage()));
    // Built-in handlers go in before the services are created. A later setHandler with the same
    // type bytes replaces the built-in one, because the table is keyed by those bytes.
    registerBuiltInHandlers();
    m_signals = new SimSignals(*this);
    m_status = new SimStatus(*this);
    m_flashFiles = new SimFlashFiles(*this);
    m_tables = new SimTables(*this);
}

SimServer::~SimServer()
{
    // The services refer to the server: they go first.
    delete m_tables;
    m_tables = nullptr;
    delete m_flashFiles;
    delete m_status;
    delete m_signals;
    m_flashFiles = nullptr;
    m_status = nullptr;
    m_signals = nullptr;
    // Sockets are children of this object; drop their signal connections first so that
    // no handler runs on a half-destroyed server.
    for (auto &[id, c] : m_connections)
        if (c->socket)
            c->socket->disconnect(this);
}

// Replaces the plant and resets the signal, status and table services. Open connections and their
// sessions are left as they are.
void SimServer::setPlant(SimPlant plant)
{
    m_plant = std::move(plant);
    if (!AnsiCodec::setCodePage(m_plant.codePage))
        m_log.error(QStringLiteral("unknown code page \"%1\", keeping %2").arg(m_plant.codePage, AnsiCodec::codePage()));
    // The analog definition form is passed on before the signals are reset.
    m_signals->setAnalogDefinitionForm(m_plant.server.analogDefinitions);
    m_signals->reset();
    m_status->reset();
    m_tables->reset();
}

// These setters only forward to the services built in the constructor.
bool SimServer::setAnalog(qint32 number, double value, int status) { return m_signals->setAnalog(number, value, status); }
bool SimServer::setDigital(qint32 number, int state, int status, int quality)
{
    return m_signals->setDigital(number, state, status, quality);
}
bool SimServer::tripBreaker(qint32 number) { return m_signals->tripBreaker(number); }
bool SimServer::setOutput(qint32 number, float value, int flags, bool useFormula)
{
    return m_signals->setOutput(number, value, flags, useFormula);
}
bool SimServer::deleteSignal(char family, qint32 number) { return m_signals->deleteSignal(family, number); }
void SimServer::setUpdateRate(double perSecond) { m_signals->setUpdateRate(perSecond); }
double SimServer::updateRate() const { return m_signals->updateRate(); }
bool SimServer::sendRefreshFlash(int clientId) { return m_flashFiles->sendRefresh(clientId); }

// Unknown clients and virtual clients report 0.
qint64 SimServer::pendingBytes(int clientId) const
{
    const Connection *c = connection(clientId);
    return c && c->socket ? c->socket->bytesToWrite() : 0;
}

// ---------------------------------------------------------------------------------
// Listening and connections

bool SimServer::listen(const QHostAddress &address, quint16 port)
{
    // The QTcpServer is created on the first call, so newConnection is connected only once. A
    // later call closes the current listening and listens again.
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
    }
    if (m_server->isListening())
        m_server->close();
    // On failure the server is no longer listening, even if it was before this call, and m_error
    // keeps the reason until a later call succeeds.
    if (!m_server->listen(address, port)) {
        m_error = m_server->errorString();
        m_log.error(QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(m_error));
        return false;
    }
    m_error.clear();
    m_log.info(QStringLiteral("listening on %1:%2").arg(m_server->serverAddress().toString()).arg(m_server->serverPort()));
    return true;
}

bool SimServer::isListening() const { return m_server && m_server->isListening(); }
quint16 SimServer::serverPort() const { return m_server ? m_server->serverPort() : 0; }
QHostAddress SimServer::serverAddress() const { return m_server ? m_server->serverAddress() : QHostAddress(); }

// Closes every client that is not already closing. The id list is copied first because closeClient
// can remove entries from m_connections.
void SimServer::stop()
{
    if (m_server && m_server->isListening()) {
        m_server->close();
        m_log.info(QStringLiteral("stopped listening"));
    }
    const QList<int> ids = clients();
    for (int id : ids)
        closeClient(id);
}

void SimServer::onNewConnection()
{
    // One newConnection signal can stand for several pending sockets, so the loop drains all of
    // them.
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        addConnection(socket);
}

int SimServer::addConnection(QTcpSocket *socket)
{
    // Ids come from m_nextId, which goes up by one for each connection, virtual clients included.
    const int id = m_nextId++;
    auto c = std::make_unique<Connection>();
    c->session.id = id;
    if (socket) {
        // The socket is made a child of the server, and LowDelayOption turns off Nagle's delay so
        // that small frames go out at once.
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c->socket = socket;
        c->session.peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        // The lambdas capture the id, not the Connection pointer. Events for a connection that has
        // been removed therefore find nothing and do nothing.
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { onDisconnected(id); });
        // Completes a close started by closeClient once the last pending byte has been written.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
            // Finish a close once everything pending is out.
            Connection *conn = connection(id);
            if (conn && conn->closing && conn->socket && conn->socket->bytesToWrite() == 0)
                conn->socket->disconnectFromHost();
        });
    } else {
        // A virtual client has no socket. Its frames collect in virtualOutput until takeOutput
        // picks them up.
        c->session.peer = QStringLiteral("virtual");
    }
    m_connections.emplace(id, std::move(c));
    m_log.info(QStringLiteral("client %1 connected from %2").arg(id).arg(m_connections[id]->session.peer));
    // Emitted after the entry is stored, so slots can already look up the session.
    emit clientConnected(id);
    // Bytes may have arrived before the signals were connected.
    if (socket && socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, [this, id] { onReadyRead(id); }, Qt::QueuedConnection);
    return id;
}

// Returns null for an unknown id. Callers use this null check to notice connections removed during
// a call.
SimServer::Connection *SimServer::connection(int clientId) const
{
    auto it = m_connections.find(clientId);
    return it == m_connections.end() ? nullptr : it->second.get();
}

// Connections that are closing are left out, so broadcast and stop skip them.
QList<int> SimServer::clients() const
{
    QList<int> ids;
    for (const auto &[id, c] : m_connections)
        if (!c->closing)
            ids << id;
    return ids;
}

const SimSession *SimServer::session(int clientId) const
{
    const Connection *c = connection(clientId);
    return c ? &c->session : nullptr;
}

void SimServer::onReadyRead(int clientId)
{
    Connection *c = connection(clientId);
    if (!c || !c->socket)
        return;
    const QByteArray bytes = c->socket->readAll();
    if (!bytes.isEmpty())
        process(clientId, bytes);
}

void SimServer::onDisconnected(int clientId)
{
    removeConnection(clientId, QStringLiteral("disconnected"));
}

// An unknown id does nothing, so a second report of the same end is harmless, for example closed
// followed by disconnected. The entry is moved out of the map before logging and before
// clientDisconnected, so slots already see session(clientId) as null.
void SimServer::removeConnection(int clientId, const QString &why)
{
    auto it = m_connections.find(clientId);
    if (it == m_connections.end())
        return;
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    const SimSession &s = c->session;
    QString who;
    if (s.loggedIn())
        who = s.dispatcher.isEmpty() ? QStringLiteral(" (user %1)").arg(s.user)
                                     : QStringLiteral(" (user %1, dispatcher %2)").arg(s.user, s.dispatcher);
    m_log.info(QStringLiteral("client %1 %2%3: %4 messages in, %5 out").arg(clientId).arg(why, who)
                   .arg(s.messagesIn).arg(s.messagesOut));
    if (c->socket) {
        c->socket->disconnect(this);
        // deleteLater, because this can run inside one of the socket's own signals.
        c->socket->deleteLater();
    }
    emit clientDisconnected(clientId);
}

// A virtual client is removed at once. For a socket, closing is set, pending bytes are flushed,
// and the disconnect comes when nothing is pending, either here or in the bytesWritten handler. A
// 5-second timer aborts a client that does not read what is pending.
void SimServer::closeClient(int clientId)
{
    Connection *c = connection(clientId);
    if (!c || c->closing)
        return;
    if (!c->socket) {
        removeConnection(clientId, QStringLiteral("closed"));
        return;
    }
    c->closing = true;
    // Flushing or disconnecting may report the end of the connection at once, which
    // removes it: from here on only the socket pointer and the id are used.
    const QPointer<QTcpSocket> socket = c->socket;
    socket->flush();
    if (!socket || !connection(clientId))
        return;
    // A client that does not take what is pending is cut off after a while.
    QTimer::singleShot(5000, socket, [socket] {
        if (socket)
            socket->abort();
    });
    // If nothing is pending, or the socket is no longer connected, the disconnect starts now. When
    // that leaves the socket unconnected at once, the entry is removed here, and removeConnection
    // ignores it if the disconnected slot got there first.
    if (socket->bytesToWrite() == 0 || socket->state() != QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        if (socket && socket->state() == QAbstractSocket::UnconnectedState)
            removeConnection(clientId, QStringLiteral("closed"));
    }
}

// Virtual clients are driven through feed and read back through takeOutput.
int SimServer::addVirtualClient() { return addConnection(nullptr); }

void SimServer::feed(int clientId, const QByteArray &bytes)
{
    if (connection(clientId))
        process(clientId, bytes);
}

// Swapping hands out everything written since the last call and leaves the buffer empty. An
// unknown id gives an empty array.
QByteArray SimServer::takeOutput(int clientId)
{
    Connection *c = connection(clientId);
    if (!c)
        return {};
    QByteArray out;
    out.swap(c->virtualOutput);
    return out;
}

// ---------------------------------------------------------------------------------
// Receiving

void SimServer::process(int clientId, const QByteArray &bytes)
{
    // The inner block limits c to the deframing step. Handlers can remove the connection, so the
    // pointer is not kept past it. The reader keeps incomplete frames between calls, and bytesIn
    // counts the raw bytes before deframing.
    QList<QByteArray> payloads;
    {
        Connection *c = connection(clientId);
        if (!c)
            return;
        c->session.bytesIn += quint64(bytes.size());
        c->reader.feed(bytes, payloads);
        reportFrameProblems(*c);
    }
    // If the connection is closed partway through, the remaining payloads of this batch are
    // dropped.
    for (const QByteArray &payload : payloads) {
        // A handler, hook or slot may have closed the connection meanwhile.
        Connection *c = connection(clientId);
        if (!c || c->closing)
            return;
        handlePayload(*c, payload);
    }
}

// Logs the skipped bytes and the dropped frames that the reader reports, with counts.
void SimServer::reportFrameProblems(Connection &c)
{
    const SimFrameReader::Stats d = c.reader.takeNewProblems();
    if (d.skippedBytes)
        m_log.info(QStringLiteral("client %1: %2 bytes outside a frame skipped").arg(c.session.id).arg(d.skippedBytes));
    if (d.badEndFrames)
        m_log.info(QStringLiteral("client %1: %2 frame(s) with a wrong end byte dropped")
                       .arg(c.session.id).arg(d.badEndFrames));
}

void SimServer::handlePayload(Connection &c, const QByteArray &payload)
{
    SimSession &s = c.session;
    const int clientId = s.id;
    const SimFrame::Unwrapped u = SimFrame::unwrap(payload);
    // Empty messages are dropped before a serial is assigned, so serials count only non-empty
    // messages.
    if (u.message.isEmpty()) {
        m_log.verbose(QStringLiteral("client %1: empty message ignored%2")
                          .arg(clientId)
                          .arg(u.truncatedPrefix ? QStringLiteral(" (cut inside a version prefix)") : QString()));
        return;
    }

    SimMessage m;
    m.clientId = clientId;
    m.message = u.message;
    m.prefixVersions = u.prefixVersions;
    m.payload = payload;
    m.receivedMs = m_clock.elapsed();
    // Serials start at 1 and increase with each message, so the record stays in serial order.
    // SimScript::find relies on that order for its binary search.
    m.serial = ++m_serial;
    ++s.messagesIn;

    // What the prefixes say about the client's protocol version.
    auto valid = [](int v) { return v >= 1 && v <= 0x7FFF; };
    if (m.isVersionAnnouncement()) {
        if (valid(m.prefixVersions.last()))
            s.announcedVersion = m.prefixVersions.last();
        if (m.prefixVersions.size() > 1 && valid(m.prefixVersions.first()))
            s.usedVersion = m.prefixVersions.first();
        m_log.info(QStringLiteral("client %1 announces protocol version %2").arg(clientId).arg(m.prefixVersions.last()));
    } else if (!m.prefixVersions.isEmpty() && valid(m.prefixVersions.first())) {
        s.usedVersion = m.prefixVersions.first();
    }

    if (m_log.enabled(SimLog::Verbose)) {
        const QString prefix = m.prefixVersions.isEmpty() ? QString()
                                                           : QStringLiteral(" (version %1)").arg(m.prefixVersion());
        m_log.verbose(QStringLiteral("client %1 <<< %2%3, %4 bytes")
                          .arg(clientId).arg(SimLog::typeText(m.message), prefix).arg(m.message.size()));
        // Login messages carry passwords: their bytes are never shown.
        if (m_log.enabled(SimLog::Trace) && m.message[0] != 'L')
            m_log.log(SimLog::Trace, QStringLiteral("client %1 <<< %2").arg(clientId).arg(SimLog::hex(m.message)));
    }

    // A limit of 0 turns recording off. Otherwise the oldest entry is dropped, so the record holds
    // the last m_recordLimit messages.
    if (m_recordLimit > 0) {
        m_record.append(m);
        if (m_record.size() > m_recordLimit)
            m_record.removeFirst();
    }
    // A slot of messageReceived may remove the connection, so it is checked before the hooks run.
    emit messageReceived(clientId, m.message);
    if (!connection(clientId))
        return;

    // Hooks first, longest key first.
    for (int n = qMin<int>(3, int(m.message.size())); n >= 1; --n) {
        auto it = m_hooks.constFind(m.message.left(n));
        if (it != m_hooks.constEnd()) {
            const Hook hook = *it;   // the hook may replace itself
            if (hook(*this, m))
                return;
            break;
        }
    }
    // Looked up again because the hook may have closed or removed the connection, which would
    // leave the earlier reference dangling.
    Connection *conn = connection(clientId);
    if (!conn || conn->closing)
        return;
    SimSession &session = conn->session;

    const char type = m.message[0];
    // Hooks run before this check, so a hook can serve any type even before login. Handlers see
    // only 'L' and 'z' until a user is logged in.
    if (!session.loggedIn() && type != 'L' && type != 'z') {
        m_log.info(QStringLiteral("client %1: %2 ignored: nobody is logged in").arg(clientId).arg(SimLog::typeText(m.message)));
        return;
    }

    // The longest matching key wins, and exactly one handler runs. For "W\x0Bf" the 3-byte key
    // matches. The MessageReader starts after the n matched bytes, and a read past the end or
    // other exception only drops the message.
    for (int n = qMin<int>(3, int(m.message.size())); n >= 1; --n) {
        auto it = m_handlers.constFind(m.message.left(n));
        if (it == m_handlers.constEnd())
            continue;
        const Handler handler = *it;
        try {
            MessageReader reader(m.message, n);
            handler(session, m, reader);
        } catch (const std::exception &e) {
            m_log.info(QStringLiteral("client %1: malformed %2 message dropped: %3")
                           .arg(clientId).arg(SimLog::typeText(m.message), QString::fromUtf8(e.what())));
        }
        return;
    }
    m_log.verbose(QStringLiteral("client %1: %2 not served, ignored").arg(clientId).arg(SimLog::typeText(m.message)));
}

// A negative id returns the whole record. Any other id returns a filtered copy.
QList<SimMessage> SimServer::received(int clientId) const
{
    if (clientId < 0)
        return m_record;
    QList<SimMessage> out;
    for (const SimMessage &m : m_record)
        if (m.clientId == clientId)
            out << m;
    return out;
}

// A negative limit counts as 0, which clears the record and stops further recording.
void SimServer::setRecordLimit(int limit)
{
    m_recordLimit = qMax(0, limit);
    while (m_record.size() > m_recordLimit)
        m_record.removeFirst();
}

// ---------------------------------------------------------------------------------
// Sending

int SimServer::protocolVersion(int clientId) const
{
    const Connection *c = connection(clientId);
    if (!c)
        return 0;
    const SimSession &s = c->session;
    const int serverMax = m_plant.server.maxProtocolVersion;
    if (s.usedVersion >= 1)
        return qMin(s.usedVersion, serverMax);
    if (s.versionAnswered)
        return qMin(s.announcedVersion > 0 ? s.announcedVersion : 4, serverMax);
    return 0;
}

int SimServer::layoutVersion(const SimSession &s, bool prefixed) const
{
    const int v = protocolVersion(s.id);
    // With a prefix the client takes the version it carries, so an unsettled version
    // can be stated as 1.
    if (prefixed)
        return qMax(1, v);
    // Without one the client reads with the version it uses itself. Until the server
    // has told its highest version, that is the version the client marks its messages
    // with, even above the server's: a client that comes over from a newer server
    // still speaks that server's version.
    if (!s.versionAnswered && s.usedVersion >= 1)
        return s.usedVersion;
    return v;
}

// Never and Always decide alone. Under Auto, a plant whose versionNumber is below the threshold in
// the code never prefixes. Otherwise a prefix is added for version-dependent messages, or once the
// client's version is settled.
bool SimServer::wantsPrefix(const SimSession &s, bool versionDependent) const
{
    switch (m_plant.server.versionPrefix) {
    case SimServerInfo::PrefixMode::Never:
        return false;
    case SimServerInfo::PrefixMode::Always:
        return true;
    case SimServerInfo::PrefixMode::Auto:
        break;
    }
    if (m_plant.server.versionNumber < 5280012)
        return false;
    return versionDependent || protocolVersion(s.id) >= 1;
}

// Closing or unknown clients get nothing. A prefix, when wanted, carries layoutVersion with
// prefixed set, which is at least 1.
bool SimServer::send(int clientId, const QByteArray &message, bool versionDependent)
{
    Connection *c = connection(clientId);
    if (!c || c->closing)
        return false;
    QByteArray payload;
    if (wantsPrefix(c->session, versionDependent))
        payload = SimFrame::prefix(layoutVersion(c->session, true));
    payload += message;
    return writeFrame(*c, payload, message);
}

// The payload is framed as given, with any prefix it already carries. The unwrapped message is
// used only for the log and for messageSent.
bool SimServer::sendPayload(int clientId, const QByteArray &payload)
{
    Connection *c = connection(clientId);
    if (!c || c->closing)
        return false;
    return writeFrame(*c, payload, SimFrame::unwrap(payload).message);
}

// Bytes go out without a frame. They count in bytesOut but not in messagesOut, and messageSent is
// not emitted. Returns whether all bytes were queued.
bool SimServer::sendRaw(int clientId, const QByteArray &bytes)
{
    Connection *c = connection(clientId);
    if (!c || c->closing)
        return false;
    c->session.bytesOut += quint64(bytes.size());
    m_log.verbose(QStringLiteral("client %1 >>> %2 raw bytes").arg(clientId).arg(bytes.size()));
    if (!c->socket) {
        c->virtualOutput += bytes;
        return true;
    }
    const QPointer<QTcpSocket> socket = c->socket;
    return socket->write(bytes) == bytes.size();
}

// An empty frame means the payload could not be framed, and nothing is sent. The counters rise
// before the write, so a failed socket write is still counted.
bool SimServer::writeFrame(Connection &c, const QByteArray &payload, const QByteArray &message)
{
    const QByteArray frame = SimFrame::frame(payload);
    const int clientId = c.session.id;
    if (frame.isEmpty()) {
        m_log.error(QStringLiteral("client %1: %2 message of %3 bytes does not fit a frame, not sent")
                        .arg(clientId).arg(SimLog::typeText(message)).arg(payload.size()));
        return false;
    }
    ++c.session.messagesOut;
    c.session.bytesOut += quint64(frame.size());
    if (m_log.enabled(SimLog::Verbose)) {
        const SimFrame::Unwrapped u = SimFrame::unwrap(payload);
        const QString prefix = u.prefixVersions.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (version %1)").arg(u.prefixVersions.first());
        m_log.verbose(QStringLiteral("client %1 >>> %2%3, %4 bytes")
                          .arg(clientId).arg(SimLog::typeText(message), prefix).arg(message.size()));
        if (m_log.enabled(SimLog::Trace))
            m_log.log(SimLog::Trace, QStringLiteral("client %1 >>> %2").arg(clientId).arg(SimLog::hex(message)));
    }
    if (!c.socket) {
        c.virtualOutput += frame;
    } else {
        // A failing write may end the connection at once: keep to the socket and the id.
        const QPointer<QTcpSocket> socket = c.socket;
        const qint64 written = socket->write(frame);
        // The write may have ended the connection, so the socket and the entry are checked again
        // before the pending size is read.
        if (!socket || !connection(clientId) || written != frame.size())
            return false;
        // A client whose pending output passes m_maxPending is aborted and the send reports
        // failure.
        if (socket->bytesToWrite() > m_maxPending) {
            m_log.error(QStringLiteral("client %1 does not read: %2 bytes pending, disconnecting")
                            .arg(clientId).arg(socket->bytesToWrite()));
            socket->abort();
            return false;
        }
    }
    // Emitted only when the frame was queued or buffered.
    emit messageSent(clientId, message);
    return true;
}

// Returns how many clients the message went to. Closing clients are skipped, and with loggedInOnly
// so are clients with no user logged in.
int SimServer::broadcast(const QByteArray &message, bool loggedInOnly)
{
    int n = 0;
    for (int id : clients()) {
        const Connection *c = connection(id);
        if (c && (!loggedInOnly || c->session.loggedIn()) && send(id, message))
            ++n;
    }
    return n;
}

bool SimServer::sendServerMessage(int clientId, const QString &text, bool beep)
{
    return send(clientId, SimMessages::serverMessage(text, beep));
}

// Only the request is sent. The connection stays open until the client closes it.
bool SimServer::requestClose(int clientId)
{
    const bool ok = send(clientId, SimMessages::closeRequest());
    if (ok)
        m_log.info(QStringLiteral("client %1: close requested").arg(clientId));
    return ok;
}

// Fails for an unknown client or user. The layout version is chosen with the same prefix decision
// that send will make with versionDependent true, so the settings layout matches the prefix sent
// with them.
bool SimServer::sendOperatorSettings(int clientId, const QString &userName)
{
    Connection *c = connection(clientId);
    const SimUser *u = m_plant.user(userName);
    if (!c || !u)
        return false;
    const int version = layoutVersion(c->session, wantsPrefix(c->session, true));
    m_log.verbose(QStringLiteral("client %1: operator settings of %2 (protocol version %3)").arg(clientId).arg(u->name).arg(version));
    return send(clientId, SimMessages::operatorSettings(*u, version, QDateTime::currentDateTime()), true);
}

// ---------------------------------------------------------------------------------
// Handler and hook tables

void SimServer::setHandler(const QByteArray &typeBytes, Handler handler)
{
    if (!typeBytes.isEmpty() && typeBytes.size() <= 3)
        m_handlers.insert(typeBytes, std::move(handler));
}

void SimServer::removeHandler(const QByteArray &typeBytes) { m_handlers.remove(typeBytes); }

void SimServer::setHook(const QByteArray &typeBytes, Hook hook)
{
    if (!typeBytes.isEmpty() && typeBytes.size() <= 3)
        m_hooks.insert(typeBytes, std::move(hook));
}

void SimServer::removeHook(const QByteArray &typeBytes) { m_hooks.remove(typeBytes); }

// The hook sends each reply in order to the sender and consumes the message, so no handler runs
// for it.
void SimServer::setReply(const QByteArray &typeBytes, const QList<QByteArray> &replies)
{
    setHook(typeBytes, [replies](SimServer &server, const SimMessage &m) {
        for (const QByteArray &r : replies)
            server.send(m.clientId, r);
        return true;
    });
}

// Consumes matching messages without any answer or handler.
void SimServer::ignore(const QByteArray &typeBytes)
{
    setHook(typeBytes, [](SimServer &, const SimMessage &) { return true; });
}

// ---------------------------------------------------------------------------------
// Built-in handlers

void SimServer::registerBuiltInHandlers()
{
    setHandler("LL", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleLogin(s, r); });
    setHandler("LD", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleLogout(s, r); });
    setHandler("qi", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleServerInfo(s, r); });
    // Keep-alive and version announcement: nothing to answer.
    setHandler("z", [](SimSession &, const SimMessage &, MessageReader &) {});
    setHandler("WGf", [this](SimSession &s, const SimMessage &, MessageReader &) { handleGroupList(s); });
    setHandler("WTf", [this](SimSession &s, const SimMessage &, MessageReader &) { handleStationList(s); });
    setHandler("WTe", [this](SimSession &s, const SimMessage &, MessageReader &r) { handleStationSignals(s, r); });
    // The literal is split so that 'f' is not read as part of the \x0B hex escape.
    setHandler(QByteArray("W\x0B" "f"), [this](SimSession &s, const SimMessage &, MessageReader &) { handleFilterLists(s); });
    setHandler("WSf", [this](SimSession &s, const SimMessage &, MessageReader &) { handleSchemaList(s); });
}

// A user's own group name wins over the plant's name for the group number.
QString SimServer::loginGroupName(const SimUser &u) const
{
    return u.groupName.isEmpty() ? m_plant.groupName(u.group) : u.groupName;
}

// Mode 0 is a user login and mode 1 a dispatcher registration. The checks run in order and the
// first failure is the reason given: a correct password with mode 1 before any user login gives
// "registration before a user login".
void SimServer::handleLogin(SimSession &s, MessageReader &r)
{
    const int mode = r.readByte();
    const QString name = r.readString();
    const QString password = r.readString();
    const int id = s.id;
    const bool registration = mode == 1;

    const SimUser *u = m_plant.user(name);
    QString refusal;
    if (mode != 0 && mode != 1)
        refusal = QStringLiteral("unknown login mode %1").arg(mode);
    else if (!u)
        refusal = QStringLiteral("unknown user");
    else if (!u->checkPassword(password))
        refusal = QStringLiteral("wrong password");
    else if (registration && !s.loggedIn())
        refusal = QStringLiteral("registration before a user login");
    else if (registration && !u->mayRegister)
        refusal = QStringLiteral("the user may not register as dispatcher");

    if (!refusal.isEmpty()) {
        // Counted for every refusal, registrations included.
        ++s.failedLogins;
        m_log.info(QStringLiteral("client %1: %2 of \"%3\" refused: %4")
                       .arg(id).arg(registration ? QStringLiteral("registration") : QStringLiteral("login"), name, refusal));
        // The client keeps (or takes back) the dispatcher it had before the refused
        // registration; so does the server, with that dispatcher's rights.
        QString restored;
        // This applies only when a registration is refused while a user is logged in with no
        // dispatcher, and a dispatcher was logged out earlier through a mode-1 logout.
        if (registration && s.loggedIn() && s.dispatcher.isEmpty() && !s.loggedOutDispatcher.isEmpty()) {
            restored = s.loggedOutDispatcher;
            s.dispatcher = restored;
            s.loggedOutDispatcher.clear();
            m_log.info(QStringLiteral("client %1: dispatcher %2 back on duty").arg(id).arg(restored));
        }
        // A failed send may mean the connection is gone, so nothing more is done with s.
        if (!send(id, SimMessages::loginRefused()))
            return;
        emit loginRefused(id, name);
        if (!restored.isEmpty())
            sendOperatorSettings(id, restored);
        return;
    }

    const QString group = loginGroupName(*u);
    s.loggedOutDispatcher.clear();
    // A user login clears any dispatcher and marks the settings as pending. They go out right away
    // only when settingsAfter is Login; otherwise they follow the version answer or the group
    // list.
    if (!registration) {
        s.user = u->name;
        s.dispatcher.clear();
        s.settingsPending = true;
        m_log.info(QStringLiteral("client %1: user %2 logged in (group %3)").arg(id).arg(u->name, group));
        if (!send(id, SimMessages::loginAccepted(group)))
            return;
        emit loggedIn(id, u->name, false);
        // Looked up again because a loggedIn slot may have removed the connection.
        if (Connection *c = connection(id))
            sendSettingsIfPending(c->session, SimServerInfo::SettingsAfter::Login);
    } else {
        // Registration keeps the user and sets the dispatcher, whose operator settings are sent at
        // once.
        s.dispatcher = u->name;
        m_log.info(QStringLiteral("client %1: dispatcher %2 registered (group %3)").arg(id).arg(u->name, group));
        if (!send(id, SimMessages::loginAccepted(group)))
            return;
        emit loggedIn(id, u->name, true);
        // The dispatcher on duty is the operator whose rights the client applies.
        sendOperatorSettings(id, u->name);
    }
}

// Mode 0 checks the password of the logged-in user and never answers. On success it clears user,
// dispatcher, the remembered dispatcher and the pending settings. Mode 1 remembers the dispatcher
// in loggedOutDispatcher, so a later refused registration can restore it, and answers with the
// user's group.
void SimServer::handleLogout(SimSession &s, MessageReader &r)
{
    const int mode = r.readByte();
    const QString password = r.readString();
    const int id = s.id;
    if (mode == 0) {
        // A user logout is not answered: the client is closing or about to log in anew.
        const SimUser *u = m_plant.user(s.user);
        if (!u || !u->checkPassword(password)) {
            m_log.info(QStringLiteral("client %1: user logout refused: wrong password").arg(id));
            return;
        }
        m_log.info(QStringLiteral("client %1: user %2 logged out").arg(id).arg(s.user));
        const QString user = s.user;
        s.user.clear();
        s.dispatcher.clear();
        s.loggedOutDispatcher.clear();
        s.settingsPending = false;
        emit loggedOut(id, user, false);
        return;
    }
    if (mode != 1) {
        m_log.info(QStringLiteral("client %1: logout with unknown mode %2 ignored").arg(id).arg(mode));
        return;
    }
    const SimUser *d = m_plant.user(s.dispatcher);
    if (!d || !d->checkPassword(password)) {
        m_log.info(QStringLiteral("client %1: dispatcher logout refused: %2")
                       .arg(id).arg(d ? QStringLiteral("wrong password") : QStringLiteral("no dispatcher registered")));
        send(id, SimMessages::loginRefused());
        return;
    }
    m_log.info(QStringLiteral("client %1: dispatcher %2 logged out").arg(id).arg(s.dispatcher));
    s.loggedOutDispatcher = s.dispatcher;
    const QString dispatcher = s.dispatcher;
    s.dispatcher.clear();
    emit loggedOut(id, dispatcher, true);
    // A loggedOut slot may have removed the connection, after which s must not be used.
    if (!connection(id))
        return;
    const SimUser *u = m_plant.user(s.user);
    send(id, SimMessages::loginAccepted(u ? loginGroupName(*u) : QString()));
}

// Kind 1 answers the server version number. Kind 2 answers the maximum protocol version and sets
// versionAnswered, which changes what protocolVersion and layoutVersion return, then sends pending
// settings when settingsAfter is Version.
void SimServer::handleServerInfo(SimSession &s, MessageReader &r)
{
    const int kind = r.readByte();
    const int id = s.id;
    if (kind == 1) {
        send(id, SimMessages::serverVersionNumber(m_plant.server.versionNumber));
    } else if (kind == 2) {
        s.versionAnswered = true;
        send(id, SimMessages::serverMaxProtocolVersion(m_plant.server.maxProtocolVersion));
        m_log.verbose(QStringLiteral("client %1: protocol version %2").arg(id).arg(protocolVersion(id)));
        if (Connection *c = connection(id))
            sendSettingsIfPending(c->session, SimServerInfo::SettingsAfter::Version);
    } else {
        m_log.verbose(QStringLiteral("client %1: server information kind %2 not served").arg(id).arg(kind));
    }
}

// The flag is cleared before sending, so the settings go out once per login.
void SimServer::sendSettingsIfPending(SimSession &s, SimServerInfo::SettingsAfter trigger)
{
    if (!s.settingsPending || m_plant.server.settingsAfter != trigger)
        return;
    s.settingsPending = false;
    sendOperatorSettings(s.id, s.user);
}

// Pending settings follow only when the group list was sent.
void SimServer::handleGroupList(SimSession &s)
{
    const int id = s.id;
    if (!send(id, SimMessages::nameList('G', m_plant.groups)))
        return;
    if (Connection *c = connection(id))
        sendSettingsIfPending(c->session, SimServerInfo::SettingsAfter::Groups);
}

void SimServer::handleStationList(SimSession &s)
{
    send(s.id, SimMessages::nameList('T', m_plant.stations));
}

// Station -1 selects every station. For kind 't' at station 3 only the analogs of station 3 are
// listed. The end message goes out only if the list itself was sent.
void SimServer::handleStationSignals(SimSession &s, MessageReader &r)
{
    const qint32 station = r.readInt();
    const char kind = r.readChar();
    // Tables ('t') hold analog values; other lists get every signal of the station.
    QList<SimNamedId> entries;
    for (const SimAnalog &a : m_plant.analogs)
        if (station == -1 || a.station == station)
            entries << SimNamedId{a.number, a.name};
    if (kind != 't')
        for (const SimDigital &d : m_plant.digitals)
            if (station == -1 || d.station == station)
                entries << SimNamedId{d.number, d.name};
    // Sending may end the connection (a client that does not read): use the id only.
    const int id = s.id;
    if (send(id, SimMessages::stationSignals(station, entries)))
        send(id, SimMessages::stationSignalsEnd(kind));
}

void SimServer::handleFilterLists(SimSession &s)
{
    send(s.id, SimMessages::filterLists(m_plant.bays, m_plant.voltageClasses));
}

void SimServer::handleSchemaList(SimSession &s)
{
    send(s.id, SimMessages::schemaList(m_plant.schemas));
}
