#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// 8-bit ANSI text of the wire protocol, movie variable files and translation files.
// Text is decoded and encoded through one configured Windows code page (default
// windows-1257, the Baltic page), never by taking the bytes for UTF-8.
//
// Bytes the page leaves undefined (windows-1257 has twelve: 0x81, 0x83, 0x88, ...) are
// carried through, not lost: such a byte b decodes to the private-use character
// U+F700 + b (U+F780 to U+F7FF) and that character encodes back to b. A name the
// server sends with such a byte therefore reaches the server unchanged when the client
// echoes it. The range is reserved for this: a private-use character of the range whose
// byte the page does define is not one of ours and encodes as '?', like every other
// character the page lacks. Windows show the character as it is (fonts have no glyph for
// it and draw their missing-glyph box, which marks the byte without hiding it);
// exports in the code page write the original byte back, Unicode exports keep the
// private-use character.
class AnsiCodec
{
public:
    // First code point of the range that carries undefined bytes (byte b <-> U+F700 + b).
    static constexpr char16_t CarriedByteBase = 0xF700;

    // Selects the code page by name ("windows-1257", "cp1252", "1251", ...). Unknown names
    // leave the current page and return false.
    static bool setCodePage(const QString &name);
    static QString codePage();
    static QStringList knownCodePages();

    static QString decode(const char *data, int size);
    static QString decode(const QByteArray &bytes) { return decode(bytes.constData(), int(bytes.size())); }
    // Characters the page cannot represent become '?'; carried bytes (see above) become
    // their byte again.
    static QByteArray encode(QStringView text);
    // Appends the encoded text to out without an intermediate buffer.
    static void encodeAppend(QStringView text, QByteArray &out);

};
