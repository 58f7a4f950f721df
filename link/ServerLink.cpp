#include "link/ServerLink.h"

#include "app/ClientContext.h"
#include "link/AnsiCodec.h"
#include "link/LinkHandlers.h"
#include "link/OperatorSession.h"
#include "link/ProtocolExchange.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr int DefaultPort = 1600;
constexpr int SocketStartInterval = 1000;
constexpr int KeepAliveInterval = 5000;
constexpr int ConnectTimeout = 20000;

// Error numbers in the log are those of Windows sockets (10061 refused, 10060 timed out,
// ...), the numbers the people who read these logs know; errors without a counterpart
// keep the socket layer's own number.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return int(error);
    }
}
} // namespace

ServerLink::ServerLink(ClientContext &ctx, SessionView &view, QObject *parent)
    : QObject(parent),
      m_ctx(ctx),
      m_socket(new QTcpSocket(this)),
      m_reader([this](const char *payload, int length) { dispatchFrame(payload, length); }),
      m_readBuffer(new char[FrameReader::MaxReadChunk])
{
    m_keepAliveTimer.setInterval(KeepAliveInterval);
    m_socketStartTimer.setInterval(SocketStartInterval);
    m_connectTimer.setInterval(ConnectTimeout);
    m_connectTimer.setSingleShot(true);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &ServerLink::keepAliveTimerTimer);
    connect(&m_socketStartTimer, &QTimer::timeout, this, &ServerLink::socketStartTimerTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, &ServerLink::connectTimedOut);

    connect(m_socket, &QTcpSocket::connected, this, &ServerLink::socketConnect);
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerLink::socketRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ServerLink::socketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerLink::socketDisconnect);

    ProtocolExchange::configure(ctx);
    m_session = std::make_unique<OperatorSession>(ctx, *this, view);
    registerLinkHandlers(ctx, *m_session, [this] { closeConnection(); });
    m_resetHooks << ctx.linkLoss.add(LinkLossStep::Timers, QStringLiteral("link timers"), [this] {
        m_keepAliveTimer.stop();
        m_socketStartTimer.start();
        // An established connection was lost: the next server (the standby) is tried
        // at once rather than a second later; failed attempts then follow the timer.
        if (m_retryAtOnce) {
            m_retryAtOnce = false;
            QTimer::singleShot(0, this, [this] {
                if (m_socketStartTimer.isActive() && !m_attemptActive)
                    socketStartTimerTimer();
            });
        }
    });
    m_resetHooks << ctx.linkLoss.add(LinkLossStep::Sound, QStringLiteral("connection-lost sound"),
                                     [this] { m_ctx.audio.playAlarm(255); });
    ctx.sender = this;
}

ServerLink::~ServerLink()
{
    if (m_ctx.sender == this)
        m_ctx.sender = nullptr;
    for (int id : std::as_const(m_resetHooks))
        m_ctx.linkLoss.remove(id);
    unregisterLinkHandlers(m_ctx);
    m_socket->disconnect(this);
    m_socket->abort();
    m_session.reset();
}

void ServerLink::setIntervals(int socketStartMs, int keepAliveMs)
{
    m_socketStartTimer.setInterval(socketStartMs);
    m_keepAliveTimer.setInterval(keepAliveMs);
}

bool ServerLink::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

const QByteArray &ServerLink::keepAliveFrame()
{
    static const QByteArray frame("\x00\x01\x00z\xFF", 5);
    return frame;
}

QByteArray ServerLink::buildFrame(const QByteArray &message, bool prefix, int version)
{
    const qsizetype length = message.size() + (prefix ? 3 : 0);
    if (length > FrameReader::MaxPayload)
        return {};
    QByteArray frame;
    frame.reserve(length + 4);
    frame.append(char(0x00));
    frame.append(char(length & 0xFF));
    frame.append(char((length >> 8) & 0xFF));
    if (prefix) {
        frame.append(char(0xE6));
        frame.append(char(version & 0xFF));
        frame.append(char((version >> 8) & 0xFF));
    }
    frame.append(message);
    frame.append(char(0xFF));
    return frame;
}

