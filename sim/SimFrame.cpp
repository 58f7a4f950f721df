#include "sim/SimFrame.h"

namespace SimFrame {

QByteArray frame(const QByteArray &payload)
{
    if (payload.size() > MaxPayload)
        return {};
    QByteArray f;
    f.reserve(payload.size() + 4);
    f.append(char(StartByte));
    f.append(char(payload.size() & 0xFF));
    f.append(char((payload.size() >> 8) & 0xFF));
    f.append(payload);
    f.append(char(EndByte));
    return f;
}

QByteArray prefix(int version)
{
    QByteArray p(3, Qt::Uninitialized);
    p[0] = char(PrefixByte);
    p[1] = char(version & 0xFF);
    p[2] = char((version >> 8) & 0xFF);
    return p;
}

Unwrapped unwrap(const QByteArray &payload)
{
    Unwrapped u;
    qsizetype pos = 0;
    while (pos < payload.size() && uint8_t(payload[pos]) == PrefixByte) {
        if (pos + 3 > payload.size()) {
            u.truncatedPrefix = true;
            pos = payload.size();
            break;
        }
        const int v = int16_t(uint8_t(payload[pos + 1]) | (uint8_t(payload[pos + 2]) << 8));
        u.prefixVersions << v;
        pos += 3;
    }
    u.message = payload.mid(pos);
    return u;
}

} // namespace SimFrame

void SimFrameReader::reset()
{
    m_state = State::Idle;
    m_expected = 0;
    m_afterBadEnd = false;
    m_payload.clear();
}

SimFrameReader::Stats SimFrameReader::takeNewProblems()
{
    Stats d;
    d.frames = m_stats.frames - m_reported.frames;
    d.skippedBytes = m_stats.skippedBytes - m_reported.skippedBytes;
    d.badEndFrames = m_stats.badEndFrames - m_reported.badEndFrames;
    m_reported = m_stats;
    return d;
}

void SimFrameReader::feed(const char *data, qsizetype size, QList<QByteArray> &out)
{
    qsizetype i = 0;
    while (i < size) {
        const uint8_t b = uint8_t(data[i]);
        switch (m_state) {
        case State::Idle:
            if (b == SimFrame::StartByte) {
                m_state = State::LengthLow;
            } else {
                // Skip the whole run of garbage up to the next start byte at once.
                qsizetype j = i + 1;
                while (j < size && uint8_t(data[j]) != SimFrame::StartByte)
                    ++j;
                m_stats.skippedBytes += quint64(j - i);
                i = j;
                continue;
            }
            break;
        case State::LengthLow:
            if (m_afterBadEnd && b == SimFrame::StartByte) {
                // "00 00" after a dropped frame: the first 00 was that frame's wrong end
                // byte, this one starts the next frame (an empty payload is no frame
                // anyone sends).
                m_afterBadEnd = false;
                break;
            }
            m_afterBadEnd = false;
            m_expected = b;
            m_state = State::LengthHigh;
            break;
        case State::LengthHigh:
            m_expected |= b << 8;
            m_payload.clear();
            m_payload.reserve(m_expected);
            m_state = m_expected > 0 ? State::Payload : State::End;
            break;
        case State::Payload: {
            const qsizetype take = qMin<qsizetype>(size - i, m_expected - m_payload.size());
            m_payload.append(data + i, take);
            i += take;
            if (m_payload.size() == m_expected)
                m_state = State::End;
            continue;
        }
        case State::End:
            m_state = State::Idle;
            if (b == SimFrame::EndByte) {
                ++m_stats.frames;
                out.append(m_payload);
                m_payload = QByteArray();
            } else {
                // The length was wrong or the frame damaged: drop it. When the byte is a
                // start byte it may begin the next frame (a frame cut short), or be the
                // dropped frame's end byte followed by the next start byte; the byte
                // after it tells (see LengthLow).
                ++m_stats.badEndFrames;
                m_payload.clear();
                if (b == SimFrame::StartByte) {
                    m_state = State::LengthLow;
                    m_afterBadEnd = true;
                }
            }
            break;
        }
        ++i;
    }
}
