/*
 * Builds SWF movie bytes. Bytes is a little-endian byte buffer, and BitWriter packs the bit fields
 * SWF records use inside it. Rect, Matrix and Shape write those records, and the tag builders
 * return Bytes bodies. A Timeline holds tags and a frame count; writeTags gives each tag its
 * header and ends the list. Movie::serialize writes the file header, the frame size, rate and
 * count, then the tags, and finally patches in the total length.
 */
#include "tools/swf/SwfWriter.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace swf {

// Accepts only "#rrggbb" (alpha 255) or "#rrggbbaa", with hex digits in either case. On any other
// text it returns false and leaves out unchanged. Example: "#ff8000" gives v = 0xff8000, so r =
// 255, g = 128, b = 0, a = 255.
bool Rgba::parse(const std::string &text, Rgba &out)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    uint32_t v = 0;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Each digit shifts in four bits. The longest form has eight digits, so v never loses
        // bits.
        v = (v << 4) | uint32_t(d);
    }
    if (text.size() == 7)
        out = Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    else
        out = Rgba{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    return true;
}

// Low byte first. Only the low 16 bits of v are kept.
void Bytes::u16(uint32_t v)
{
    data.push_back(uint8_t(v));
    data.push_back(uint8_t(v >> 8));
}

void Bytes::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data.push_back(uint8_t(v >> (8 * i)));
}

// memcpy takes the double's bit pattern unchanged; its eight bytes are then stored low byte first.
void Bytes::f64(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        data.push_back(uint8_t(bits >> (8 * i)));
}

void Bytes::cstring(const std::string &s)
{
    data.insert(data.end(), s.begin(), s.end());
    data.push_back(0);
}

// Overwrites bytes already written. at + 1 must lie within data.
void Bytes::patchU16(size_t at, uint32_t v)
{
    data[at] = uint8_t(v);
    data[at + 1] = uint8_t(v >> 8);
}

void Bytes::patchU32(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = uint8_t(v >> (8 * i));
}

// Emits the low `bits` bits of value, most significant first, and writes a byte each time eight
// have gathered. A width of 0 writes nothing.
void BitWriter::ub(int bits, uint32_t value)
{
    for (int i = bits - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1u);
        if (++m_used == 8) {
            m_out.u8(m_acc);
            m_acc = 0;
            m_used = 0;
        }
    }
}

// Pads a partial byte with zero bits on the right so byte-aligned fields can follow. Example:
// three pending bits 101 become 10100000.
void BitWriter::flush()
{
    if (m_used > 0) {
        m_out.u8(m_acc << (8 - m_used));
        m_acc = 0;
        m_used = 0;
    }
}

