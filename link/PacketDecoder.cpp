/*
 * Turns a raw payload into the packet window's text. prefixLength skips the 3-byte version
 * prefixes, and familyOf and familyName name the message family. decode then finds the longest
 * matching layout in the table, keyed by direction and type bytes, and reads each field through
 * fieldValue. Without a layout, it shows the type bytes and the rest as bytes through bytesText.
 * Every string field, and the byte text of unknown messages, goes through the optional scrubber;
 * password fields are consumed but shown as "****".
 */
#include "link/PacketDecoder.h"

#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "signals/vantatime.h"

#include <QHash>
#include <QStringList>

namespace PacketDecoder {

namespace {

// Only bytes 33..126 show as the character; all others, space included, show as "[n]". For
// example, 0x0B gives "[11]", which is why the query filter family reads "W [11]".
QString byteText(uint8_t b)
{
    return b > 32 && b < 127 ? QString(QChar(b)) : QStringLiteral("[%1]").arg(b);
}

// Field layouts by direction ('>' client to server, '<' server to client) and type
// bytes; the longest key that prefixes the message wins. A layout is a list of
// name:type with the types b byte, c character, w word, h word in hex, i int, f single,
// s string, p password (never shown), t time, I signal identifier, L string list.
const QHash<QByteArray, const char *> &layouts()
{
    // Each key is the direction character followed by one to three message bytes, and an empty
    // layout means the message has no fields to show. A key that includes a kind byte, as with
    // "<qi" plus the kind, lets one type pair carry different fields per kind.
    static const QHash<QByteArray, const char *> table = {
        {">z", ""},
        {"<z", ""},
        {">qi", "kind:b"},
        {"<qi\x01", "version:i"},
        {"<qi\x02", "maxProtocol:w"},
        {">LL", "mode:b user:s password:p"},
        {">LD", "mode:b password:p"},
        {"<LA", "group:s"},
        {"<LF", ""},
        {">lC", "word:w kind:s text:s"},
        {">S4", ""},
        {"<S", "code:c"},
        {"<M", "text:s reserved:w beep:w"},
        {"<c", "command:s"},
        {">c", "command:s key:s value:s"},
        {">WSf", ""},
        {">WSe", "schema:i"},
        {">WSh", "signal:i"},
        {">WSd", "signal:i"},
        {">WSz", ""},
        {">WGf", ""},
        {">WTf", ""},
        {">WTe", "station:i kind:c"},
        {QByteArray(">W\x0B" "f"), ""},
        {QByteArray("<W\x0B" "l"), "bays:L voltageClasses:L"},
        {">WAf", "query:w reserved:i station:i group:i priority:w filter:h extra:s"},
        {">WDf", "query:w reserved:i station:i group:i priority:w filter:h extra:s"},
        {">WA\xDC", "allow:w"},
        {">WD\xDC", "allow:w"},
        {">WA1", "index:w allowed:w"},
        {">WD1", "index:w allowed:w"},
        {">WAe", "index:w"},
        {">WDe", "index:w"},
        {">WAp", "index:w"},
        {">WDp", "index:w"},
        {">WAi", "signal:i"},
        {"<WAa", "index:w value:f status:h pseudo:w output:w"},
        {"<WDa", "index:w state:w status:h pseudo:w control:w quality:h"},
        {"<WA1", "index:w allowed:w"},
        {"<WD1", "index:w allowed:w"},
        {"<WAd", "index:w"},
        {"<WDd", "index:w"},
        {"<WAn", "count:w"},
        {"<WDn", "count:w"},
        {"<WCn", "count:w"},
        {"<W+n", "count:w"},
        {"<WAl", "row:w id:I station:s value:f normal:f"},
        {"<WDl", "row:w id:I station:s"},
        {"<WAb", "row:w time:t"},
        {"<WDb", "row:w time:t"},
        {"<W+a", "index:w value:f flags:h formula:c"},
        {">W+a", "index:w value:f formula:c"},
        {">W+k", "index:w lock:w"},
        {"<W+k", "index:w granted:w"},
        {"<WFn", "count:w"},
        {"<WFg", "signal:i element:s"},
        {">2e", "start:t end:t"},
        {"<2h", "line:s"},
        {"<2r", ""},
        {"<2z", ""},
        {">Oe", "for:c"},
        {"<Og", "time:t for:c"},
        {">sr", "kind:c"},
        {">ua", ""},
    };
    return table;
}

// Reads one field of the given layout letter from r and returns its text, with strings quoted and
// scrubbed. An unknown letter reads nothing and gives an empty value. A read that fails throws out
// to decode, which marks the row truncated.
QString fieldValue(MessageReader &r, char type, const ClientLog *scrubber)
{
    const auto text = [scrubber](const QString &s) {
        return QLatin1Char('"') + (scrubber ? scrubber->scrub(s) : s) + QLatin1Char('"');
    };
    switch (type) {
    case 'b': return QString::number(r.readByte());
    case 'c': return byteText(r.readByte());
    case 'w': return QString::number(r.readWord());
    // The unsigned word is shown as four zero-padded hex digits, so 255 gives "0x00ff".
    case 'h': return QStringLiteral("0x%1").arg(r.readUWord(), 4, 16, QLatin1Char('0'));
    case 'i': return QString::number(r.readInt());
    // The value is shown with seven significant digits, so 0.1f shows as "0.1" rather than its
    // widened double digits.
    case 'f': return QString::number(double(r.readSingle()), 'g', 7);
    case 's': return text(r.readString());
    // The password bytes are still consumed so the fields after it stay aligned, but their value
    // never enters the text.
    case 'p': r.readStringBytes(); return QStringLiteral("****");
    case 't': {
        // Built once on first use and shared by every later time field.
        static const TimeFormats formats;
        return readTime(r).dateTimeText(formats, true, true).trimmed();
    }
    case 'I': {
        // Signal identifier: three ints and a name, shown as number/station/group and then the
        // quoted name, e.g. 12/3/1 "Breaker".
        const qint32 number = r.readInt();
        const qint32 station = r.readInt();
        const qint32 group = r.readInt();
        return QStringLiteral("%1/%2/%3 %4").arg(number).arg(station).arg(group).arg(text(r.readString()));
    }
    // The list is joined with ", " into one quoted text, so the scrubber sees it whole.
    case 'L': return text(r.readStringList().join(QStringLiteral(", ")));
    default: return QString();
    }
}

} // namespace

QString bytesText(const QByteArray &bytes, int maxBytes)
{
    QString out;
    // Only the first maxBytes bytes are converted. The reserve is only a lower bound, since each
    // non-printable byte grows to several characters.
    const qsizetype n = qMin<qsizetype>(bytes.size(), maxBytes);
    out.reserve(int(n));
    for (qsizetype i = 0; i < n; ++i) {
        const auto b = uint8_t(bytes[i]);
        out += b >= 32 && b < 127 ? QString(QChar(b)) : QStringLiteral("[%1]").arg(b);
    }
    // For example, 250 bytes with maxBytes 200 show 200 bytes and then "...".
    if (bytes.size() > n)
        out += QStringLiteral("...");
    return out;
}

namespace {
// Version prefixes in front of the message (the version announcement carries its own
// behind the link's).
int prefixLength(const QByteArray &payload)
{
    int p = 0;
    // Each prefix is 0xE6 and a two-byte version, and the loop skips as many as are present. The
    // version announcement sent through a prefixing link (two prefixes, then 'z') gives 6. A 0xE6
    // with fewer than two bytes after it stays part of the message.
    while (payload.size() >= p + 3 && uint8_t(payload[p]) == 0xE6)
        p += 3;
    return p;
}
} // namespace

QString familyOf(const QByteArray &payload)
{
    const int p = prefixLength(payload);
    // With nothing after the prefixes there is no family, and an empty string is returned.
    if (payload.size() <= p)
        return QString();
    const auto type = uint8_t(payload[p]);
    // 'W' messages are split by their second byte, as in "W A" and "W D"; a lone 'W' falls through
    // to "W".
    if (type == 'W' && payload.size() > p + 1)
        return QStringLiteral("W ") + byteText(uint8_t(payload[p + 1]));
    return byteText(type);
}

QString familyName(const QString &family)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("z"), QStringLiteral("keep-alive")},
        {QStringLiteral("q"), QStringLiteral("server information")},
        {QStringLiteral("L"), QStringLiteral("login")},
        {QStringLiteral("C"), QStringLiteral("operator settings")},
        {QStringLiteral("l"), QStringLiteral("operator action record")},
        {QStringLiteral("M"), QStringLiteral("server message")},
        {QStringLiteral("S"), QStringLiteral("mimic board")},
        {QStringLiteral("/"), QStringLiteral("close request")},
        {QStringLiteral("c"), QStringLiteral("movie command")},
        {QStringLiteral("s"), QStringLiteral("system status")},
        {QStringLiteral("u"), QStringLiteral("system status")},
        {QStringLiteral("E"), QStringLiteral("events")},
        {QStringLiteral("@"), QStringLiteral("alarms")},
        {QStringLiteral("2"), QStringLiteral("server log")},
        {QStringLiteral("O"), QStringLiteral("server time")},
        {QStringLiteral("T"), QStringLiteral("tables")},
        {QStringLiteral("e"), QStringLiteral("load-forecast objects")},
        {QStringLiteral("W A"), QStringLiteral("analog signals")},
        {QStringLiteral("W D"), QStringLiteral("digital signals")},
        {QStringLiteral("W C"), QStringLiteral("controls")},
        {QStringLiteral("W +"), QStringLiteral("analog outputs")},
        {QStringLiteral("W S"), QStringLiteral("schemas")},
        {QStringLiteral("W F"), QStringLiteral("schema elements")},
        {QStringLiteral("W G"), QStringLiteral("groups")},
        {QStringLiteral("W T"), QStringLiteral("stations")},
        {QStringLiteral("W [11]"), QStringLiteral("query filter lists")},
    };
    // An unknown family gives an empty name, which the packet list replaces with the bare family.
    return names.value(family);
}

