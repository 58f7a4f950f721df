#pragma once

#include <QByteArray>
#include <QList>

// Framing of the server protocol, both directions: 0x00, payload length (unsigned 16-bit
// little-endian), payload, 0xFF. A payload is an optional version prefix (0xE6 and a
// 16-bit version) and a message whose first byte is its type.
namespace SimFrame {

constexpr int MaxPayload = 0xFFFF;
constexpr uint8_t StartByte = 0x00;
constexpr uint8_t EndByte = 0xFF;
constexpr uint8_t PrefixByte = 0xE6;

// The frame around a payload; an empty array when the payload does not fit 16 bits.
QByteArray frame(const QByteArray &payload);
// The 3-byte version prefix.
QByteArray prefix(int version);

// A payload split into its version prefixes and the message. Clients may stack
// prefixes (the version announcement sent through a link that prefixes everything is
// E6 v 00 E6 04 00 'z'); every leading prefix is taken off.
struct Unwrapped
{
    QList<int> prefixVersions;   // in payload order; empty when none
    QByteArray message;          // from the type byte on
    bool truncatedPrefix = false; // the payload ended inside a prefix
};
Unwrapped unwrap(const QByteArray &payload);

} // namespace SimFrame

// Splits the byte stream of one connection into frame payloads. Never fails on any
// input: bytes outside a frame are skipped up to the next start byte; a frame whose
// end byte is not 0xFF is dropped, and when that byte is a start byte it is taken as
// the start of the next frame unless another start byte follows it at once. Work is
// linear in the input. Counters tell what was thrown away.
class SimFrameReader
{
public:
    struct Stats
    {
        quint64 frames = 0;          // payloads delivered (empty ones included)
        quint64 skippedBytes = 0;    // bytes outside any frame
        quint64 badEndFrames = 0;    // frames dropped for a wrong end byte
    };

    // Feeds received bytes; complete payloads are appended to `out` in order.
    void feed(const char *data, qsizetype size, QList<QByteArray> &out);
    void feed(const QByteArray &bytes, QList<QByteArray> &out) { feed(bytes.constData(), bytes.size(), out); }

    const Stats &stats() const { return m_stats; }
    // Counters since the last call, then zeroed (for throttled log lines).
    Stats takeNewProblems();
    bool midFrame() const { return m_state != State::Idle; }
    void reset();

private:
    enum class State { Idle, LengthLow, LengthHigh, Payload, End };
    State m_state = State::Idle;
    int m_expected = 0;
    bool m_afterBadEnd = false;
    QByteArray m_payload;
    Stats m_stats;
    Stats m_reported;
};
