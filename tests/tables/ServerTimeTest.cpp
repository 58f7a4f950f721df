/*
 * Checks the server-time exchange in ClientContext. request() sends "Oe" plus a requester byte
 * through the context's PackageSender. A reply of 'O','g' carrying an encoded time and a requester
 * byte is handed only to the receiver registered for that byte. Sent captures outgoing messages so
 * they can be compared.
 */
#include "app/ClientContext.h"
#include "link/FieldCodec.h"
#include "link/PackageSender.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Records each outgoing message instead of sending it anywhere.
struct Sent : PackageSender
{
    void sendPackage(const QByteArray &message) override { messages.append(message); }
    QList<QByteArray> messages;
};

struct ServerTime : ::testing::Test
{
    QTemporaryDir dir;
    ClientContext ctx;
    Sent sent;
    // Runs before each test, so every request in it is captured by sent and logging goes to the
    // temporary directory.
    void SetUp() override
    {
        ctx.log.setPath(dir.filePath("client.log"));
        ctx.sender = &sent;
    }
    void dispatch(const QByteArray &m) { ctx.dispatcher.dispatchMessage(m.constData(), int(m.size())); }
    // Builds the reply layout the dispatcher decodes: sub-type, time written by writeTime, then
    // the requester byte.
    static QByteArray reply(char sub, const vantatime &t, char requester)
    {
        MessageWriter w{'O', sub};
        writeTime(w, t);
        w.writeByte(uint8_t(requester));
        return w.bytes();
    }
};

TEST_F(ServerTime, RequestCarriesTheRequesterByte)
{
    ctx.serverTime.request(ServerTimeUnit::History);
    ctx.serverTime.request(ServerTimeUnit::ObjectHistory);
    ctx.serverTime.request(ServerTimeUnit::ServerLog);
    ASSERT_EQ(sent.messages.size(), 3);
    // History, ObjectHistory and ServerLog append 'h', '%' and 'g' to "Oe".
    EXPECT_EQ(sent.messages[0], QByteArray("Oeh"));
    EXPECT_EQ(sent.messages[1], QByteArray("Oe%"));
    EXPECT_EQ(sent.messages[2], QByteArray("Oeg"));
}

TEST_F(ServerTime, ReplyReachesOnlyItsRequester)
{
    QList<char> got;
    vantatime seen;
    for (char r : {ServerTimeUnit::History, ServerTimeUnit::ObjectHistory, ServerTimeUnit::ServerLog})
        ctx.serverTime.setReceiver(r, [&got, &seen, r](const vantatime &t) { got.append(r); seen = t; });

    vantatime t;
    t.setFields(14, 37, 5, 3, 5, 2026);
    t.invalid = false;
    t.imprecise = false;
    dispatch(reply('g', t, '%'));
    ASSERT_EQ(got, QList<char>{'%'});
    EXPECT_TRUE(seen.sameAs(t));

    // Other sub-types and unknown requesters are ignored; a truncated reply reaches nobody.
    dispatch(reply('x', t, 'h'));
    dispatch(reply('g', t, 'q'));
    const QByteArray whole = reply('g', t, 'h');
    // Every prefix shorter than the whole reply is dispatched, and none may reach a receiver.
    for (int n = 1; n < whole.size(); ++n)
        dispatch(whole.left(n));
    EXPECT_EQ(got, QList<char>{'%'});
    dispatch(whole);
    EXPECT_EQ(got, (QList<char>{'%', 'h'}));
}

} // namespace
