/*
 * Finds every AVM1 GetURL action whose URL begins, in any case, with "fscommand:" and whose target
 * begins with "_level", and overwrites those six target bytes with "_LEVEL" in place, so no offset
 * or length in the movie changes. inflate() first turns a zlib movie into an uncompressed one, and
 * headerEnd() finds where the tags start. Walker then descends from the tag list into sprites,
 * buttons and placed-object clip actions, and from there into action records. Every byte read goes
 * through Walker::u8, which throws on any index outside the buffer; rewriteLevelLiterals turns
 * that into an error text and keeps the rewrites made so far.
 */
#include "schema/SwfLevelRewrite.h"

#include <QtEndian>

#include <stdexcept>

namespace swfrewrite {

namespace {

// Holds the movie by reference and patches it in place; the walk never inserts or removes bytes,
// so offsets computed earlier stay valid after a rewrite.
struct Walker
{
    QByteArray &d;
    // Count of targets rewritten so far; if a throw stops the walk part way, this still matches
    // the bytes already changed.
    int rewritten = 0;

    // The only raw byte access: every wider read and every bit read calls it, so any out-of-range
    // index anywhere in the walk ends in std::out_of_range.
    uint8_t u8(qsizetype at) const
    {
        if (at < 0 || at >= d.size())
            throw std::out_of_range("past the end");
        return uint8_t(d[at]);
    }
    // Little-endian: bytes 0x34 0x12 read as 0x1234; u32 builds on two u16 reads the same way.
    uint32_t u16(qsizetype at) const { return u8(at) | (uint32_t(u8(at + 1)) << 8); }
    uint32_t u32(qsizetype at) const { return u16(at) | (u16(at + 2) << 16); }

    // Returns the index of the terminating zero, not the byte after it; throws when no zero occurs
    // before end.
    qsizetype cstringEnd(qsizetype at, qsizetype end) const
    {
        while (at < end && u8(at) != 0)
            ++at;
        if (at >= end)
            throw std::out_of_range("unterminated string");
        return at;
    }

    // Walks action records in [at, end).
    void actions(qsizetype at, qsizetype end)
    {
        while (at < end) {
            const uint8_t code = u8(at);
            if (code == 0) {
                ++at;
                continue;
            }
            // Codes below 0x80 are single bytes with no length field, so the walk steps over one
            // byte; code 0 (the end action) is simply skipped, and the walk continues to the end
            // of the range.
            if (code < 0x80) {
                ++at;
                continue;
            }
            // Codes from 0x80 up carry a little-endian u16 body length after the code byte, so the
            // body starts three bytes in.
            const qsizetype len = qsizetype(u16(at + 1));
            const qsizetype body = at + 3;
            if (body + len > end)
                throw std::out_of_range("action record past its block");
            if (code == 0x83) { // GetURL: url, target
                const qsizetype urlEnd = cstringEnd(body, body + len);
                const QByteArray url = d.mid(body, urlEnd - body);
                const qsizetype target = urlEnd + 1;
                // The target is the second zero-terminated string in the body; checking target + 6
                // against the body end keeps the comparison inside this record.
                if (url.size() >= 10 && url.left(10).toLower() == "fscommand:"
                    && target + 6 <= body + len && d.mid(target, 6) == "_level") {
                    // Same length replacement, so neither the record length nor any enclosing tag
                    // length needs adjusting.
                    d.replace(target, 6, "_LEVEL");
                    ++rewritten;
                }
            }
            // Moves by the declared length, so any bytes after the target string are skipped
            // unread.
            at = body + len;
        }
    }

    // Bytes taken by a MATRIX record at `at`.
    qsizetype matrixSize(qsizetype at) const
    {
        // MATRIX: optional scale and rotate parts (a flag, a 5-bit width, then two values of that
        // width each), then the translate width and two values; the result rounds up to whole
        // bytes.
        BitReader b{this, at};
        if (b.ub(1)) { const int n = int(b.ub(5)); b.skip(2 * n); }
        if (b.ub(1)) { const int n = int(b.ub(5)); b.skip(2 * n); }
        const int n = int(b.ub(5));
        b.skip(2 * n);
        return b.bytes();
    }
    // CXFORM: add and mult flags, a 4-bit width, then three or four terms per present part (four
    // with alpha); e.g. mult only, n = 8, alpha gives 6 + 32 = 38 bits, which is 5 bytes.
    qsizetype cxformSize(qsizetype at, bool alpha) const
    {
        BitReader b{this, at};
        const bool add = b.ub(1), mult = b.ub(1);
        const int n = int(b.ub(4));
        const int terms = alpha ? 4 : 3;
        if (mult) b.skip(terms * n);
        if (add) b.skip(terms * n);
        return b.bytes();
    }

