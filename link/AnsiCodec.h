#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// 8-bit ANSI text of the wire protocol, movie variable files and translation files.
// Text is decoded and encoded through one configured Windows code page (default
// windows-1257, the Baltic page), never by taking the bytes for UTF-8.
class AnsiCodec
{
public:
    // Selects the code page by name ("windows-1257", "cp1252", "1251", ...). Unknown names
    // leave the current page and return false.
    static bool setCodePage(const QString &name);
    static QString codePage();
    static QStringList knownCodePages();

    static QString decode(const char *data, int size);
    static QString decode(const QByteArray &bytes) { return decode(bytes.constData(), int(bytes.size())); }
    // Characters the page cannot represent become '?'.
    static QByteArray encode(QStringView text);
    // Appends the encoded text to out without an intermediate buffer.
    static void encodeAppend(QStringView text, QByteArray &out);
};
