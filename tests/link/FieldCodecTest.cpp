#include "link/AnsiCodec.h"
#include "link/FieldCodec.h"

#include <gtest/gtest.h>

namespace {
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}
} // namespace

TEST(FieldCodec, StringReadsLengthAndTextAndAdvances)
{
    const QByteArray abc = bytes({3, 0, 'a', 'b', 'c'});
    MessageReader r(abc);
    EXPECT_EQ(r.readString(), "abc");
    EXPECT_EQ(r.pos(), 5);
    const QByteArray empty = bytes({0, 0});
    MessageReader e(empty);
    EXPECT_EQ(e.readString(), "");
    EXPECT_EQ(e.pos(), 2);
}

TEST(FieldCodec, GoldenWriters)
{
    EXPECT_EQ(MessageWriter().writeString(u"").bytes(), bytes({0, 0}));
    EXPECT_EQ(MessageWriter().writeInt(-2).bytes(), bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(MessageWriter().writeWord(300).bytes(), bytes({0x2C, 0x01}));
    EXPECT_EQ(MessageWriter().writeSingle(1.0f).bytes(), bytes({0, 0, 0x80, 0x3F}));
    const QByteArray minusTwo = bytes({0xFE, 0xFF});
    MessageReader w(minusTwo);
    EXPECT_EQ(w.readWord(), -2);
}

TEST(FieldCodec, StringListSplitsAtAnyLineBreak)
{
    const QByteArray crlf = bytes({4, 0, 'A', '\r', '\n', 'B'});
    MessageReader r(crlf);
    EXPECT_EQ(r.readStringList(), QStringList({"A", "B"}));
    const QByteArray mixed = bytes({5, 0, 'A', '\n', 'B', '\r', 'C'});
    MessageReader r2(mixed);
    EXPECT_EQ(r2.readStringList(), QStringList({"A", "B", "C"}));
    const QByteArray empty = bytes({0, 0});
    MessageReader e(empty);
    EXPECT_TRUE(e.readStringList().isEmpty());
}

TEST(FieldCodec, ReadsPastTheEndAreMalformed)
{
    struct Case { const char *name; QByteArray data; std::function<void(MessageReader &)> read; };
    const Case cases[] = {
        {"int on 3 bytes", bytes({1, 2, 3}), [](MessageReader &r) { r.readInt(); }},
        {"word on 1 byte", bytes({1}), [](MessageReader &r) { r.readWord(); }},
        {"double on 7", bytes({0, 0, 0, 0, 0, 0, 0}), [](MessageReader &r) { r.readDouble(); }},
        {"string longer than payload", bytes({5, 0, 'a', 'b'}), [](MessageReader &r) { r.readString(); }},
        {"string length cut", bytes({5}), [](MessageReader &r) { r.readString(); }},
        {"byte on empty", QByteArray(), [](MessageReader &r) { r.readByte(); }},
    };
    for (const Case &c : cases) {
        MessageReader r(c.data);
        EXPECT_THROW(c.read(r), MalformedMessage) << c.name;
    }
}

TEST(FieldCodec, BitHelpersCountFromOne)
{
    EXPECT_TRUE(getBit(0x0005, 1));
    EXPECT_FALSE(getBit(0x0005, 2));
    EXPECT_TRUE(getBit(0x0005, 3));
    int v = 0;
    setBit(v, 16, 1);
    EXPECT_EQ(v, 0x8000);
    setBit(v, 16, 0);
    EXPECT_EQ(v, 0);
}

TEST(FieldCodec, AnsiTextUsesTheConfiguredCodePage)
{
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
    // õ is 0xF5 in the Baltic page; š is 0xF0.
    const QString text = QString::fromUtf8("Tõnu š");
    const QByteArray wire = MessageWriter().writeString(text).bytes();
    EXPECT_EQ(wire, bytes({6, 0, 'T', 0xF5, 'n', 'u', ' ', 0xF0}));
    MessageReader r(wire);
    EXPECT_EQ(r.readString(), text);
    ASSERT_TRUE(AnsiCodec::setCodePage("cp1252"));
    EXPECT_EQ(AnsiCodec::decode(bytes({0x80})), QString(QChar(0x20AC)));
    EXPECT_FALSE(AnsiCodec::setCodePage("klingon"));
    AnsiCodec::setCodePage("windows-1257");
}
