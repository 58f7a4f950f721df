/*
 * Compiles a JSON schematic into an SWF movie. compileSchematic parses the JSON and hands it to a
 * Compiler, whose compile loads the included symbol tables, writes the movie header and builds the
 * root timeline through buildFrames. Items on each frame go through placeItems and placeItem,
 * which add definition tags (shapes, text fields, buttons, nested clips, each with a fresh id) to
 * m_movie and PlaceObject2 tags to the timeline being built; clips recurse through defineClip.
 * Frame scripts become AVM1 records through script and assemble, and fscommands issued on first
 * frames are also collected as "command\targument" lines in CompiledMovie::loadCommands. Text of
 * the form "${name}" is filled in from a Vars map that each clip extends with its args, name and
 * path, and every error is thrown as a SchematicError.
 */
#include "tools/swf/Schematic.h"

#include "tools/swf/Avm1.h"
#include "tools/swf/SwfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace swf {

namespace {

using Vars = QHash<QString, QString>;

// Converts pixels to twips (1/20 pixel), rounding to the nearest: tw(10.5) = 210 and tw(0.03) =
// lround(0.6) = 1.
int32_t tw(double px) { return int32_t(std::lround(px * 20.0)); }

// Holds the state of one compile. m_movie collects every definition tag as it is made, and the
// root timeline's tags are appended to it only at the end, so every definition comes before the
// tags that place it.
class Compiler
{
public:
    // baseDir is the directory that the top-level "include" paths are resolved against.
    explicit Compiler(QString baseDir) : m_baseDir(std::move(baseDir)) {}

    CompiledMovie compile(const QJsonObject &doc);

private:
    // Every validation error ends here. `where` is a location built up during the walk, such as
    // "_level0.panel@3" for an item at depth 3, "#1" for a frame or "/button", so the message
    // points at the JSON element.
    [[noreturn]] void fail(const QString &where, const QString &what) const
    {
        throw SchematicError((where + ": " + what).toStdString());
    }

    void loadSymbols(const QJsonObject &doc, const QString &dir, int depth);
    QString sub(const QString &text, const Vars &vars) const;
    // QJsonValue::toString gives an empty string for non-string values, so a number or missing key
    // comes out as "" after substitution.
    std::string str(const QJsonValue &v, const Vars &vars) const { return sub(v.toString(), vars).toStdString(); }
    // Falls back to dflt unless the key holds a JSON number, so a string such as "12" takes the
    // default rather than failing.
    double num(const QJsonObject &o, const char *key, double dflt) const;
    // A missing or null value gives dflt; any other value must be a string that Rgba::parse
    // accepts, or the compile fails.
    Rgba color(const QJsonValue &v, const QString &where, Rgba dflt) const;
    // Needs an array made only of numbers with at least minCount entries; extra entries are kept
    // for the caller.
    std::vector<double> numbers(const QJsonValue &v, const QString &where, size_t minCount) const;

    // Resolves "use" against the symbol table: the symbol's keys, then the instance's.
    QJsonObject resolve(const QJsonObject &def, const QString &where) const;
    uint16_t defineClip(const QJsonObject &def, const QString &path, const Vars &vars,
                        QStringList *loadCmds);
    void buildFrames(Timeline &tl, const QJsonObject &def, const QString &path, const Vars &vars,
                     QStringList *loadCmds);
    void buildCodeClip(Timeline &tl, const QJsonObject &def, const QString &path, const Vars &vars,
                       QStringList *loadCmds);
    // Places the items on the timeline from depth `depth` on; returns the next free depth.
    uint16_t placeItems(Timeline &tl, const QJsonArray &items, uint16_t depth, const QString &path,
                        const Vars &vars, QStringList *loadCmds);
    void placeItem(Timeline &tl, const QJsonObject &item, uint16_t depth, const QString &path,
                   const Vars &vars, QStringList *loadCmds);
    bool isShape(const QJsonObject &item) const;
    uint16_t defineShape(const QJsonObject &item, const QString &where, double dx = 0, double dy = 0);
    uint16_t defineText(const QJsonObject &item, const QString &where, const Vars &vars, bool bound);
    uint16_t defineButton(const QJsonObject &item, const QString &path, const Vars &vars);
    uint16_t font(bool bold);
    ActionBuilder script(const QJsonArray &statements, const QString &path, const Vars &vars,
                         QStringList *loadCmds, const QString &where);
    void assemble(ActionBuilder &a, const QJsonArray &ops, const QString &where, const Vars &vars);
    static Matrix placement(double x, double y, double scale, double rotateDeg);

    // Directory that the document's own includes are resolved against; nested includes use their
    // own file's directory.
    QString m_baseDir;
    // Receives every definition as it is built, then the root's frame tags in compile.
    Movie m_movie;
    // Symbols by name; a later insert with the same name replaces the earlier one.
    QHash<QString, QJsonObject> m_symbols;
    // Device fonts made on first use, one for each weight, then reused by every text item.
    std::optional<uint16_t> m_font, m_boldFont;
    // Counts assemble calls, giving each asm block its own label suffix.
    int m_labelSerial = 0;
    // Path of the root timeline ("_level" plus the level), which lets buildFrames recognise the
    // root's first frame.
    QString m_root;
    // Filled by placeItem while clips are placed and emptied by buildFrames once the root's first
    // frame has emitted them.
    std::vector<std::pair<QString, QString>> m_announce; // command, element path
};

double Compiler::num(const QJsonObject &o, const char *key, double dflt) const
{
    // Key lookups are plain Latin-1, so key names passed in must be ASCII.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : dflt;
}

Rgba Compiler::color(const QJsonValue &v, const QString &where, Rgba dflt) const
{
    if (v.isUndefined() || v.isNull())
        return dflt;
    // Only reached when a value is present, so an unparseable or non-string colour fails instead
    // of falling back to dflt.
    Rgba c;
    if (!v.isString() || !Rgba::parse(v.toString().toStdString(), c))
        fail(where, QStringLiteral("colour must be \"#RRGGBB\" or \"#RRGGBBAA\""));
    return c;
}

std::vector<double> Compiler::numbers(const QJsonValue &v, const QString &where, size_t minCount) const
{
    // A missing key is undefined, not an array, so it fails here as well.
    if (!v.isArray())
        fail(where, QStringLiteral("expected an array of numbers"));
    std::vector<double> out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isDouble())
            fail(where, QStringLiteral("expected numbers"));
        out.push_back(e.toDouble());
    }
    // For example, a "rect" with three numbers fails, because defineShape asks for at least 4.
    if (out.size() < minCount)
        fail(where, QStringLiteral("expected at least %1 numbers").arg(minCount));
    return out;
}

