#pragma once

#include <QByteArray>
#include <QString>

// Encodings of the text files site engineers edit: client.ini and translation files.
// They are Windows ANSI files in the configured code page (AnsiCodec). A file that
// starts with a byte-order mark, or whose bytes are valid UTF-8 and contain non-ASCII
// characters, is taken as Unicode instead: an engineer's editor on Linux writes UTF-8,
// and a Baltic or Western ANSI text practically never forms valid multi-byte UTF-8.
enum class TextEncoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

TextEncoding detectTextEncoding(const QByteArray &bytes);

// Decodes the whole file (the byte-order mark is dropped). Ansi goes through AnsiCodec.
QString decodeText(const QByteArray &bytes, TextEncoding encoding);
QString decodeText(const QByteArray &bytes);

// Encodes text for a file of the given encoding (with the byte-order mark where the
// encoding has one). Characters the ANSI page lacks become '?'.
QByteArray encodeText(const QString &text, TextEncoding encoding);

// Site files are written on Windows: "Language\eesti.lng" names a file in the folder
// Language. On other systems the backslashes of such a path become '/', so relative
// and absolute paths from a Windows-edited file work as the engineer meant them.
QString toLocalPath(const QString &path);

// Trims characters up to and including the blank (control characters and blanks) at
// both ends. Unlike QString::trimmed it leaves U+0085 and U+00A0 alone, which are
// ordinary characters of the ANSI pages (an ellipsis and a no-break space).
QString trimBlanks(const QString &text);
