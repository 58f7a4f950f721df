#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QTcpServer;
class SimServer;

// A small HTTP/1.1 server for the schema movies, so that clients can load them from a
// web location ("http://host:port/") or through the web gateway:
//
//     GET /<path>                                   a file under the movie folder
//     GET /realflash.cgi?login=U&pw=P&schema=NAME   NAME.swf, for a plant user U with
//                                                   password P (403 otherwise)
//
// GET and HEAD; persistent connections (HTTP/1.1 default, "Connection: close" and
// HTTP/1.0 end them); pipelined requests are answered in order; files are streamed.
// Paths are decoded once and confined to the folder: "..", backslashes, NUL bytes and
// anything that resolves outside it (symbolic links included) are refused; names
// starting with a dot are not served; a name that differs only in case from a file is
// served as that file (movies come from Windows sites). Requests with a body are
// refused. Log lines go to the simulator's log and never show a query: the gateway's
// carries a password.
class SimHttp : public QObject
{
    Q_OBJECT
public:
    // Users and the log are the server's (its plant at the time of each request).
    explicit SimHttp(SimServer &server, QObject *parent = nullptr);
    ~SimHttp() override;

    // The movie folder; false when it is not a readable folder.
    bool setRoot(const QString &folder);
    QString root() const { return m_root; }

    bool listen(const QHostAddress &address, quint16 port);
    bool isListening() const;
    quint16 serverPort() const;
    QString errorString() const { return m_error; }
    // Closes the listener and every connection.
    void stop();

    // Connections idle longer than this are closed (default 30 s).
    void setIdleTimeout(int ms) { m_idleMs = ms; }

    // The file a decoded request path names under `canonicalRoot` (a canonical folder
    // path), or an empty string; `status` tells why not (400 malformed or traversal,
    // 404 not there).
    static QString resolve(const QString &canonicalRoot, const QByteArray &encodedPath, int *status);
    // Content-Type of a file by its extension.
    static QByteArray contentType(const QString &fileName);

    quint64 requestsServed() const { return m_requests; }

signals:
    // After each response: status code and the request path (no query).
    void responded(int status, const QString &path);

private:
    struct Connection;
    struct Request;
    struct Response;

    void onNewConnection();
    void onReadyRead(int id);
    void onBytesWritten(int id);
    void processBuffer(int id);
    Response answer(const Request &r);
    Response gateway(const Request &r);
    Response fileResponse(const QString &file, bool head);
    void send(int id, Response response, bool head);
    void pump(int id);
    void finishResponse(int id);
    void lingerClose(int id);
    void drop(int id);
    Connection *connection(int id) const;

    SimServer &m_server;
    QTcpServer *m_listener = nullptr;
    QString m_root;            // canonical
    QString m_error;
    std::map<int, std::unique_ptr<Connection>> m_connections;
    int m_nextId = 1;
    int m_idleMs = 30000;
    quint64 m_requests = 0;
};
