/*
 * Routes one payload to the handler registered for its type byte, or for 'W' messages for the
 * second byte. An optional 0xE6 prefix first carries a little-endian 16-bit protocol version.
 * Exceptions from a handler are counted in m_dropped and logged instead of propagating.
 */
#include "link/Dispatcher.h"

#include "app/ClientLog.h"

namespace {
// Printable ASCII bytes appear as themselves and others as "[n]". One byte past the type byte or
// bytes is added.
QString typeName(const char *msg, int len, bool isW)
{
    auto show = [](uint8_t b) {
        return b >= 32 && b < 127 ? QString(QChar(b)) : QStringLiteral("[%1]").arg(b);
    };
    QString s = len > 0 ? show(uint8_t(msg[0])) : QString();
    if (isW && len > 1)
        s += show(uint8_t(msg[1]));
    if (len > (isW ? 2 : 1))
        s += show(uint8_t(msg[isW ? 2 : 1]));
    return s;
}
} // namespace

void Dispatcher::dispatchMessage(const char *payload, int length)
{
    if (length <= 0)
        return;
    int start = 0;
    if (uint8_t(payload[0]) == 0xE6) {
        if (length < 3)
            return;
        // Signed little-endian: bytes 0x02 0x00 give 2, and 0xFF 0xFF give -1, which is recorded
        // but never adopted.
        const int version = int16_t(uint8_t(payload[1]) | (uint8_t(payload[2]) << 8));
        m_version.lastPrefixVersion = version;
        // Only versions 1 to ClientProtMaxVersion change the version in use.
        if (version >= 1 && version <= ProtocolVersion::ClientProtMaxVersion)
            m_version.ProtVersionToUse = version;
        start = 3;
    }
    const char *msg = payload + start;
    const int msgLen = length - start;
    if (msgLen <= 0)
        return;
    const uint8_t type = uint8_t(msg[0]);
    const Handler *handler = nullptr;
    int cursor = 1;
    if (type == 'W') {
        if (msgLen < 2)
            return;
        // The cursor starts the reader after the type byte or bytes.
        handler = &m_wHandlers[uint8_t(msg[1])];
        cursor = 2;
    } else {
        handler = &m_handlers[type];
    }
    // Unregistered types are dropped without a log entry or a count.
    if (!*handler)
        return;
    try {
        MessageReader reader(msg, msgLen, cursor);
        (*handler)(reader);
    } catch (const std::exception &e) {
        ++m_dropped;
        m_log.log(0, QStringLiteral("EXCEPT #D%1 %2").arg(typeName(msg, msgLen, type == 'W'), QString::fromUtf8(e.what())));
    } catch (...) {
        ++m_dropped;
        m_log.log(0, QStringLiteral("EXCEPT #D%1 unknown error").arg(typeName(msg, msgLen, type == 'W')));
    }
}