Decoded decode(const QByteArray &payload, bool outgoing, const ClientLog *scrubber)
{
    Decoded d;
    const int p = prefixLength(payload);
    // The version is taken from the first prefix only, low byte first, so bytes 0x04 0x00 give 4.
    // Without a prefix it stays -1.
    if (p)
        d.version = qint16(uint8_t(payload[1]) | (uint8_t(payload[2]) << 8));
    d.family = familyOf(payload);
    d.familyName = familyName(d.family);
    const QByteArray message = payload.mid(p);
    if (message.isEmpty())
        return d;

    // The longest known layout.
    const QByteArray key = QByteArray(1, outgoing ? '>' : '<') + message.left(3);
    const char *layout = nullptr;
    int typeLength = 0;
    for (int n = int(key.size()); n >= 2 && !layout; --n) {
        auto it = layouts().constFind(key.left(n));
        if (it != layouts().constEnd()) {
            layout = it.value();
            typeLength = n - 1;
        }
    }
    if (!layout) {
        // Unknown: the type bytes, then the rest as bytes. Login messages are always
        // known, so no password reaches this.
        typeLength = qMin<int>(message.startsWith('W') ? 3 : 2, int(message.size()));
    }
    QStringList typeParts;
    for (int i = 0; i < typeLength; ++i)
        typeParts << byteText(uint8_t(message[i]));
    d.typeBytes = typeParts.join(QLatin1Char(' '));
    if (!layout) {
        // For an unknown message the raw rest is scrubbed as a whole, since its field boundaries
        // are not known.
        const QString rest = bytesText(message.mid(typeLength));
        d.fields = scrubber ? scrubber->scrub(rest) : rest;
        return d;
    }

    // typeLength tells the reader where the fields begin, past the type bytes matched by the key.
    MessageReader r(message, typeLength);
    QStringList parts;
    // Specs are separated by single spaces; an empty layout splits into one empty spec, which the
    // loop skips.
    const QList<QByteArray> specs = QByteArray(layout).split(' ');
    try {
        for (const QByteArray &spec : specs) {
            if (spec.isEmpty())
                continue;
            // Each spec is name:type, and the letter after the colon selects the branch in
            // fieldValue.
            const int colon = int(spec.indexOf(':'));
            parts << QString::fromLatin1(spec.left(colon)) + QLatin1Char('=')
                    + fieldValue(r, spec.at(colon + 1), scrubber);
        }
        // Bytes left after the last field are counted but not shown, e.g. "+4 bytes".
        if (r.remaining() > 0)
            parts << QStringLiteral("+%1 bytes").arg(r.remaining());
    } catch (const MalformedMessage &) {
        parts << QStringLiteral("(truncated)");
    }
    d.fields = parts.join(QLatin1Char(' '));
    return d;
}

} // namespace PacketDecoder
