/*
 * Checks how a plant description is read from JSON, written back and looked up, and how plant
 * passwords are hashed. SimPlant::fromJson fills the given error and warning lists and returns
 * something that tests false when loading fails. toJson writes the plant back, and the round-trip
 * tests compare the reloaded plant with operator==. Most cases start from the small valid document
 * kBase and change one fragment with with(). Each failing case then breaks exactly one rule, and
 * the test checks that the error text begins with the JSON path of the bad value.
 */
#include "sim/SimPassword.h"
#include "support/DemoCredentials.h"
#include "sim/SimPlant.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
// Reads the plant file shipped in the source tree. If the file cannot be opened it returns an
// empty array, so the caller's isEmpty assertion reports a missing file instead of a confusing
// parse error.
QByteArray demoFile()
{
    // The path is joined to KORVEL_SOURCE_DIR by string-literal concatenation, so the build must
    // define that macro as a string literal.
    QFile f(QStringLiteral(KORVEL_SOURCE_DIR "/demo/plant.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small valid plant; cases below change one thing.
const char *kBase = R"({
  "format": 1,
  "name": "Test",
  "groups": [{"id": 1, "name": "G1"}],
  "stations": [{"id": 10, "name": "S10"}],
  "users": [{"name": "a", "password": "pa", "group": 1}],
  "schemas": [{"id": 1, "name": "Map", "file": "map"}],
  "analogs": [{"number": 1, "name": "U", "station": 10, "group": 1, "schemas": ["map"]}],
  "digitals": [{"number": 2, "name": "Q", "station": 10, "group": 1}],
  "controls": [{"number": 3, "name": "Q", "digital": 2}],
  "outputs": [{"number": 4, "name": "Set U", "analog": 1}]
})";

// Returns kBase with every occurrence of from replaced by to, so a fragment that appears in more
// than one section is changed in all of them. The EXPECT_TRUE catches a fragment that no longer
// matches: replace would then change nothing, and a case would test the unchanged valid plant.
QByteArray with(const char *from, const char *to)
{
    QByteArray s(kBase);
    EXPECT_TRUE(s.contains(from)) << from;
    s.replace(from, to);
    return s;
}
} // namespace

// The shipped demo file must load with no errors and no warnings and must equal the built-in
// SimPlant::demo(), so the two have to be changed together.
TEST(SimPlant, DemoPlantIsTheBuiltInDefaultAndLoadsClean)
{
    const QByteArray json = demoFile();
    ASSERT_FALSE(json.isEmpty());
    QStringList errors, warnings;
    const auto plant = SimPlant::fromJson(json, &errors, &warnings);
    ASSERT_TRUE(plant) << errors.join('\n').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // This compares whole plants through operator==, so any field it covers must agree between the
    // file and the built-in demo.
    EXPECT_EQ(*plant, SimPlant::demo());

    // What the demo needs: the three users with their rights, a 110/20 kV network.
    const SimUser *demo = plant->user("demo");
    const SimUser *op = plant->user("operator");
    const SimUser *eng = plant->user("engineer");
    ASSERT_TRUE(demo && op && eng);
    EXPECT_TRUE(demo->checkPassword(kDemoPassword));
    // checkPassword is case-sensitive: a capitalised "Demo" is rejected.
    EXPECT_FALSE(demo->checkPassword("Demo"));
    EXPECT_TRUE(op->checkPassword("operator"));
    EXPECT_TRUE(eng->checkPassword("engineer"));
    EXPECT_FALSE(op->controlAllowed);
    EXPECT_TRUE(eng->controlAllowed && eng->tableEditAllowed && eng->mimicBoardAllowed);
    // The counts 20 and 5 are fixed by the demo data; five analog texts is also the upper limit
    // that fromJson enforces in the error cases below.
    EXPECT_EQ(plant->texts.eventTypeNames.size(), 20);
    EXPECT_EQ(plant->texts.analogTexts.size(), 5);
    EXPECT_TRUE(plant->voltageClasses.contains("110 kV") && plant->voltageClasses.contains("20 kV"));
    EXPECT_FALSE(plant->controls.isEmpty());
    EXPECT_FALSE(plant->outputs.isEmpty());
    // SimPlant::digital returns null for an unknown number, so this fails for any control that
    // points to a missing digital signal.
    for (const SimControl &c : plant->controls)
        EXPECT_TRUE(plant->digital(c.digital)) << c.number;
}

