/*
 * Serves files from one canonical folder over HTTP/1.1 to TCP clients. One extra address checks a
 * plant user's password before handing out a named movie. Each accepted socket gets a Connection
 * keyed by an increasing id, and every callback looks the connection up again by id because it may
 * have been dropped meanwhile. Received bytes collect in the connection's buffer; processBuffer
 * cuts out complete header blocks and parses them, answer and gateway build a Response, and send
 * writes the headers and either a body or a file that pump streams as the socket drains.
 * finishResponse then either continues with pipelined input or starts the lingering close.
 */
#include "sim/SimHttp.h"

#include "sim/SimServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <sys/socket.h>

namespace {
// A header block longer than this gets a 431 and the connection ends, whether or not its blank
// line has arrived.
constexpr qsizetype MaxHeaderBytes = 16 * 1024;   // request line and headers
constexpr qsizetype MaxBuffered = 1024 * 1024;    // pipelined requests waiting
// Files are read in 64 KiB chunks and written only while less than 256 KiB waits in the socket, so
// a large file is never held in memory whole.
constexpr qint64 ChunkBytes = 64 * 1024;
constexpr qint64 MaxPendingWrite = 256 * 1024;
constexpr int LingerMs = 2000;   // input still read (and dropped) after a closing answer
const QLatin1String GatewayPath("/realflash.cgi");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// The C locale keeps day and month names in English, as HTTP dates require, whatever the system
// language.
QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// Outside input in a log line: printable ASCII only, cut short.
QString printable(const QString &text, int max = 120)
{
    QString out;
    // Each character outside 32..126 becomes '?', e.g. "GET" followed by a control character gives
    // "GET?".
    for (QChar c : text.left(max))
        out += (c.unicode() >= 32 && c.unicode() < 127) ? c : QChar(u'?');
    if (text.size() > max)
        out += QStringLiteral("...");
    return out;
}

// The files of `segments` below `canonicalRoot`, each segment matched exactly or, when
// there is no such entry, ignoring case.
QString resolveSegments(const QString &canonicalRoot, const QStringList &segments, int *status)
{
    *status = 404;
    // Every failure here leaves 404, including an empty segment list, which is what a request for
    // "/" produces.
    if (canonicalRoot.isEmpty() || segments.isEmpty())
        return {};
    QString path = canonicalRoot;
    for (const QString &segment : segments) {
        QString next = path + u'/' + segment;
        // The exact name is tried first; only when it is absent is the folder listed, and the
        // first entry equal to the segment ignoring case is taken, e.g. "Plant.SWF" finds
        // "plant.swf".
        if (!QFileInfo::exists(next)) {
            const QStringList entries = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            auto it = std::find_if(entries.begin(), entries.end(), [&](const QString &e) {
                return e.compare(segment, Qt::CaseInsensitive) == 0;
            });
            if (it == entries.end())
                return {};
            next = path + u'/' + *it;
        }
        path = next;
    }
    const QFileInfo info(path);
    // Folders and unreadable files count as not found.
    if (!info.isFile() || !info.isReadable())
        return {};
    // Symbolic links may lead anywhere: only what really lies under the folder is served.
    const QString canonical = info.canonicalFilePath();
    // The appended slash keeps a sibling such as "/srv/movies2/x" from passing for root
    // "/srv/movies".
    if (canonical.isEmpty() || !canonical.startsWith(canonicalRoot + u'/'))
        return {};
    *status = 200;
    return canonical;
}
} // namespace

// The parsed request line only; headers are consulted during parsing and not kept.
struct SimHttp::Request
{
    QByteArray method;
    QByteArray path;    // as sent (percent-encoded), without query
    QByteArray query;   // as sent; never logged
    // Set for HEAD so that send writes the headers without a body.
    bool head = false;
};

// A default Response (200, no body, no file) also serves processBuffer as "no error yet" for its
// parse result.
struct SimHttp::Response
{
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString file;       // streamed instead of body when set
    // Taken when the response is built and promised as Content-Length; pump cuts the connection if
    // the file yields less.
    qint64 fileSize = 0;
    QString note;       // for the log line
    // Set for error answers and when the client does not keep the connection; send turns it into
    // the Connection header and into closeAfter.
    bool close = false;

