/*
 * Drives the simulator over a local TCP connection. Outgoing messages are framed by hand and can
 * carry a version prefix. pump reads whatever the socket holds, keeps every raw byte and splits
 * complete frames into a queue. next, expect and drain each call pump first, so data reaches the
 * queue only through them. The error flag is never cleared, so after a framing fault no further
 * frames are split on this object.
 */
#pragma once

#include "link/FieldCodec.h"
#include "sim/SimScript.h"

#include <QTcpSocket>

#include <optional>

// A bare protocol client for talking to the simulator in tests: a QTcpSocket, frames
// built by hand, fields through the project's codec. Its frame splitter is strict and
// separate from the server's own reader: any byte out of place fails the test through
// framingError().
class RawClient
{
public:
    // prefixVersion stays -1 when the payload had no whole leading prefix.
    struct Received
    {
        QByteArray payload;
        QByteArray message;   // version prefix taken off
        int prefixVersion = -1;
    };

    // Returns whether the connection came up before the timeout.
    bool connectTo(quint16 port, int timeoutMs = 5000)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return SimScript::waitUntil([&] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }
    void disconnect() { m_socket.abort(); }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitDisconnected(int timeoutMs = 5000)
    {
        return SimScript::waitUntil([&] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    // Layout: start byte 0, payload length as two little-endian bytes, payload, end byte 0xFF; for
    // example, a 300-byte payload gives 0x2C then 0x01.
    static QByteArray frame(const QByteArray &payload)
    {
        QByteArray f;
        f += char(0);
        f += char(payload.size() & 0xFF);
        f += char((payload.size() >> 8) & 0xFF);
        f += payload;
        f += char(0xFF);
        return f;
    }
    // The marker byte 0xE6, then the version as two little-endian bytes, ahead of the message.
    static QByteArray prefixed(int version, const QByteArray &message)
    {
        QByteArray p;
        p += char(0xE6);
        p += char(version & 0xFF);
        p += char((version >> 8) & 0xFF);
        return p + message;
    }

    // A negative prefixVersion sends the message unprefixed.
    void sendMessage(const QByteArray &message, int prefixVersion = -1)
    {
        sendRaw(frame(prefixVersion < 0 ? message : prefixed(prefixVersion, message)));
    }
    void sendRaw(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    void login(const QString &user, const QString &password, int mode = 0, int prefixVersion = -1)
    {
        sendMessage(MessageWriter({'L', 'L', char(mode)}).writeString(user).writeString(password).bytes(),
                    prefixVersion);
    }
    // What the client sends after an accepted login, in its order.
    void sendPostLoginRequests(int prefixVersion = -1)
    {
        // This request always carries its own version-4 prefix; a prefixVersion adds a second
        // prefix outside it.
        sendMessage(prefixed(4, "z"), prefixVersion);
        sendMessage(QByteArray("qi\x01", 3), prefixVersion);
        sendMessage(QByteArray("qi\x02", 3), prefixVersion);
        sendMessage("WSf", prefixVersion);
        sendMessage("WGf", prefixVersion);
        sendMessage("WTf", prefixVersion);
        sendMessage(QByteArray("W\x0B" "f", 3), prefixVersion);
    }

    // The next received message, waiting for it.
    std::optional<Received> next(int timeoutMs = 5000)
    {
        // Stops at the first queued message or at a framing error. After an error, only messages
        // queued before it can still come out.
        SimScript::waitUntil([&] { pump(); return !m_queue.isEmpty() || m_error; }, timeoutMs);
        if (m_queue.isEmpty())
            return std::nullopt;
        return m_queue.takeFirst();
    }
    // The next message starting with `type`, passing over others.
    std::optional<Received> expect(const QByteArray &type, int timeoutMs = 5000)
    {
        std::optional<Received> found;
        SimScript::waitUntil([&] {
            pump();
            for (qsizetype i = 0; i < m_queue.size(); ++i)
                if (m_queue[i].message.startsWith(type)) {
                    found = m_queue.takeAt(i);
                    return true;
                }
            return m_error;
        }, timeoutMs);
        return found;
    }
    // Everything received so far.
    QList<Received> drain()
    {
        pump();
        QList<Received> all;
        all.swap(m_queue);
        return all;
    }
    bool framingError() const { return m_error; }
    QByteArray rawBytes() const { return m_raw; }

private:
    void pump()
    {
        const QByteArray bytes = m_socket.readAll();
        m_raw += bytes;
        m_buffer += bytes;
        // The length is in the header's last two bytes, and a frame is complete at length plus
        // four bytes.
        while (m_buffer.size() >= 3) {
            // A wrong start byte sets the error without advancing the buffer, so every later pump
            // stops at the same spot.
            if (uint8_t(m_buffer[0]) != 0) {
                m_error = true;
                return;
            }
            const int n = uint8_t(m_buffer[1]) | (uint8_t(m_buffer[2]) << 8);
            // Incomplete frame: the buffer is kept whole until more data arrives.
            if (m_buffer.size() < n + 4)
                return;
            if (uint8_t(m_buffer[3 + n]) != 0xFF) {
                m_error = true;
                return;
            }
            Received r;
            r.payload = m_buffer.mid(3, n);
            r.message = r.payload;
            // Only one leading prefix is removed, and only when it is whole; payload keeps the
            // original bytes.
            if (r.message.size() >= 3 && uint8_t(r.message[0]) == 0xE6) {
                r.prefixVersion = uint8_t(r.message[1]) | (uint8_t(r.message[2]) << 8);
                r.message = r.message.mid(3);
            }
            m_queue << r;
            m_buffer.remove(0, n + 4);
        }
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_raw;
    QList<Received> m_queue;
    bool m_error = false;
};
