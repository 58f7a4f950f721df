/*
 * Walks each fed chunk with a state machine. While idle it waits for 0x00, header states 1 and 2
 * collect the length bytes, payload bytes are copied into m_payload in runs, and the following
 * byte is checked as the end byte. A frame found whole in the chunk skips these states and goes to
 * the sink from the fed bytes. State survives between feeds, and m_stop lets a sink end the walk
 * through reset.
 */
#include "link/FrameReader.h"

#include <cstring>

FrameReader::FrameReader(Sink sink) : m_sink(std::move(sink)), m_payload(new char[MaxPayload])
{
}

void FrameReader::reset()
{
    m_expectedLength = 0;
    m_receivedCount = 0;
    m_headerState = 0;
    m_lengthLow = 0;
    m_lengthHigh = 0;
    m_stop = true;
}

void FrameReader::feed(const char *data, qsizetype size)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(data);
    qsizetype i = 0;
    // Cleared on each feed, so only a reset made during this feed stops it.
    m_stop = false;
    while (i < size) {
        if (m_expectedLength == 0) {
            if (m_headerState == 0) {
                // Idle: only a start byte may come here.
                m_receivedCount = 0;
                if (bytes[i] != 0x00) {
                    ++m_garbage;
                    break;
                }
                // A frame lying whole inside this chunk goes out without a copy.
                if (size - i >= 4) {
                    const int length = bytes[i + 1] | (bytes[i + 2] << 8);
                    // The end byte must be in the chunk too: 00 03 00 41 42 43 FF is 7 bytes, and
                    // 7 >= 3 + 4. A length of 0 takes the byte-wise path.
                    if (length > 0 && size - i >= qsizetype(length) + 4) {
                        m_lengthLow = bytes[i + 1];
                        m_lengthHigh = bytes[i + 2];
                        const bool endOk = bytes[i + 3 + length] == 0xFF;
                        const char *payload = data + i + 3;
                        i += qsizetype(length) + 4;
                        if (endOk) {
                            ++m_delivered;
                            if (m_sink)
                                m_sink(payload, length);
                            // The sink may have called reset; in that case the rest of the chunk
                            // is left unread.
                            if (m_stop)
                                break;
                        } else {
                            ++m_badEnd;
                        }
                        continue;
                    }
                }
                m_headerState = 1;
                ++i;
            } else if (m_headerState == 1) {
                m_lengthLow = bytes[i++];
                m_headerState = 2;
            } else {
                m_lengthHigh = bytes[i++];
                m_expectedLength = m_lengthHigh * 256 + m_lengthLow;
                m_headerState = 0;
            }
            continue;
        }
        if (m_receivedCount < m_expectedLength) {
            // Example: a 300-byte payload with 100 bytes left in the chunk copies those 100 and
            // waits for the next feed for the rest.
            const qsizetype n = qMin<qsizetype>(m_expectedLength - m_receivedCount, size - i);
            std::memcpy(m_payload.get() + m_receivedCount, data + i, size_t(n));
            m_receivedCount += int(n);
            i += n;
            continue;
        }
        // The byte after the payload: the end byte. The frame is consumed either way.
        const bool endOk = bytes[i++] == 0xFF;
        const int length = m_expectedLength;
        // Cleared before the sink runs, so the reader is idle while the frame is handled.
        m_expectedLength = 0;
        m_receivedCount = 0;
        if (endOk) {
            ++m_delivered;
            if (m_sink)
                m_sink(m_payload.get(), length);
            if (m_stop)
                break;
        } else {
            ++m_badEnd;
        }
    }
}