    // Plain text answer whose body repeats the status, e.g. 404 gives "404 Not Found" and a
    // newline.
    static Response error(int status, const QString &note = {})
    {
        Response r;
        r.status = status;
        r.body = QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n';
        r.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
        r.note = note;
        return r;
    }
};

// Per-socket state owned by m_connections; the socket is a QPointer, so a deleted socket reads as
// null.
struct SimHttp::Connection
{
    QPointer<QTcpSocket> socket;
    // Bytes received but not yet parsed, pipelined requests included.
    QByteArray in;
    // Single-shot; restarted on input and after each answer, and restarted with LingerMs to limit
    // a lingering close.
    QTimer idle;
    std::unique_ptr<QFile> file;   // being streamed
    // File bytes still to be written for the current response.
    qint64 remaining = 0;
    bool closeAfter = false;       // the response being sent ends the connection
    // Set once a closing answer is complete: further input is drained, and the idle timer aborts
    // instead of disconnecting.
    bool closing = false;
    // Keeps finishResponse from queuing more than one processBuffer call at a time.
    bool processQueued = false;
};

SimHttp::SimHttp(SimServer &server, QObject *parent) : QObject(parent), m_server(server) {}

SimHttp::~SimHttp()
{
    for (auto &[id, c] : m_connections)
        if (c->socket)
            c->socket->disconnect(this);
}

// The canonical path has symbolic links resolved, which the prefix check in resolveSegments relies
// on; when the folder check fails, the previous root stays.
bool SimHttp::setRoot(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    m_root = info.canonicalFilePath();
    return !m_root.isEmpty();
}

