// The SWF writer's output read back for structure, the schematic compiler's errors, and
// the "_level" literal rewrite of the web player.

#include "SwfReader.h"

#include "schema/SwfLevelRewrite.h"
#include "tools/swf/Avm1.h"
#include "tools/swf/Schematic.h"
#include "tools/swf/Shim.h"
#include "tools/swf/SwfWriter.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Compiles the test description testmovie.json, inline JSON texts and the shim and anchor movies,
// then reads their bytes back with swftest::read to check header, timeline, instance and field
// names, GetURL literals and pushed strings. Other tests drive ActionBuilder's value encoding and
// jump resolution, Shape bounds, and the compiler's SchematicError messages directly. The last
// group feeds the same test movie through swfrewrite::rewriteLevelLiterals as plain, zlib-packed
// and damaged input, and checks restoreLevelLiteral on arguments coming back out. bytes() copies a
// writer's byte vector into a QByteArray; each test builds its own input, so no state is shared.
QByteArray bytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// Compiles the checked-in description afresh on every call; the rewrite tests count on its content
// holding three senddata literals and one setcontrol literal.
QByteArray testMovie()
{
    return bytes(swf::compileSchematicFile(QStringLiteral(KORVEL_SOURCE_DIR "/tests/swf/data/testmovie.json")).swf);
}

swf::CompiledMovie compileText(const char *json)
{
    return swf::compileSchematic(QByteArray(json), QStringLiteral(KORVEL_SOURCE_DIR "/tests/swf/data"));
}

