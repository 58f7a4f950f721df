/*
 * Parses an uncompressed movie's bytes into a Movie for tests to inspect. read checks the header,
 * readTags walks the tag list, and decodeTag takes names, text-field variables and action records
 * out of the tag codes it knows. Cursor does bounds-checked little-endian reads inside its [at,
 * end) window, and Bits reads packed fields most significant bit first. Malformed or unexpected
 * structure throws std::runtime_error instead of giving partial data. Tags nested under code 39 go
 * into the same flat list with their sprite number, and the Movie queries scan that list.
 */
#include "SwfReader.h"

namespace swftest {

namespace {

struct Cursor
{
    const QByteArray &d;
    qsizetype at;
    qsizetype end;

    // Every read goes through this check against end, not the array size, so a record cannot read
    // into the next one.
    void need(qsizetype n) const
    {
        if (at + n > end)
            throw std::runtime_error("read past the end at " + std::to_string(at));
    }
    int u8() { need(1); return uint8_t(d[at++]); }
    // Little-endian: the low byte comes first, so bytes 0x34 0x12 give 0x1234.
    int u16() { const int lo = u8(); return lo | (u8() << 8); }
    uint32_t u32() { const uint32_t lo = uint32_t(u16()); return lo | (uint32_t(u16()) << 16); }
    // Returns the bytes before the zero terminator and leaves the cursor past it. It throws if no
    // zero comes before end.
    QByteArray cstring()
    {
        const qsizetype start = at;
        while (true) {
            need(1);
            if (d[at++] == 0)
                break;
        }
        return d.mid(start, at - start - 1);
    }
};

struct Bits
{
    const QByteArray &d;
    qsizetype start;
    qsizetype bit = 0;
    uint32_t ub(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (start + bit / 8 >= d.size())
                throw std::runtime_error("bits past the end");
            // Bit 0 is the top bit of the start byte.
            v = (v << 1) | ((uint8_t(d[start + bit / 8]) >> (7 - bit % 8)) & 1u);
        }
        return v;
    }
    int32_t sb(int n)
    {
        const uint32_t v = ub(n);
        // Sign-extends from bit n-1. For n 3, bits 101 give -3; n 0 gives 0.
        return n && (v >> (n - 1)) ? int32_t(v | (~0u << n)) : int32_t(v);
    }
    // Rounds the bits used up to whole bytes, e.g. 5 + 4×15 = 65 bits take 9 bytes.
    qsizetype bytes() const { return (bit + 7) / 8; }
};

// Only the length is needed: two optional pairs, each with a 5-bit width, then a required pair.
// The result is the byte offset just after the packed fields.
qsizetype skipMatrix(const QByteArray &d, qsizetype at)
{
    Bits b{d, at};
    if (b.ub(1)) { const int n = int(b.ub(5)); b.ub(n); b.ub(n); }
    if (b.ub(1)) { const int n = int(b.ub(5)); b.ub(n); b.ub(n); }
    const int n = int(b.ub(5));
    b.ub(n);
    b.ub(n);
    return at + b.bytes();
}

void readTags(const QByteArray &d, qsizetype at, qsizetype end, int sprite, Movie &m);

void decodeTag(const QByteArray &d, qsizetype at, qsizetype end, Tag &t, Movie &m)
{
    switch (t.code) {
    case 12:
        t.actions = readActions(d, at, end);
        break;
    case 59:
        // The first two bytes of this tag are skipped before its action records.
        t.actions = readActions(d, at + 2, end);
        break;
    case 39:
        // The two bytes at the body's start become the sprite number of the nested tags, which
        // follow after four bytes.
        readTags(d, at + 4, end, int(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8), m);
        break;
    case 26: {
        Cursor c{d, at, end};
        // Each set flag bit adds an optional field, which is read in flag order and skipped. Only
        // the name is kept.
        const int flags = c.u8();
        c.u16();
        if (flags & 0x02) c.u16();
        if (flags & 0x04) c.at = skipMatrix(d, c.at);
        if (flags & 0x08) throw std::runtime_error("colour transforms not expected");
        if (flags & 0x10) c.u16();
        if (flags & 0x20) t.name = QString::fromUtf8(c.cstring());
        break;
    }
    case 37: {
        // A two-byte field is skipped, then a packed rectangle of four signed fields sharing one
        // 5-bit width.
        Cursor c{d, at + 2, end};
        Bits b{d, c.at};
        const int n = int(b.ub(5));
        for (int i = 0; i < 4; ++i) b.sb(n);
        c.at += b.bytes();
        const int f1 = c.u8(), f2 = c.u8();
        if (f1 & 0x01) { c.u16(); c.u16(); }
        if (f1 & 0x04) c.u32();
        if (f1 & 0x02) c.u16();
        if (f2 & 0x20) { c.u8(); c.u16(); c.u16(); c.u16(); c.u16(); }
        t.variable = QString::fromUtf8(c.cstring());
        if (f1 & 0x80) t.text = QString::fromUtf8(c.cstring());
        // Every byte of the body must be used up, so a misread flag cannot pass without notice.
        if (c.at != end) throw std::runtime_error("DefineEditText length mismatch");
        break;
    }
    case 34: {
        Cursor c{d, at, end};
        c.u16();
        c.u8();
        const qsizetype offsetAt = c.at;
        // This offset counts from its own position. When it is nonzero it must land exactly after
        // the record list.
        const int offset = c.u16();
        // Records up to the end flag.
        while (c.u8() != 0) {
            c.u16();
            c.u16();
            c.at = skipMatrix(d, c.at);
            c.u8(); // colour transform without terms
        }
        if (offset) {
            if (offsetAt + offset != c.at) throw std::runtime_error("button action offset wrong");
            while (true) {
                const qsizetype start = c.at;
                const int size = c.u16();
                c.u16();
                // A block size of zero marks the last block, which runs to the end of the tag.
                const qsizetype next = size ? start + size : end;
                const std::vector<Action> a = readActions(d, c.at, next);
                t.actions.insert(t.actions.end(), a.begin(), a.end());
                if (!size) break;
                c.at = next;
            }
        }
        break;
    }
    default:
        break;
    }
}

void readTags(const QByteArray &d, qsizetype at, qsizetype end, int sprite, Movie &m)
{
    Cursor c{d, at, end};
    while (true) {
        const int head = c.u16();
        qsizetype len = head & 0x3F;
        // The low 6 bits hold the length; the value 0x3F means a 32-bit length follows.
        if (len == 0x3F) len = qsizetype(c.u32());
        c.need(len);
        Tag t;
        t.code = head >> 6;
        t.sprite = sprite;
        t.body = d.mid(c.at, len);
        if (t.code == 0) {
            if (len) throw std::runtime_error("End tag with a body");
            if (c.at != end) throw std::runtime_error("bytes after the End tag");
            return;
        }
        const size_t index = m.tags.size();
        // The tag is stored before decoding so nested sprite tags come after their parent.
        // Decoding works on a copy written back by index because the nested push_back calls may
        // move the vector's storage.
        m.tags.push_back(t);
        Tag copy = t;
        decodeTag(d, c.at, c.at + len, copy, m);
        m.tags[index] = copy;
        c.at += len;
    }
}

} // namespace

