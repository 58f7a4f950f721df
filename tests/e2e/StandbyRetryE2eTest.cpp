#include "E2eSupport.h"
#include "support/DemoCredentials.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// Losing an established connection tries the next server at once; only failed attempts
// wait for the connection timer. The timer here is long (4 s), so that a client that
// waited for it could not reach the standby in time.

using namespace e2e;

TEST(StandbyRetryE2e, LostConnectionTriesTheStandbyAtOnceAndFailuresWaitForTheTimer)
{
    SimServer a, b;
    a.log().setLevel(SimLog::Error);
    b.log().setLevel(SimLog::Error);
    ASSERT_TRUE(a.listen(0));
    ASSERT_TRUE(b.listen(0));
    Client client({a.serverPort(), b.serverPort()});
    client.ctx.config.AutoLogin = true;
    client.ctx.config.AutoLoginUser = "demo";
    client.ctx.config.AutoLoginPIN = kDemoPassword;
    client.link = std::make_unique<ServerLink>(client.ctx, client.view);
    constexpr int TimerMs = 4000;
    client.link->setIntervals(TimerMs, 200);
    client.link->start();
    ASSERT_TRUE(waitUntil([&] { return a.clients().size() == 1 && a.session(a.clients()[0])->dispatcher == "demo"; },
                          TimerMs + 10000));
    ASSERT_TRUE(client.syncWith(a));

    QElapsedTimer sinceLoss;
    sinceLoss.start();
    a.stop();
    ASSERT_TRUE(waitUntil([&] { return client.connected() && client.ctx.linkInfo.serverPort == b.serverPort(); },
                          TimerMs + 10000));
    EXPECT_LT(sinceLoss.elapsed(), TimerMs) << "the standby was tried only when the timer fired";
    ASSERT_TRUE(waitUntil([&] { return b.clients().size() == 1 && b.session(b.clients()[0])->dispatcher == "demo"; }));

    // Both servers gone: one immediate attempt (at the first server again), then the
    // timer's pace, never a tight loop of attempts.
    const int attemptsBefore = client.logs.countStartingWith("OpenSocket: ");
    b.stop();
    ASSERT_TRUE(waitUntil([&] { return !client.connected(); }));
    SimScript::waitUntil([] { return false; }, 1500);
    EXPECT_EQ(client.logs.countStartingWith("OpenSocket: ") - attemptsBefore, 1) << client.logs.raw().right(2000).toStdString();
}