// Whatever toJson writes, fromJson must read back into an equal plant. A field that is compared
// but not written, or not read, breaks this test.
TEST(SimPlant, WritesWhatItReads)
{
    const SimPlant demo = SimPlant::demo();
    QStringList errors;
    const auto again = SimPlant::fromJson(demo.toJson(), &errors);
    ASSERT_TRUE(again) << errors.join('\n').toStdString();
    EXPECT_EQ(*again, demo);
}

// A control or output takes its station and group from the signal it references. Control 3 refers
// to digital 2, so it gets station 10, group 1 and objectNumber 2. The digital given normalState 2
// also starts in state 2, a user without its own texts gets the plant texts, and a missing server
// section gives a default SimServerInfo.
TEST(SimPlant, DefaultsComeFromTheReferencedSignals)
{
    QStringList errors;
    // The fragment ends only the digital's object; the control named "Q" has no station key, so
    // only digital 2 gets normalState.
    const auto p = SimPlant::fromJson(with(R"("name": "Q", "station": 10, "group": 1})",
                                           R"("name": "Q", "station": 10, "group": 1, "normalState": 2})"),
                                      &errors);
    ASSERT_TRUE(p) << errors.join('\n').toStdString();
    EXPECT_EQ(p->controls[0].station, 10);
    EXPECT_EQ(p->controls[0].group, 1);
    EXPECT_EQ(p->controls[0].objectNumber, 2);
    EXPECT_EQ(p->digitals[0].state, 2);   // starts in its normal state
    EXPECT_EQ(p->outputs[0].station, 10);
    EXPECT_EQ(p->users[0].texts, p->texts);
    EXPECT_EQ(p->server, SimServerInfo());
}

// The texts merge key by key. The plant sets stateText0 "Moving" and stateText3 "Faulty", and the
// user sets only stateText3 "Broken", so the user ends with "Moving" from the plant and "Broken"
// from itself.
TEST(SimPlant, UserTextsOverrideThePlantTexts)
{
    QStringList errors;
    const auto p = SimPlant::fromJson(
        with(R"("group": 1}])", R"("group": 1, "operatorTexts": {"stateText3": "Broken"}}],
             "operatorTexts": {"stateText0": "Moving", "stateText3": "Faulty"})"),
        &errors);
    ASSERT_TRUE(p) << errors.join('\n').toStdString();
    EXPECT_EQ(p->users[0].texts.stateText0, "Moving");
    EXPECT_EQ(p->users[0].texts.stateText3, "Broken");
}

