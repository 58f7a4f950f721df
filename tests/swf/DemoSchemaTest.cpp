// The demo schematics compile, and every element they bind maps to the signal numbers
// of the demo plant through the binding naming rule.

#include "tools/swf/Schematic.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Numbering state that the load commands change as they are read in order. A senddata or genDBC is
// numbered with the values set before it, starting from base 0, factor 100 and concentrator 1.
struct Level
{
    long long baseID = 0, fcoef = 100, conc = 1;
};

// The naming rule of the client's binding list (numbers only; "a-b" names not used here).
long long signalOf(const QString &name, const Level &l)
{
    // Worked example with baseID 100, fcoef 100, conc 1: "12.5" gives f 12 and n 5, so 100 + 1200
    // + 5 + 1000000 = 1001305.
    const QStringList parts = name.split('.');
    bool ok = false;
    const long long n = parts.last().toLongLong(&ok);
    // A last part that is not a number gives -1. That value then lands in the bound set and makes
    // the comparison fail.
    if (!ok)
        return -1;
    // With a single part, f is 0 and ok stays true, so the result is baseID + n. A non-numeric
    // next-to-last part clears ok, and the factor term is dropped the same way.
    const long long f = parts.size() > 1 ? parts[parts.size() - 2].toLongLong(&ok) : 0;
    return (ok ? l.baseID + l.fcoef * f + n : l.baseID + n) + l.conc * 1000000;
}

// genDBC prefix;ranges[;ranges] -> the element names and numbers it binds.
QList<long long> genDbc(const QString &text, const Level &l)
{
    // p[0], the prefix, is not used. p[1] lists the outer numbers and the optional p[2] the inner
    // ones, each a comma list of numbers or a-b spans. With baseID 0, fcoef 100, conc 1, "x;2;3-4"
    // gives 1000203 and 1000204, and "x;5-6" gives 1000005 and 1000006.
    const QStringList p = text.split(';');
    auto range = [](const QString &r) {
        QList<long long> out;
        for (const QString &item : r.split(',')) {
            const QStringList ab = item.split('-');
            // For a single number ab[0] and ab.last() are the same item, so it yields just itself.
            for (long long i = ab[0].toLongLong(); i <= ab.last().toLongLong(); ++i)
                out << i;
        }
        return out;
    };
    QList<long long> out;
    for (long long i : range(p[1])) {
        if (p.size() < 3)
            out << l.baseID + l.conc * 1000000 + i;
        else
            for (long long j : range(p[2]))
                out << l.baseID + l.conc * 1000000 + l.fcoef * i + j;
    }
    return out;
}

QSet<long long> boundSignals(const QString &schema)
{
    const swf::CompiledMovie m =
        swf::compileSchematicFile(QStringLiteral(KORVEL_SOURCE_DIR "/demo/schemas/") + schema + ".json");
    Level level;
    QSet<long long> out;
    // Each command is a name and an argument split at the first tab. Order matters, since a level
    // setting only affects the bindings after it.
    for (const QString &line : m.loadCommands) {
        const QString cmd = line.section('\t', 0, 0), arg = line.section('\t', 1);
        if (cmd == "baseID") level.baseID = arg.toLongLong();
        else if (cmd == "setFcoef") level.fcoef = arg.toLongLong();
        else if (cmd == "conc") level.conc = arg.toLongLong();
        else if (cmd == "senddata") out.insert(signalOf(arg, level));
        else if (cmd == "genDBC") for (long long s : genDbc(arg, level)) out.insert(s);
    }
    return out;
}

TEST(DemoSchemas, EveryMovieCompilesAndSchemasAnnounceThemselvesFirst)
{
    const QStringList files = QDir(QStringLiteral(KORVEL_SOURCE_DIR "/demo/schemas")).entryList({"*.json"});
    // At least eight files must be found, so an emptied or misplaced directory fails rather than
    // passing with no checks.
    ASSERT_GE(files.size(), 8);
    for (const QString &file : files) {
        const swf::CompiledMovie m =
            swf::compileSchematicFile(QStringLiteral(KORVEL_SOURCE_DIR "/demo/schemas/") + file);
        EXPECT_FALSE(m.swf.empty()) << file.toStdString();
        const QString name = file.section('.', 0, 0);
        if (name == "level1001")   // the file browser asks for its listing when it is there
            EXPECT_EQ(m.loadCommands, QStringList{"explore\t"}) << file.toStdString();
        else if (name == "korvel" || name.startsWith("level"))
            EXPECT_TRUE(m.loadCommands.isEmpty()) << file.toStdString();
        else
            EXPECT_EQ(m.loadCommands.value(0), "loaded\t0:" + name) << file.toStdString();
    }
}

TEST(DemoSchemas, ElementsBindThePlantsSignals)
{
    using Set = QSet<long long>;
    // Each schema's bound set must equal its expected set exactly, so a missing or an extra
    // binding both fail.
    const std::pair<const char *, Set> cases[] = {
        {"map", Set{1001, 1007, 1002, 1003, 1101, 1104, 1201, 2001, 2004, 2006, 2101, 2102, 2104, 2201, 2202}},
        {"northfield", Set{1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 2001, 2002, 2003, 2004, 2005,
                           2006, 2007, 2008}},
        {"riverside", Set{1101, 1102, 1103, 1104, 1105, 1106, 2101, 2102, 2103, 2104, 2105}},
        {"millbrook", Set{1201, 1202, 2201, 2202}},
    };
    for (const auto &[schema, expected] : cases)
        EXPECT_EQ(boundSignals(QString::fromLatin1(schema)), expected) << schema;
}

} // namespace