// Smallest width that holds v: 0 needs 0 bits, 5 needs 3.
int unsignedBits(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Adds a sign bit. 3 needs 3 bits (011); -4 uses ~(-4) = 3 and also needs 3 (100); 0 needs 1.
int signedBits(int32_t v)
{
    if (v >= 0)
        return unsignedBits(uint32_t(v)) + 1;
    return unsignedBits(~uint32_t(v)) + 1;
}

void Rect::write(Bytes &out) const
{
    // All four coordinates share one width, written first in five bits.
    int n = std::max({signedBits(xmin), signedBits(xmax), signedBits(ymin), signedBits(ymax)});
    BitWriter w(out);
    w.ub(5, uint32_t(n));
    w.sb(n, xmin);
    w.sb(n, xmax);
    w.sb(n, ymin);
    w.sb(n, ymax);
}

void Matrix::write(Bytes &out) const
{
    BitWriter w(out);
    // Scale is 16.16 fixed point and is left out when both factors are exactly 1.0. Example: 0.5
    // becomes 32768, which takes 17 bits.
    const bool hasScale = scaleX != 1.0 || scaleY != 1.0;
    if (hasScale) {
        const int32_t sx = int32_t(std::lround(scaleX * 65536.0));
        const int32_t sy = int32_t(std::lround(scaleY * 65536.0));
        const int n = std::max(signedBits(sx), signedBits(sy));
        w.ub(1, 1);
        w.ub(5, uint32_t(n));
        w.sb(n, sx);
        w.sb(n, sy);
    } else {
        w.ub(1, 0);
    }
    const bool hasRotate = rotate0 != 0.0 || rotate1 != 0.0;
    if (hasRotate) {
        const int32_t r0 = int32_t(std::lround(rotate0 * 65536.0));
        const int32_t r1 = int32_t(std::lround(rotate1 * 65536.0));
        const int n = std::max(signedBits(r0), signedBits(r1));
        w.ub(1, 1);
        w.ub(5, uint32_t(n));
        w.sb(n, r0);
        w.sb(n, r1);
    } else {
        w.ub(1, 0);
    }
    // Translation is always written. When both values are zero its width is 0 and no value bits
    // follow.
    const int n = (tx == 0 && ty == 0) ? 0 : std::max(signedBits(tx), signedBits(ty));
    w.ub(5, uint32_t(n));
    w.sb(n, tx);
    w.sb(n, ty);
}

// ---- shapes -------------------------------------------------------------------------

int Shape::addFill(Rgba color)
{
    // Style indices are 1-based, because 0 means no style. The returned number is what moveTo
    // takes.
    m_fills.push_back(color);
    return int(m_fills.size());
}

int Shape::addLine(int widthTwips, Rgba color)
{
    m_lines.emplace_back(widthTwips, color);
    // The widest line is kept for the padding in bounds().
    m_maxLine = std::max(m_maxLine, widthTwips);
    return int(m_lines.size());
}

void Shape::include(int32_t x, int32_t y)
{
    m_minX = std::min(m_minX, x);
    m_maxX = std::max(m_maxX, x);
    m_minY = std::min(m_minY, y);
    m_maxY = std::max(m_maxY, y);
}

void Shape::moveTo(int32_t x, int32_t y, int fill, int line)
{
    m_paths.push_back(Path{x, y, fill, line, {}});
    include(x, y);
}

void Shape::lineTo(int32_t x, int32_t y)
{
    // An edge with no moveTo before it is dropped.
    if (m_paths.empty())
        return;
    m_paths.back().edges.push_back(Edge{false, 0, 0, x, y});
    include(x, y);
}

void Shape::curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y)
{
    if (m_paths.empty())
        return;
    m_paths.back().edges.push_back(Edge{true, cx, cy, x, y});
    // The control point is counted too, so the bounds cover the curve's hull.
    include(cx, cy);
    include(x, y);
}

void Shape::rect(int32_t x, int32_t y, int32_t w, int32_t h, int fill, int line)
{
    moveTo(x, y, fill, line);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    lineTo(x, y);
}

void Shape::ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill, int line)
{
    // Eight quadratic segments; control points on the circumscribed octagon.
    const double k = std::tan(M_PI / 8.0);
    moveTo(cx + rx, cy, fill, line);
    for (int i = 0; i < 8; ++i) {
        const double a0 = i * M_PI / 4.0, a1 = (i + 1) * M_PI / 4.0;
        const double am = (a0 + a1) / 2.0;
        // sqrt(1 + tan²(π/8)) is 1/cos(π/8). This puts the control point at the octagon corner
        // where the tangents at both segment ends meet. Example: rx = 100 puts it about 108.2 from
        // the centre.
        const double d = std::sqrt(1.0 + k * k);
        curveTo(cx + int32_t(std::lround(rx * d * std::cos(am))),
                cy + int32_t(std::lround(ry * d * std::sin(am))),
                cx + int32_t(std::lround(rx * std::cos(a1))),
                cy + int32_t(std::lround(ry * std::sin(a1))));
    }
}

