/*
 * Out-of-line string fields of the reader and writer: reads go through readUWord and readRaw, so
 * an overrun raises MalformedMessage, and writes put a 16-bit length word before the encoded
 * bytes.
 */
#include "link/FieldCodec.h"

#include "link/AnsiCodec.h"

#include <QRegularExpression>

void MessageReader::fail(int n) const
{
    // m_pos still points at the start of the failing field, because need checks before the cursor
    // moves.
    throw MalformedMessage("field of " + std::to_string(n) + " bytes at offset " + std::to_string(m_pos)
                           + " runs past the message end (" + std::to_string(m_size) + " bytes)");
}

QByteArray MessageReader::readStringBytes()
{
    const int n = readUWord();
    return QByteArray(readRaw(n), n);
}

QString MessageReader::readString()
{
    const int n = readUWord();
    const char *p = readRaw(n);
    return AnsiCodec::decode(p, n);
}

QStringList MessageReader::readStringList()
{
    const QString text = readString();
    if (text.isEmpty())
        return {};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    // CR LF is tried first, so it counts as one break: "a\r\nb\n" gives "a", "b", "" before the
    // empty last line is removed.
    QStringList lines = text.split(lineBreak);
    // A text ending in a line break has no empty last line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

MessageWriter &MessageWriter::writeStringBytes(const QByteArray &bytes)
{
    // Bytes past 65535 are dropped, so the length word matches what follows it.
    const int n = int(qMin<qsizetype>(bytes.size(), 0xFFFF));
    writeWord(n);
    m_buf.append(bytes.constData(), n);
    return *this;
}

MessageWriter &MessageWriter::writeString(QStringView text)
{
    const qsizetype lenPos = m_buf.size();
    // Placeholder length: the encoded size is known only after encodeAppend, and is then patched
    // in, low byte first.
    writeWord(0);
    AnsiCodec::encodeAppend(text, m_buf);
    qsizetype n = m_buf.size() - lenPos - 2;
    if (n > 0xFFFF) {
        m_buf.truncate(lenPos + 2 + 0xFFFF);
        n = 0xFFFF;
    }
    m_buf[lenPos] = static_cast<char>(n & 0xFF);
    m_buf[lenPos + 1] = static_cast<char>((n >> 8) & 0xFF);
    return *this;
}

MessageWriter &MessageWriter::writeStringList(const QStringList &lines)
{
    return writeString(lines.join(QStringLiteral("\r\n")));
}
