#pragma once

// Writes SWF movies (uncompressed "FWS", version 8 by default): the header, the tag
// stream and the records the schematic compiler needs: shapes (DefineShape3), device
// fonts (DefineFont2 without glyphs), text fields (DefineEditText), sprites, buttons
// (DefineButton2), PlaceObject2 with instance names, DoAction and DoInitAction.
// Coordinates are twips (1/20 pixel) unless a name says pixels.

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swf {

struct Rgba
{
    uint8_t r = 0, g = 0, b = 0, a = 255;
    // "#RRGGBB" or "#RRGGBBAA"; false for anything else.
    static bool parse(const std::string &text, Rgba &out);
    bool operator==(const Rgba &) const = default;
};

class Bytes
{
public:
    void u8(uint32_t v) { data.push_back(uint8_t(v)); }
    void u16(uint32_t v);
    void s16(int32_t v) { u16(uint32_t(v) & 0xFFFF); }
    void u32(uint32_t v);
    void f64(double v);        // IEEE double, little-endian
    void cstring(const std::string &s); // bytes and a terminating zero
    void append(const std::vector<uint8_t> &other) { data.insert(data.end(), other.begin(), other.end()); }
    void append(const Bytes &other) { append(other.data); }
    size_t size() const { return data.size(); }
    void patchU16(size_t at, uint32_t v);
    void patchU32(size_t at, uint32_t v);

    std::vector<uint8_t> data;
};

// Bit fields, most significant bit first, as SWF's RECT, MATRIX and shape records use.
class BitWriter
{
public:
    explicit BitWriter(Bytes &out) : m_out(out) {}
    ~BitWriter() { flush(); }
    void ub(int bits, uint32_t value);
    void sb(int bits, int32_t value) { ub(bits, uint32_t(value)); }
    void flush();

private:
    Bytes &m_out;
    uint32_t m_acc = 0;
    int m_used = 0;
};

// Bits needed to hold a signed value in two's complement (at least 1).
int signedBits(int32_t v);
int unsignedBits(uint32_t v);

struct Rect
{
    int32_t xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    void write(Bytes &out) const;
};

struct Matrix
{
    double scaleX = 1, scaleY = 1, rotate0 = 0, rotate1 = 0;
    int32_t tx = 0, ty = 0;
    static Matrix translate(int32_t x, int32_t y) { Matrix m; m.tx = x; m.ty = y; return m; }
    void write(Bytes &out) const;
};

// A shape: paths with one fill and one line style each, written as DefineShape3.
class Shape
{
public:
    // Style indexes are 1-based; 0 means none.
    int addFill(Rgba color);
    int addLine(int widthTwips, Rgba color);
    // Starts a new path at (x, y) drawn with the given styles.
    void moveTo(int32_t x, int32_t y, int fill, int line);
    void lineTo(int32_t x, int32_t y);
    void curveTo(int32_t cx, int32_t cy, int32_t x, int32_t y);

    // Convenience figures (twips).
    void rect(int32_t x, int32_t y, int32_t w, int32_t h, int fill, int line);
    void ellipse(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int fill, int line);
    void polyline(const std::vector<std::pair<int32_t, int32_t>> &points, bool closed, int fill, int line);

    bool empty() const { return m_paths.empty(); }
    Rect bounds() const;
    // The DefineShape3 tag body.
    Bytes defineShape3(uint16_t id) const;

private:
    struct Edge { bool curve; int32_t cx, cy, x, y; };
    struct Path { int32_t x, y; int fill, line; std::vector<Edge> edges; };
    void include(int32_t x, int32_t y);

    std::vector<Rgba> m_fills;
    std::vector<std::pair<int, Rgba>> m_lines;
    std::vector<Path> m_paths;
    int32_t m_minX = INT32_MAX, m_minY = INT32_MAX, m_maxX = INT32_MIN, m_maxY = INT32_MIN;
    int m_maxLine = 0;
};

struct Tag
{
    uint16_t code = 0;
    Bytes body;
};

enum TagCode : uint16_t {
    TagEnd = 0, TagShowFrame = 1, TagSetBackgroundColor = 9, TagDoAction = 12,
    TagPlaceObject2 = 26, TagRemoveObject2 = 28, TagDefineShape3 = 32, TagDefineButton2 = 34,
    TagDefineEditText = 37, TagDefineSprite = 39, TagFrameLabel = 43, TagDefineFont2 = 48,
    TagExportAssets = 56, TagDoInitAction = 59, TagFileAttributes = 69,
};

// A timeline's control tags (the movie's or a sprite's).
class Timeline
{
public:
    void add(uint16_t code, Bytes body) { tags.push_back(Tag{code, std::move(body)}); }
    void showFrame() { add(TagShowFrame, {}); ++frames; }
    void writeTags(Bytes &out) const; // the tags and the End tag

    std::vector<Tag> tags;
    uint16_t frames = 0;
};

struct EditText
{
    Rect bounds;                    // relative to the placement
    std::optional<uint16_t> fontId;
    uint16_t fontHeight = 240;      // twips
    Rgba color{0, 0, 0, 255};
    int align = 0;                  // 0 left, 1 right, 2 centre
    std::string variable;           // bound variable name ("" for none)
    std::string text;               // initial text
    bool readOnly = true, noSelect = true, multiline = false, wordWrap = false, border = false;
    bool html = false;
};

struct PlaceObject
{
    uint16_t depth = 1;
    std::optional<uint16_t> character;
    std::optional<Matrix> matrix;
    std::optional<std::string> name;
    bool move = false;
};

struct ButtonRecord
{
    bool up = true, over = true, down = true, hit = true;
    uint16_t character = 0;
    uint16_t depth = 1;
    Matrix matrix;
};

struct ButtonCondAction
{
    uint16_t conditions = 0x0008; // OverDownToOverUp: released over the button
    std::vector<uint8_t> actions; // ending with the action end flag
};
constexpr uint16_t CondRelease = 0x0008;   // first byte bit: OverDownToOverUp
constexpr uint16_t CondPress = 0x0004;     // OverUpToOverDown

Bytes fileAttributes(bool useNetwork);
Bytes setBackgroundColor(Rgba c);
Bytes defineDeviceFont(uint16_t id, const std::string &name, bool bold, bool italic);
Bytes defineEditText(uint16_t id, const EditText &t);
Bytes defineSprite(uint16_t id, const Timeline &timeline);
Bytes placeObject2(const PlaceObject &p);
Bytes removeObject2(uint16_t depth);
Bytes doAction(const std::vector<uint8_t> &actions);
Bytes doInitAction(uint16_t sprite, const std::vector<uint8_t> &actions);
Bytes frameLabel(const std::string &label);
Bytes defineButton2(uint16_t id, const std::vector<ButtonRecord> &records,
                    const std::vector<ButtonCondAction> &actions);
Bytes exportAssets(const std::vector<std::pair<uint16_t, std::string>> &assets);

class Movie
{
public:
    uint8_t version = 8;
    Rect frameSize{0, 800 * 20, 0, 600 * 20};
    double frameRate = 12.0;
    Timeline timeline;

    uint16_t newId() { return m_nextId++; }
    // The complete file ("FWS").
    std::vector<uint8_t> serialize() const;

private:
    uint16_t m_nextId = 1;
};

} // namespace swf
