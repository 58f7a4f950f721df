/*
 * Detects, decodes and encodes the text files site engineers edit, and holds small path and
 * trimming helpers. detectTextEncoding picks the encoding from a byte-order mark or a UTF-8 probe.
 * decodeText and encodeText take the same enum, so a file read in one encoding can be written back
 * in it.
 */
#include "app/TextFile.h"

#include "link/AnsiCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> prefix)
{
    // Data shorter than the prefix cannot match; this check also keeps the index within bounds.
    if (bytes.size() < qsizetype(prefix.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : prefix)
        if (static_cast<unsigned char>(bytes[i++]) != b)
            return false;
    return true;
}

bool hasNonAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}
} // namespace

TextEncoding detectTextEncoding(const QByteArray &bytes)
{
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return TextEncoding::Utf8Bom;
    if (startsWith(bytes, {0xFF, 0xFE}))
        return TextEncoding::Utf16LE;
    if (startsWith(bytes, {0xFE, 0xFF}))
        return TextEncoding::Utf16BE;
    // Pure ASCII reads the same in every candidate encoding, so it is called Ansi.
    if (!hasNonAscii(bytes))
        return TextEncoding::Ansi;
    // Decodes the whole buffer in one pass; any invalid sequence sets hasError, so a lone 0xE4
    // byte, for instance, makes the file Ansi.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString probe = utf8.decode(bytes);
    Q_UNUSED(probe);
    return utf8.hasError() ? TextEncoding::Ansi : TextEncoding::Utf8;
}

QString decodeText(const QByteArray &bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return AnsiCodec::decode(bytes);
    case TextEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf8Bom:
        // Skips the three mark bytes; the UTF-16 cases below skip two.
        return QString::fromUtf8(bytes.mid(3));
    case TextEncoding::Utf16LE: {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(bytes.mid(2));
    }
    case TextEncoding::Utf16BE: {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    }
    return {};
}

QString decodeText(const QByteArray &bytes) { return decodeText(bytes, detectTextEncoding(bytes)); }

QByteArray encodeText(const QString &text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi:
        return AnsiCodec::encode(text);
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(e.encode(text));
    }
    case TextEncoding::Utf16BE: {
        QStringEncoder e(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(e.encode(text));
    }
    }
    return {};
}

QString toLocalPath(const QString &path)
{
#ifdef Q_OS_WIN
    // On Windows backslashes are already separators, so the path is kept as given.
    return path;
#else
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
#endif
}

QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every code unit up to 0x20 counts as blank, so tabs, CR and other control characters are
    // trimmed too; "\t a \r" gives "a".
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}
