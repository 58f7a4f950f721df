#pragma once

#include "signals/vantatime.h"

#include <QByteArray>

#include <array>
#include <functional>

class ClientLog;
class MessageReader;
class PackageSender;

// The server's current time, asked for by the views that start from it: the server log
// view ('g'), the history view ('h') and the object history view ('%'). A view sends
// 'O','e',requester; the server answers 'O','g',time,requester and the answer goes to
// the view that registered that requester byte. Other sub-types and requesters are
// ignored.
class ServerTimeUnit
{
public:
    static constexpr char ServerLog = 'g';
    static constexpr char History = 'h';
    static constexpr char ObjectHistory = '%';

    using Receiver = std::function<void(const vantatime &serverTime)>;

    explicit ServerTimeUnit(ClientLog &log) : m_log(log) {}

    void setSender(PackageSender *sender) { m_sender = sender; }
    // One receiver per requester byte; a later call replaces the earlier one.
    void setReceiver(char requester, Receiver receiver);

    // Sends 'O','e',requester.
    void request(char requester);
    static QByteArray requestMessage(char requester);

    // The 'O' message, positioned after the type byte.
    void handleMessage(MessageReader &reader);

private:
    ClientLog &m_log;
    PackageSender *m_sender = nullptr;
    std::array<Receiver, 256> m_receivers;
};
