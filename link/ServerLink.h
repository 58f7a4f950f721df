#pragma once

#include "link/FrameReader.h"
#include "link/PackageSender.h"

#include <QAbstractSocket>
#include <QObject>
#include <QTimer>

#include <memory>

class ClientContext;
class OperatorSession;
class QTcpSocket;
class SessionView;

// The one TCP connection to a SCADA server, on the UI thread.
//
// Owned by the main window (it needs the main window as its SessionView). While it
// exists it is the context's sender (ctx.sendPackage), registers the link's message
// handlers with the context's dispatcher and its own steps (timers, sound) in the
// context's link-loss reset; it removes all of them when it goes.
//
// Cycle: start() arms SocketStartTimer; each tick tries the next configured server
// (one attempt per second, wrapping around, for ever). On connect the keep-alive runs
// every 5 s and the login starts (once per connection). A drop after any successful
// connection runs the link-loss reset, which re-arms the cycle from the server after
// the one last used.
class ServerLink : public QObject, public PackageSender
{
    Q_OBJECT
public:
    ServerLink(ClientContext &ctx, SessionView &view, QObject *parent = nullptr);
    ~ServerLink() override;

    // Frames the message (with the version prefix when due) and sends it. A message that
    // would not fit the 16-bit frame length is refused and logged. Without a connection
    // the message is dropped.
    void sendPackage(const QByteArray &message) override;

    // The main window was first shown: the first attempt follows after one interval.
    void start();
    // Program end: timers off, pending bytes flushed, socket closed; no link-loss reset.
    void shutdown();
    // Close request from the server ('/'): the disconnect and the reconnect cycle follow.
    void closeConnection();

    bool isConnected() const;
    OperatorSession &session() { return *m_session; }
    FrameReader &frameReader() { return m_reader; }
    QTimer &socketStartTimer() { return m_socketStartTimer; }
    QTimer &keepAliveTimer() { return m_keepAliveTimer; }
    // Index of the next server to try.
    int serverIndex() const { return m_serverIndex; }

    // Intervals of SocketStartTimer (1000 ms) and KeepAliveTimer (5000 ms); tests and the
    // simulator's end-to-end runs shorten them. An attempt that has not connected after
    // the connect time-out (20 s, as a Windows connect) counts as failed.
    void setIntervals(int socketStartMs, int keepAliveMs);
    void setConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }
    // Received bytes are read in slices of `sliceBytes` and dispatched until `turnMs`
    // have passed in one turn of the event loop (defaults 4096 bytes, 8 ms); the rest
    // follows in the next turns.
    void setReadSlicing(int sliceBytes, int turnMs)
    {
        m_readSlice = qBound(1, sliceBytes, int(FrameReader::MaxReadChunk));
        m_readTurnMs = qMax(0, turnMs);
    }

    // The frame sendPackage hands to the socket, or an empty array when it cannot be
    // framed (too long).
    static QByteArray buildFrame(const QByteArray &message, bool prefix, int version);
    // ">>> " + message bytes, 31 and above as characters, 0 to 30 as "[n]"; the string
    // fields of login and logout messages show as "****".
    static QString traceText(const QByteArray &message);
    // 00 01 00 'z' FF
    static const QByteArray &keepAliveFrame();

signals:
    // Panel1: the saved colour while connected, red otherwise.
    void linkStateChanged(bool connected);
    // A connection attempt begins (the main window stops the event button flashing).
    void connectAttemptStarting();

private:
    void socketStartTimerTimer();
    void keepAliveTimerTimer();
    void socketConnect();
    void socketRead();
    void socketError(QAbstractSocket::SocketError error);
    void socketDisconnect();
    void connectTimedOut();
    void dispatchFrame(const char *payload, int length);

    ClientContext &m_ctx;
    QTcpSocket *m_socket;
    QTimer m_keepAliveTimer;
    QTimer m_socketStartTimer;
    QTimer m_connectTimer;
    FrameReader m_reader;
    std::unique_ptr<char[]> m_readBuffer;
    std::unique_ptr<OperatorSession> m_session;
    QList<int> m_resetHooks;
    int m_serverIndex = 0;
    bool m_attemptActive = false;   // an attempt is open; its end is handled once
    bool m_retryAtOnce = false;     // connected since the last loss: the first retry is immediate
    bool m_inRead = false;
    bool m_readQueued = false;
    int m_readSlice = 4096;
    int m_readTurnMs = 8;
};
