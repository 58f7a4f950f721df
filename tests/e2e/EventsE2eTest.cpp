#include "E2eSupport.h"

#include "sim/SimEvents.h"

#include <gtest/gtest.h>

#include <set>

// Events end to end: current events by subscription, acknowledgement seen by every
// client, and a history range answered from the simulator's stored history.

using namespace e2e;

namespace {

SimPlant quietPlant()
{
    SimPlant p = SimPlant::demo();
    p.simulation.rate = 0;
    p.simulation.tripsPerHour = 0;
    p.simulation.faultsPerHour = 0;
    p.simulation.excursionsPerHour = 0;
    p.simulation.seed = 42;
    return p;
}

struct Fixture
{
    SimServer sim{quietPlant()};
    Client a, b;

    Fixture()
    {
        sim.log().setLevel(SimLog::Error);
        sim.events().setHistoryDays(2);
        EXPECT_TRUE(sim.listen(0));
        for (Client *c : {&a, &b}) {
            c->setPorts({sim.serverPort()});
            c->ctx.config.AutoLogin = true;
            c->ctx.config.AutoLoginUser = "demo";
            c->ctx.config.AutoLoginPIN = "demo";
        }
    }
    static QList<qint32> ids(const LinkedListEvent &list)
    {
        QList<qint32> out;
        for (int i = 0; i < list.count(); ++i)
            out << list.eventAt(i)->eventId;
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(EventsE2e, CurrentEventsAreAcknowledgedFromOneClientAndLeaveBoth)
{
    Fixture f;
    f.a.start();
    ASSERT_TRUE(waitUntil([&] { return f.sim.clients().size() == 1 && f.a.ctx.operatorSettings.received; }));
    f.b.start();
    // The first settings subscribe each client; the simulator answers with its current events.
    // (Log-ins are events too: the list grows while the clients log in.) Both then ask
    // for every group's events of priorities 1 to 4.
    ASSERT_TRUE(waitUntil([&] { return f.b.ctx.operatorSettings.received; }));
    f.a.ctx.events.current.subscribe(4, 0, false);
    f.b.ctx.events.current.subscribe(4, 0, false);
    ASSERT_FALSE(f.sim.events().currentIds().isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        QList<qint32> current;
        for (const SimEventRecord &e : f.sim.events().stored())
            if (!e.ackTime.isValid() && e.priority <= 4)
                current << e.id;
        return Fixture::ids(f.a.ctx.events.current.events()) == current
               && Fixture::ids(f.b.ctx.events.current.events()) == current;
    })) << Fixture::ids(f.a.ctx.events.current.events()).size() << " " << f.sim.events().currentIds().size();

    // A breaker trips: both clients get the event.
    SimEventRecord trip;
    trip.type = 11;
    trip.kind = 1;
    trip.priority = 1;
    trip.station = "North";
    trip.name = "Q1";
    trip.status = "Open";
    trip.alarm = true;
    trip.flags = 0x004;
    const qint32 id = f.sim.events().raise(trip);
    ASSERT_TRUE(waitUntil([&] {
        return f.a.ctx.events.current.events().findId(id) && f.b.ctx.events.current.events().findId(id);
    }));
    EXPECT_EQ(f.a.ctx.events.quickEventList.at(0)->eventId, id);
    EXPECT_TRUE(f.a.sound.calls.contains("loop " + AudioUnit::soundFilePath(AudioUnit::fileForLevel(1))));

    // Client A acknowledges it (row 0 of its current list); both lose it.
    ASSERT_EQ(f.a.ctx.events.current.events().recordAtRow(0)->eventId, id);
    ASSERT_TRUE(f.a.ctx.events.current.acknowledgeRow(0));
    ASSERT_TRUE(waitUntil([&] {
        return !f.a.ctx.events.current.events().findId(id) && !f.b.ctx.events.current.events().findId(id);
    }));
    EXPECT_EQ(f.b.ctx.events.quickEventList.indexOfId(id), -1);
    EXPECT_FALSE(f.sim.events().currentIds().contains(id));
}

TEST(EventsE2e, HistoryRangeReturnsExactlyTheStoredEventsOfThatRange)
{
    Fixture f;
    f.a.start();
    ASSERT_TRUE(waitUntil([&] { return f.a.ctx.operatorSettings.received; }));
    ServerHistoryFrame &h = f.a.ctx.events.history;
    // Opening the history asks for the server time and requests today up to the next hour.
    h.showHistory(true);
    ASSERT_TRUE(waitUntil([&] { return h.sendEnabled && h.rangeEnd.year > 100; }));

    // A range of the generated past: from 30 hours ago to 2 hours ago.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime from = now.addSecs(-30 * 3600), to = now.addSecs(-2 * 3600);
    const auto asVanta = [](const QDateTime &t) {
        vantatime v;
        v.setFields(t.time().hour(), t.time().minute(), t.time().second(), t.date().day(), t.date().month(),
                    t.date().year());
        v.imprecise = false;
        v.invalid = false;
        v.recalc();
        return v;
    };
    h.rangeStart = asVanta(from);
    h.rangeEnd = asVanta(to);
    // Every group (entry 0, "All") and every priority, as the first request of a window.
    h.requestHistory(5, 0, false, false);
    h.sendEnabled = false;
    ASSERT_TRUE(waitUntil([&] { return h.sendEnabled; }));
    std::set<qint32> expected;
    const QDateTime wholeFrom(from.date(), QTime(from.time().hour(), from.time().minute(), from.time().second()));
    const QDateTime wholeTo(to.date(), QTime(to.time().hour(), to.time().minute(), to.time().second()));
    for (const SimEventRecord *e : f.sim.events().inRange(wholeFrom, wholeTo))
        expected.insert(e->id);
    ASSERT_GT(expected.size(), 50u);
    ASSERT_TRUE(waitUntil([&] { return size_t(h.events().count()) == expected.size(); }))
        << h.events().count() << " of " << expected.size();
    const QList<qint32> got = Fixture::ids(h.events());
    EXPECT_EQ(std::set<qint32>(got.begin(), got.end()), expected);
    // Newest first.
    for (int i = 1; i < h.events().count(); ++i)
        ASSERT_FALSE(h.events().eventAt(i - 1)->eventTime.isEarlier(h.events().eventAt(i)->eventTime, false));
}

} // namespace
