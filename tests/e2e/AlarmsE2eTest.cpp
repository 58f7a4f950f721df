#include "SchemaE2eSupport.h"

#include "sim/SimAlarms.h"
#include "support/DemoCredentials.h"

#include <gtest/gtest.h>

// Alarms end to end: the default schema subscribes the alarm list at its activation; a
// limit crossing in the plant springs up an alarm whose value in the alarm row is the
// value the schema shows; back in normal the alarm ends, and automatic deletion removes
// it at the next value.

using namespace e2e;

TEST(AlarmsE2e, LimitCrossingRaisesTheAlarmAndTheReturnToNormalEndsIt)
{
    SchemaFixture f;
    f.client.ctx.config.AutoLoginPIN = kDemoPassword;
    TAlarmsFrame &alarms = f.client.ctx.alarms;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());
    // The activation subscribed the alarm list once.
    ASSERT_TRUE(waitUntil([&] { return f.lastReceived("@p") != 0; }));

    // 1001 is on the map (110 kV bus, alarm limit above 121).
    ASSERT_TRUE(f.sim.setAnalog(1001, 123.0));
    const TAlarm *a = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        a = alarms.alarms.find(1001);
        return a && a->signalKind == TAlarm::Analog && (a->stateFlags & TAlarm::OutsideRange);
    }));
    EXPECT_FALSE(a->ended);
    EXPECT_EQ(a->priority, 2);
    EXPECT_EQ(a->kindText, QStringLiteral("AI"));
    const QString shown = f.player.getVariable(QStringLiteral("_level0.m.1.1.val.vv"));
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(a->valueText, shown);
    EXPECT_EQ(alarms.activeCount(), 1);

    // Back in normal: the disappearance ends it (no automatic deletion yet).
    ASSERT_TRUE(f.sim.setAnalog(1001, 115.0));
    ASSERT_TRUE(waitUntil([&] {
        a = alarms.alarms.find(1001);
        return a && a->ended && a->isNormal();
    }));
    EXPECT_EQ(a->valueText, f.player.getVariable(QStringLiteral("_level0.m.1.1.val.vv")));
    EXPECT_FALSE(a->endTime.empty);
    EXPECT_EQ(alarms.activeCount(), 0);

    // With automatic deletion the next value removes it.
    alarms.setAutoDelete(true);
    ASSERT_TRUE(f.sim.setAnalog(1001, 116.0));
    ASSERT_TRUE(waitUntil([&] { return alarms.alarms.find(1001) == nullptr; }));
    EXPECT_EQ(alarms.buttonCaption().section(u' ', 1), QStringLiteral("(0/0)"));
}

TEST(AlarmsE2e, AStormOfSpringUpsArrivesWhole)
{
    SchemaFixture f;
    f.client.ctx.config.AutoLoginPIN = kDemoPassword;
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());
    ASSERT_TRUE(waitUntil([&] { return f.lastReceived("@p") != 0; }));
    f.sim.alarms().storm(2000);
    ASSERT_TRUE(waitUntil([&] { return f.client.ctx.alarms.totalCount() >= 2000; }, 15000))
        << f.client.ctx.alarms.totalCount();
    // Made-up signals report no value: all of them count as active.
    EXPECT_EQ(f.client.ctx.alarms.activeCount(), f.client.ctx.alarms.totalCount());
}