// Replaces each ${name} (letters, digits and underscore) with its value from vars. With path =
// "_level0.panel", "${path}.lamp" becomes "_level0.panel.lamp". Matching runs over the original
// text only, so values that were inserted are not scanned again, and a "${" that does not fit the
// pattern, such as "${a-b}", stays as written.
QString Compiler::sub(const QString &text, const Vars &vars) const
{
    // Quick return for the common case of text without placeholders.
    if (!text.contains(QLatin1String("${")))
        return text;
    // Static so the pattern is compiled once and shared by all calls.
    static const QRegularExpression re(QStringLiteral("\\$\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Copies the literal text between the previous match and this one.
        out += text.mid(last, m.capturedStart() - last);
        const auto found = vars.constFind(m.captured(1));
        // Throws directly rather than through fail, so this message carries no location of its
        // own.
        if (found == vars.constEnd())
            throw SchematicError(("unknown template variable ${" + m.captured(1) + "}").toStdString());
        out += *found;
        last = m.capturedEnd();
    }
    // Appends whatever follows the last placeholder.
    out += text.mid(last);
    return out;
}

// Includes are read first and the document's own "symbols" second, so a document's symbol replaces
// an included one of the same name. An include's own includes are resolved against that include's
// directory.
void Compiler::loadSymbols(const QJsonObject &doc, const QString &dir, int depth)
{
    // Stops recursion once nesting passes 8 levels (depth 0 is the top document), for example when
    // files include each other.
    if (depth > 8)
        fail(dir, QStringLiteral("includes nested too deeply"));
    for (const QJsonValue &inc : doc.value(QLatin1String("include")).toArray()) {
        const QString file = QDir(dir).filePath(inc.toString());
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            fail(file, QStringLiteral("cannot read the include file"));
        QJsonParseError err;
        const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &err);
        if (!d.isObject())
            fail(file, QStringLiteral("not a JSON object (%1 at %2)").arg(err.errorString()).arg(err.offset));
        // absolutePath is the directory holding this include, so paths inside it are relative to
        // that file.
        loadSymbols(d.object(), QFileInfo(file).absolutePath(), depth + 1);
    }
    const QJsonObject symbols = doc.value(QLatin1String("symbols")).toObject();
    // Non-object symbol values become empty objects.
    for (auto it = symbols.begin(); it != symbols.end(); ++it)
        m_symbols.insert(it.key(), it.value().toObject());
}

// Merges an instance with the symbol named in "use", recursively, since a symbol may itself "use"
// another. The instance's keys override the symbol's, except that "items" are appended and "args"
// are merged key by key. Symbol items [A, B] with instance items [C] give [A, B, C]; symbol args
// {on: "1", label: "x"} with instance args {label: "y"} give {on: "1", label: "y"}.
QJsonObject Compiler::resolve(const QJsonObject &def, const QString &where) const
{
    const QString use = def.value(QLatin1String("use")).toString();
    // Without "use" the definition is returned unchanged.
    if (use.isEmpty())
        return def;
    const auto it = m_symbols.constFind(use);
    if (it == m_symbols.constEnd())
        fail(where, QStringLiteral("unknown symbol \"%1\"").arg(use));
    // The location grows by the symbol name, so errors inside a symbol show which one it was.
    QJsonObject merged = resolve(*it, where + "/" + use);
    for (auto k = def.begin(); k != def.end(); ++k) {
        if (k.key() == QLatin1String("use"))
            continue;
        // When the symbol has no items, the instance's items go through the plain-override branch
        // below.
        if (k.key() == QLatin1String("items") && merged.contains(QLatin1String("items"))) {
            // Instance items come on top of the symbol's.
            QJsonArray items = merged.value(QLatin1String("items")).toArray();
            for (const QJsonValue &v : k.value().toArray())
                items.append(v);
            merged.insert(QLatin1String("items"), items);
        } else if (k.key() == QLatin1String("args")) {
            QJsonObject args = merged.value(QLatin1String("args")).toObject();
            const QJsonObject extra = k.value().toObject();
            for (auto a = extra.begin(); a != extra.end(); ++a)
                args.insert(a.key(), a.value());
            merged.insert(QLatin1String("args"), args);
        } else {
            merged.insert(k.key(), k.value());
        }
    }
    return merged;
}

// Builds a placement matrix with uniform scale, rotation in degrees and a translation in twips.
// Rotating 90° at scale 2 gives scaleX = scaleY ≈ 0, rotate0 = 2 and rotate1 = -2; an unrotated
// placement at scale 1 gives scaleX = scaleY = 1.
Matrix Compiler::placement(double x, double y, double scale, double rotateDeg)
{
    Matrix m;
    const double r = rotateDeg * M_PI / 180.0;
    const double c = std::cos(r) * scale, s = std::sin(r) * scale;
    m.scaleX = c;
    m.scaleY = c;
    m.rotate0 = s;
    m.rotate1 = -s;
    // sin of a zero angle is exactly 0, but other angles such as 180° leave tiny rounding residue;
    // this makes those rotate terms exactly zero.
    if (std::abs(m.rotate0) < 1e-9) {
        m.rotate0 = m.rotate1 = 0;
    }
    m.tx = tw(x);
    m.ty = tw(y);
    return m;
}

// Defines the "_sans" device font for the requested weight on first use, adding its DefineFont2
// tag to the movie at that point so it comes before the text that uses it, and returns the same id
// on every later call.
uint16_t Compiler::font(bool bold)
{
    std::optional<uint16_t> &slot = bold ? m_boldFont : m_font;
    if (!slot) {
        slot = m_movie.newId();
        m_movie.timeline.add(TagDefineFont2, defineDeviceFont(*slot, "_sans", bold, false));
    }
    return *slot;
}