void Shape::polyline(const std::vector<std::pair<int32_t, int32_t>> &points, bool closed, int fill,
                     int line)
{
    if (points.empty())
        return;
    moveTo(points[0].first, points[0].second, fill, line);
    for (size_t i = 1; i < points.size(); ++i)
        lineTo(points[i].first, points[i].second);
    // Closing back needs more than two points, so a two-point line is not doubled.
    if (closed && points.size() > 2)
        lineTo(points[0].first, points[0].second);
}

Rect Shape::bounds() const
{
    // With no paths the min/max fields were never set, so a default Rect is returned instead.
    if (m_paths.empty())
        return Rect{};
    // Half the widest stroke plus one twip keeps strokes inside the bounds. Example: a widest line
    // of 40 gives a pad of 21.
    const int32_t pad = m_maxLine / 2 + 1;
    return Rect{m_minX - pad, m_maxX + pad, m_minY - pad, m_maxY + pad};
}

Bytes Shape::defineShape3(uint16_t id) const
{
    Bytes out;
    out.u16(id);
    bounds().write(out);
    // Styles.
    if (m_fills.size() < 255) {
        out.u8(uint32_t(m_fills.size()));
    } else {
        out.u8(0xFF);
        out.u16(uint32_t(m_fills.size()));
    }
    for (const Rgba &c : m_fills) {
        out.u8(0x00); // solid
        out.u8(c.r); out.u8(c.g); out.u8(c.b); out.u8(c.a);
    }
    if (m_lines.size() < 255) {
        out.u8(uint32_t(m_lines.size()));
    } else {
        out.u8(0xFF);
        out.u16(uint32_t(m_lines.size()));
    }
    for (const auto &[width, c] : m_lines) {
        out.u16(uint32_t(width));
        out.u8(c.r); out.u8(c.g); out.u8(c.b); out.u8(c.a);
    }
    // The index fields are just wide enough for the largest 1-based index. Example: 3 fills give 2
    // bits; no fills give 0.
    const int fillBits = unsignedBits(uint32_t(m_fills.size()));
    const int lineBits = unsignedBits(uint32_t(m_lines.size()));
    BitWriter w(out);
    w.ub(4, uint32_t(fillBits));
    w.ub(4, uint32_t(lineBits));
    int32_t px = 0, py = 0;
    for (const Path &path : m_paths) {
        // Style change: move, fill style 1 (0 clears the other side), line style.
        w.ub(1, 0);
        w.ub(1, 0);           // new styles
        w.ub(1, 1);           // line style
        w.ub(1, 1);           // fill style 1
        w.ub(1, 1);           // fill style 0
        w.ub(1, 1);           // move to
        const int mb = std::max(signedBits(path.x), signedBits(path.y));
        w.ub(5, uint32_t(mb));
        w.sb(mb, path.x);
        w.sb(mb, path.y);
        // Fill style 0 is cleared and the path's fill goes on fill style 1, matching the order the
        // flags above announce.
        w.ub(fillBits, 0);
        w.ub(fillBits, uint32_t(path.fill));
        w.ub(lineBits, uint32_t(path.line));
        px = path.x;
        py = path.y;
        for (const Edge &e : path.edges) {
            if (!e.curve) {
                const int32_t dx = e.x - px, dy = e.y - py;
                // A zero-length line adds nothing, so it is skipped.
                if (dx == 0 && dy == 0)
                    continue;
                // The width field stores n - 2 in four bits, so n ranges from 2 to 17.
                const int n = std::max({signedBits(dx), signedBits(dy), 2});
                w.ub(1, 1);
                w.ub(1, 1);
                w.ub(4, uint32_t(n - 2));
                // A line with both deltas writes the general-line flag. Otherwise one flag picks
                // vertical (1, dx is 0) or horizontal (0), and only one delta follows.
                if (dx != 0 && dy != 0) {
                    w.ub(1, 1);
                    w.sb(n, dx);
                    w.sb(n, dy);
                } else {
                    w.ub(1, 0);
                    w.ub(1, dx == 0 ? 1 : 0);
                    w.sb(n, dx == 0 ? dy : dx);
                }
            } else {
                // The control delta is measured from the current point, and the anchor delta from
                // the control point.
                const int32_t cdx = e.cx - px, cdy = e.cy - py, adx = e.x - e.cx, ady = e.y - e.cy;
                const int n = std::max({signedBits(cdx), signedBits(cdy), signedBits(adx),
                                        signedBits(ady), 2});
                w.ub(1, 1);
                w.ub(1, 0);
                w.ub(4, uint32_t(n - 2));
                w.sb(n, cdx);
                w.sb(n, cdy);
                w.sb(n, adx);
                w.sb(n, ady);
            }
            // The next edge's deltas start from this edge's end.
            px = e.x;
            py = e.y;
        }
    }
    // The end record is a non-edge bit of 0 followed by five zero flags.
    w.ub(1, 0);
    w.ub(5, 0); // end of shape
    w.flush();
    return out;
}

