/*
 * Converts between 8-bit bytes and UTF-16 through one selected code page table. Bytes below 0x80
 * map to themselves, and the upper 128 come from the page's table, where 0xFFFD marks a byte
 * carried as the private-use character U+F700 + b. Encoding looks characters up in a reverse hash
 * that is built on first use and cached per page. The selected page is a file-scope pointer that
 * all calls share.
 */
#include "link/AnsiCodec.h"

#include <QHash>

namespace {
struct PageDef {
    const char *name;
    // upper[i] is the character for byte 0x80 + i; 0xFFFD marks a byte the page leaves undefined.
    std::array<char16_t, 128> upper;
};
const PageDef kPages[] = {
#include "link/AnsiCodePages.inc"
};

// Reverse map for encoding, built once per page on first use.
const QHash<char16_t, char> &reverseFor(const PageDef *page)
{
    // Entries are keyed by the page's address and kept for the rest of the process.
    static QHash<const PageDef *, QHash<char16_t, char>> cache;
    auto it = cache.find(page);
    if (it == cache.end()) {
        QHash<char16_t, char> map;
        for (int i = 0; i < 128; ++i) {
            // An undefined slot maps its carried character back, e.g. slot 1 (byte 0x81) maps
            // U+F781 to 0x81. If two slots hold the same character, the later insert replaces the
            // earlier one, so the higher byte wins.
            if (page->upper[i] != 0xFFFD)
                map.insert(page->upper[i], char(0x80 + i));
            else
                map.insert(char16_t(AnsiCodec::CarriedByteBase + 0x80 + i), char(0x80 + i));
        }
        it = cache.insert(page, map);
    }
    return *it;
}

const PageDef *findPage(const QString &name)
{
    // "CP1252" becomes "windows-1252" and "1251" becomes "windows-1251". Any other name is
    // compared lowercased and trimmed as it stands.
    QString n = name.trimmed().toLower();
    if (n.startsWith("cp"))
        n = "windows-" + n.mid(2);
    else if (!n.isEmpty() && n.at(0).isDigit())
        n = "windows-" + n;
    for (const PageDef &p : kPages)
        if (n == QLatin1String(p.name))
            return &p;
    return nullptr;
}

// The default page is resolved during static initialization.
const PageDef *g_page = findPage("windows-1257");
} // namespace

bool AnsiCodec::setCodePage(const QString &name)
{
    const PageDef *p = findPage(name);
    if (!p)
        return false;
    g_page = p;
    return true;
}

QString AnsiCodec::codePage() { return QString::fromLatin1(g_page->name); }

QStringList AnsiCodec::knownCodePages()
{
    QStringList names;
    for (const PageDef &p : kPages)
        names << QString::fromLatin1(p.name);
    return names;
}

QString AnsiCodec::decode(const char *data, int size)
{
    // One char16_t per byte, so the loop writes every slot.
    QString out(size, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    const auto &upper = g_page->upper;
    for (int i = 0; i < size; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            dst[i] = char16_t(b);
        } else {
            const char16_t u = upper[b - 0x80];
            // For example, an undefined byte 0x81 becomes U+F781.
            dst[i] = u == 0xFFFD ? char16_t(CarriedByteBase + b) : u;
        }
    }
    return out;
}

void AnsiCodec::encodeAppend(QStringView text, QByteArray &out)
{
    const qsizetype start = out.size();
    // One byte per UTF-16 unit, so a surrogate pair becomes two '?' bytes.
    out.resize(start + text.size());
    char *dst = out.data() + start;
    const QHash<char16_t, char> *reverse = nullptr;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            dst[i] = char(c);
            continue;
        }
        // The reverse map is only fetched once the text contains a non-ASCII character.
        if (!reverse)
            reverse = &reverseFor(g_page);
        // A character absent from the map becomes '?', including a U+F7xx character whose byte the
        // page does define.
        dst[i] = reverse->value(c, '?');
    }
}

QByteArray AnsiCodec::encode(QStringView text)
{
    QByteArray out;
    encodeAppend(text, out);
    return out;
}