QString ServerLink::traceText(const QByteArray &message)
{
    QString out = QStringLiteral(">>> ");
    qsizetype shown = message.size();
    // Login and logout carry a user name and a password: only their type and mode bytes
    // are shown.
    const bool credentials = message.size() >= 2 && message[0] == 'L' && (message[1] == 'L' || message[1] == 'D');
    if (credentials)
        shown = qMin<qsizetype>(3, message.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const auto b = uint8_t(message[i]);
        if (b >= 31) {
            const char c = char(b);
            out += b < 128 ? QString(QLatin1Char(c)) : AnsiCodec::decode(&c, 1);
        } else {
            out += QLatin1Char('[') + QString::number(b) + QLatin1Char(']');
        }
    }
    if (credentials && message.size() > shown)
        out += QStringLiteral("****");
    return out;
}

void ServerLink::sendPackage(const QByteArray &message)
{
    const bool prefix = m_ctx.version.prefixOutgoing();
    const QByteArray frame = buildFrame(message, prefix, m_ctx.version.ProtVersionToUse);
    if (frame.isEmpty()) {
        m_ctx.log.log(0, QStringLiteral("sendPackage: message of %1 bytes (type %2) does not fit a frame, not sent")
                             .arg(message.size() + (prefix ? 3 : 0))
                             .arg(traceText(message.left(2)).mid(4)));
        return;
    }
    if (isConnected()) {
        m_socket->write(frame);
        if (m_ctx.frameTap)
            m_ctx.frameTap->frameSent(frame.mid(3, frame.size() - 4));
    }
    if (m_ctx.log.enabled(2))
        m_ctx.log.log(2, traceText(message));
}

void ServerLink::start()
{
    m_socketStartTimer.start();
}

void ServerLink::shutdown()
{
    m_socketStartTimer.stop();
    m_keepAliveTimer.stop();
    m_connectTimer.stop();
    m_attemptActive = false;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->flush();
        m_socket->waitForBytesWritten(1000);
    }
    m_socket->disconnect(this);
    m_socket->abort();
    m_ctx.linkInfo.connected = false;
}

void ServerLink::closeConnection()
{
    emit linkStateChanged(false);
    emit m_ctx.linkStateChanged(false);
    m_socket->close();
}

void ServerLink::socketStartTimerTimer()
{
    emit connectAttemptStarting();
    m_ctx.linkNotice.attemptStarted();
    m_socketStartTimer.stop();
    const Configuration &config = m_ctx.config;
    const int servers = int(qMin(config.serverIPs.size(), config.serverPorts.size()));
    if (servers == 0) {
        m_ctx.log.log(0, QStringLiteral("OpenSocket: no server configured (ServerIPs, ServerPorts)"));
        return;
    }
    if (m_serverIndex >= servers)
        m_serverIndex = 0;
    const QString address = config.serverIPs[m_serverIndex].trimmed();
    QString location = config.PathToSchemas;
    location.replace(QStringLiteral("$IP$"), address);
    bool ok = false;
    int port = config.serverPorts[m_serverIndex].trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535)
        port = DefaultPort;
    m_serverIndex = (m_serverIndex + 1) % servers;

    m_ctx.linkInfo.serverAddress = address;
    m_ctx.linkInfo.serverPort = quint16(port);
    m_ctx.linkInfo.schemaLocation = location;
    m_ctx.log.log(1, QStringLiteral("OpenSocket: ") + address + QLatin1Char(':') + QString::number(port));
    m_reader.reset();
    m_attemptActive = true;
    m_connectTimer.start();
    m_socket->connectToHost(address, quint16(port));
}