// ---- tags ---------------------------------------------------------------------------

static void writeTag(Bytes &out, const Tag &tag)
{
    const size_t len = tag.body.size();
    // Long form for large bodies and for tags players expect in long form.
    if (len < 63 && tag.code != TagDefineSprite) {
        out.u16(uint32_t(tag.code) << 6 | uint32_t(len));
    } else {
        out.u16(uint32_t(tag.code) << 6 | 0x3F);
        out.u32(uint32_t(len));
    }
    out.append(tag.body);
}

void Timeline::writeTags(Bytes &out) const
{
    for (const Tag &t : tags)
        writeTag(out, t);
    // A tag code of 0 with no body is the End tag that closes the list.
    out.u16(0);
}

Bytes fileAttributes(bool useNetwork)
{
    Bytes b;
    // Bit 0 of the FileAttributes flags is UseNetwork.
    b.u32(useNetwork ? 0x01 : 0x00);
    return b;
}

Bytes setBackgroundColor(Rgba c)
{
    Bytes b;
    b.u8(c.r);
    b.u8(c.g);
    b.u8(c.b);
    return b;
}

Bytes defineDeviceFont(uint16_t id, const std::string &name, bool bold, bool italic)
{
    Bytes b;
    b.u16(id);
    // HasLayout 0, ShiftJIS 0, SmallText 0, ANSI 0, WideOffsets 0, WideCodes 1, Italic, Bold.
    b.u8(0x04 | (italic ? 0x02 : 0) | (bold ? 0x01 : 0));
    b.u8(1); // language: Latin
    b.u8(uint32_t(name.size()));
    b.data.insert(b.data.end(), name.begin(), name.end());
    b.u16(0); // no glyphs: a device font
    b.u16(0); // code table offset (readers that expect it find it)
    return b;
}

Bytes defineEditText(uint16_t id, const EditText &t)
{
    Bytes b;
    b.u16(id);
    t.bounds.write(b);
    uint8_t f1 = 0x04; // HasTextColor
    if (!t.text.empty()) f1 |= 0x80;
    if (t.wordWrap) f1 |= 0x40;
    if (t.multiline) f1 |= 0x20;
    if (t.readOnly) f1 |= 0x08;
    if (t.fontId) f1 |= 0x01;
    uint8_t f2 = 0x20; // HasLayout
    if (t.noSelect) f2 |= 0x10;
    if (t.border) f2 |= 0x08;
    if (t.html) f2 |= 0x02;
    b.u8(f1);
    b.u8(f2);
    if (t.fontId) {
        b.u16(*t.fontId);
        b.u16(t.fontHeight);
    }
    b.u8(t.color.r); b.u8(t.color.g); b.u8(t.color.b); b.u8(t.color.a);
    b.u8(uint32_t(t.align));
    b.u16(0); // left margin
    b.u16(0); // right margin
    b.u16(0); // indent
    b.s16(0); // leading
    b.cstring(t.variable);
    // The initial text is written only when the 0x80 flag was set. The variable name is always
    // written, even when empty.
    if (!t.text.empty())
        b.cstring(t.text);
    return b;
}