// An item counts as a shape if it has any of these six keys. When it has several, the branch order
// in defineShape decides: rect, circle, ellipse, line or polygon, then hatch.
bool Compiler::isShape(const QJsonObject &item) const
{
    for (const char *k : {"rect", "line", "polygon", "circle", "ellipse", "hatch"})
        if (item.contains(QLatin1String(k)))
            return true;
    return false;
}

// dx and dy shift positions (in pixels) but not sizes; the callers shown here all pass 0. A fill
// is added only for a string "fill", and a line style only for a string "stroke".
uint16_t Compiler::defineShape(const QJsonObject &item, const QString &where, double dx, double dy)
{
    Shape shape;
    const QJsonValue fillV = item.value(QLatin1String("fill"));
    const QJsonValue strokeV = item.value(QLatin1String("stroke"));
    // 0 is passed to the shape calls where no fill is wanted.
    const int fill = fillV.isString() ? shape.addFill(color(fillV, where, {})) : 0;
    int line = 0;
    if (strokeV.isString())
        line = shape.addLine(std::max(1, tw(num(item, "width", 1.0))), color(strokeV, where, {}));
    // Adds the offset before rounding, so positions land on whole twips after the shift.
    auto px = [&](double v, double off) { return tw(v + off); };
    if (item.contains(QLatin1String("rect"))) {
        const auto r = numbers(item.value(QLatin1String("rect")), where + "/rect", 4);
        // rect is [x, y, w, h].
        shape.rect(px(r[0], dx), px(r[1], dy), tw(r[2]), tw(r[3]), fill, line);
    } else if (item.contains(QLatin1String("circle"))) {
        const auto c = numbers(item.value(QLatin1String("circle")), where + "/circle", 3);
        // circle is [x, y, r], and r goes into both extents.
        shape.ellipse(px(c[0], dx), px(c[1], dy), tw(c[2]), tw(c[2]), fill, line);
    } else if (item.contains(QLatin1String("ellipse"))) {
        const auto c = numbers(item.value(QLatin1String("ellipse")), where + "/ellipse", 4);
        shape.ellipse(px(c[0], dx), px(c[1], dy), tw(c[2]), tw(c[3]), fill, line);
    } else if (item.contains(QLatin1String("line")) || item.contains(QLatin1String("polygon"))) {
        const bool closed = item.contains(QLatin1String("polygon"));
        // "polygon" wins when both keys are present; at least two points (4 numbers) are needed.
        const auto p = numbers(item.value(QLatin1String(closed ? "polygon" : "line")), where, 4);
        if (p.size() % 2)
            fail(where, QStringLiteral("points need an even count of coordinates"));
        std::vector<std::pair<int32_t, int32_t>> pts;
        for (size_t i = 0; i + 1 < p.size(); i += 2)
            pts.emplace_back(px(p[i], dx), px(p[i + 1], dy));
        // An open "line" is never filled, even when "fill" is given.
        shape.polyline(pts, closed, closed ? fill : 0, line);
    } else if (item.contains(QLatin1String("hatch"))) {
        // Diagonal lines across a rectangle (for greyed-out, invalid states).
        const auto r = numbers(item.value(QLatin1String("hatch")), where + "/hatch", 4);
        // The spacing between hatch lines is at least 2 px (default 6).
        const double step = std::max(2.0, num(item, "step", 6.0));
        if (!line)
            line = shape.addLine(20, Rgba{90, 90, 90, 255});
        const double x0 = r[0] + dx, y0 = r[1] + dy, w = r[2], h = r[3];
        // Walks the lines x + y = c inside a w × h box. With w = 10, h = 4 and step = 6: c = 6
        // runs from (6, 0) to (2, 4); c = 12 runs from (10, 2) to (8, 4); c = 18 is not below w +
        // h = 14, so the loop ends.
        for (double c = step; c < w + h; c += step) {
            // The line x + y = c (relative), clipped to the rectangle.
            const double ax = std::min(c, w), ay = c - ax;
            const double by = std::min(c, h), bx = c - by;
            // Each stroke starts with a move using fill 0 and the hatch line style.
            shape.moveTo(tw(x0 + ax), tw(y0 + ay), 0, line);
            shape.lineTo(tw(x0 + bx), tw(y0 + by));
        }
    }
    // Rejects an item whose geometry drew nothing.
    if (shape.empty())
        fail(where, QStringLiteral("empty shape"));
    // The id is taken only after all validation has passed.
    const uint16_t id = m_movie.newId();
    m_movie.timeline.add(TagDefineShape3, shape.defineShape3(id));
    return id;
}

// With bound set, the field is tied to the variable named by "field", which is required; otherwise
// it is a static label. Default size 12 gives a height of 12 × 1.35 + 4 = 20.2 px, which is 404
// twips. The bounds start at 0, 0, and placeItem places the field through its matrix.
uint16_t Compiler::defineText(const QJsonObject &item, const QString &where, const Vars &vars, bool bound)
{
    EditText t;
    const double size = num(item, "size", 12.0);
    const double w = num(item, "w", 120.0);
    const double h = num(item, "h", size * 1.35 + 4.0);
    t.bounds = Rect{0, tw(w), 0, tw(h)};
    // "bold" picks the bold device font; a missing or non-boolean value picks the regular one.
    t.fontId = font(item.value(QLatin1String("bold")).toBool());
    // Font height in twips: size 12 gives 240.
    t.fontHeight = uint16_t(tw(size));
    t.color = color(item.value(QLatin1String("color")), where, Rgba{0x20, 0x20, 0x20, 255});
    const QString align = item.value(QLatin1String("align")).toString(QStringLiteral("left"));
    // Maps "right" to 1, "center" to 2 and any other value to 0 (left).
    t.align = align == QLatin1String("right") ? 1 : align == QLatin1String("center") ? 2 : 0;
    t.border = item.value(QLatin1String("border")).toBool();
    t.multiline = item.value(QLatin1String("multiline")).toBool();
    // Word wrap follows "multiline"; there is no separate key for it.
    t.wordWrap = t.multiline;
    // "input": true makes a field the operator types into.
    if (bound && item.value(QLatin1String("input")).toBool()) {
        t.readOnly = false;
        t.noSelect = false;
    }
    if (bound) {
        // The variable name may use template variables, such as "${path}.value".
        t.variable = str(item.value(QLatin1String("field")), vars);
        if (t.variable.empty())
            fail(where, QStringLiteral("a field needs a variable name"));
        t.text = str(item.value(QLatin1String("text")), vars);
    } else {
        t.text = str(item.value(QLatin1String("text")), vars);
    }
    const uint16_t id = m_movie.newId();
    m_movie.timeline.add(TagDefineEditText, defineEditText(id, t));
    return id;
}