std::vector<Action> readActions(const QByteArray &d, qsizetype at, qsizetype end)
{
    std::vector<Action> out;
    Cursor c{d, at, end};
    while (true) {
        const int code = c.u8();
        if (code == 0) {
            if (c.at != end) throw std::runtime_error("bytes after the action end flag");
            return out;
        }
        Action a;
        a.code = code;
        // Only codes from 0x80 up carry a two-byte length and a payload; lower codes are a single
        // byte.
        if (code >= 0x80) {
            const int len = c.u16();
            c.need(len);
            a.payload = d.mid(c.at, len);
            Cursor p{d, c.at, c.at + len};
            if (code == 0x96) {
                // Only strings (type 0) are kept. Every other known type is skipped by its fixed
                // size, and an unknown type throws because its size cannot be known.
                while (p.at < p.end) {
                    const int type = p.u8();
                    switch (type) {
                    case 0: a.strings << QString::fromUtf8(p.cstring()); break;
                    case 1: p.u32(); break;
                    case 2: case 3: break;
                    case 4: case 5: case 8: p.u8(); break;
                    case 6: p.u32(); p.u32(); break;
                    case 7: p.u32(); break;
                    case 9: p.u16(); break;
                    default: throw std::runtime_error("unknown push type");
                    }
                }
            } else if (code == 0x83) {
                a.strings << QString::fromUtf8(p.cstring()) << QString::fromUtf8(p.cstring());
                if (p.at != p.end) throw std::runtime_error("GetURL length mismatch");
            } else if (code == 0x9B) {
                a.strings << QString::fromUtf8(p.cstring());
                const int n = p.u16();
                for (int i = 0; i < n; ++i) a.strings << QString::fromUtf8(p.cstring());
                p.u16(); // body size: the body follows as ordinary records
                if (p.at != p.end) throw std::runtime_error("DefineFunction length mismatch");
            } else if (code == 0x99 || code == 0x9D) {
                const int16_t offset = int16_t(p.u16());
                // The offset counts from the end of this action's record. The target may be the
                // block's first byte or its end, but nothing outside.
                const qsizetype target = c.at + len + offset;
                if (target < at || target > end) throw std::runtime_error("jump out of the block");
            }
            c.at += len;
        }
        out.push_back(a);
    }
}