TEST(SwfWriter, TestMovieHasTheHeaderTimelineAndNamesOfItsDescription)
{
    const swftest::Movie m = swftest::read(testMovie());
    EXPECT_EQ(m.version, 8);
    // Stage size is stored in twips, 20 per pixel, so a 400 x 300 stage reads as 8000 x 6000.
    EXPECT_EQ(m.width, 400 * 20);
    EXPECT_EQ(m.height, 300 * 20);
    EXPECT_DOUBLE_EQ(m.frameRate, 24.0);
    EXPECT_EQ(m.frames, 3);
    ASSERT_FALSE(m.tags.empty());
    EXPECT_EQ(m.tags.front().code, 69) << "FileAttributes comes first in a version 8 movie";
    int rootFrames = 0;
    for (const auto &t : m.tags)
        rootFrames += t.code == 1 && t.sprite == 0;
    EXPECT_EQ(rootFrames, 3);

    const QStringList names = m.names();
    // Numeric names such as "3" and "17" are real instance names; together they form the path
    // _level0.f.3.17 used by the senddata literals below.
    for (const char *n : {"el", "f", "3", "17", "body", "set", "val", "m8", "go"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    const QStringList vars = m.variables();
    for (const char *v : {"vv", "unit", "echo"})
        EXPECT_TRUE(vars.contains(QString::fromLatin1(v))) << v;
    bool title = false;
    // Code 37 tags are DefineEditText; at least one must carry the title as its initial text.
    for (const auto *t : m.withCode(37))
        title |= t->text == QLatin1String("Test movie");
    EXPECT_TRUE(title);
}

TEST(SwfWriter, ScriptsCarryTheMovieCommandsAsGetUrlLiterals)
{
    const swftest::Movie m = swftest::read(testMovie());
    const QStringList urls = m.getUrls();
    // Each entry is "url|target" as getUrls builds it: the command follows the FSCommand: prefix
    // in the url, and its argument is the target.
    for (const char *u : {"FSCommand:loaded|0:testmovie;1", "FSCommand:baseID|1000",
                          "FSCommand:senddata|_level0.el", "FSCommand:senddata|_level0.f.3.17",
                          "FSCommand:senddata|_level0.f.3", "FSCommand:setcontrol|_level0.el",
                          "FSCommand:called|frame1"})
        EXPECT_TRUE(urls.contains(QString::fromLatin1(u))) << u;
    // The button's action and the display-code watcher's function are there.
    const auto buttons = m.withCode(34);
    // Exactly one code 34 (DefineButton2) tag exists, and its first action record must be 0x83, a
    // GetURL.
    ASSERT_EQ(buttons.size(), 1u);
    ASSERT_FALSE(buttons[0]->actions.empty());
    EXPECT_EQ(buttons[0]->actions[0].code, 0x83);
    const QStringList pushed = m.pushedStrings();
    EXPECT_TRUE(pushed.contains(QStringLiteral("onEnterFrame")));
    EXPECT_TRUE(pushed.contains(QStringLiteral("gotoAndStop")));
    EXPECT_TRUE(pushed.contains(QStringLiteral("m8")));
    // The computed argument: FSCommand:where then targetPath(this) and GetURL2.
    EXPECT_TRUE(pushed.contains(QStringLiteral("FSCommand:where")));
}

TEST(SwfWriter, LoadCommandsFollowThePlayersOrder)
{
    const swf::CompiledMovie c =
        swf::compileSchematicFile(QStringLiteral(KORVEL_SOURCE_DIR "/tests/swf/data/testmovie.json"));
    // Command and argument are joined by a tab. This order is the one the web player test expects
    // at run time: the children's senddata first, then the root's loaded and baseID, then the
    // announced element.
    EXPECT_EQ(c.loadCommands, (QStringList{"senddata\t_level0.el", "senddata\t_level0.f.3.17",
                                           "loaded\t0:testmovie;1", "baseID\t1000", "senddata\t_level0.f.3"}));
}

TEST(SwfWriter, ShimRegistersEveryCallbackAndLoadsIntoLevelZero)
{
    const swftest::Movie m = swftest::read(bytes(swf::buildShim()));
    EXPECT_EQ(m.version, 8);
    const QStringList pushed = m.pushedStrings();
    for (const char *s : {"SetVariable", "GetVariable", "TCallFrame", "TGotoFrame", "LoadMovieNum",
                          "KorvelSet", "KorvelGet", "KorvelSetMarked", "addCallback", "ExternalInterface", "korvelShimEvent", "_level0"})
        EXPECT_TRUE(pushed.contains(QString::fromLatin1(s))) << s;
    int getUrl2 = 0;
    for (const auto &t : m.tags)
        for (const auto &a : t.actions)
            getUrl2 += a.code == 0x9A;
    EXPECT_GE(getUrl2, 3); // the anchor, the shim's own load and LoadMovieNum
    // The anchor level is asked for before the schema movie, which waits for it.
    EXPECT_TRUE(pushed.contains(QString::fromLatin1(swf::AnchorFile)));
    EXPECT_TRUE(pushed.contains(QStringLiteral("_level%1").arg(swf::AnchorLevel)));
    EXPECT_TRUE(pushed.contains(QStringLiteral("_level%1").arg(swf::AnchorLevel)));
    EXPECT_EQ(m.frames, 3);

    const swftest::Movie anchor = swftest::read(bytes(swf::buildAnchor()));
    EXPECT_EQ(anchor.version, 8);
    // Of the anchor movie only its version and the marker name it pushes are checked.
    EXPECT_TRUE(anchor.pushedStrings().contains(QStringLiteral("korvelAnchor")));
}

TEST(SwfWriter, ActionBuilderEncodesValuesAndResolvesJumps)
{
    swf::ActionBuilder a;
    // One value of each kind ActionBuilder accepts goes into a single Push record, so actions[0]
    // holds all six.
    a.push({std::string("x"), int32_t(-2), 1.5, true, swf::Null{}, swf::Undefined{}});
    a.jump("end");
    a.op(swf::ActStop);
    a.label("end");
    a.op(swf::ActPlay);
    const QByteArray b = bytes(a.bytes());
    const auto actions = swftest::readActions(b, 0, b.size());
    // Four records: Push, Jump, Stop and Play; label() adds no record of its own.
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[0].strings, QStringList{"x"});
    // Jump skips exactly the Stop record.
    const QByteArray jump = actions[1].payload;
    // The Jump offset counts from the end of the Jump record. Stop, a code below 0x80, has no
    // length field and takes one byte, so an offset of 1 lands on Play.
    EXPECT_EQ(qFromLittleEndian<qint16>(jump.constData()), 1);
    // The double is stored high word first.
    const QByteArray p = actions[0].payload;
    // Push payload layout: string "x" takes type 0, 'x' and NUL (3 bytes), and int32 takes type 7
    // plus 4 bytes, so the double's type byte 6 is searched for from offset 8.
    const qsizetype d = p.indexOf(char(6), 2 + 1 + 5);
    ASSERT_GE(d, 0);
    EXPECT_EQ(uint8_t(p[d + 4]), 0x3Fu); // 1.5 = 0x3FF8000000000000: high word 3FF80000 LE
    // A jump to a label that is never defined must throw std::runtime_error from inside the
    // lambda.
    EXPECT_THROW(
        [] {
            swf::ActionBuilder bad;
            bad.jump("nowhere");
            (void)bad.bytes();
        }(),
        std::runtime_error);
}

TEST(SwfWriter, ShapeBoundsCoverTheFigureAndItsLine)
{
    swf::Shape s;
    const int line = s.addLine(40, swf::Rgba{0, 0, 0, 255});
    // The figure spans x 100..1100 and y 200..600 twips; a 40-twip line reaches half its width, 20
    // twips, past each edge.
    s.rect(100, 200, 1000, 400, 0, line);
    const swf::Rect r = s.bounds();
    // The limits are the edges widened by that 20: 100-20=80, 1100+20=1120, 200-20=180,
    // 600+20=620; wider bounds also pass.
    EXPECT_LE(r.xmin, 80);
    EXPECT_GE(r.xmax, 1120);
    EXPECT_LE(r.ymin, 180);
    EXPECT_GE(r.ymax, 620);
}

struct BadDescription
{
    const char *json;
    const char *message;
};

TEST(SwfWriter, BadDescriptionsAreRefusedWithTheirPlace)
{
    // Each description must throw SchematicError whose text contains the given part, which names
    // the faulty key, value or item.
    const BadDescription cases[] = {
        {"[1, 2]", "not a JSON object"},
        {R"({"items": [{"clip": "a", "use": "nothing"}]})", "unknown symbol \"nothing\""},
        {R"({"items": [{"rect": [0, 0, 10, 10], "fill": "red"}]})", "colour"},
        {R"({"items": [{"polygon": [0, 0, 10, 10, 5]}]})", "even count"},
        {R"({"items": [{"wheel": 1}]})", "unknown item"},
        {R"({"items": [{"text": "${nope}"}]})", "${nope}"},
        {R"({"items": [{"clip": ""}]})", "instance name"},
        {R"({"script": [{"jump": 1}]})", "unknown statement"},
        {R"({"width": 0})", "width and height"},
        {R"({"items": [{"clip": "c", "looks": [[{"rect": [0,0,1,1]}]], "marks": {"3": []}}]})", "mark keys"},
    };
    for (const BadDescription &c : cases) {
        try {
            compileText(c.json);
            // Reached only when the description was accepted; an exception other than
            // SchematicError escapes the loop and fails the test.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const swf::SchematicError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(SwfWriter, SymbolsMergeInstanceItemsAndArguments)
{
    // Symbol "tag" gives label the default "none"; instance a overrides it with "Q1" and adds its
    // own field item, while b keeps the default.
    const swf::CompiledMovie c = compileText(R"({
      "symbols": {"tag": {"items": [{"text": "${label}"}], "args": {"label": "none"}}},
      "items": [{"clip": "a", "use": "tag", "args": {"label": "Q1"}, "items": [{"field": "extra"}]},
                {"clip": "b", "use": "tag"}]})");
    const swftest::Movie m = swftest::read(bytes(c.swf));
    QStringList texts;
    for (const auto *t : m.withCode(37))
        texts << (t->variable.isEmpty() ? t->text : "$" + t->variable);
    EXPECT_TRUE(texts.contains("Q1"));
    EXPECT_TRUE(texts.contains("none"));
    EXPECT_TRUE(texts.contains("$extra"));
}

// ---- the web player's rewrite -------------------------------------------------------

TEST(SwfLevelRewrite, RewritesEveryLiteralLevelArgumentInPlace)
{
    const QByteArray in = testMovie();
    const swfrewrite::Result r = swfrewrite::rewriteLevelLiterals(in);
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.rewritten, 4); // three senddata and the button's setcontrol
    // "_level" and "_LEVEL" have the same length, so rewriting in place must leave the file size
    // unchanged.
    ASSERT_EQ(r.data.size(), in.size());
    const QStringList urls = swftest::read(r.data).getUrls();
    EXPECT_TRUE(urls.contains(QStringLiteral("FSCommand:setcontrol|_LEVEL0.el")));
    EXPECT_TRUE(urls.contains(QStringLiteral("FSCommand:senddata|_LEVEL0.f.3.17")));
    // The loaded argument carries no level literal and must pass unchanged.
    EXPECT_TRUE(urls.contains(QStringLiteral("FSCommand:loaded|0:testmovie;1")));
    for (const QString &u : urls)
        EXPECT_FALSE(u.contains(QLatin1String("|_level"))) << u.toStdString();
}

TEST(SwfLevelRewrite, InflatesCompressedMovies)
{
    const QByteArray plain = testMovie();
    // qCompress prefixes a 4-byte length, cut off here; the 8-byte header (signature, version,
    // length) stays uncompressed, as a CWS file has it.
    QByteArray packed = qCompress(plain.mid(8), 9).mid(4); // zlib stream without Qt's prefix
    QByteArray cws = plain.left(8) + packed;
    // Only the first signature byte changes, FWS to CWS; the length field still gives the inflated
    // size.
    cws[0] = 'C';
    const swfrewrite::Result r = swfrewrite::rewriteLevelLiterals(cws);
    EXPECT_EQ(r.rewritten, 4);
    // The result is handed back uncompressed, at the plain movie's size.
    EXPECT_TRUE(r.data.startsWith("FWS"));
    EXPECT_EQ(r.data.size(), plain.size());
    // readHeader must parse the stage rectangle and frame rate from the compressed input as well.
    const swfrewrite::Header h = swfrewrite::readHeader(cws);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.widthTwips, 8000);
    EXPECT_EQ(h.heightTwips, 6000);
    EXPECT_DOUBLE_EQ(h.frameRate, 24.0);
}

TEST(SwfLevelRewrite, DamagedInputIsServedWithoutHarm)
{
    const QByteArray movie = testMovie();
    // Empty input, a non-SWF signature, a movie cut inside its tags, a bare header, and a CWS
    // whose body is not zlib: each must report an error and rewrite nothing.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("GIF89a........"),
        movie.left(40),                         // cut inside the tags
        movie.left(8),                          // header only
        QByteArray("CWS\x08\xff\xff\xff\x7f", 8) + QByteArray(20, 'x'), // bad zlib
    };
    for (const QByteArray &c : cases) {
        const swfrewrite::Result r = swfrewrite::rewriteLevelLiterals(c);
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(r.rewritten, 0);
    }
    // A movie cut after some literals keeps what it had and reports the fault.
    const swfrewrite::Result partial = swfrewrite::rewriteLevelLiterals(movie.left(movie.size() - 30));
    EXPECT_FALSE(partial.error.isEmpty());
    EXPECT_EQ(partial.data.size(), movie.size() - 30);
}

TEST(SwfLevelRewrite, RestoresTheLiteralOnCommandsComingOut)
{
    // Only an uppercase _LEVEL at the very start is turned back to lowercase; lowercase, embedded
    // ("x_LEVEL0"), empty and non-level arguments pass unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"_LEVEL0.s1.12", "_level0.s1.12"}, {"_LEVEL", "_level"}, {"_level3.x", "_level3.x"},
        {"x_LEVEL0", "x_LEVEL0"}, {"", ""}, {"12:main;0", "12:main;0"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(swfrewrite::restoreLevelLiteral(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

} // namespace