// Each case must make fromJson fail, and the joined errors must contain the expected text. A
// substring match is used, so extra errors from the same change do not fail a case.
TEST(SimPlant, ProblemsAreNamedByTheirPath)
{
    struct Case { const char *name; QByteArray json; const char *error; };
    const Case cases[] = {
        {"not JSON", "{ \"format\": 1,\n  \"name\": }", "line 2, column"},
        {"not an object", "[1]", "must be a JSON object"},
        {"newer format", with(R"("format": 1)", R"("format": 2)"), "format: format 2 is not known"},
        {"unknown group", with(R"("password": "pa", "group": 1)", R"("password": "pa", "group": 9)"),
         "users[0].group: no group with id 9"},
        {"password missing", with(R"("password": "pa", )", ""), "users[0]: give either password or passwordHash"},
        {"bad hash", with(R"("password": "pa")", R"("passwordHash": "md5$x")"), "users[0].passwordHash: not a hash"},
        {"user twice", with(R"("group": 1}])", R"("group": 1}, {"name": "A", "password": "x", "group": 1}])"),
         "users[1].name: user \"A\" defined twice"},
        {"wrong type", with(R"("group": 1}])", R"("group": 1, "rights": {"control": "yes"}}])"),
         "users[0].rights.control: expected true or false"},
        {"fraction", with(R"("number": 1,)", R"("number": 1.5,)"), "analogs[0].number: expected a whole number"},
        {"unknown station", with(R"("number": 2, "name": "Q", "station": 10)", R"("number": 2, "name": "Q", "station": 11)"),
         "digitals[0].station: no station with id 11"},
        {"unknown schema", with(R"("schemas": ["map"])", R"("schemas": ["mapp"])"),
         "analogs[0].schemas[0]: no schema with file \"mapp\""},
        {"control of a missing digital", with(R"("digital": 2)", R"("digital": 5)"),
         "controls[0].digital: no digital signal 5"},
        {"output of a missing analog", with(R"("analog": 1)", R"("analog": 2)"), "outputs[0].analog: no analog signal 2"},
        {"limits out of order",
         with(R"("schemas": ["map"]})", R"("schemas": ["map"], "limits": {"alarmMin": 5, "alarmMax": 1}})"),
         "analogs[0].limits: expected criticalMin <= alarmMin"},
        {"state out of range", with(R"("station": 10, "group": 1}],)", R"("station": 10, "group": 1, "state": 4}],)"),
         "digitals[0].state: 4 is outside 0..3"},
        {"duplicate number",
         with(R"("digitals": [)", R"("digitals": [{"number": 2, "name": "Q0", "station": 10, "group": 1}, )"),
         "digitals[1].number: number 2 used twice"},
        {"line break in a list", with(R"("name": "Test",)", R"("name": "Test", "bays": ["a\nb"],)"),
         "bays[0]: line breaks are not allowed"},
        {"too many analog texts",
         with(R"("name": "Test",)", R"("name": "Test", "operatorTexts": {"analogTexts": ["1","2","3","4","5","6"]},)"),
         "operatorTexts.analogTexts: at most 5 texts"},
        {"bad prefix mode", with(R"("name": "Test",)", R"("name": "Test", "server": {"versionPrefix": "sometimes"},)"),
         "server.versionPrefix: expected auto, always or never"},
        {"unknown code page", with(R"("name": "Test",)", R"("name": "Test", "codePage": "ebcdic",)"),
         "codePage: unknown code page"},
    };
    for (const Case &c : cases) {
        QStringList errors;
        // An optional that tests false here means the plant was rejected.
        EXPECT_FALSE(SimPlant::fromJson(c.json, &errors)) << c.name;
        EXPECT_TRUE(errors.join('\n').contains(QLatin1String(c.error)))
            << c.name << ": " << errors.join('\n').toStdString();
    }
}

// A key beginning with an underscore is accepted silently as a comment. An unknown key such as
// colour gives exactly one warning and does not stop the load; the exact list comparison proves
// that _note adds nothing.
TEST(SimPlant, UnknownKeysWarnAndCommentsAreQuiet)
{
    QStringList errors, warnings;
    const auto p = SimPlant::fromJson(with(R"("name": "Test",)", R"("name": "Test", "_note": "x", "colour": 3,)"),
                                      &errors, &warnings);
    ASSERT_TRUE(p);
    EXPECT_EQ(warnings, QStringList{"colour: unknown key ignored"});
}

// A reserved section such as tables is kept as it is in plant->reserved and written out again by
// toJson, so it survives a round trip unchanged.
TEST(SimPlant, ReservedSectionsAreKept)
{
    QStringList errors;
    const auto p = SimPlant::fromJson(with(R"("name": "Test",)", R"("name": "Test", "tables": [{"id": 1}],)"), &errors);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->reserved.contains("tables"));
    const auto again = SimPlant::fromJson(p->toJson(), &errors);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reserved, p->reserved);
}

TEST(SimPlant, LookUpsAndSchemas)
{
    const SimPlant p = SimPlant::demo();
    // User look-up ignores case, so "DEMO" finds the user "demo".
    EXPECT_TRUE(p.user("DEMO"));       // user names ignore case
    EXPECT_FALSE(p.user("nobody"));
    EXPECT_EQ(p.groupName(1), "Dispatch centre");
    // groupName gives an empty string, not a failure, for an unknown group id.
    EXPECT_EQ(p.groupName(99), "");
    const SimAnalog *a = p.analog(1001);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->onSchema("map"));
    EXPECT_FALSE(a->onSchema("millbrook"));
    // A default SimAnalog names no schemas, and an analog with no schemas counts as being on every
    // schema.
    SimAnalog any;
    EXPECT_TRUE(any.onSchema("whatever"));   // no schemas named: on every schema
}