void ServerLink::socketConnect()
{
    m_connectTimer.stop();
    m_ctx.log.log(1, QStringLiteral("socketConnect %1 -> %2:%3")
                         .arg(m_socket->localPort())
                         .arg(m_socket->peerAddress().toString())
                         .arg(m_socket->peerPort()));
    m_ctx.audio.stopAlarm();
    m_keepAliveTimer.start();
    m_socketStartTimer.stop();
    m_reader.reset();
    m_ctx.linkInfo.connected = true;
    m_ctx.linkInfo.everConnected = true;
    m_retryAtOnce = true;
    emit linkStateChanged(true);
    emit m_ctx.linkStateChanged(true);
    // The login exchange starts once per established connection.
    m_session->connectionEstablished();
}

void ServerLink::socketRead()
{
    // A handler that runs a nested event loop (a modal box) must not have the next
    // read walk over the buffer it is being dispatched from: the outer read picks the
    // bytes up when it returns.
    if (m_inRead)
        return;
    m_inRead = true;
    // What has arrived is worked off in slices for at most one turn's budget: a burst
    // (every value after a subscription, or what piled up while the program was not
    // scheduled) costs far more to apply than to read, so a fixed amount of bytes per
    // turn could still hold the event loop for a second. Bytes are taken in the order
    // they came and the frame reader keeps any frame cut at a slice boundary, so nothing
    // is reordered or lost; the rest stays in the socket for the next turn.
    QElapsedTimer turn;
    turn.start();
    do {
        const qint64 n = m_socket->read(m_readBuffer.get(), m_readSlice);
        if (n <= 0)
            break;
        m_reader.feed(m_readBuffer.get(), n);
    } while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->bytesAvailable() > 0
             && turn.elapsed() < m_readTurnMs);
    m_inRead = false;
    // More waiting: take the next slices in a later turn of the event loop, as the
    // platform's next read notification would.
    if (m_socket->bytesAvailable() > 0 && !m_readQueued) {
        m_readQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_readQueued = false;
                socketRead();
            },
            Qt::QueuedConnection);
    }
}

void ServerLink::dispatchFrame(const char *payload, int length)
{
    if (m_ctx.frameTap)
        m_ctx.frameTap->frameReceived(payload, length);
    m_ctx.dispatcher.dispatchMessage(payload, length);
}

void ServerLink::keepAliveTimerTimer()
{
    if (isConnected()) {
        m_socket->write(keepAliveFrame());
        if (m_ctx.frameTap)
            m_ctx.frameTap->frameSent(keepAliveFrame().mid(3, 1));
    }
}

void ServerLink::socketError(QAbstractSocket::SocketError error)
{
    // The server closing the connection is a plain disconnect, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    m_ctx.log.log(1, QStringLiteral("socketError %1: %2").arg(socketErrorCode(error)).arg(m_socket->errorString()));
    m_socket->abort();
    // A connection that never came up gets no disconnected signal from the socket.
    socketDisconnect();
}

void ServerLink::connectTimedOut()
{
    if (!m_attemptActive || isConnected())
        return;
    m_ctx.log.log(1, QStringLiteral("socketError %1: %2")
                         .arg(socketErrorCode(QAbstractSocket::SocketTimeoutError))
                         .arg(QStringLiteral("Connection timed out")));
    m_socket->abort();
    socketDisconnect();
}

void ServerLink::socketDisconnect()
{
    if (!m_attemptActive)
        return;
    m_attemptActive = false;
    m_connectTimer.stop();
    m_ctx.log.log(1, QStringLiteral("socketDisconnect"));
    // Nothing of the lost connection is parsed any further.
    m_reader.reset();
    m_ctx.linkInfo.connected = false;
    emit linkStateChanged(false);
    emit m_ctx.linkStateChanged(false);
    if (!m_ctx.linkInfo.everConnected)
        m_socketStartTimer.start();
    else
        m_ctx.linkLoss.run();
}
