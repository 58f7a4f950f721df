// The demo schematics' own navigation with the real web player: a click on a
// substation's title bar or on a schematic's "Network map" / "System status" button
// loads that schematic into level 0 from inside the movie. Each one must end like a
// load through the selection window: the schema's data requested, its elements bound
// and showing the simulator's values, no page failure, and the page's memory bounded.
//
// KORVEL_NAV_ROUNDS sets the rounds (map -> each substation -> map -> status -> map);
// the default keeps the suite short, the operator trial runs 20.

#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include "schema/ContextSchemaHost.h"
#include "schema/ui/WebMoviePlayer.h"

#include <QDir>
#include <QTest>
#include <QWebEngineView>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Resident memory (kB) of every process below this one: the web engine's processes.
qint64 pageProcessesKb()
{
    const qint64 self = getpid();
    auto field = [](qint64 pid, const char *key) -> qint64 {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
        return -1;
    };
    qint64 total = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == self)
            continue;
        for (qint64 p = field(pid, "PPid:"), hops = 0; p > 1 && hops < 16; p = field(p, "PPid:"), ++hops)
            if (p == self) {
                total += qMax<qint64>(0, field(pid, "VmRSS:"));
                break;
            }
    }
    return total;
}

struct WebNavigation : ::testing::Test
{
    SimServer sim;
    Exchange exchange{sim};
    Client client;
    std::unique_ptr<WebMoviePlayer> player;
    std::unique_ptr<ContextSchemaHost> host;
    QStringList failures;
    int loads = 0;   // "loaded" commands of the movies

    void SetUp() override
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(5);
        ASSERT_TRUE(sim.listen(0));
        client.setPorts({sim.serverPort()});
        Configuration &c = client.ctx.config;
        c.AutoLogin = true;
        c.AutoLoginUser = "demo";
        c.AutoLoginPIN = kDemoPassword;
        c.DefaultSchema = "map";
        c.PathToSchemas = QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas/");
        client.ctx.schema.configure();
        player = std::make_unique<WebMoviePlayer>();
        // The stage's own size, so stage coordinates are widget coordinates.
        player->widget()->resize(1280, 800);
        player->widget()->show();
        QObject::connect(player.get(), &MoviePlayer::fsCommand, [this](const QString &command, const QString &) {
            if (command == QLatin1String("loaded"))
                ++loads;
        });
        QObject::connect(player.get(), &MoviePlayer::playerFailed,
                         [this](const QString &reason) { failures << reason; });
        QObject::connect(player.get(), &WebMoviePlayer::movieError,
                         [this](const QString &reason) { failures << QStringLiteral("movie error: ") + reason; });
        host = std::make_unique<ContextSchemaHost>(client.ctx);
        client.ctx.schema.attach(*player, *host);
        client.ctx.liveSignals.setPlayer(player.get());
    }
    void TearDown() override
    {
        client.ctx.liveSignals.setPlayer(nullptr);
        if (client.link)
            client.link->shutdown();
    }

    QString current() const
    {
        const auto s = client.ctx.schema.schemas.currentSchema();
        return s ? s->fileName : QString();
    }

    // The schema is shown: its data complete, its elements bound, and an analog element
    // of it reads back from the movie the value the client wrote last.
    bool shown(const QString &schema, int timeoutMs = 60000)
    {
        return waitUntil(
            [&] {
                if (current() != schema)
                    return false;
                // The status page shows the system status elements it announced.
                if (schema == QLatin1String("status"))
                    return !client.ctx.schema.status.entries().empty();
                if (!client.ctx.signalLists.dataReady() || client.ctx.schema.levels.count() == 0)
                    return false;
                // Values written to the schema's measurement fields read back from the
                // movie (an element may be a switch without a value field: any one of
                // the schema's values showing is enough).
                int asked = 0;
                for (const BindingEntry &e : client.ctx.schema.levels.entries()) {
                    if (e.elementKind() == BindingEntry::AlarmEntry || !e.active())
                        continue;
                    const QString path = e.path() + QStringLiteral(".val.vv");
                    const QString written = player->getVariable(path);
                    if (written.isEmpty() || ++asked > 8)
                        continue;
                    QString seen = QStringLiteral("<none>");
                    bool done = false;
                    player->readVariable(path, [&](const QString &v) {
                        seen = v;
                        done = true;
                    });
                    waitUntil([&] { return done; }, 10000);
                    if (seen == player->getVariable(path))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    // A click at stage coordinates, repeated until the schema changes (a click during
    // the first frames may go to a schematic that is still being drawn).
    bool click(const QPoint &at, const QString &expect)
    {
        QWidget *target = player->view()->focusProxy();
        if (!target)
            return false;
        // Clicked again only while no movie has started to load: the same spot may be
        // another button on the next schematic.
        QElapsedTimer t;
        t.start();
        const int before = loads;
        while (t.elapsed() < 60000 && loads == before) {
            QTest::mouseMove(target, at);
            QTest::mousePress(target, Qt::LeftButton, {}, at);
            QTest::mouseRelease(target, Qt::LeftButton, {}, at);
            waitUntil([&] { return loads != before; }, 3000);
        }
        return waitUntil([&] { return current() == expect; }, 60000);
    }

    std::string diagnostics() const
    {
        return "schema " + current().toStdString() + ", failures " + failures.join("; ").toStdString()
            + "\nexchange " + ::testing::PrintToString(exchange.lines().mid(qMax(0, int(exchange.lines().size()) - 30)))
            + "\nlog " + client.logs.raw().right(3000).toStdString();
    }
};

TEST_F(WebNavigation, TitleBarsAndButtonsNavigateLikeTheSelectionWindow)
{
    const int rounds = qMax(1, qEnvironmentVariableIntValue("KORVEL_NAV_ROUNDS") ?: 2);
    client.start();
    ASSERT_TRUE(shown("map")) << diagnostics();

    const QPoint mapButton(1060, 27), statusMapButton(1190, 27), statusButton(1190, 27);
    const struct
    {
        QPoint titleBar;
        const char *schema;
    } stations[] = {{{230, 127}, "northfield"}, {{1050, 127}, "riverside"}, {{640, 497}, "millbrook"}};

    qint64 memoryAfterFirstRound = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        for (const auto &s : stations) {
            ASSERT_TRUE(click(s.titleBar, s.schema)) << diagnostics();
            ASSERT_TRUE(shown(s.schema)) << diagnostics();
            ASSERT_TRUE(click(mapButton, "map")) << diagnostics();
            ASSERT_TRUE(shown("map")) << diagnostics();
        }
        ASSERT_TRUE(click(statusButton, "status")) << diagnostics();
        ASSERT_TRUE(shown("status")) << diagnostics();
        ASSERT_TRUE(click(statusMapButton, "map")) << diagnostics();
        ASSERT_TRUE(shown("map")) << diagnostics();
        ASSERT_TRUE(failures.isEmpty()) << diagnostics();
        if (round == 0)
            memoryAfterFirstRound = pageProcessesKb();
    }
    EXPECT_EQ(client.ctx.schema.playerRecoveries(), 0);
    const qint64 memoryAtEnd = pageProcessesKb();
    // The failure grew the page by gigabytes within seconds; a healthy page stays put.
    EXPECT_LT(memoryAtEnd, memoryAfterFirstRound + 200 * 1024)
        << "page processes " << memoryAfterFirstRound << " kB after the first round, " << memoryAtEnd << " kB at the end";
    std::printf("page processes: %lld kB after round 1, %lld kB after round %d\n",
                static_cast<long long>(memoryAfterFirstRound), static_cast<long long>(memoryAtEnd), rounds);
}

} // namespace
