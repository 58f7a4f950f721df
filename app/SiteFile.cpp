/*
 * Screens files that come from outside before they are parsed. read returns the whole file, or in
 * Contents.problem the reason it was refused. isBinary and looksLikeOtherCodePage judge the
 * contents. staysInside compares two paths after the resolved helper has followed their links, and
 * sizeText formats limits for the problem texts.
 */
#include "app/SiteFile.h"

#include "app/TextFile.h"
#include "link/AnsiCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sitefile {

Contents read(const QString &path, qint64 limit)
{
    Contents c;
    const QFileInfo info(path);
    // A link to nothing still counts as existing, so callers report it as a problem rather than as
    // a missing file.
    c.exists = !path.isEmpty() && (info.exists() || info.isSymLink());
    if (!c.exists)
        return c;
    if (!info.isFile()) {
        c.problem = info.isSymLink() && !info.exists() ? QStringLiteral("is a link to nothing")
                                                        : QStringLiteral("is not a regular file");
        return c;
    }
    if (info.size() > limit) {
        c.problem = QStringLiteral("is larger than %1").arg(sizeText(limit));
        return c;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.problem = QStringLiteral("cannot be read: ") + f.errorString();
        return c;
    }
    // The file may have grown since its size was taken.
    c.bytes = f.read(limit + 1);
    // With limit 1024, receiving a 1025th byte proves the file grew past the limit; the bytes are
    // dropped so ok() is false.
    if (c.bytes.size() > limit) {
        c.bytes.clear();
        c.problem = QStringLiteral("is larger than %1").arg(sizeText(limit));
    }
    return c;
}

bool isBinary(const QByteArray &bytes)
{
    const TextEncoding encoding = detectTextEncoding(bytes);
    // In UTF-16 every ASCII character has a zero byte, so only a decoded NUL counts there; other
    // encodings are judged on their raw bytes.
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE)
        return decodeText(bytes, encoding).contains(QChar(0));
    return bytes.contains('\0');
}

QString sizeText(qint64 bytes)
{
    // Picks the largest unit that divides exactly: 65536 gives "64 KiB", while 1536 gives "1536
    // bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

namespace {
// The path with every existing part resolved (links followed), the rest as written;
// empty when a part is a link that points nowhere.
QString resolved(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    // Walks up from the full path and moves each missing last part into rest until an existing
    // ancestor is found; for /a/b/c with only /a present, existing ends as /a and rest as /b/c.
    for (;;) {
        const QFileInfo info(existing);
        if (info.isSymLink() && !info.exists())
            return {};
        if (info.exists())
            break;
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) {
            existing = QStringLiteral("/");
            break;
        }
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // Clearing "/" keeps the joined result from starting with a double slash, so "/new" rather
    // than "//new".
    if (canonical == u"/")
        canonical.clear();
    return canonical + rest;
}
} // namespace

bool staysInside(const QString &path, const QString &folder)
{
    const QString p = resolved(path);
    const QString root = resolved(folder);
    if (p.isEmpty() || root.isEmpty())
        return false;
    // Comparing against root + '/' keeps a sibling such as /data2 from counting as inside /data.
    return p == root || p.startsWith(root + u'/');
}

bool looksLikeOtherCodePage(const QString &text)
{
    enum Script { Other, Latin, Cyrillic, Greek };
    auto scriptOf = [](QChar c) {
        switch (c.script()) {
        case QChar::Script_Latin: return Latin;
        case QChar::Script_Cyrillic: return Cyrillic;
        case QChar::Script_Greek: return Greek;
        default: return Other;
        }
    };
    qsizetype letters = 0;
    qsizetype accentedLatin = 0;
    Script wordScript = Other;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= AnsiCodec::CarriedByteBase + 0x80 && u <= AnsiCodec::CarriedByteBase + 0xFF)
            return true;
        // Any non-letter ends the current word, so a change of script is detected only within one
        // run of letters.
        if (!c.isLetter()) {
            wordScript = Other;
            continue;
        }
        ++letters;
        const Script s = scriptOf(c);
        if (s == Latin && u >= 0x80)
            ++accentedLatin;
        if (s != Other) {
            if (wordScript != Other && s != wordScript)
                return true;
            wordScript = s;
        }
    }
    // Needs at least 20 letters and more than 40% accented Latin: 8 of 20 does not qualify, 9 of
    // 20 does.
    return letters >= 20 && accentedLatin * 5 > letters * 2;
}

} // namespace sitefile
