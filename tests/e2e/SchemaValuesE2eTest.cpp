#include "E2eSupport.h"

#include "schema/ContextSchemaHost.h"
#include "schema/TracePlayer.h"

#include <QMap>
#include <algorithm>

#include <gtest/gtest.h>

// The default schema against the simulator: the client logs in by itself, loads the
// demo's "map" movie into the headless player, which replays the movie's commands; the
// elements are bound, their signals subscribed, and the values the simulator sends
// reach exactly the movie variables of the elements bound to them.

using namespace e2e;

namespace {

// The demo map's elements and their signals (demo/plant.json numbering).
const QMap<int, QString> kMapAnalogs = {
    {1001, "m.1.1"}, {1007, "m.1.7"}, {1002, "m.1.2"}, {1003, "m.1.3"},
    {1101, "m.1.101"}, {1104, "m.1.104"}, {1201, "m.1.201"}};
const QMap<int, QString> kMapDigitals = {
    {2001, "sw.2.1"}, {2004, "sw.2.4"}, {2006, "sw.2.6"}, {2101, "sw.2.101"},
    {2102, "sw.2.102"}, {2104, "sw.2.104"}, {2201, "sw.2.201"}, {2202, "sw.2.202"}};

struct SchemaFixture
{
    SimServer sim;
    Exchange exchange{sim};
    Client client;
    TracePlayer player;
    ContextSchemaHost host{client.ctx};

    SchemaFixture()
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);   // nothing moves by itself
        EXPECT_TRUE(sim.listen(0));
        client.setPorts({sim.serverPort()});
        Configuration &c = client.ctx.config;
        c.AutoLogin = true;
        c.AutoLoginUser = "demo";
        c.AutoLoginPIN = "demo";
        c.DefaultSchema = "map";
        c.PathToSchemas = QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas/");
        client.ctx.schema.configure();
        player.setLog(&client.ctx.log);
        client.ctx.schema.attach(player, host);
        client.ctx.liveSignals.setPlayer(&player);
    }
    ~SchemaFixture()
    {
        client.ctx.liveSignals.setPlayer(nullptr);
    }

    const FlashLevels &levels() const { return client.ctx.schema.levels; }

    // Bound elements: element path -> signal number.
    QMap<QString, int> boundElements() const
    {
        QMap<QString, int> out;
        for (const BindingEntry &e : levels().entries())
            if (e.elementKind() != BindingEntry::AlarmEntry)
                out.insert(e.path(), e.signalNumber());
        return out;
    }

    // Signal numbers of every 'W','S','h' the simulator received, in order.
    QList<int> subscriptions() const
    {
        QList<int> out;
        for (const SimMessage &m : sim.received())
            if (m.startsWith("WSh")) {
                MessageReader r(m.message, 3);
                out << r.readInt();
            }
        return out;
    }

    // Paths of the SetVariable operations the player recorded, with their values.
    QList<std::pair<QString, QString>> setVariables() const
    {
        QList<std::pair<QString, QString>> out;
        for (const QStringList &op : player.operations())
            if (op.size() == 3 && op[0] == QLatin1String("SetVariable"))
                out.append({op[1], op[2]});
        return out;
    }

    // Logged in, the map loaded and bound, the signal lists complete and every movie
    // command delivered.
    void loadDefaultSchema()
    {
        client.start();
        ASSERT_TRUE(waitUntil([&] {
            return client.ctx.signalLists.dataReady() && player.pendingCount() == 0
                && subscriptions().size() >= kMapAnalogs.size() + kMapDigitals.size();
        })) << "dataReady " << client.ctx.signalLists.dataReady() << ", bindings " << levels().count()
            << ", movie " << player.movie().toStdString() << "\nexchange " << ::testing::PrintToString(exchange.lines())
            << "\nlog " << client.logs.raw().right(3000).toStdString();
        ASSERT_TRUE(client.syncWith(sim));
    }
};

QString elementPath(const QString &name) { return QStringLiteral("_level0.") + name; }

bool underElement(const QString &path, const QString &element)
{
    return path.startsWith(element + QLatin1Char('.'));
}

TEST(SchemaValuesE2e, DefaultSchemaBindsItsElementsAndSubscribesEachSignalOnce)
{
    SchemaFixture f;
    f.loadDefaultSchema();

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
    f.loadDefaultSchema();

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
    f.loadDefaultSchema();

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