Movie read(const QByteArray &data)
{
    Movie m;
    if (data.size() < 12) throw std::runtime_error("too short");
    m.signature = data.left(3);
    if (m.signature != "FWS") throw std::runtime_error("not an uncompressed movie");
    m.version = uint8_t(data[3]);
    Cursor c{data, 4, data.size()};
    // The length field must equal the whole input, so truncated or padded data is refused.
    if (c.u32() != uint32_t(data.size())) throw std::runtime_error("file length field wrong");
    Bits b{data, 8};
    const int n = int(b.ub(5));
    const int32_t xmin = b.sb(n), xmax = b.sb(n), ymin = b.sb(n), ymax = b.sb(n);
    m.width = xmax - xmin;
    m.height = ymax - ymin;
    c.at = 8 + b.bytes();
    const int rate = c.u16();
    // The rate is 8.8 fixed point: 0x0C80 gives 12 + 128/256 = 12.5.
    m.frameRate = (rate >> 8) + (rate & 0xFF) / 256.0;
    m.frames = c.u16();
    readTags(data, c.at, data.size(), 0, m);
    return m;
}

// The pointers point into tags, so they are valid only while this Movie lives and its tags are
// left unchanged.
std::vector<const Tag *> Movie::withCode(int code) const
{
    std::vector<const Tag *> out;
    for (const Tag &t : tags)
        if (t.code == code) out.push_back(&t);
    return out;
}

QStringList Movie::names() const
{
    QStringList out;
    for (const Tag &t : tags)
        if (!t.name.isEmpty()) out << t.name;
    return out;
}

QStringList Movie::variables() const
{
    QStringList out;
    for (const Tag &t : tags)
        if (t.code == 37 && !t.variable.isEmpty()) out << t.variable;
    return out;
}

QStringList Movie::getUrls() const
{
    QStringList out;
    for (const Tag &t : tags)
        for (const Action &a : t.actions)
            if (a.code == 0x83) out << a.strings[0] + '|' + a.strings[1];
    return out;
}

QStringList Movie::pushedStrings() const
{
    QStringList out;
    for (const Tag &t : tags)
        for (const Action &a : t.actions)
            if (a.code == 0x96) out << a.strings;
    return out;
}

} // namespace swftest