// Builds a DefineButton2. Each shape in "items" gets its own depth from 1, with hit cleared and
// the other state flags left at ButtonRecord's defaults. After them come an outline with up
// cleared and a w × h hit rectangle at the origin (20 × 20 by default). Button scripts are
// compiled with no load-command list, so their fscommands are not recorded in loadCommands.
uint16_t Compiler::defineButton(const QJsonObject &item, const QString &path, const Vars &vars)
{
    const QString where = path + "/button";
    const double w = num(item, "w", 20), h = num(item, "h", 20);
    std::vector<ButtonRecord> records;
    uint16_t depth = 1;
    for (const QJsonValue &v : item.value(QLatin1String("items")).toArray()) {
        const QJsonObject shapeItem = v.toObject();
        // Only shape items can go in a button, since each is turned straight into a shape
        // character.
        if (!isShape(shapeItem))
            fail(where, QStringLiteral("button items must be shapes"));
        ButtonRecord r;
        r.hit = false;
        r.character = defineShape(shapeItem, where);
        r.depth = depth++;
        records.push_back(r);
    }
    // Hover and press: a thin outline; hit area: the button's rectangle.
    {
        // The outline's up flag is cleared, so it does not show in the idle state.
        QJsonObject outline{{"rect", QJsonArray{0, 0, w, h}}, {"stroke", "#1F4E99"}, {"width", 1.5}};
        ButtonRecord r;
        r.up = false;
        r.hit = false;
        r.character = defineShape(outline, where);
        r.depth = depth++;
        records.push_back(r);
        // Only the hit state is set, so this rectangle only gives the clickable area; its colour
        // is not shown.
        QJsonObject area{{"rect", QJsonArray{0, 0, w, h}}, {"fill", "#000000"}};
        ButtonRecord hit;
        hit.up = hit.over = hit.down = false;
        hit.hit = true;
        hit.character = defineShape(area, where);
        hit.depth = depth++;
        records.push_back(hit);
    }
    std::vector<ButtonCondAction> actions;
    const QJsonArray onPress = item.value(QLatin1String("onPress")).toArray();
    const QJsonArray onRelease = item.value(QLatin1String("onRelease")).toArray();
    // An action list is added only when a non-empty handler is given.
    if (!onPress.isEmpty())
        actions.push_back({CondPress, script(onPress, path, vars, nullptr, where + "/onPress").bytes()});
    if (!onRelease.isEmpty())
        actions.push_back({CondRelease, script(onRelease, path, vars, nullptr, where + "/onRelease").bytes()});
    const uint16_t id = m_movie.newId();
    m_movie.timeline.add(TagDefineButton2, defineButton2(id, records, actions));
    return id;
}

// Picks the item kind by key, in this order: shape, text without "field", field, button, clip. An
// item with both "text" and "field" is therefore a bound field whose initial text is "text".
// Shapes get no matrix because their coordinates are drawn into the shape itself.
void Compiler::placeItem(Timeline &tl, const QJsonObject &rawItem, uint16_t depth, const QString &path,
                         const Vars &vars, QStringList *loadCmds)
{
    // The location gives the item's depth, since items have no names of their own.
    const QString where = path + "@" + QString::number(depth);
    PlaceObject p;
    p.depth = depth;
    if (isShape(rawItem)) {
        p.character = defineShape(rawItem, where);
    } else if (rawItem.contains(QLatin1String("text"))
               && !rawItem.contains(QLatin1String("field"))) {
        p.character = defineText(rawItem, where, vars, false);
        p.matrix = Matrix::translate(tw(num(rawItem, "x", 0)), tw(num(rawItem, "y", 0)));
    } else if (rawItem.contains(QLatin1String("field"))) {
        p.character = defineText(rawItem, where, vars, true);
        p.matrix = Matrix::translate(tw(num(rawItem, "x", 0)), tw(num(rawItem, "y", 0)));
    } else if (rawItem.contains(QLatin1String("button"))) {
        p.character = defineButton(rawItem, path, vars);
        p.matrix = Matrix::translate(tw(num(rawItem, "x", 0)), tw(num(rawItem, "y", 0)));
        // The button's instance name is optional.
        const QString name = rawItem.value(QLatin1String("button")).toString();
        if (!name.isEmpty())
            p.name = sub(name, vars).toStdString();
    } else if (rawItem.contains(QLatin1String("clip"))) {
        // Only clips go through "use" resolution.
        const QJsonObject item = resolve(rawItem, where);
        const QString name = sub(item.value(QLatin1String("clip")).toString(), vars);
        // Checked after substitution, so a name that resolves to empty also fails.
        if (name.isEmpty())
            fail(where, QStringLiteral("a clip needs an instance name"));
        const QString childPath = path + "." + name;
        Vars childVars = vars;
        const QJsonObject args = item.value(QLatin1String("args")).toObject();
        for (auto a = args.begin(); a != args.end(); ++a)
            childVars.insert(a.key(), sub(a.value().isString() ? a.value().toString()
                                                              : QString::number(a.value().toDouble()),
                                          vars));
        // Inserted after the args, so an arg called "name" or "path" is overridden.
        childVars.insert(QStringLiteral("name"), name);
        childVars.insert(QStringLiteral("path"), childPath);
        const QString announce = item.value(QLatin1String("announce")).toString();
        // Substituted with the child's vars. The pair is emitted only if the root is building its
        // first frame when this clip is placed.
        if (!announce.isEmpty())
            m_announce.emplace_back(sub(announce, childVars), childPath);
        // The child sprite is defined before this PlaceObject2 tag is added.
        p.character = defineClip(item, childPath, childVars, loadCmds);
        p.matrix = placement(num(item, "x", 0), num(item, "y", 0), num(item, "scale", 1.0),
                             num(item, "rotate", 0.0));
        p.name = name.toStdString();
    } else {
        fail(where, QStringLiteral("unknown item (expected a shape, text, field, button or clip)"));
    }
    tl.add(TagPlaceObject2, placeObject2(p));
}

