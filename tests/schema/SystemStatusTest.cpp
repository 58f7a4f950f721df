/*
 * Tests SystemStatus by announcing element names with announceStatusElement and feeding it status
 * messages built with MessageWriter, then checking the entries it keeps, the requests sent through
 * RecordingSender and the variables set on RecordingPlayer. An element name gives the level, the
 * kind, and a side or number. Elements that name the same thing share one entry. A message updates
 * only entries whose side and number match it. Later tests cover which levels are pushed to the
 * player, dropping levels, and rejected names and cut messages.
 */
#include "SchemaFakes.h"

#include "link/SystemStatusUnit.h"

#include <gtest/gtest.h>

namespace {

// SetUp wires one SystemStatus to the recording sender and player, so each test starts with no
// entries and empty recordings; the status logs into tlog, which tests search for logged text.
struct Status : ::testing::Test
{
    TestLog tlog;
    RecordingSender sender;
    RecordingPlayer player;
    SystemStatus status{tlog.log};

    void SetUp() override
    {
        status.setSender(&sender);
        status.setPlayer(&player);
    }
    // Wraps the written bytes in a MessageReader and passes it to handleMessage, so a
    // MalformedMessage thrown while parsing reaches the test.
    void receive(const MessageWriter &w)
    {
        MessageReader r(w.bytes(), 1);
        status.handleMessage(r);
    }
};

TEST_F(Status, ServerAddressesAndState)
{
    // The first element of a thing creates its entry and sends one request, here "srs"; "SA" makes
    // it side A and "_level3" gives level 3.
    ASSERT_TRUE(status.announceStatusElement("_level3.box.SA.#IP1"));
    ASSERT_EQ(status.entries().size(), 1u);
    const StatusEntry &e = status.entries().front();
    EXPECT_EQ(e.kind, StatusEntry::Server);
    EXPECT_TRUE(e.sideA);
    EXPECT_EQ(e.level, 3);
    EXPECT_EQ(sender.sent, QVector<QByteArray>{"srs"});

    MessageWriter w{'s', 'u', 's'};
    // The first byte picks the side (0 here) and the second the number; an 'i' part carries both
    // addresses as strings, and the first goes to the #IP1 element's val.vv variable.
    w.writeByte(0).writeByte(0).writeByte('i').writeString(u"10.0.0.1").writeString(u"10.0.1.1");
    receive(w);
    EXPECT_EQ(player.vars.value("_level3.box.SA.#IP1.val.vv"), "10.0.0.1");

    // The second address and the state join the same entry.
    status.announceStatusElement("_level3.box.SA.#IP2");
    // Neither #IP2 nor #SA adds an entry, and #IP2 is set at once from the second address already
    // stored, with no new message.
    status.announceStatusElement("_level3.box.#SA");
    EXPECT_EQ(status.entries().size(), 1u);
    EXPECT_EQ(player.vars.value("_level3.box.SA.#IP2.val.vv"), "10.0.1.1");
    MessageWriter s{'s', 'u', 's'};
    // An 's' part carries one state byte, which is written as text to the #SA element's set.s3xx
    // variable.
    s.writeByte(0).writeByte(0).writeByte('s').writeByte(2);
    receive(s);
    EXPECT_EQ(player.vars.value("_level3.box.#SA.set.s3xx"), "2");
    // Side B updates do not touch side A.
    MessageWriter b{'s', 'u', 's'};
    b.writeByte(1).writeByte(0).writeByte('s').writeByte(7);
    receive(b);
    EXPECT_EQ(player.vars.value("_level3.box.#SA.set.s3xx"), "2");
}

TEST_F(Status, ConcentratorStateAndAddress)
{
    // "#2B" gives a concentrator with number 2 on side B, and its first element sends "src".
    status.announceStatusElement("_level3.x.#2B");
    ASSERT_EQ(status.entries().size(), 1u);
    EXPECT_EQ(status.entries()[0].kind, StatusEntry::Concentrator);
    EXPECT_EQ(status.entries()[0].number, 2);
    EXPECT_FALSE(status.entries()[0].sideA);
    EXPECT_EQ(sender.sent, QVector<QByteArray>{"src"});

    // A different path still joins the same entry, because the level, number and side match.
    status.announceStatusElement("_level3.y.2B.#IP");
    EXPECT_EQ(status.entries().size(), 1u);
    MessageWriter st{'s', 'u', 'c'};
    // Side byte 1 and number byte 2 match the entry, so state 5 goes to the #2B element and the
    // address to the #IP element.
    st.writeByte(1).writeByte(2).writeByte('s').writeByte(5);
    receive(st);
    MessageWriter ip{'s', 'u', 'c'};
    ip.writeByte(1).writeByte(2).writeByte('i').writeString(u"192.168.1.2");
    receive(ip);
    EXPECT_EQ(player.vars.value("_level3.x.#2B.set.s3xx"), "5");
    EXPECT_EQ(player.vars.value("_level3.y.2B.#IP.val.vv"), "192.168.1.2");
    MessageWriter other{'s', 'u', 'c'};
    // The same number on side 0 matches no entry, so the state stays "5".
    other.writeByte(0).writeByte(2).writeByte('s').writeByte(9);
    receive(other);
    EXPECT_EQ(player.vars.value("_level3.x.#2B.set.s3xx"), "5");
}

TEST_F(Status, ClientsAndNames)
{
    // A name element before any count element of its level shows nothing.
    status.announceStatusElement("_level3.c.L1.#IP");
    EXPECT_TRUE(status.entries().empty());
    EXPECT_TRUE(sender.sent.isEmpty());
    EXPECT_TRUE(player.vars.isEmpty());

    // A count element sends "srl"; the reply carries a count byte followed by that many names.
    status.announceStatusElement("_level3.c.client.#IP");
    EXPECT_EQ(sender.sent, QVector<QByteArray>{"srl"});
    MessageWriter l{'s', 'u', 'l'};
    l.writeByte(2).writeString(u"op1").writeString(u"op2");
    receive(l);
    EXPECT_EQ(player.vars.value("_level3.c.client.#IP.val.vv"), "2");
    // Names are picked by a zero-based index: with names op1 and op2, L1 gets "op2", and L5, past
    // the end of the list, gets an empty value.
    status.announceStatusElement("_level3.c.L1.#IP");
    EXPECT_EQ(player.vars.value("_level3.c.L1.#IP.val.vv"), "op2");
    status.announceStatusElement("_level3.c.L5.#IP");
    EXPECT_EQ(player.vars.value("_level3.c.L5.#IP.val.vv"), "");
}

TEST_F(Status, PushesOnlyForCurrentOrHeldLevels)
{
    // After levelLoaded(4) only level 4 is current, so the message with value 3 updates only the
    // level 4 MuxPos.
    status.announceStatusElement("_level3.m.#MuxPos");
    status.announceStatusElement("_level4.m.#MuxPos");
    status.levelLoaded(4);
    player.vars.clear();
    MessageWriter m{'s', 'u', 'm'};
    m.writeByte(0).writeByte(3);
    receive(m);
    EXPECT_FALSE(player.vars.contains("_level3.m.#MuxPos.set.s3xx"));
    EXPECT_EQ(player.vars.value("_level4.m.#MuxPos.set.s3xx"), "3");

    // levelHeld(3) lets level 3 receive pushes even though level 4 is still the loaded one.
    status.levelHeld(3);
    receive(m);
    EXPECT_EQ(player.vars.value("_level3.m.#MuxPos.set.s3xx"), "3");

    // Loading level 3 again pushes its entries at once.
    player.vars.clear();
    // levelLoaded pushes the stored value at once, without waiting for a new message.
    status.levelLoaded(3);
    EXPECT_EQ(player.vars.value("_level3.m.#MuxPos.set.s3xx"), "3");
}

TEST_F(Status, DroppedLevelsAndClear)
{
    status.announceStatusElement("_level3.m.#MuxPos");
    status.announceStatusElement("_level4.x.#1A");
    // Clearing the recordings leaves only the requests caused by dropping levels. Dropping level 3
    // removes one entry and sends nothing; dropping level 4, which holds the last entry, sends
    // "ua".
    sender.clear();
    status.levelDropped(3);
    EXPECT_EQ(status.entries().size(), 1u);
    EXPECT_TRUE(sender.sent.isEmpty());
    status.levelDropped(4);
    EXPECT_TRUE(status.entries().empty());
    EXPECT_EQ(sender.sent, QVector<QByteArray>{"ua"});

    status.announceStatusElement("_level4.x.#1A");
    sender.clear();
    // clearStatus empties the entries without sending anything, unlike dropping the last level.
    status.clearStatus();
    EXPECT_TRUE(status.entries().empty());
    EXPECT_TRUE(sender.sent.isEmpty());
}

TEST_F(Status, BadElementsAndMessages)
{
    // A level that is not a number makes the call return false, adds no entry and logs "EXCEPT
    // #s01".
    EXPECT_FALSE(status.announceStatusElement("_levelX.box.#SA"));
    EXPECT_TRUE(status.entries().empty());
    EXPECT_TRUE(tlog.contains("EXCEPT #s01"));
    // Levels above 255 are stored in one byte and never match again.
    status.announceStatusElement("_level300.m.#MuxPos");
    status.announceStatusElement("_level300.m.#MuxPos");
    EXPECT_EQ(status.entries().size(), 2u);

    status.announceStatusElement("_level1.x.#2A");
    // The 'i' part has no string after it. handleMessage throws MalformedMessage, and the entry's
    // address stays empty, so nothing partial is stored.
    MessageWriter cut{'s', 'u', 'c'};
    cut.writeByte(0).writeByte(2).writeByte('i');
    MessageReader r(cut.bytes(), 1);
    EXPECT_THROW(status.handleMessage(r), MalformedMessage);
    EXPECT_TRUE(status.entries().back().address.isEmpty());
}

} // namespace
