#include "sim/SimPassword.h"
#include "sim/SimPlant.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {
QByteArray demoFile()
{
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

QByteArray with(const char *from, const char *to)
{
    QByteArray s(kBase);
    EXPECT_TRUE(s.contains(from)) << from;
    s.replace(from, to);
    return s;
}
} // namespace

TEST(SimPlant, DemoPlantIsTheBuiltInDefaultAndLoadsClean)
{
    const QByteArray json = demoFile();
    ASSERT_FALSE(json.isEmpty());
    QStringList errors, warnings;
    const auto plant = SimPlant::fromJson(json, &errors, &warnings);
    ASSERT_TRUE(plant) << errors.join('\n').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(*plant, SimPlant::demo());

    // What the demo needs: the three users with their rights, a 110/20 kV network.
    const SimUser *demo = plant->user("demo");
    const SimUser *op = plant->user("operator");
    const SimUser *eng = plant->user("engineer");
    ASSERT_TRUE(demo && op && eng);
    EXPECT_TRUE(demo->checkPassword("demo"));
    EXPECT_FALSE(demo->checkPassword("Demo"));
    EXPECT_TRUE(op->checkPassword("operator"));
    EXPECT_TRUE(eng->checkPassword("engineer"));
    EXPECT_FALSE(op->controlAllowed);
    EXPECT_TRUE(eng->controlAllowed && eng->tableEditAllowed && eng->mimicBoardAllowed);
    EXPECT_EQ(plant->texts.eventTypeNames.size(), 20);
    EXPECT_EQ(plant->texts.analogTexts.size(), 5);
    EXPECT_TRUE(plant->voltageClasses.contains("110 kV") && plant->voltageClasses.contains("20 kV"));
    EXPECT_FALSE(plant->controls.isEmpty());
    EXPECT_FALSE(plant->outputs.isEmpty());
    for (const SimControl &c : plant->controls)
        EXPECT_TRUE(plant->digital(c.digital)) << c.number;
}

TEST(SimPlant, WritesWhatItReads)
{
    const SimPlant demo = SimPlant::demo();
    QStringList errors;
    const auto again = SimPlant::fromJson(demo.toJson(), &errors);
    ASSERT_TRUE(again) << errors.join('\n').toStdString();
    EXPECT_EQ(*again, demo);
}

TEST(SimPlant, DefaultsComeFromTheReferencedSignals)
{
    QStringList errors;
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
        EXPECT_FALSE(SimPlant::fromJson(c.json, &errors)) << c.name;
        EXPECT_TRUE(errors.join('\n').contains(QLatin1String(c.error)))
            << c.name << ": " << errors.join('\n').toStdString();
    }
}

TEST(SimPlant, UnknownKeysWarnAndCommentsAreQuiet)
{
    QStringList errors, warnings;
    const auto p = SimPlant::fromJson(with(R"("name": "Test",)", R"("name": "Test", "_note": "x", "colour": 3,)"),
                                      &errors, &warnings);
    ASSERT_TRUE(p);
    EXPECT_EQ(warnings, QStringList{"colour: unknown key ignored"});
}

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
    EXPECT_TRUE(p.user("DEMO"));       // user names ignore case
    EXPECT_FALSE(p.user("nobody"));
    EXPECT_EQ(p.groupName(1), "Dispatch centre");
    EXPECT_EQ(p.groupName(99), "");
    const SimAnalog *a = p.analog(1001);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->onSchema("map"));
    EXPECT_FALSE(a->onSchema("millbrook"));
    SimAnalog any;
    EXPECT_TRUE(any.onSchema("whatever"));   // no schemas named: on every schema
}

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
    for (const char *bad : {"", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$10$***$AAAA", "sha1$1$a$b"})
        EXPECT_FALSE(SimPassword::isHash(bad)) << bad;
    EXPECT_TRUE(SimPassword::verifyPlain("pw", "pw"));
    EXPECT_FALSE(SimPassword::verifyPlain("pw", "pw "));
}