bool SimHttp::listen(const QHostAddress &address, quint16 port)
{
    // One listener is made on first use and reused; a listening one is closed first so that listen
    // can move to another address or port. On failure the reason is kept for errorString.
    if (!m_listener) {
        m_listener = new QTcpServer(this);
        connect(m_listener, &QTcpServer::newConnection, this, &SimHttp::onNewConnection);
    }
    if (m_listener->isListening())
        m_listener->close();
    if (!m_listener->listen(address, port)) {
        m_error = m_listener->errorString();
        m_server.log().error(QStringLiteral("http: cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(m_error));
        return false;
    }
    m_error.clear();
    m_server.log().info(QStringLiteral("http: serving %1 on http://%2:%3/")
                            .arg(m_root.isEmpty() ? QStringLiteral("no folder") : m_root,
                                 m_listener->serverAddress().toString())
                            .arg(m_listener->serverPort()));
    return true;
}

bool SimHttp::isListening() const { return m_listener && m_listener->isListening(); }
quint16 SimHttp::serverPort() const { return m_listener ? m_listener->serverPort() : 0; }

void SimHttp::stop()
{
    if (m_listener && m_listener->isListening())
        m_listener->close();
    // Ids are gathered first because abort may emit disconnected, whose handler erases the entry
    // from the map; each id is therefore looked up again.
    std::vector<int> ids;
    for (const auto &[id, c] : m_connections)
        ids.push_back(id);
    for (int id : ids)
        if (Connection *c = connection(id); c && c->socket)
            c->socket->abort();
    // Whatever abort did not already remove is dropped here.
    for (int id : ids)
        drop(id);
}

SimHttp::Connection *SimHttp::connection(int id) const
{
    auto it = m_connections.find(id);
    return it == m_connections.end() ? nullptr : it->second.get();
}

void SimHttp::onNewConnection()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        const int id = m_nextId++;
        auto c = std::make_unique<Connection>();
        // Parented to this object so sockets go with it; drop deletes them earlier.
        socket->setParent(this);
        c->socket = socket;
        c->idle.setSingleShot(true);
        c->idle.setInterval(m_idleMs);
        // Closing may remove the connection and with it this timer: not from inside
        // the timer's own signal.
        connect(&c->idle, &QTimer::timeout, this, [this, id] {
            QMetaObject::invokeMethod(this, [this, id] {
                Connection *conn = connection(id);
                if (!conn || !conn->socket)
                    return;
                // During a lingering close the timeout ends the wait, so the connection is cut;
                // otherwise an idle connection is closed gracefully, unless a file is still
                // streaming.
                if (conn->closing)
                    conn->socket->abort();
                else if (!conn->file)
                    conn->socket->disconnectFromHost();
            }, Qt::QueuedConnection);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { onReadyRead(id); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { onBytesWritten(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { drop(id); });
        c->idle.start();
        m_connections.emplace(id, std::move(c));
        m_server.log().verbose(QStringLiteral("http: connection %1 from %2:%3")
                                   .arg(id).arg(socket->peerAddress().toString()).arg(socket->peerPort()));
        // Data already buffered when the connection was set up is handled by a queued call instead
        // of waiting for further input.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, [this, id] { onReadyRead(id); }, Qt::QueuedConnection);
    }
}

void SimHttp::drop(int id)
{
    auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    // The entry is moved out and erased before the socket is released. deleteLater is used because
    // drop usually runs inside that socket's own disconnected signal; the Connection, with its
    // timer and file, is destroyed on return.
    std::unique_ptr<Connection> c = std::move(it->second);
    m_connections.erase(it);
    if (c->socket) {
        c->socket->disconnect(this);
        c->socket->deleteLater();
    }
}

void SimHttp::onReadyRead(int id)
{
    Connection *c = connection(id);
    if (!c || !c->socket)
        return;
    // After a closing answer, input is read and thrown away, as lingerClose describes.
    if (c->closing) {
        c->socket->readAll();
        return;
    }
    c->in += c->socket->readAll();
    c->idle.start();
    // The whole unparsed buffer is limited, so a client piling up pipelined requests faster than
    // they are answered is cut off at 1 MiB.
    if (c->in.size() > MaxBuffered) {
        m_server.log().info(QStringLiteral("http: connection %1 sends more than it waits for, closed").arg(id));
        c->socket->abort();
        return;
    }
    processBuffer(id);
}

void SimHttp::onBytesWritten(int id)
{
    Connection *c = connection(id);
    // While a file streams, each drain lets pump write more; once a closing answer is queued,
    // lingerClose waits for its last bytes to leave.
    if (c && c->file)
        pump(id);
    else if (c && c->closing)
        lingerClose(id);
}

void SimHttp::lingerClose(int id)
{
    // Closing a socket with unread input makes the system reset the connection, and a
    // reset may destroy the answer before the client has read it. So the sending side
    // is shut down once the answer is out, input is read and dropped until the client
    // closes too, and the connection is cut after a short while if it does not.
    Connection *c = connection(id);
    // Returns early while bytes remain; onBytesWritten calls it again until the answer is fully
    // out.
    if (!c || !c->socket || c->socket->bytesToWrite() > 0)
        return;
    if (c->socket->state() == QAbstractSocket::ConnectedState)
        ::shutdown(int(c->socket->socketDescriptor()), SHUT_WR);
    // Its timeout sees closing and aborts the socket, so a client that never closes is cut after 2
    // s.
    c->idle.start(LingerMs);
}

void SimHttp::processBuffer(int id)
{
    for (;;) {
        Connection *c = connection(id);
        // One request per turn. The loop stops while a file streams or after a closing answer;
        // finishResponse resumes it.
        if (!c || !c->socket || c->closing || c->file)
            return;
        // Empty lines before a request are ignored.
        while (c->in.startsWith("\r\n"))
            c->in.remove(0, 2);
        // The block ends at the empty line, e.g. "GET / HTTP/1.1\r\n\r\n" gives end 14, and 18
        // bytes are removed below.
        const qsizetype end = c->in.indexOf("\r\n\r\n");
        // Without a complete block, more input is awaited unless the partial block already exceeds
        // the limit.
        if (end < 0) {
            if (c->in.size() > MaxHeaderBytes) {
                c->in.clear();
                Response r = Response::error(431);
                r.close = true;
                send(id, std::move(r), false);
            }
            return;
        }
        // A complete block can still be too long when it arrived in one read.
        if (end > MaxHeaderBytes) {
            c->in.clear();
            Response r = Response::error(431);
            r.close = true;
            send(id, std::move(r), false);
            return;
        }
        const QByteArray block = c->in.left(end);
        c->in.remove(0, end + 4);

        // Lines are split at LF and a trailing CR is removed per line below, so bare LF line ends
        // are accepted too.
        const QList<QByteArray> lines = block.split('\n');
        const QList<QByteArray> parts = lines.first().trimmed().split(' ');
        Request req;
        Response bad;
        bool keepAlive = true;
        // Exactly three words are needed; a double space yields an empty word and four parts,
        // hence 400.
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
            bad = Response::error(400, QStringLiteral("malformed request line"));
        } else if (!parts[2].startsWith("HTTP/1.")) {
            // Versions such as HTTP/2 get 505; anything not starting with HTTP/ gets 400.
            bad = Response::error(parts[2].startsWith("HTTP/") ? 505 : 400);
        } else {
            req.method = parts[0];
            req.head = req.method == "HEAD";
            QByteArray target = parts[1];
            if (target.startsWith("http://") || target.startsWith("https://")) {
                // Absolute form: the path starts after the authority.
                const qsizetype slash = target.indexOf('/', target.indexOf("//") + 2);
                target = slash < 0 ? QByteArray("/") : target.mid(slash);
            }
            // The fragment is cut before the query is split off, so "/a?x#y" gives path "/a" and
            // query "x".
            const qsizetype hash = target.indexOf('#');
            if (hash >= 0)
                target.truncate(hash);
            const qsizetype q = target.indexOf('?');
            req.path = q < 0 ? target : target.left(q);
            req.query = q < 0 ? QByteArray() : target.mid(q + 1);
            // HTTP/1.1 defaults to keep-alive and HTTP/1.0 to close; a Connection header below may
            // change either.
            keepAlive = parts[2] == "HTTP/1.1";
            bool hasBody = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(':');
                // A missing or leading colon, or a folded continuation line starting with
                // whitespace, makes the whole request a 400.
                if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
                    bad = Response::error(400, QStringLiteral("malformed header"));
                    break;
                }
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "connection") {
                    const QByteArray v = value.toLower();
                    // close is checked first, so a value naming both ends the connection.
                    if (v.contains("close"))
                        keepAlive = false;
                    else if (v.contains("keep-alive"))
                        keepAlive = true;
                } else if (name == "transfer-encoding" || (name == "content-length" && value != "0")) {
                    hasBody = true;
                }
            }
            // Methods other than GET and HEAD go through answer, which gives them 405 with Allow,
            // so the connection still closes below.
            if (bad.status == 200 && hasBody) {
                // Where a body would end is not looked for: the connection ends after
                // the answer.
                if (req.method == "GET" || req.method == "HEAD")
                    bad = Response::error(400, QStringLiteral("request with a body"));
                else
                    bad = answer(req);
            }
        }
        // Anything other than 200 here can only come from the checks above, since bad stays
        // default-constructed otherwise; the connection closes and the rest of the buffer is never
        // parsed.
        if (bad.status != 200) {
            bad.close = true;
            m_server.log().info(QStringLiteral("http: connection %1: %2 %3").arg(id).arg(bad.status)
                                    .arg(bad.note.isEmpty() ? QString::fromLatin1(reasonPhrase(bad.status)) : bad.note));
            send(id, std::move(bad), false);
            return;
        }
        Response r = answer(req);
        // An error such as 404 for a well-formed request keeps the connection open when the client
        // asked for keep-alive.
        r.close = r.close || !keepAlive;
        // Only the path is logged, made printable; the query may hold the gateway password.
        const QString path = printable(QString::fromLatin1(req.path));
        if (r.status == 200)
            m_server.log().verbose(QStringLiteral("http: %1 %2 200, %3 bytes%4")
                                       .arg(QString::fromLatin1(req.method), path)
                                       .arg(r.file.isEmpty() ? r.body.size() : r.fileSize)
                                       .arg(r.note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.note)));
        else
            m_server.log().info(QStringLiteral("http: %1 %2 %3%4")
                                    .arg(printable(QString::fromLatin1(req.method), 16), path)
                                    .arg(r.status)
                                    .arg(r.note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.note)));
        emit responded(r.status, QString::fromLatin1(req.path));
        send(id, std::move(r), req.head);
    }
}