// Gives each item the next depth in turn and returns the depth after the last one: 3 items from
// depth 2 take 2, 3 and 4 and return 5.
uint16_t Compiler::placeItems(Timeline &tl, const QJsonArray &items, uint16_t depth, const QString &path,
                              const Vars &vars, QStringList *loadCmds)
{
    for (const QJsonValue &v : items) {
        if (!v.isObject())
            fail(path, QStringLiteral("items must be objects"));
        placeItem(tl, v.toObject(), depth++, path, vars, loadCmds);
    }
    return depth;
}

// A "looks" key selects the code-driven clip; otherwise the clip is built from frames. The
// sprite's definition is added after the definitions its children added while it was built.
uint16_t Compiler::defineClip(const QJsonObject &def, const QString &path, const Vars &vars,
                              QStringList *loadCmds)
{
    Timeline tl;
    if (def.contains(QLatin1String("looks")))
        buildCodeClip(tl, def, path, vars, loadCmds);
    else
        buildFrames(tl, def, path, vars, loadCmds);
    const uint16_t id = m_movie.newId();
    m_movie.timeline.add(TagDefineSprite, defineSprite(id, tl));
    return id;
}

void Compiler::buildFrames(Timeline &tl, const QJsonObject &def, const QString &path, const Vars &vars,
                           QStringList *loadCmds)
{
    QJsonArray frames = def.value(QLatin1String("frames")).toArray();
    // Without "frames", the definition's own "items" and "script" make a single frame.
    if (frames.isEmpty())
        frames.append(QJsonObject{{"items", def.value(QLatin1String("items"))},
                                  {"script", def.value(QLatin1String("script"))}});
    // Depths keep counting across frames, so items of a later frame are placed above those of
    // earlier frames; this function never removes anything.
    uint16_t depth = 1;
    for (int i = 0; i < frames.size(); ++i) {
        const QJsonObject frame = frames[i].toObject();
        const QString where = path + "#" + QString::number(i);
        const QString label = frame.value(QLatin1String("label")).toString();
        if (!label.isEmpty())
            tl.add(TagFrameLabel, frameLabel(label.toStdString()));
        // The children placed by a frame run their first frame's scripts before the
        // frame's own script runs (as the player does): collect in that order.
        QStringList *cmds = i == 0 ? loadCmds : nullptr;
        // The root's first frame is the only place where announcements are emitted.
        const bool rootFrame = i == 0 && path == m_root;
        if (rootFrame)
            m_announce.clear();
        // Items are placed before the script is compiled, so commands from the children's first
        // frames enter cmds ahead of this frame's own.
        depth = placeItems(tl, frame.value(QLatin1String("items")).toArray(), depth, path, vars, cmds);
        ActionBuilder a = script(frame.value(QLatin1String("script")).toArray(), path, vars, cmds, where);
        if (rootFrame) {
            // Elements marked "announce" are announced by the root after its own commands.
            for (const auto &[command, target] : m_announce) {
                // Each announcement becomes fscommand(command, clip path) at the end of the root's
                // first action.
                a.fscommand(command.toStdString(), target.toStdString());
                if (cmds)
                    *cmds << command + '\t' + target;
            }
            m_announce.clear();
        }
        // Frames without actions get no DoAction tag.
        if (!a.empty())
            tl.add(TagDoAction, doAction(a.bytes()));
        // Closes the frame; everything added since the previous showFrame belongs to it.
        tl.showFrame();
    }
}

