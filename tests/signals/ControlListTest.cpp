/*
 * Tests how ControlList handles control messages. A 'W','C','n' message announces how many slots
 * there are. 'W','C','g' definitions then fill those slots by index, in any order. loaded() turns
 * true only after each announced slot is defined. A definition cut short leaves its slot present
 * but undefined.
 */
#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "signals/TControlUnit.h"
#include "signals/TIdUnit.h"

#include <gtest/gtest.h>

namespace {
QByteArray definition(int index, int digitalIndex, int number, const QString &name, int objectNumber, int normal)
{
    // Builds one 'W','C','g' definition: two words (slot index, digital index), an id whose two
    // middle fields are fixed at 7 and 3, then the object number and normal state as ints.
    MessageWriter w({'W', 'C', 'g'});
    w.writeWord(index).writeWord(digitalIndex);
    writeId(w, TId{number, 7, 3, name});
    w.writeInt(objectNumber).writeInt(normal);
    return w.bytes();
}

void feed(ControlList &list, const QByteArray &message)
{
    MessageReader r(message, 2);
    list.handleMessage(r);
}
} // namespace

TEST(ControlList, LoadsDefinitionsByIndexAndCompletes)
{
    ClientLog log;
    log.setLevel(-1);   // nothing written
    ControlList list(log);
    feed(list, MessageWriter({'W', 'C', 'n'}).writeWord(2).bytes());
    EXPECT_FALSE(list.loaded());
    // Index 1 is defined before index 0, so loaded() must wait for every slot, not only the last
    // one to arrive. The normal value 0x10002 is kept as 0x10002 & 0xFFFF = 2.
    feed(list, definition(1, 5, 3002, "Q2", 77, 0x10002));
    feed(list, definition(0, 4, 3001, "Q1", 76, 1));
    ASSERT_TRUE(list.loaded());
    ASSERT_NE(list.at(1), nullptr);
    EXPECT_EQ(list.at(1)->id.name, "Q2");
    EXPECT_EQ(list.at(1)->digitalIndex, 5);
    EXPECT_EQ(list.at(1)->objectNumber, 77);
    EXPECT_EQ(list.at(1)->normalState, 2);   // only the low 16 bits are kept
    EXPECT_EQ(list.at(0)->id.number, 3001);
}

TEST(ControlList, TruncatedDefinitionChangesNothing)
{
    ClientLog log;
    log.setLevel(-1);   // nothing written
    ControlList list(log);
    feed(list, MessageWriter({'W', 'C', 'n'}).writeWord(1).bytes());
    QByteArray cut = definition(0, 4, 3001, "Q1", 76, 1);
    // Chopping 3 bytes cuts into the final normal-state int. The whole definition must be
    // rejected, not stored in part.
    cut.chop(3);
    feed(list, cut);
    EXPECT_FALSE(list.loaded());
    ASSERT_NE(list.at(0), nullptr);
    EXPECT_FALSE(list.at(0)->defined);
}
