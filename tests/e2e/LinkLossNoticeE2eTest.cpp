#include "SchemaE2eSupport.h"

using namespace e2e;

namespace {

// A lost link must never look like a live plant: the notice starts when the link goes
// down, counts the reconnection attempts, keeps its first time across attempts, and
// ends only when values flow again after the reconnection.
TEST(LinkLossNoticeE2e, ShownFromTheLossUntilValuesFlowAgain)
{
    SchemaFixture f;
    f.client.ctx.texts.setText(TextTable::LinkLostBanner, QStringLiteral("Connection lost %1, values are not live"));
    f.client.ctx.texts.setText(TextTable::ReconnectAttempts, QStringLiteral("reconnect attempts: %1"));
    f.loadDefaultSchema(kMapAnalogs.size() + kMapDigitals.size());
    LinkLossNotice &notice = f.client.ctx.linkNotice;
    EXPECT_FALSE(notice.active());
    const quint16 port = f.sim.serverPort();

    // The server goes away.
    f.sim.stop();
    ASSERT_TRUE(waitUntil([&] { return notice.active(); })) << f.diagnostics();
    const QDateTime since = notice.since();
    ASSERT_TRUE(waitUntil([&] { return notice.attempts() >= 3; })) << f.diagnostics();
    EXPECT_EQ(notice.since(), since);
    const QRegularExpression shape(
        QStringLiteral("^Connection lost \\d\\d:\\d\\d:\\d\\d, values are not live \\(reconnect attempts: \\d+\\)$"));
    EXPECT_TRUE(shape.match(notice.text()).hasMatch()) << notice.text().toStdString();
    EXPECT_TRUE(notice.text().contains(since.toString(QStringLiteral("HH:mm:ss"))));

    // Back on the same port: the notice stays through the login and the schema's
    // data, and ends with the first values.
    bool sawLoggedInWhileActive = false;
    ASSERT_TRUE(f.sim.listen(port));
    f.sim.setUpdateRate(20);
    ASSERT_TRUE(waitUntil([&] {
        if (f.clientId() && f.sim.session(f.clientId()) && f.sim.session(f.clientId())->loggedIn() && notice.active())
            sawLoggedInWhileActive = true;
        return !notice.active();
    })) << f.diagnostics();
    EXPECT_TRUE(sawLoggedInWhileActive);
    EXPECT_TRUE(notice.text().isEmpty());
    EXPECT_EQ(notice.attempts(), 0);
}

} // namespace
