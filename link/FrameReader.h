#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

// Reassembles received frames: 0x00, payload length (16-bit little-endian), payload,
// 0xFF. The reader knows nothing of sockets: it is fed the bytes of one read
// notification at a time and keeps its state between feeds, so that frames split
// across reads are put together again.
//
// Rules, per fed chunk (one read notification):
// - While idle, a byte other than 0x00 ends the walk: the rest of that chunk is
//   discarded, the next chunk starts idle again.
// - A frame whose end byte is not 0xFF is dropped silently; its end byte is consumed.
// - A header with length 0 returns to idle at once, so the byte after it (normally the
//   0xFF) is taken as garbage and the rest of that chunk is discarded.
// - Every complete frame goes to the sink at once, from a buffer owned by the reader
//   (or straight from the fed bytes): the sink copies whatever it keeps.
//
// No allocation after construction; payload runs are copied with memcpy and a frame
// that lies whole inside a chunk is handed on without a copy.
class FrameReader
{
public:
    // Most bytes taken from the socket at once (the size of the link's read buffer).
    static constexpr int MaxReadChunk = 131072;
    // Largest payload a frame can announce.
    static constexpr int MaxPayload = 0xFFFF;

    using Sink = std::function<void(const char *payload, int length)>;

    explicit FrameReader(Sink sink = {});

    void setSink(Sink sink) { m_sink = std::move(sink); }

    // Walks the bytes of one read notification.
    void feed(const char *data, qsizetype size);

    // Back to idle, partial frame forgotten. Called from inside the sink (the
    // connection went away while a frame was being handled), it also ends the
    // current feed: the remaining bytes of that chunk are not looked at.
    void reset();

    // Receive state, for diagnostics and tests.
    int headerState() const { return m_headerState; }
    int expectedLength() const { return m_expectedLength; }
    int receivedCount() const { return m_receivedCount; }

    quint64 framesDelivered() const { return m_delivered; }
    quint64 framesWithBadEnd() const { return m_badEnd; }
    quint64 chunksCutByGarbage() const { return m_garbage; }

private:
    Sink m_sink;
    std::unique_ptr<char[]> m_payload;   // MaxPayload bytes
    int m_expectedLength = 0;
    int m_receivedCount = 0;
    int m_headerState = 0;
    int m_lengthLow = 0;
    int m_lengthHigh = 0;
    bool m_stop = false;
    quint64 m_delivered = 0;
    quint64 m_badEnd = 0;
    quint64 m_garbage = 0;
};
