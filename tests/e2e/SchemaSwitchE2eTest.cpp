#include "SchemaE2eSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The operator changes the schema in the selection window against the simulator: the
// old movie's elements go, the new movie loads and binds, the signal lists load again,
// and the server ends up with exactly the new schema's subscriptions. Going back and
// forth leaves nothing behind.

using namespace e2e;

namespace {

// What one demo schema shows once loaded and activated.
struct DemoSchema
{
    QString displayName;     // row of the selection window
    QString file;            // movie file name
    int schemaId;
    QMap<QString, int> bindings;   // element path -> signal, every bound element
    QSet<int> serverElements;      // signals of the elements the server announces
};

DemoSchema map()
{
    return {QStringLiteral("Network map"), QStringLiteral("map"), 1, mapBindings(), {}};
}

// Northfield (baseID 1000, Fcoef 1000): its own elements, the feeders of "genDBC" and
// the elements m.10 to m.12 the server announces ('W','F').
DemoSchema northfield()
{
    DemoSchema s{QStringLiteral("Northfield 110/20 kV"), QStringLiteral("northfield"), 2, {}, {1010, 1011, 1012}};
    for (int n = 1; n <= 7; ++n)
        s.bindings.insert(QStringLiteral("_level0.m.%1").arg(n), 1000 + n);
    for (int n : {1, 2, 3, 4, 5, 8})
        s.bindings.insert(QStringLiteral("_level0.sw.1.%1").arg(n), 2000 + n);
    s.bindings.insert(QStringLiteral("_level0.fd.1.6"), 2006);
    s.bindings.insert(QStringLiteral("_level0.fd.1.7"), 2007);
    s.bindings.insert(QStringLiteral("_level0.fa.0.8"), 1008);
    s.bindings.insert(QStringLiteral("_level0.fa.0.9"), 1009);
    for (int n : s.serverElements)
        s.bindings.insert(QStringLiteral("_level0.m.%1").arg(n - 1000), n);
    return s;
}

QStringList sortedBindings(const QMap<QString, int> &m)
{
    QStringList out;
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        out << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    std::sort(out.begin(), out.end());
    return out;
}

// The signals the client has to subscribe: those of the movie's own elements.
QList<int> movieSignals(const DemoSchema &s)
{
    QSet<int> set;
    for (auto it = s.bindings.cbegin(); it != s.bindings.cend(); ++it)
        if (!s.serverElements.contains(it.value()))
            set.insert(it.value());
    QList<int> out(set.cbegin(), set.cend());
    std::sort(out.begin(), out.end());
    return out;
}

QList<int> sorted(QList<int> l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// Chooses the schema in the selection window and waits until it is shown.
void switchTo(SchemaFixture &f, const DemoSchema &s)
{
    const quint64 before = f.sim.receivedCount();
    const qsizetype wanted = movieSignals(s).size();
    f.chooseSchema(s.displayName);
    f.waitForSchema([&] {
        return f.lastReceived("WSe") > before && f.subscriptionsOfCurrentSchema().size() >= wanted;
    });
}

// The whole exchange of a shown schema. `since` is the simulator's message count
// before the schema was chosen.
void expectShown(SchemaFixture &f, const DemoSchema &s, quint64 since)
{
    SCOPED_TRACE(s.file.toStdString());
    EXPECT_TRUE(f.player.movie().endsWith(QLatin1Char('/') + s.file + QLatin1String(".swf")))
        << f.player.movie().toStdString();

    // One schema request, for this schema, before any subscription.
    QList<qint32> requests;
    quint64 requestSerial = 0;
    for (const SimMessage &m : f.sim.received())
        if (m.serial > since && m.startsWith("WSe")) {
            requests << MessageReader(m.message, 3).readInt();
            requestSerial = m.serial;
        }
    EXPECT_EQ(requests, QList<qint32>{s.schemaId});
    EXPECT_EQ(f.subscriptions(since), f.subscriptions(requestSerial)) << "subscribed before the schema request";
    EXPECT_TRUE(f.subscriptions(since, "WSd").isEmpty()) << "the schema request itself ends the old subscriptions";

    // Exactly the new movie's elements are bound, each once; the old ones are gone.
    EXPECT_EQ(f.bindingList(), sortedBindings(s.bindings));
    const LevelEntry *level = f.levels().levelEntry(0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->schemaName, s.file);
    EXPECT_EQ(f.levels().currentLevelNumber, std::optional<int>(0));

    // The signal lists are those the server sent for the schema, complete.
    const SimClientView *view = f.sim.signalService().view(f.clientId());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->schemaFile, s.file);
    EXPECT_TRUE(f.client.ctx.signalLists.dataReady());
    EXPECT_EQ(f.client.ctx.liveSignals.analog.size(), view->analogs.size());
    EXPECT_EQ(f.client.ctx.liveSignals.digital.size(), view->digitals.size());
    EXPECT_EQ(f.client.ctx.liveSignals.outputs.size(), view->outputs.size());
    EXPECT_EQ(f.client.ctx.controls.size(), view->controls.size());

    // One 'W','S','h' per signal of the movie's elements, and the server holds exactly
    // those: nothing of the previous schema is left.
    // (Signals of standing alarms are subscribed by the alarm list as well.)
    const auto withoutAlarms = [&f](QList<int> numbers) {
        numbers.removeIf([&f](int n) { return f.client.ctx.alarms.alarms.find(n) != nullptr; });
        return numbers;
    };
    EXPECT_EQ(withoutAlarms(sorted(f.subscriptions(requestSerial))), withoutAlarms(movieSignals(s)));
    EXPECT_EQ(withoutAlarms(f.serverSubscriptions()), withoutAlarms(movieSignals(s)));

    // Every element shows its signal in the fresh player (no variable survives the
    // recreate, so these were written for this schema).
    for (auto it = s.bindings.cbegin(); it != s.bindings.cend(); ++it)
        EXPECT_FALSE(f.player.getVariable(it.key() + QLatin1String(".set.s3xx")).isEmpty())
            << it.key().toStdString() << " shows nothing";
}

TEST(SchemaSwitchE2e, ChoosingAnotherSchemaAndBackRepeatsTheWholeExchange)
{
    SchemaFixture f;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());
    expectShown(f, map(), 0);
    const int id = f.clientId();