// Two hashes of the same password must differ, both must verify, and neither may contain the plain
// password. verifyHash must also refuse a plain password given in place of a hash.
TEST(SimPassword, HashesVerifyAndDiffer)
{
    const QString h1 = SimPassword::hash("secret", 1000);
    const QString h2 = SimPassword::hash("secret", 1000);
    EXPECT_NE(h1, h2);   // salted
    EXPECT_TRUE(SimPassword::isHash(h1));
    EXPECT_FALSE(h1.contains("secret"));
    EXPECT_TRUE(SimPassword::verifyHash("secret", h1));
    EXPECT_FALSE(SimPassword::verifyHash("Secret", h1));
    EXPECT_FALSE(SimPassword::verifyHash("secret", "secret"));
    // Each string is rejected by isHash: the empty string, zero in the second field, stray
    // characters in the third field, and another scheme name.
    for (const char *bad : {"", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$10$***$AAAA", "sha1$1$a$b"})
        EXPECT_FALSE(SimPassword::isHash(bad)) << bad;
    // verifyPlain compares the strings exactly, so a trailing blank makes the password wrong.
    EXPECT_TRUE(SimPassword::verifyPlain("pw", "pw"));
    EXPECT_FALSE(SimPassword::verifyPlain("pw", "pw "));
}

// Reads the live-plant sections. Zero is accepted for rate and recloseSeconds, side "B" is stored
// as sideA false, and the whole plant must survive a toJson/fromJson round trip.
TEST(SimPlant, LivePlantKeysAreRead)
{
    QStringList errors;
    const auto p = SimPlant::fromJson(
        with(R"("name": "Test",)",
             R"("name": "Test",
                "server": {"analogDefinitions": "g"},
                "simulation": {"rate": 0, "seed": 12, "tripsPerHour": 2, "recloseSeconds": 0},
                "systemStatus": {"serverB": {"address1": "b1", "state": 3},
                                 "concentrators": [{"number": 4, "side": "B", "address": "c", "state": 1}],
                                 "multiplexer": 2},)"),
        &errors);
    ASSERT_TRUE(p) << errors.join('\n').toStdString();
    EXPECT_EQ(p->server.analogDefinitions, 'g');
    EXPECT_EQ(p->simulation.rate, 0);
    EXPECT_EQ(p->simulation.seed, 12u);
    EXPECT_EQ(p->simulation.tripsPerHour, 2);
    EXPECT_EQ(p->simulation.recloseSeconds, 0);
    EXPECT_EQ(p->systemStatus.serverB.address1, "b1");
    EXPECT_EQ(p->systemStatus.serverB.state, 3);
    ASSERT_EQ(p->systemStatus.concentrators.size(), 1);
    EXPECT_FALSE(p->systemStatus.concentrators[0].sideA);
    EXPECT_EQ(p->systemStatus.multiplexer, 2);
    const auto again = SimPlant::fromJson(p->toJson(), &errors);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *p);
}

TEST(SimPlant, LivePlantReferencesAreChecked)
{
    // A second analog signal to refer to.
    auto plus = [](const char *extra, const char *digitalExtra = "") {
        // Adds analog 5 after analog 1 and puts extra inside its object. The closing "}],"
        // restores the end of the analogs array.
        QByteArray s = with(R"("schemas": ["map"]}],)",
                            QByteArray(R"("schemas": ["map"]}, {"number": 5, "name": "T", "station": 10, "group": 1)")
                                + extra + "}],");
        // Keys for digital 2 are added only when digitalExtra is not empty.
        if (*digitalExtra)
            s.replace(R"("name": "Q", "station": 10, "group": 1})",
                      QByteArray(R"("name": "Q", "station": 10, "group": 1)") + digitalExtra + "}");
        return s;
    };
    struct Case { const char *name; QByteArray json; const char *error; };
    // A formula may refer only to an analog that is not itself calculated: analog 6 refers to 5,
    // which has a formula, so analogs[2] fails. A concentrator is identified by number and side,
    // so 1A given twice fails. The element case fails because analog 1 lists only "map", not
    // "other".
    const Case cases[] = {
        {"formula of a missing signal", plus(R"(, "formula": [{"signal": 9}])"), "analogs[1].formula[0].signal: no analog signal 9"},
        {"formula of a calculated signal",
         with(R"("schemas": ["map"]}],)",
              R"("schemas": ["map"]}, {"number": 5, "name": "T", "station": 10, "group": 1, "formula": [{"signal": 1}]},
                 {"number": 6, "name": "T2", "station": 10, "group": 1, "formula": [{"signal": 5}]}],)"),
         "analogs[2].formula[0].signal: signal 5 is calculated"},
        {"time of a missing digital", plus(R"(, "valueKind": "time", "timeOf": 9)"), "analogs[1].timeOf: no digital signal 9"},
        {"time of a measurement", plus(R"(, "timeOf": 2)"), "analogs[1].timeOf: only for valueKind time"},
        {"unknown value kind", plus(R"(, "valueKind": "date")"), "analogs[1].valueKind: expected measurement or time"},
        {"missing breaker", plus(R"(, "breaker": 3)"), "analogs[1].breaker: no digital signal 3"},
        {"scale upside down", plus(R"(, "scale": {"low": 5, "high": 1})"), "analogs[1].scale: low is above high"},
        {"indication of itself", plus("", R"(, "indication": 2)"), "digitals[0].indication: no other digital signal 2"},
        {"negative rate", with(R"("name": "Test",)", R"("name": "Test", "simulation": {"rate": -1},)"),
         "simulation.rate: -1 is outside"},
        {"bad definition form", with(R"("name": "Test",)", R"("name": "Test", "server": {"analogDefinitions": "y"},)"),
         "server.analogDefinitions: expected x or g"},
        {"bad side", with(R"("name": "Test",)",
                          R"("name": "Test", "systemStatus": {"concentrators": [{"number": 1, "side": "C"}]},)"),
         "systemStatus.concentrators[0].side: expected A or B"},
        {"concentrator twice",
         with(R"("name": "Test",)", R"("name": "Test", "systemStatus": {"concentrators": [{"number": 1, "side": "A"},
                                                                                  {"number": 1, "side": "A"}]},)"),
         "systemStatus.concentrators[1]: concentrator 1A given twice"},
        {"element not on its schema",
         with(R"("file": "map"})", R"("file": "map"}, {"id": 2, "file": "other", "elements": [{"signal": 1, "element": "x.1"}]})"),
         "schemas[1].elements[0].signal: signal 1 is not on schema \"other\""},
    };
    // Same check as the first error table: the load must fail and the joined errors must contain
    // the expected text.
    for (const Case &c : cases) {
        QStringList errors;
        EXPECT_FALSE(SimPlant::fromJson(c.json, &errors)) << c.name;
        EXPECT_TRUE(errors.join('\n').contains(QLatin1String(c.error)))
            << c.name << ": " << errors.join('\n').toStdString();
    }
}