// A clip whose look follows the display code written to <path>.set.s3xx:
//   body  one frame per look, chosen by code & 3 (state or limit class)
//   m<bit> one overlay per marked bit (4, 8, 16, 32, 64, 128), shown while the bit is set
//   set   holds s3xx and applies a changed code on the next frame
// Before any code arrives the clip shows code 128 (not topical).
void Compiler::buildCodeClip(Timeline &tl, const QJsonObject &def, const QString &path, const Vars &vars,
                             QStringList *loadCmds)
{
    // The clip's own timeline is body at depth 1, then its items, then one overlay per mark, then
    // "set", all on one frame.
    const QString where = path + "/looks";
    // body
    {
        // Builds the "body" sprite with one frame per look.
        Timeline body;
        const QJsonArray looks = def.value(QLatin1String("looks")).toArray();
        if (looks.isEmpty())
            fail(where, QStringLiteral("needs at least one look"));
        uint16_t depth = 1;
        for (int i = 0; i < looks.size(); ++i) {
            // Before each look, removes every depth the previous look used. If look 0 had 3 items,
            // depth is 4, so frame 1 first removes depths 1, 2 and 3.
            for (uint16_t d = 1; d < depth; ++d)
                body.add(TagRemoveObject2, removeObject2(d));
            // Every look starts again at depth 1. Its fscommands are not collected, since the look
            // frames are shown only through gotoAndStop.
            depth = placeItems(body, looks[i].toArray(), 1, path + ".body", vars, nullptr);
            if (i == 0) {
                ActionBuilder s;
                // Frame 1 stops the body, so it stays on a look until the set script moves it.
                s.op(ActStop);
                body.add(TagDoAction, doAction(s.bytes()));
            }
            body.showFrame();
        }
        const uint16_t id = m_movie.newId();
        m_movie.timeline.add(TagDefineSprite, defineSprite(id, body));
        PlaceObject p;
        p.depth = 1;
        p.character = id;
        // Named "body" because the set script reaches it as _parent.body.
        p.name = "body";
        tl.add(TagPlaceObject2, placeObject2(p));
    }
    // Plain items sit from depth 2 upward, above the body.
    uint16_t depth = placeItems(tl, def.value(QLatin1String("items")).toArray(), 2, path, vars, loadCmds);
    // marks
    const QJsonObject marks = def.value(QLatin1String("marks")).toObject();
    std::vector<int> bits;
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        bool ok = false;
        const int bit = it.key().toInt(&ok);
        // Accepts only powers of two from 1 to 128: "16" passes, while "12" fails because 12 & 11
        // = 8.
        if (!ok || bit <= 0 || (bit & (bit - 1)) != 0 || bit > 128)
            fail(where, QStringLiteral("mark keys are the bits 4, 8, 16, 32, 64 or 128"));
        Timeline mark;
        // Each mark is a one-frame sprite with its own depths.
        placeItems(mark, it.value().toArray(), 1, path + ".m" + it.key(), vars, nullptr);
        mark.showFrame();
        const uint16_t id = m_movie.newId();
        m_movie.timeline.add(TagDefineSprite, defineSprite(id, mark));
        PlaceObject p;
        p.depth = depth++;
        p.character = id;
        // Named "m" + key, such as "m16", which the set script addresses as "m" + bit.
        p.name = "m" + it.key().toStdString();
        tl.add(TagPlaceObject2, placeObject2(p));
        bits.push_back(bit);
    }
    // set: this.shown = "-"; this.onEnterFrame = function () { ... }
    {
        // Body of onEnterFrame. It first compares this.s3xx with this.shown and jumps to "done"
        // when they are strictly equal, so a look is applied only when the code has changed.
        ActionBuilder f;
        f.getVariable("this");
        f.push({std::string("s3xx")});
        f.op(ActGetMember);
        f.getVariable("this");
        f.push({std::string("shown")});
        f.op(ActGetMember);
        f.op(ActStrictEquals);
        f.ifTrue("done");
        // shown = s3xx, recorded before the code is read, so the same value is not applied again
        // on the next frame.
        f.getVariable("this");
        f.push({std::string("shown")});
        f.getVariable("this");
        f.push({std::string("s3xx")});
        f.op(ActGetMember);
        f.op(ActSetMember);
        // var c = 128; if (this.s3xx !== undefined && this.s3xx !== "") { c = Number(this.s3xx);
        // if (isNaN(c)) c = 128; }   -- no code or no number: no data, shown as not topical
        f.push({std::string("c"), int32_t(128)});
        f.op(ActDefineLocal);
        f.getVariable("this");
        f.push({std::string("s3xx")});
        f.op(ActGetMember);
        // An undefined code keeps c = 128.
        f.push({Undefined{}});
        f.op(ActStrictEquals);
        f.ifTrue("number");
        f.getVariable("this");
        f.push({std::string("s3xx")});
        f.op(ActGetMember);
        // An empty string also keeps c = 128.
        f.push({std::string("")});
        f.op(ActStrictEquals);
        f.ifTrue("number");
        // SetVariable pops the converted number, then the name "c" pushed first.
        f.push({std::string("c")});
        f.getVariable("this");
        f.push({std::string("s3xx")});
        f.op(ActGetMember);
        f.op(ActToNumber);
        f.op(ActSetVariable);
        f.getVariable("c");
        // Calls isNaN(c) with an argument count of 1; Not plus ifTrue skip the reset when c is a
        // number, so "abc" ends up as 128.
        f.push({int32_t(1), std::string("isNaN")});
        f.op(ActCallFunction);
        f.op(ActNot);
        f.ifTrue("number");
        f.setVariable("c", int32_t(128));
        f.label("number");
        // var p = this._parent;
        f.push({std::string("p")});
        f.getVariable("this");
        f.push({std::string("_parent")});
        f.op(ActGetMember);
        f.op(ActDefineLocal);
        // p.body.gotoAndStop((c & 3) + 1)
        f.getVariable("c");
        f.push({int32_t(3)});
        f.op(ActBitAnd);
        f.push({int32_t(1)});
        f.op(ActAdd2);
        // CallMethod takes the arguments, their count (1), the object, then the method name.
        f.push({int32_t(1)});
        f.getVariable("p");
        f.push({std::string("body")});
        f.op(ActGetMember);
        f.push({std::string("gotoAndStop")});
        f.op(ActCallMethod);
        // Drops gotoAndStop's return value, so the stack stays balanced.
        f.op(ActPop);
        // One statement for each mark: with c = 132, m4 becomes visible (132 & 4 = 4) and m16
        // hidden (132 & 16 = 0).
        for (int bit : bits) {
            // p["m" + bit]._visible = (c & bit) > 0
            f.getVariable("p");
            f.push({"m" + std::to_string(bit)});
            f.op(ActGetMember);
            f.push({std::string("_visible")});
            f.getVariable("c");
            f.push({int32_t(bit)});
            f.op(ActBitAnd);
            f.push({int32_t(0)});
            f.op(ActGreater);
            f.op(ActSetMember);
        }
        f.label("done");

        // shown starts as "-", which differs from an undefined s3xx, so the first entered frame
        // applies a look (code 128) before any code is written.
        ActionBuilder a;
        a.getVariable("this");
        a.push({std::string("shown"), std::string("-")});
        a.op(ActSetMember);
        a.getVariable("this");
        a.push({std::string("onEnterFrame")});
        // An empty name leaves the function object on the stack, where SetMember stores it as
        // this.onEnterFrame.
        a.defineFunction("", {}, f);
        a.op(ActSetMember);
        Timeline set;
        set.add(TagDoAction, doAction(a.bytes()));
        set.showFrame();
        const uint16_t id = m_movie.newId();
        m_movie.timeline.add(TagDefineSprite, defineSprite(id, set));
        PlaceObject p;
        // Placed after the marks, at the next free depth.
        p.depth = depth++;
        p.character = id;
        p.name = "set";
        tl.add(TagPlaceObject2, placeObject2(p));
    }
    // The clip's own script runs on its only frame, after all its children have been placed.
    const ActionBuilder a = script(def.value(QLatin1String("script")).toArray(), path, vars, loadCmds, where);
    if (!a.empty())
        tl.add(TagDoAction, doAction(a.bytes()));
    tl.showFrame();
}

