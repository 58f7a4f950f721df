#pragma once

#include "link/FieldCodec.h"
#include "sim/SimFrame.h"
#include "sim/SimServer.h"

#include <gtest/gtest.h>

// A socket-less client of the simulator for exchange tests: what it sends is fed to the
// server as a frame, what the server answers is split into messages (version prefixes
// taken off). Deterministic: nothing waits on the event loop.
class SimVirtualClient
{
public:
    explicit SimVirtualClient(SimServer &server) : m_server(server), m_id(server.addVirtualClient()) {}

    int id() const { return m_id; }

    void send(const QByteArray &message) { m_server.feed(m_id, SimFrame::frame(message)); }

    // Logs in (the test plants take the user name as password) and drops the answer.
    void login(const QString &user)
    {
        send(MessageWriter({'L', 'L', 0}).writeString(user).writeString(user).bytes());
        const QList<QByteArray> answer = take();
        ASSERT_FALSE(answer.isEmpty());
        ASSERT_EQ(answer.first().left(2), QByteArray("LA"));
    }

    // Every message received since the last take, in order.
    QList<QByteArray> take()
    {
        m_buffer += m_server.takeOutput(m_id);
        QList<QByteArray> out;
        while (m_buffer.size() >= 4) {
            const int n = uint8_t(m_buffer[1]) | (uint8_t(m_buffer[2]) << 8);
            if (m_buffer.size() < n + 4)
                break;
            EXPECT_EQ(uint8_t(m_buffer[0]), 0);
            EXPECT_EQ(uint8_t(m_buffer[3 + n]), 0xFF);
            QByteArray m = m_buffer.mid(3, n);
            while (m.size() >= 3 && uint8_t(m[0]) == 0xE6)
                m.remove(0, 3);
            out << m;
            m_buffer.remove(0, n + 4);
        }
        return out;
    }

    // The messages of the last take that start with `type`.
    static QList<QByteArray> only(const QList<QByteArray> &messages, const QByteArray &type)
    {
        QList<QByteArray> out;
        for (const QByteArray &m : messages)
            if (m.startsWith(type))
                out << m;
        return out;
    }

private:
    SimServer &m_server;
    int m_id;
    QByteArray m_buffer;
};

// The demo plant with plain passwords (the user names) and nothing moving.
inline SimPlant quietDemoPlant()
{
    SimPlant p = SimPlant::demo();
    for (SimUser &u : p.users) {
        u.passwordHash.clear();
        u.password = u.name;
    }
    p.simulation.rate = 0;
    p.simulation.seed = 7;
    return p;
}