    // The selection window lists the server's named schemas.
    QStringList rows;
    for (int i = 0; i < f.selection->selectList()->count(); ++i)
        rows << f.selection->selectList()->item(i)->text();
    EXPECT_EQ(rows, (QStringList{"Network map", "Northfield 110/20 kV", "Riverside 110/20 kV", "Millbrook 20 kV",
                                 "System status"}));

    quint64 since = f.sim.receivedCount();
    switchTo(f, northfield());
    expectShown(f, northfield(), since);
    EXPECT_TRUE(f.exchange.lines(id).contains("<< WSz")) << "the feeders of genDBC end their batch";

    // A signal only the map showed is no longer sent, and would reach no element.
    f.player.clearRecord();
    ASSERT_TRUE(f.sim.setAnalog(1101, 77.0));
    ASSERT_TRUE(f.sim.setAnalog(1001, 118.3));   // one of Northfield's, as a barrier
    ASSERT_TRUE(waitUntil([&] { return f.player.getVariable("_level0.m.1.val.vv").startsWith("118.3"); }))
        << f.player.getVariable("_level0.m.1.val.vv").toStdString();
    ASSERT_TRUE(f.client.syncWith(f.sim));
    for (const auto &[path, value] : f.setVariables())
        EXPECT_TRUE(path.startsWith("_level0.m.1.")) << path.toStdString() << " = " << value.toStdString();

    since = f.sim.receivedCount();
    switchTo(f, map());
    expectShown(f, map(), since);

    // Once more each way: nothing piles up.
    since = f.sim.receivedCount();
    switchTo(f, northfield());
    expectShown(f, northfield(), since);
    since = f.sim.receivedCount();
    switchTo(f, map());
    expectShown(f, map(), since);

    EXPECT_EQ(f.clientId(), id) << "the connection stays";
    EXPECT_FALSE(f.client.logs.has("EXCEPT")) << f.client.logs.raw().toStdString();
}

// The operator looks at Northfield when the connection drops: the client comes back
// with the default schema, loaded once and bound once, as after the first login.
TEST(SchemaSwitchE2e, AfterALostConnectionTheDefaultSchemaIsShownAfresh)
{
    SchemaFixture f;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());
    switchTo(f, northfield());

    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        const int before = f.clientId();
        const quint64 since = f.sim.receivedCount();
        f.sim.closeClient(before);
        ASSERT_TRUE(waitUntil([&] {
            return f.clientId() != before && f.sim.session(f.clientId()) && f.sim.session(f.clientId())->loggedIn();
        })) << f.diagnostics();
        f.waitForSchema([&] {
            return f.lastReceived("WSe") > since && f.subscriptionsOfCurrentSchema().size() >= movieSignals(map()).size();
        });
        expectShown(f, map(), since);
    }
}

// The web player runs a movie well after the server has answered the schema request.
// Here the movies come without their command files and the commands are delivered
// only once the schema's data is in: the elements the server announced before the
// movie reported its level show on that level all the same.
TEST(SchemaSwitchE2e, AMovieSlowerThanTheServerShowsTheAnnouncedElementsToo)
{
    QTemporaryDir movies;
    ASSERT_TRUE(movies.isValid());
    const QDir built(QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas"));
    for (const QString &name : {QStringLiteral("map"), QStringLiteral("northfield")})
        ASSERT_TRUE(QFile::copy(built.filePath(name + ".swf"), movies.filePath(name + ".swf")));
    const auto runMovie = [&](SchemaFixture &f, const QString &name) {
        QFile cmds(built.filePath(name + ".swf.cmds"));
        ASSERT_TRUE(cmds.open(QIODevice::ReadOnly));
        for (const QByteArray &line : cmds.readAll().split('\n')) {
            QString command, args;
            if (TracePlayer::parseCommandLine(QString::fromUtf8(line), &command, &args))
                f.player.injectCommand(command, args);
        }
    };

    SchemaFixture f;
    f.client.ctx.config.PathToSchemas = movies.path() + QLatin1Char('/');
    f.client.ctx.schema.configure();
    f.client.start();
    ASSERT_TRUE(waitUntil([&] { return f.client.ctx.signalLists.dataReady(); })) << f.diagnostics();
    runMovie(f, "map");
    f.waitForSchema([&] { return f.subscriptions().size() >= movieSignals(map()).size(); });

    const quint64 since = f.sim.receivedCount();
    f.chooseSchema(northfield().displayName);
    ASSERT_TRUE(waitUntil([&] {
        return f.client.ctx.signalLists.dataReady() && f.levels().count() == northfield().serverElements.size();
    })) << f.diagnostics();
    ASSERT_TRUE(f.client.syncWith(f.sim));
    runMovie(f, "northfield");
    f.waitForSchema([&] { return f.subscriptionsOfCurrentSchema().size() >= movieSignals(northfield()).size(); });
    expectShown(f, northfield(), since);
}

} // namespace