    // Reads bits most significant first, starting at byte start; bit counts from there and is
    // never reset.
    struct BitReader
    {
        const Walker *w;
        qsizetype start;
        qsizetype bit = 0;
        uint32_t ub(int n)
        {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++bit)
                v = (v << 1) | ((w->u8(start + bit / 8) >> (7 - bit % 8)) & 1u);
            return v;
        }
        void skip(int n) { for (int i = 0; i < n; ++i) ub(1); }
        // Rounds the bits consumed up to whole bytes: 38 bits gives 5.
        qsizetype bytes() const { return (bit + 7) / 8; }
    };

    // Only the 0x80 flag (clip actions present) leads anywhere; the other fields are skipped to
    // reach those actions.
    void placeObject2(qsizetype at, qsizetype end, int version)
    {
        const uint8_t flags = u8(at);
        if (!(flags & 0x80))
            return;
        // Skips the flags byte and the two-byte depth; each following flag adds the width of its
        // field, in the order the fields are stored.
        qsizetype p = at + 3; // flags, depth
        if (flags & 0x02) p += 2;
        if (flags & 0x04) p += matrixSize(p);
        if (flags & 0x08) p += cxformSize(p, true);
        if (flags & 0x10) p += 2;
        if (flags & 0x20) p = cstringEnd(p, end) + 1;
        if (flags & 0x40) p += 2;
        // Clip actions: reserved u16, all event flags, then records until zero flags.
        const int flagBytes = version >= 6 ? 4 : 2;
        // From version 6 on, event flags are four bytes, before that two; the reserved u16 and the
        // all-events word are skipped.
        p += 2 + flagBytes;
        while (p < end) {
            const uint32_t ev = flagBytes == 4 ? u32(p) : u16(p);
            p += flagBytes;
            if (ev == 0)
                break;
            // Each record: its event flags (all zero ends the list), a u32 size, then the body.
            const qsizetype size = qsizetype(u32(p));
            p += 4;
            qsizetype actionsAt = p;
            // The key-press event puts a key code byte before the actions; the size still counts
            // that byte, so p + size stays the end.
            if (flagBytes == 4 && (ev & 0x00020000)) // key press: a key code first
                actionsAt += 1;
            if (p + size > end)
                throw std::out_of_range("clip action past its tag");
            actions(actionsAt, p + size);
            p += size;
        }
    }

    // The action offset field comes after the two-byte character id and the flags byte; zero means
    // the button has no actions.
    void button2(qsizetype at, qsizetype end)
    {
        const qsizetype offsetField = at + 3;
        const qsizetype offset = qsizetype(u16(offsetField));
        if (offset == 0)
            return;
        // The offset counts from the offset field itself.
        qsizetype p = offsetField + offset;
        while (p < end) {
            const qsizetype size = qsizetype(u16(p));
            // A condition record size of zero marks the last record, which runs to the end of the
            // tag.
            const qsizetype next = size ? p + size : end;
            if (next > end)
                throw std::out_of_range("button action past its tag");
            // Skips the record's own u16 size and its u16 conditions before the actions.
            actions(p + 4, next);
            if (!size)
                break;
            p = next;
        }
    }

    // Skips the two-byte id, then button records (each ends with a MATRIX) until a zero flags
    // byte; the actions run from after that byte to the tag end.
    void button1(qsizetype at, qsizetype end)
    {
        qsizetype p = at + 2;
        while (u8(p) != 0) {
            p += 5; // flags, character, depth
            p += matrixSize(p);
        }
        actions(p + 1, end);
    }