// Translates statements into actions, one key per statement. The first key found, in the order
// checked below, decides the kind. When loadCmds is set, each fscommand is also recorded as
// "command\targument".
ActionBuilder Compiler::script(const QJsonArray &statements, const QString &path, const Vars &vars,
                               QStringList *loadCmds, const QString &where)
{
    ActionBuilder a;
    for (const QJsonValue &v : statements) {
        const QJsonObject s = v.toObject();
        if (s.contains(QLatin1String("fscommand"))) {
            const QJsonArray args = s.value(QLatin1String("fscommand")).toArray();
            // One or two elements; a missing argument becomes an empty string.
            if (args.isEmpty() || args.size() > 2)
                fail(where, QStringLiteral("fscommand takes [command, argument]"));
            const std::string cmd = str(args[0], vars);
            const std::string arg = args.size() > 1 ? str(args[1], vars) : std::string();
            a.fscommand(cmd, arg);
            if (loadCmds)
                *loadCmds << QString::fromStdString(cmd) + '\t' + QString::fromStdString(arg);
        } else if (s.contains(QLatin1String("fscommandPath"))) {
            // fscommand(command, targetPath(this)): the argument is computed at run time.
            const std::string cmd = str(s.value(QLatin1String("fscommandPath")), vars);
            // GetURL2 with the URL below the target: "FSCommand:" + command, then the clip's
            // target path as computed by TargetPath at run time.
            a.push({"FSCommand:" + cmd});
            a.getVariable("this");
            a.op(ActTargetPath);
            a.getUrl2(0, false, false);
            if (loadCmds)
                *loadCmds << QString::fromStdString(cmd) + '\t' + path;
        } else if (s.contains(QLatin1String("set"))) {
            const QJsonArray args = s.value(QLatin1String("set")).toArray();
            if (args.size() != 2)
                fail(where, QStringLiteral("set takes [variable, value]"));
            // Numbers are stored as doubles; anything else becomes a substituted string.
            a.setVariable(str(args[0], vars), args[1].isDouble() ? Value(args[1].toDouble())
                                                                 : Value(str(args[1], vars)));
        } else if (s.contains(QLatin1String("loadMovieNum"))) {
            const QJsonArray args = s.value(QLatin1String("loadMovieNum")).toArray();
            // The level must be a JSON number; it is converted with toInt.
            if (args.size() != 2 || !args[1].isDouble())
                fail(where, QStringLiteral("loadMovieNum takes [url, level]"));
            a.loadMovieNum(str(args[0], vars), args[1].toInt());
        } else if (s.contains(QLatin1String("stop"))) {
            a.op(ActStop);
        } else if (s.contains(QLatin1String("play"))) {
            a.op(ActPlay);
        } else if (s.contains(QLatin1String("gotoAndStop")) || s.contains(QLatin1String("gotoAndPlay"))) {
            const bool play = s.contains(QLatin1String("gotoAndPlay"));
            const QJsonValue f = s.value(QLatin1String(play ? "gotoAndPlay" : "gotoAndStop"));
            if (f.isDouble()) {
                // Statement frames count from 1, so "gotoAndStop": 3 becomes gotoFrame(2).
                if (f.toInt() < 1)
                    fail(where, QStringLiteral("frames count from 1"));
                a.gotoFrame(uint16_t(f.toInt() - 1));
            } else {
                a.gotoLabel(str(f, vars));
            }
            // The goto is followed by an explicit Stop or Play, which is what separates
            // gotoAndStop from gotoAndPlay.
            a.op(play ? ActPlay : ActStop);
        } else if (s.contains(QLatin1String("trace"))) {
            a.push({str(s.value(QLatin1String("trace")), vars)});
            a.op(ActTrace);
        } else if (s.contains(QLatin1String("asm"))) {
            // Labels are made unique per block so that blocks can be repeated.
            assemble(a, s.value(QLatin1String("asm")).toArray(), where, vars);
        } else {
            // Non-object statements become empty objects and fail here too, and the message shows
            // the offending JSON.
            fail(where, QStringLiteral("unknown statement %1")
                            .arg(QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact))));
        }
    }
    return a;
}