// The elements the server announces name their own signals by the binding naming rule
// of the demo movies (Fcoef 1000, conc 0, baseID per schema).
TEST(SimPlant, DemoElementsFollowTheMoviesNaming)
{
    // The test splits each element name. After the 9-character ".set.s3xx" suffix is cut off, the
    // rest is split on dots. The last part n and, when numeric, the part before it f must give the
    // signal baseId + 1000*f + n. For example, a name ending in "2.5" before the suffix on
    // northfield must name 1000 + 2000 + 5 = 3005.
    const SimPlant p = SimPlant::demo();
    const QHash<QString, int> baseId{{"map", 0}, {"northfield", 1000}, {"riverside", 1100}, {"millbrook", 1200}};
    int elements = 0;
    for (const SimSchema &s : p.schemas) {
        for (const SimSchemaElement &e : s.elements) {
            ASSERT_TRUE(e.element.endsWith(".set.s3xx")) << e.element.toStdString();
            const QStringList parts = e.element.chopped(9).split('.');
            bool ok = false;
            const int n = parts.last().toInt(&ok);
            ASSERT_TRUE(ok);
            // If the part before n is not a number, ok turns false and the expected signal is just
            // baseId + n. With a single part, f is 0 and the same sum results.
            const int f = parts.size() > 1 ? parts[parts.size() - 2].toInt(&ok) : 0;
            EXPECT_EQ((ok ? baseId.value(s.file) + 1000 * f + n : baseId.value(s.file) + n), e.signal)
                << s.file.toStdString() << " " << e.element.toStdString();
            ++elements;
        }
    }
    // The demo has exactly four schema elements; adding one means changing this count.
    EXPECT_EQ(elements, 4);
    EXPECT_TRUE(p.schemaByFile("status"));
}