    // A tag header is a u16: code in the top ten bits, length in the low six; e.g. 0x0305 is code
    // 12, 5 bytes.
    void tags(qsizetype at, qsizetype end, int version)
    {
        while (at + 2 <= end) {
            const uint32_t head = u16(at);
            const uint32_t code = head >> 6;
            qsizetype len = qsizetype(head & 0x3F);
            at += 2;
            // A short length of 0x3F means the real length follows as a u32.
            if (len == 0x3F) {
                len = qsizetype(u32(at));
                at += 4;
            }
            if (at + len > end)
                throw std::out_of_range("tag past the end of the movie");
            switch (code) {
            case 0:
                // The end tag stops this list; inside a sprite it returns only to the enclosing
                // tag loop.
                return;
            case 12: actions(at, at + len); break;
            // DoInitAction starts with a two-byte sprite id before its actions.
            case 59: actions(at + 2, at + len); break;
            case 26: placeObject2(at, at + len, version); break;
            case 34: button2(at, at + len); break;
            case 7: button1(at, at + len); break;
            // DefineSprite: a two-byte id and a two-byte frame count, then a nested tag list that
            // is walked the same way.
            case 39: tags(at + 4, at + len, version); break;
            default: break;
            }
            at += len;
        }
    }
};

// Offset of the first tag: the 8-byte signature, version and length, then the frame rectangle
// (5-bit width, four values), then u16 frame rate and u16 frame count; nbits 15 gives (5 + 60 + 7)
// / 8 = 9 and 8 + 9 + 4 = 21. Returns -1 when that exceeds the data.
qsizetype headerEnd(const QByteArray &d)
{
    if (d.size() < 9)
        return -1;
    const int nbits = uint8_t(d[8]) >> 3;
    const qsizetype rectBytes = (5 + 4 * nbits + 7) / 8;
    const qsizetype end = 8 + rectBytes + 4;
    return end <= d.size() ? end : -1;
}

// The movie uncompressed, or empty when it is neither FWS nor a valid CWS.
QByteArray inflate(const QByteArray &swf, QString *error)
{
    if (swf.size() < 8) {
        *error = QStringLiteral("not a movie (too short)");
        return {};
    }
    if (swf.startsWith("FWS"))
        return swf;
    if (!swf.startsWith("CWS")) {
        *error = swf.startsWith("ZWS") ? QStringLiteral("LZMA movie left as it is")
                                       : QStringLiteral("not a movie (unknown signature)");
        return {};
    }
    // The stored length is the uncompressed length of the whole movie, header included; values
    // outside 8 to 256 MiB are refused before inflating.
    const quint32 total = qFromLittleEndian<quint32>(swf.constData() + 4);
    if (total < 8 || total > 256u * 1024 * 1024) {
        *error = QStringLiteral("implausible movie length");
        return {};
    }
    // qUncompress wants the expected size as a four-byte big-endian prefix ahead of the zlib
    // stream, so the 8 header bytes are replaced by total - 8.
    QByteArray packed(4, '\0');
    qToBigEndian<quint32>(total - 8, packed.data());
    packed += swf.mid(8);
    const QByteArray body = qUncompress(packed);
    if (body.isEmpty()) {
        *error = QStringLiteral("movie does not inflate");
        return {};
    }
    // Keeps the version and length bytes; only the signature changes from "CWS" to "FWS", and the
    // length already gives the uncompressed size.
    QByteArray out = swf.left(8);
    out[0] = 'F';
    out += body;
    return out;
}

} // namespace

Result rewriteLevelLiterals(const QByteArray &swf)
{
    Result r;
    QByteArray d = inflate(swf, &r.error);
    // When the movie cannot be read, the original bytes are served and inflate's error text is
    // kept.
    if (d.isEmpty()) {
        r.data = swf;
        return r;
    }
    const qsizetype start = headerEnd(d);
    if (start < 0) {
        r.data = swf;
        r.error = QStringLiteral("truncated header");
        return r;
    }
    Walker w{d};
    try {
        // The version byte (offset 3) decides the width of clip event flags.
        w.tags(start, d.size(), uint8_t(d[3]));
    } catch (const std::exception &e) {
        // Literals found before the fault stay rewritten; the rest of the movie is as it was.
        r.error = QStringLiteral("movie structure: ") + QString::fromLatin1(e.what());
    }
    r.rewritten = w.rewritten;
    // Serves the uncompressed, patched movie even after a parse error.
    r.data = d;
    return r;
}

// Maps only a leading "_LEVEL", matching what the rewrite writes; a lowercase or mid-string match
// comes back unchanged.
QString restoreLevelLiteral(const QString &args)
{
    if (args.startsWith(QLatin1String("_LEVEL")))
        return QStringLiteral("_level") + args.mid(6);
    return args;
}

Header readHeader(const QByteArray &swf)
{
    Header h;
    QString error;
    // A "ZWS" movie, or a zlib movie that does not inflate, fails the "FWS" test and gives an
    // invalid header.
    QByteArray d = swf.startsWith("CWS") ? inflate(swf, &error) : swf;
    if (!d.startsWith("FWS"))
        return h;
    const qsizetype end = headerEnd(d);
    if (end < 0)
        return h;
    Walker w{d};
    Walker::BitReader b{&w, 8};
    const int n = int(b.ub(5));
    // Reads a signed value of the given width by sign-extending when the top bit is set: three
    // bits 110 become -2.
    auto sb = [&b](int bits) {
        const uint32_t v = b.ub(bits);
        return bits > 0 && (v >> (bits - 1)) ? int32_t(v | (~0u << bits)) : int32_t(v);
    };
    // headerEnd has already checked that the rectangle fits, so these reads stay inside the data.
    const int32_t xmin = sb(n), xmax = sb(n), ymin = sb(n), ymax = sb(n);
    h.version = uint8_t(d[3]);
    h.widthTwips = xmax - xmin;
    h.heightTwips = ymax - ymin;
    const qsizetype rate = end - 4;
    // Frame rate is 8.8 fixed point, low byte first: bytes 0x80 0x18 give 24.5.
    h.frameRate = uint8_t(d[rate + 1]) + uint8_t(d[rate]) / 256.0;
    h.valid = true;
    return h;
}

} // namespace swfrewrite