// Each op is ["name", operands...]. Names in the table become one-byte actions with no payload.
// Label, jump and if names get a suffix such as "~3" that is unique to this call, so a block's
// "loop" cannot clash with another block's "loop" in the same builder; jumps therefore reach only
// labels in their own block.
void Compiler::assemble(ActionBuilder &a, const QJsonArray &ops, const QString &where, const Vars &vars)
{
    static const QHash<QString, ActionCode> simple{
        {"getVariable", ActGetVariable}, {"setVariable", ActSetVariable}, {"getMember", ActGetMember},
        {"setMember", ActSetMember}, {"callFunction", ActCallFunction}, {"callMethod", ActCallMethod},
        {"newObject", ActNewObject}, {"add2", ActAdd2}, {"less2", ActLess2}, {"equals2", ActEquals2},
        {"strictEquals", ActStrictEquals}, {"greater", ActGreater}, {"not", ActNot}, {"pop", ActPop},
        {"toNumber", ActToNumber}, {"toString", ActToString}, {"toInteger", ActToInteger},
        {"targetPath", ActTargetPath}, {"stringAdd", ActStringAdd}, {"initArray", ActInitArray},
        {"initObject", ActInitObject}, {"defineLocal", ActDefineLocal}, {"increment", ActIncrement},
        {"decrement", ActDecrement}, {"swap", ActStackSwap}, {"dup", ActPushDuplicate},
        {"return", ActReturn}, {"stop", ActStop}, {"play", ActPlay}, {"bitAnd", ActBitAnd},
        {"bitOr", ActBitOr}, {"modulo", ActModulo}, {"typeof", ActTypeOf}, {"subtract", ActSubtract},
        {"multiply", ActMultiply}, {"divide", ActDivide}, {"trace", ActTrace},
        {"getProperty", ActGetProperty}, {"setProperty", ActSetProperty}, {"nextFrame", ActNextFrame},
        {"prevFrame", ActPrevFrame}, {"setTarget2", ActSetTarget2}, {"newMethod", ActNewMethod},
    };
    // Incremented before use, so the first block gets "~1".
    const QString suffix = "~" + QString::number(++m_labelSerial);
    for (const QJsonValue &v : ops) {
        const QJsonArray op = v.toArray();
        const QString name = op.isEmpty() ? QString() : op[0].toString();
        if (simple.contains(name)) {
            a.op(simple.value(name));
        } else if (name == QLatin1String("push")) {
            std::vector<Value> values;
            for (int i = 1; i < op.size(); ++i) {
                const QJsonValue e = op[i];
                // Whole numbers below 2e9 in magnitude are pushed as int32, which fits below 2^31:
                // 3 is an int, while 2.5 and 3e9 stay doubles.
                if (e.isString()) values.emplace_back(str(e, vars));
                else if (e.isBool()) values.emplace_back(e.toBool());
                else if (e.isNull()) values.emplace_back(Null{});
                else if (e.isDouble() && e.toDouble() == std::floor(e.toDouble())
                         && std::abs(e.toDouble()) < 2e9)
                    values.emplace_back(int32_t(e.toDouble()));
                else if (e.isDouble()) values.emplace_back(e.toDouble());
                else fail(where, QStringLiteral("push takes strings, numbers, booleans or null"));
            }
            a.push(values);
        } else if (name == QLatin1String("label")) {
            // op[1] names the label; a missing operand reads as an empty string.
            a.label((op[1].toString() + suffix).toStdString());
        } else if (name == QLatin1String("jump")) {
            a.jump((op[1].toString() + suffix).toStdString());
        } else if (name == QLatin1String("if")) {
            a.ifTrue((op[1].toString() + suffix).toStdString());
        } else if (name == QLatin1String("getUrl")) {
            a.getUrl(str(op[1], vars), str(op[2], vars));
        } else if (name == QLatin1String("getUrl2")) {
            // loadVariables is always false in asm.
            a.getUrl2(uint8_t(op[1].toInt()), op[2].toBool(), false);
        } else if (name == QLatin1String("gotoFrame")) {
            // Unlike the gotoAndStop statement, this operand is taken as zero-based and passed
            // straight through.
            a.gotoFrame(uint16_t(op[1].toInt()));
        } else if (name == QLatin1String("call")) {
            a.call();
        } else {
            fail(where, QStringLiteral("unknown asm operation \"%1\"").arg(name));
        }
    }
}

// Runs the whole compile. Symbols come first because placement resolves "use" against them, then
// the header tags, then the root frames; root tags are appended after every definition, and the
// movie is serialized last.
CompiledMovie Compiler::compile(const QJsonObject &doc)
{
    loadSymbols(doc, m_baseDir, 0);
    // The movie's SWF version.
    m_movie.version = 8;
    const double w = num(doc, "width", 1024), h = num(doc, "height", 768);
    // Width and height are in pixels: 1024 × 768 gives a frame of 20480 × 15360 twips.
    if (w < 1 || h < 1 || w > 8000 || h > 8000)
        fail(QStringLiteral("document"), QStringLiteral("width and height must lie in 1..8000"));
    m_movie.frameSize = Rect{0, tw(w), 0, tw(h)};
    // Frames per second, 12 by default.
    m_movie.frameRate = num(doc, "fps", 12);
    m_movie.timeline.add(TagFileAttributes, fileAttributes(true));
    m_movie.timeline.add(TagSetBackgroundColor,
                         setBackgroundColor(color(doc.value(QLatin1String("background")),
                                                  QStringLiteral("background"), Rgba{0xC8, 0xC8, 0xC8, 255})));
    const int level = int(num(doc, "level", 0));
    // Level 2 gives "_level2", which becomes ${path} and ${name} for the root.
    const QString root = "_level" + QString::number(level);
    m_root = root;
    Vars vars;
    vars.insert(QStringLiteral("path"), root);
    vars.insert(QStringLiteral("name"), root);
    vars.insert(QStringLiteral("level"), QString::number(level));
    const QJsonObject globals = doc.value(QLatin1String("args")).toObject();
    // Global args are read with toString, so only string values carry through to ${...}.
    for (auto a = globals.begin(); a != globals.end(); ++a)
        vars.insert(a.key(), a.value().toString());

    CompiledMovie out;
    // The root timeline: its tags go straight into the movie after the definitions.
    Timeline rootTl;
    // The root's first-frame commands, its clips' first frames and announcements all land in
    // out.loadCommands.
    buildFrames(rootTl, doc, root, vars, &out.loadCommands);
    for (Tag &t : rootTl.tags)
        m_movie.timeline.tags.push_back(std::move(t));
    // The movie's frames are the root timeline's frames; definitions add none.
    m_movie.timeline.frames = rootTl.frames;
    out.swf = m_movie.serialize();
    return out;
}

} // namespace

// Parses the JSON and compiles it with a new Compiler, so symbols, fonts and ids are never shared
// between calls. Include paths are taken relative to baseDir.
CompiledMovie compileSchematic(const QByteArray &json, const QString &baseDir)
{
    QJsonParseError err;
    const QJsonDocument d = QJsonDocument::fromJson(json, &err);
    // Empty or array JSON is rejected along with malformed text; the message gives the parser's
    // error and offset.
    if (!d.isObject())
        throw SchematicError(QStringLiteral("not a JSON object (%1 at offset %2)")
                                 .arg(err.errorString())
                                 .arg(err.offset)
                                 .toStdString());
    Compiler c(baseDir);
    return c.compile(d.object());
}

// Includes are resolved against the file's own directory. Errors raised during the compile are
// thrown again with the file name as a prefix; the read error already names the file, so it is
// thrown outside the try.
CompiledMovie compileSchematicFile(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw SchematicError(("cannot read " + file).toStdString());
    try {
        return compileSchematic(f.readAll(), QFileInfo(file).absolutePath());
    } catch (const SchematicError &e) {
        throw SchematicError((file + ": ").toStdString() + e.what());
    }
}

} // namespace swf
