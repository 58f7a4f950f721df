#include "SchemaE2eSupport.h"

#include <QMap>
#include <algorithm>

#include <gtest/gtest.h>

// The default schema against the simulator: the client logs in by itself, loads the
// demo's "map" movie into the headless player, which replays the movie's commands; the
// elements are bound, their signals subscribed, and the values the simulator sends
// reach exactly the movie variables of the elements bound to them.

using namespace e2e;

namespace {

QString elementPath(const QString &name) { return QStringLiteral("_level0.") + name; }

bool underElement(const QString &path, const QString &element)
{
    return path.startsWith(element + QLatin1Char('.'));
}

TEST(SchemaValuesE2e, DefaultSchemaBindsItsElementsAndSubscribesEachSignalOnce)
{
    SchemaFixture f;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());

    EXPECT_TRUE(f.player.movie().endsWith(QLatin1String("/map.swf"))) << f.player.movie().toStdString();

    QMap<QString, int> expected;
    for (auto it = kMapAnalogs.cbegin(); it != kMapAnalogs.cend(); ++it)
        expected.insert(elementPath(it.value()), it.key());
    for (auto it = kMapDigitals.cbegin(); it != kMapDigitals.cend(); ++it)
        expected.insert(elementPath(it.value()), it.key());
    EXPECT_EQ(f.boundElements(), expected);

    // One subscription per bound signal, none twice.
    QList<int> subs = f.subscriptions();
    std::sort(subs.begin(), subs.end());
    QList<int> signalNumbers = expected.values();
    std::sort(signalNumbers.begin(), signalNumbers.end());
    EXPECT_EQ(subs, signalNumbers);
}

// Value, unit and display code of every analog element. The map says nothing about
// units, so they travel inside the value text ("115.0 kV"); a movie that asks for them
// apart gets them in ".unit".
TEST(SchemaValuesE2e, EveryBoundAnalogElementReceivesValueUnitAndCode)
{
    SchemaFixture f;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());

    const auto written = [&](const QString &var) {
        const auto ops = f.setVariables();
        return std::any_of(ops.cbegin(), ops.cend(), [&](const auto &op) { return op.first == var; });
    };
    for (auto it = kMapAnalogs.cbegin(); it != kMapAnalogs.cend(); ++it) {
        const QString path = elementPath(it.value());
        SCOPED_TRACE(path.toStdString());
        QString unit;
        for (const SimAnalog &a : f.sim.plant().analogs)
            if (a.number == it.key())
                unit = a.unit;
        ASSERT_FALSE(unit.isEmpty());
        for (const char *suffix : {".val.vv", ".set.s3xx"}) {
            const QString var = path + QLatin1String(suffix);
            ASSERT_TRUE(waitUntil([&] { return written(var); })) << var.toStdString() << " never written";
        }
        const QString value = f.player.getVariable(path + ".val.vv");
        EXPECT_TRUE(value.endsWith(QLatin1Char(' ') + unit)) << value.toStdString();
        EXPECT_FALSE(written(path + ".unit"));
        bool numeric = false;
        value.section(QLatin1Char(' '), 0, 0).toDouble(&numeric);
        EXPECT_TRUE(numeric) << value.toStdString();
        EXPECT_FALSE(f.player.getVariable(path + ".set.s3xx").isEmpty());
    }
}

TEST(SchemaValuesE2e, AChangedValueReachesOnlyTheElementsOfItsSignal)
{
    SchemaFixture f;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());

    // An analog value: only I L1 (1002) changes on the map.
    {
        const QString element = elementPath(kMapAnalogs.value(1002));
        const QString before = f.player.getVariable(element + ".val.vv");
        f.player.clearRecord();
        ASSERT_TRUE(f.sim.setAnalog(1002, 123.0));
        ASSERT_TRUE(waitUntil([&] { return f.player.getVariable(element + ".val.vv") != before; }))
            << "value stays " << before.toStdString();
        ASSERT_TRUE(f.client.syncWith(f.sim));
        const QString now = f.player.getVariable(element + ".val.vv");
        EXPECT_DOUBLE_EQ(now.section(QLatin1Char(' '), 0, 0).toDouble(), 123.0) << now.toStdString();
        const auto ops = f.setVariables();
        ASSERT_FALSE(ops.isEmpty());
        for (const auto &[path, value] : ops)
            EXPECT_TRUE(underElement(path, element)) << path.toStdString() << " = " << value.toStdString();
    }

    // A breaker state: only T1's breaker (2004) changes its display code.
    {
        const QString element = elementPath(kMapDigitals.value(2004));
        const QString code = element + ".set.s3xx";
        const QString before = f.player.getVariable(code);
        f.player.clearRecord();
        const int newState = (before.toInt() & 3) == 1 ? 2 : 1;
        ASSERT_TRUE(f.sim.setDigital(2004, newState));
        ASSERT_TRUE(waitUntil([&] { return f.player.getVariable(code) != before; }))
            << "code stays " << before.toStdString();
        ASSERT_TRUE(f.client.syncWith(f.sim));
        const auto ops = f.setVariables();
        ASSERT_FALSE(ops.isEmpty());
        for (const auto &[path, value] : ops)
            EXPECT_TRUE(underElement(path, element)) << path.toStdString() << " = " << value.toStdString();
        EXPECT_EQ(f.player.getVariable(code).toInt() & 3, newState);
    }
}

} // namespace