Bytes defineSprite(uint16_t id, const Timeline &timeline)
{
    Bytes b;
    b.u16(id);
    // The frame count is at least 1, even for an empty timeline.
    b.u16(std::max<uint16_t>(timeline.frames, 1));
    timeline.writeTags(b);
    return b;
}

Bytes placeObject2(const PlaceObject &p)
{
    Bytes b;
    uint8_t flags = 0;
    // Each flag announces an optional field, and the fields are written below in the same order.
    // The move flag marks a change to the object already at this depth.
    if (p.name) flags |= 0x20;
    if (p.matrix) flags |= 0x04;
    if (p.character) flags |= 0x02;
    if (p.move) flags |= 0x01;
    b.u8(flags);
    b.u16(p.depth);
    if (p.character)
        b.u16(*p.character);
    if (p.matrix)
        p.matrix->write(b);
    if (p.name)
        b.cstring(*p.name);
    return b;
}

Bytes removeObject2(uint16_t depth)
{
    Bytes b;
    b.u16(depth);
    return b;
}

Bytes doAction(const std::vector<uint8_t> &actions)
{
    Bytes b;
    b.append(actions);
    return b;
}

Bytes doInitAction(uint16_t sprite, const std::vector<uint8_t> &actions)
{
    Bytes b;
    b.u16(sprite);
    b.append(actions);
    return b;
}

Bytes frameLabel(const std::string &label)
{
    Bytes b;
    b.cstring(label);
    return b;
}

Bytes defineButton2(uint16_t id, const std::vector<ButtonRecord> &records,
                    const std::vector<ButtonCondAction> &actions)
{
    Bytes b;
    b.u16(id);
    b.u8(0); // not a menu button
    // Placeholder for the action offset. It stays 0 when there are no actions. Otherwise it is
    // patched to the distance from this field to the first condition record.
    const size_t offsetAt = b.size();
    b.u16(0);
    for (const ButtonRecord &r : records) {
        b.u8((r.hit ? 0x08 : 0) | (r.down ? 0x04 : 0) | (r.over ? 0x02 : 0) | (r.up ? 0x01 : 0));
        b.u16(r.character);
        b.u16(r.depth);
        r.matrix.write(b);
        b.u8(0); // CXFORMWITHALPHA without terms
    }
    b.u8(0); // end of records
    if (!actions.empty())
        b.patchU16(offsetAt, uint32_t(b.size() - offsetAt));
    for (size_t i = 0; i < actions.size(); ++i) {
        const ButtonCondAction &a = actions[i];
        const bool last = i + 1 == actions.size();
        // Each record starts with its own size, 4 bytes of header plus its actions; the last
        // record writes 0. The condition word follows, low byte first.
        b.u16(last ? 0 : uint32_t(4 + a.actions.size()));
        b.u8(a.conditions & 0xFF);
        b.u8(a.conditions >> 8);
        b.append(a.actions);
    }
    return b;
}

Bytes exportAssets(const std::vector<std::pair<uint16_t, std::string>> &assets)
{
    Bytes b;
    b.u16(uint32_t(assets.size()));
    for (const auto &[id, name] : assets) {
        b.u16(id);
        b.cstring(name);
    }
    return b;
}

std::vector<uint8_t> Movie::serialize() const
{
    Bytes out;
    out.u8('F');
    out.u8('W');
    out.u8('S');
    out.u8(version);
    out.u32(0); // length, patched below
    frameSize.write(out);
    // The frame rate is 8.8 fixed point. Example: 24.0 becomes 6144.
    const uint32_t rate = uint32_t(std::lround(frameRate * 256.0));
    out.u16(rate);
    out.u16(std::max<uint16_t>(timeline.frames, 1));
    timeline.writeTags(out);
    // The length at offset 4 counts the whole file, header included.
    out.patchU32(4, uint32_t(out.size()));
    return out.data;
}

} // namespace swf
