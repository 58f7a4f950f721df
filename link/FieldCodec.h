#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

// Field encodings of the server protocol: byte, word, int, single, double, string
// (16-bit length + ANSI bytes), string list, time (8 bytes) and signal identifier,
// all little-endian, read and written at a cursor.
//
// Reading never goes past the received payload: a field that would run past the end
// raises MalformedMessage, which the dispatcher catches, logs and answers by dropping
// the whole message. Handlers parse everything first and change their model after.

class MalformedMessage : public std::runtime_error
{
public:
    explicit MalformedMessage(const std::string &what) : std::runtime_error(what) {}
};

class MessageReader
{
public:
    MessageReader(const char *data, int size, int pos = 0) : m_data(data), m_size(size), m_pos(pos) {}
    explicit MessageReader(const QByteArray &bytes, int pos = 0)
        : MessageReader(bytes.constData(), int(bytes.size()), pos) {}
    // The reader does not own the bytes: reading a temporary would read freed memory.
    explicit MessageReader(QByteArray &&, int = 0) = delete;

    int pos() const { return m_pos; }
    int size() const { return m_size; }
    int remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }
    const char *data() const { return m_data; }
    void seek(int pos) { if (pos < 0 || pos > m_size) fail(pos - m_pos); m_pos = pos; }
    void skip(int n) { need(n); m_pos += n; }

    uint8_t readByte() { need(1); return static_cast<uint8_t>(m_data[m_pos++]); }
    char readChar() { return static_cast<char>(readByte()); }
    int16_t readWord() { return static_cast<int16_t>(readUWord()); }
    uint16_t readUWord()
    {
        need(2);
        const auto *p = reinterpret_cast<const uint8_t *>(m_data + m_pos);
        m_pos += 2;
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    int32_t readInt()
    {
        need(4);
        const auto *p = reinterpret_cast<const uint8_t *>(m_data + m_pos);
        m_pos += 4;
        return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16)
                                    | (uint32_t(p[3]) << 24));
    }
    float readSingle()
    {
        const uint32_t bits = static_cast<uint32_t>(readInt());
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double readDouble()
    {
        need(8);
        const auto *p = reinterpret_cast<const uint8_t *>(m_data + m_pos);
        m_pos += 8;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = (bits << 8) | p[i];
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    // 16-bit unsigned length, then that many ANSI bytes; the whole string must lie
    // inside the payload.
    QString readString();
    // Raw bytes of a string field, undecoded.
    QByteArray readStringBytes();
    // A string split into lines at CR LF, LF or CR; an empty string gives an empty list.
    QStringList readStringList();
    // Raw bytes of fixed width (the 8-byte time field is decoded by vantatime).
    const char *readRaw(int n)
    {
        need(n);
        const char *p = m_data + m_pos;
        m_pos += n;
        return p;
    }

private:
    void need(int n) const
    {
        if (n < 0 || m_pos + n > m_size)
            fail(n);
    }
    [[noreturn]] void fail(int n) const;

    const char *m_data;
    int m_size;
    int m_pos;
};

// Appends fields to a growable buffer. Type bytes are appended with writeByte (the
// protocol has no byte field of its own, a single byte is simply stored).
class MessageWriter
{
public:
    MessageWriter() { m_buf.reserve(64); }
    explicit MessageWriter(std::initializer_list<char> typeBytes) : MessageWriter()
    {
        for (char c : typeBytes)
            m_buf.append(c);
    }

    MessageWriter &writeByte(uint8_t v) { m_buf.append(static_cast<char>(v)); return *this; }
    MessageWriter &writeWord(int v)
    {
        m_buf.append(static_cast<char>(v & 0xFF));
        m_buf.append(static_cast<char>((v >> 8) & 0xFF));
        return *this;
    }
    MessageWriter &writeInt(int32_t v)
    {
        const auto u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            m_buf.append(static_cast<char>((u >> (8 * i)) & 0xFF));
        return *this;
    }
    MessageWriter &writeSingle(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return writeInt(static_cast<int32_t>(bits));
    }
    MessageWriter &writeDouble(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i)
            m_buf.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
        return *this;
    }
    // Text longer than 65535 encoded bytes cannot be carried: it is cut at 65535 bytes
    // (and the length says so) rather than written with a wrapped length.
    MessageWriter &writeString(QStringView text);
    MessageWriter &writeStringBytes(const QByteArray &bytes);
    // Lines joined with CR LF into one string field.
    MessageWriter &writeStringList(const QStringList &lines);
    MessageWriter &writeRaw(const char *data, int n) { m_buf.append(data, n); return *this; }

    const QByteArray &bytes() const { return m_buf; }
    int size() const { return int(m_buf.size()); }
    operator const QByteArray &() const { return m_buf; }

private:
    QByteArray m_buf;
};

// Flag words address bits from 1 (bit 1 is the value 1).
inline bool getBit(int value, int bitNumber) { return (value >> (bitNumber - 1)) & 1; }
inline void setBit(int &value, int bitNumber, int bitValue)
{
    value &= ~(1 << (bitNumber - 1));
    value |= (bitValue & 1) << (bitNumber - 1);
}
