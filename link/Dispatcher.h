#pragma once

#include "link/FieldCodec.h"

#include <array>
#include <functional>

class ClientLog;

// Protocol version state, kept across reconnections.
struct ProtocolVersion
{
    static constexpr int ClientProtMaxVersion = 4;
    int ForceProtVersion = 0;
    int ProtVersionToUse = 0;
    int ServerProtMaxVersion = 0;
    qint32 serverVersionNumber = 0;
    int lastPrefixVersion = 0;

    // From the configuration: forced version capped at ClientProtMaxVersion (a negative
    // value counts as not forced).
    void configure(int forced)
    {
        ForceProtVersion = qMax(forced, 0);
        ProtVersionToUse = qMin(ForceProtVersion, ClientProtMaxVersion);
    }
    // Whether sendPackage prefixes outgoing messages with 0xE6 + ProtVersionToUse.
    bool prefixOutgoing() const
    {
        return (serverVersionNumber >= 5280012 || ForceProtVersion >= 2) && ProtVersionToUse >= 2;
    }
};

// Hands every received payload to the handler of its message type. A handler gets a
// reader over the message (from its first type byte, version prefix stripped)
// positioned after the type bytes the dispatcher tested: one byte, or two for 'W'.
// Unknown types are ignored silently. A handler that raises (MalformedMessage or any
// other error) is caught here: the failure is logged as an "EXCEPT #" line naming the
// message type and the message is dropped; the link and the models go on.
class Dispatcher
{
public:
    using Handler = std::function<void(MessageReader &)>;

    Dispatcher(ProtocolVersion &version, ClientLog &log) : m_version(version), m_log(log) {}

    void registerHandler(char type, Handler handler) { m_handlers[uint8_t(type)] = std::move(handler); }
    void registerWHandler(char family, Handler handler) { m_wHandlers[uint8_t(family)] = std::move(handler); }

    void dispatchMessage(const char *payload, int length);

    // Messages whose handler failed, for diagnostics and tests.
    quint64 droppedMessages() const { return m_dropped; }

private:
    ProtocolVersion &m_version;
    ClientLog &m_log;
    std::array<Handler, 256> m_handlers;
    std::array<Handler, 256> m_wHandlers;
    quint64 m_dropped = 0;
};
