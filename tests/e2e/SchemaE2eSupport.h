#pragma once

// End-to-end tests of the schema display: a client with the headless movie player and
// the real schema selection window, logged in against the in-process simulator. The
// demo movies are those the build compiles into <build>/demo/schemas; the player
// replays the commands beside each movie.

#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include "schema/ContextSchemaHost.h"
#include "sim/SimSignals.h"
#include "sim/SimStatus.h"
#include "schema/TracePlayer.h"
#include "schema/ui/SelectSchemaFormUnit.h"

#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace e2e {

// The demo map's elements and their signals (demo/plant.json numbering).
inline const QMap<int, QString> kMapAnalogs = {
    {1001, "m.1.1"}, {1007, "m.1.7"}, {1002, "m.1.2"}, {1003, "m.1.3"},
    {1101, "m.1.101"}, {1104, "m.1.104"}, {1201, "m.1.201"}};
inline const QMap<int, QString> kMapDigitals = {
    {2001, "sw.2.1"}, {2004, "sw.2.4"}, {2006, "sw.2.6"}, {2101, "sw.2.101"},
    {2102, "sw.2.102"}, {2104, "sw.2.104"}, {2201, "sw.2.201"}, {2202, "sw.2.202"}};

// The map's bound elements: element path -> signal number.
inline QMap<QString, int> mapBindings()
{
    QMap<QString, int> out;
    for (const auto *table : {&kMapAnalogs, &kMapDigitals})
        for (auto it = table->cbegin(); it != table->cend(); ++it)
            out.insert(QStringLiteral("_level0.") + it.value(), it.key());
    return out;
}

struct SchemaFixture
{
    SimServer sim;
    Exchange exchange{sim};
    Client client;
    TracePlayer player;
    ContextSchemaHost host{client.ctx};
    // The selection window as the main window creates it: follows the schema list.
    std::unique_ptr<TloadSchemaForm> selection;

    explicit SchemaFixture(const QString &defaultSchema = QStringLiteral("map"))
    {
        sim.log().setLevel(SimLog::Error);
        sim.setUpdateRate(0);   // nothing moves by itself
        EXPECT_TRUE(sim.listen(0));
        client.setPorts({sim.serverPort()});
        Configuration &c = client.ctx.config;
        c.AutoLogin = true;
        c.AutoLoginUser = "demo";
        c.AutoLoginPIN = kDemoPassword;
        c.DefaultSchema = defaultSchema;
        c.PathToSchemas = QStringLiteral(KORVEL_BINARY_DIR "/demo/schemas/");
        client.ctx.schema.configure();
        player.setLog(&client.ctx.log);
        client.ctx.schema.attach(player, host);
        client.ctx.liveSignals.setPlayer(&player);
        selection = std::make_unique<TloadSchemaForm>(client.ctx.schema.schemas, client.ctx.schema.levels);
    }
    ~SchemaFixture()
    {
        selection.reset();
        client.ctx.liveSignals.setPlayer(nullptr);
    }

    const FlashLevels &levels() const { return client.ctx.schema.levels; }
    const SystemStatus &status() const { return client.ctx.schema.status; }

    // The simulator's id of the client's current connection (0 when none).
    int clientId() const
    {
        const QList<int> ids = sim.clients();
        return ids.isEmpty() ? 0 : ids.last();
    }

    // Bound elements: element path -> signal number.
    QMap<QString, int> boundElements() const
    {
        QMap<QString, int> out;
        for (const BindingEntry &e : levels().entries())
            if (e.elementKind() != BindingEntry::AlarmEntry)
                out.insert(e.path(), e.signalNumber());
        return out;
    }
    // The same with every entry, so that a duplicate shows.
    QStringList bindingList() const
    {
        QStringList out;
        for (const BindingEntry &e : levels().entries())
            if (e.elementKind() != BindingEntry::AlarmEntry)
                out << QStringLiteral("%1=%2").arg(e.path()).arg(e.signalNumber());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Serial of the last message of this type the simulator received (0 when none).
    quint64 lastReceived(const QByteArray &type) const
    {
        quint64 serial = 0;
        for (const SimMessage &m : sim.received())
            if (m.startsWith(type))
                serial = m.serial;
        return serial;
    }

    // Signal numbers of every 'W','S','h' (or 'd') the simulator received after the
    // message with the given serial, in order.
    QList<int> subscriptions(quint64 afterSerial = 0, const char *type = "WSh") const
    {
        QList<int> out;
        for (const SimMessage &m : sim.received())
            if (m.serial > afterSerial && m.startsWith(type)) {
                MessageReader r(m.message, 3);
                out << r.readInt();
            }
        return out;
    }
    // Since the last schema request ('W','S','e'), which starts the server's
    // subscriptions of a client afresh.
    QList<int> subscriptionsOfCurrentSchema() const { return subscriptions(lastReceived("WSe")); }

    // What the simulator holds as the client's subscriptions, sorted.
    QList<int> serverSubscriptions()
    {
        QList<int> out;
        if (const SimClientView *v = sim.signalService().view(clientId()))
            out = QList<int>(v->subscribed.cbegin(), v->subscribed.cend());
        std::sort(out.begin(), out.end());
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

    std::string diagnostics() const
    {
        return "dataReady " + std::to_string(client.ctx.signalLists.dataReady()) + ", bindings "
            + std::to_string(levels().count()) + ", status entries " + std::to_string(status().entries().size())
            + ", movie " + player.movie().toStdString() + ", pending commands " + std::to_string(player.pendingCount())
            + "\nexchange " + ::testing::PrintToString(exchange.lines()) + "\nlog "
            + client.logs.raw().right(3000).toStdString();
    }

    // The movie's commands all delivered, the signal lists complete and `ready` true;
    // then everything the simulator sent so far has been handled.
    void waitForSchema(const std::function<bool()> &ready)
    {
        ASSERT_TRUE(waitUntil([&] {
            return client.ctx.signalLists.dataReady() && player.pendingCount() == 0 && ready();
        })) << diagnostics();
        ASSERT_TRUE(client.syncWith(sim));
    }

    // Logged in, the default schema loaded and `subscriptionCount` signals subscribed.
    void loadDefaultSchema(int subscriptionCount)
    {
        client.start();
        waitForSchema([&] { return subscriptions().size() >= subscriptionCount; });
    }

    // What the operator does: the schema button (F8) opens the selection window, a
    // click on the schema's row selects it, a click on "Load schema" loads it.
    void chooseSchema(const QString &displayName)
    {
        client.ctx.schema.schemas.showSchemaSelection();
        ASSERT_TRUE(selection->isVisible());
        QListWidget *list = selection->selectList();
        const QList<QListWidgetItem *> items = list->findItems(displayName, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << displayName.toStdString() << " listed " << items.size() << " times";
        list->scrollToItem(items[0]);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
        ASSERT_EQ(list->currentItem(), items[0]);
        QTest::mouseClick(selection->loadSchemaButton(), Qt::LeftButton);
        EXPECT_FALSE(selection->isVisible()) << "the selection window stays open";
    }
};

} // namespace e2e