SimHttp::Response SimHttp::answer(const Request &r)
{
    if (r.method != "GET" && r.method != "HEAD") {
        Response e = Response::error(405);
        e.headers.emplaceBack("Allow", "GET, HEAD");
        return e;
    }
    // Matched on the decoded path ignoring case, so "/RealFlash.cgi" and "/realflash%2Ecgi" both
    // reach the gateway; anything else is a file under the root.
    if (QByteArray::fromPercentEncoding(r.path).compare(GatewayPath.data(), Qt::CaseInsensitive) == 0)
        return gateway(r);
    int status = 404;
    const QString file = resolve(m_root, r.path, &status);
    if (file.isEmpty())
        return Response::error(status, status == 400 ? QStringLiteral("refused path") : QString());
    return fileResponse(file, r.head);
}

SimHttp::Response SimHttp::gateway(const Request &r)
{
    // Values are fully decoded, so "%2F" in schema becomes a slash and is caught by the name check
    // below.
    const QUrlQuery query(QString::fromUtf8(r.query));
    const QString login = query.queryItemValue(QStringLiteral("login"), QUrl::FullyDecoded);
    const QString password = query.queryItemValue(QStringLiteral("pw"), QUrl::FullyDecoded);
    const QString schema = query.queryItemValue(QStringLiteral("schema"), QUrl::FullyDecoded);
    // login and pw must be present but may be empty; schema must be non-empty.
    if (!query.hasQueryItem(QStringLiteral("login")) || !query.hasQueryItem(QStringLiteral("pw")) || schema.isEmpty())
        return Response::error(400, QStringLiteral("gateway: login, pw and schema are needed"));

    // An unknown user and a wrong password both answer 403; only the log line tells them apart,
    // and it never shows the password.
    const SimUser *user = m_server.plant().user(login);
    if (!user || !user->checkPassword(password)) {
        m_server.log().info(QStringLiteral("http: gateway login of \"%1\" refused: %2")
                                .arg(printable(login, 64), user ? QStringLiteral("wrong password")
                                                                : QStringLiteral("unknown user")));
        return Response::error(403);
    }
    // The schema must be one name inside the root: separators and NUL are refused, and a leading
    // dot would name a hidden file or a parent.
    if (schema.contains(u'/') || schema.contains(u'\\') || schema.contains(QChar(0)) || schema.startsWith(u'.'))
        return Response::error(400, QStringLiteral("gateway: bad schema name"));
    // E.g. "plant" becomes "plant.swf" while "Plant.SWF" is kept; resolveSegments then also
    // matches it ignoring case.
    const QString name = schema.endsWith(QLatin1String(".swf"), Qt::CaseInsensitive) ? schema : schema + QStringLiteral(".swf");
    int status = 404;
    const QString file = resolveSegments(m_root, {name}, &status);
    Response resp = file.isEmpty() ? Response::error(status) : fileResponse(file, r.head);
    // The address carries credentials: nothing of it is kept on the way.
    resp.headers.emplaceBack("Cache-Control", "no-store");
    resp.note = QStringLiteral("gateway, user %1, schema %2").arg(user->name, printable(schema, 64));
    return resp;
}

// Only metadata is read here; the file is opened in send. fileSize becomes Content-Length for GET
// and HEAD alike.
SimHttp::Response SimHttp::fileResponse(const QString &file, bool head)
{
    Q_UNUSED(head);
    const QFileInfo info(file);
    Response r;
    r.file = file;
    r.fileSize = info.size();
    r.headers.emplaceBack("Content-Type", contentType(file));
    r.headers.emplaceBack("Last-Modified", QLocale::c()
                                               .toString(info.lastModified().toUTC(),
                                                         QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                               .toLatin1());
    return r;
}

void SimHttp::send(int id, Response response, bool head)
{
    Connection *c = connection(id);
    if (!c || !c->socket)
        return;
    std::unique_ptr<QFile> file;
    // HEAD opens nothing, yet its headers still give the file's size.
    if (!response.file.isEmpty() && !head) {
        file = std::make_unique<QFile>(response.file);
        if (!file->open(QIODevice::ReadOnly)) {
            m_server.log().error(QStringLiteral("http: %1: %2").arg(response.file, file->errorString()));
            // A file that cannot be opened turns into a 500 with a text body, replacing the file's
            // headers.
            response = Response::error(500);
            file.reset();
        }
    }
    const qint64 length = response.file.isEmpty() ? response.body.size() : response.fileSize;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Server: korvel-sim\r\nDate: " + httpDate() + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        out += name + ": " + value + "\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    out += response.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    if (!head && response.file.isEmpty())
        out += response.body;
    // Recorded before writing so that finishResponse knows whether to keep the connection.
    c->closeAfter = response.close;
    // The socket is held in a QPointer and the connection looked up again after writing, so
    // nothing is used if either has gone away meanwhile.
    const QPointer<QTcpSocket> socket = c->socket;
    socket->write(out);
    if (!socket || !connection(id))
        return;
    if (file) {
        c->file = std::move(file);
        c->remaining = response.fileSize;
        pump(id);
    } else {
        finishResponse(id);
    }
}

void SimHttp::pump(int id)
{
    Connection *c = connection(id);
    if (!c || !c->socket || !c->file)
        return;
    const QPointer<QTcpSocket> socket = c->socket;
    // E.g. for a 1 MiB file with an empty socket buffer, four 64 KiB chunks fill it to 256 KiB and
    // the loop stops until bytes are written.
    while (c->remaining > 0 && socket->bytesToWrite() < MaxPendingWrite) {
        // Never reads past remaining, so the body cannot exceed the promised length.
        const QByteArray chunk = c->file->read(qMin(ChunkBytes, c->remaining));
        if (chunk.isEmpty()) {
            // The file shrank or cannot be read: the length promised cannot be kept.
            m_server.log().error(QStringLiteral("http: %1: read failed, connection %2 closed")
                                     .arg(c->file->fileName()).arg(id));
            socket->abort();
            return;
        }
        c->remaining -= chunk.size();
        socket->write(chunk);
        if (!socket || !connection(id))
            return;
    }
    // A remaining count above zero means the socket is full; onBytesWritten calls pump again.
    if (c->remaining == 0)
        finishResponse(id);
}

void SimHttp::finishResponse(int id)
{
    Connection *c = connection(id);
    if (!c || !c->socket)
        return;
    c->file.reset();
    c->remaining = 0;
    // Counted once per completed response, error answers included.
    ++m_requests;
    if (c->closeAfter) {
        // Pipelined input after a closing answer is discarded, and later input is drained by
        // onReadyRead.
        c->closing = true;
        c->in.clear();
        lingerClose(id);
        return;
    }
    c->idle.start();
    // Further pipelined requests are parsed from the event loop instead of here, which would
    // re-enter processBuffer from within send; processQueued merges repeated calls into one.
    if (!c->in.isEmpty() && !c->processQueued) {
        c->processQueued = true;
        QMetaObject::invokeMethod(this, [this, id] {
            if (Connection *conn = connection(id)) {
                conn->processQueued = false;
                processBuffer(id);
            }
        }, Qt::QueuedConnection);
    }
}

QString SimHttp::resolve(const QString &canonicalRoot, const QByteArray &encodedPath, int *status)
{
    *status = 400;
    // Only origin-form paths are accepted; a target such as "*" is a 400.
    if (!encodedPath.startsWith('/'))
        return {};
    // Decoded once: "%252e" stays the three characters "%2e" and names no parent.
    const QByteArray decoded = QByteArray::fromPercentEncoding(encodedPath);
    // Backslashes are refused so they cannot act as a separator; NUL is refused as well.
    if (decoded.contains('\0') || decoded.contains('\\'))
        return {};
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(decoded);
    // Bytes that are not valid UTF-8 after decoding give 400.
    if (utf8.hasError())
        return {};
    QStringList segments;
    // Empty and "." segments vanish, so "//a/./b" becomes a and b; ".." anywhere is refused rather
    // than resolved.
    for (const QString &s : text.split(u'/', Qt::SkipEmptyParts)) {
        if (s == QLatin1String("."))
            continue;
        if (s == QLatin1String(".."))
            return {};
        for (QChar ch : s)
            if (ch.unicode() < 32 || ch.unicode() == 127)
                return {};
        // Names starting with a dot count as absent: 404 rather than 400.
        if (s.startsWith(u'.')) {
            *status = 404;
            return {};
        }
        segments << s;
    }
    return resolveSegments(canonicalRoot, segments, status);
}

QByteArray SimHttp::contentType(const QString &fileName)
{
    static const std::pair<const char *, const char *> types[] = {
        {"swf", "application/x-shockwave-flash"},
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"wasm", "application/wasm"},
        {"json", "application/json"},
        {"css", "text/css; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"cmds", "text/plain; charset=utf-8"},
        {"cfg", "text/plain"},
        {"xml", "application/xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"wav", "audio/wav"},
        {"mp3", "audio/mpeg"},
    };
    // The suffix is the part after the last dot, lowercased: "MOVIE.SWF" matches swf, while
    // "a.tar.gz" and names without a dot fall back to application/octet-stream.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (const auto &[ext, type] : types)
        if (suffix == QLatin1String(ext))
            return type;
    return "application/octet-stream";
}
