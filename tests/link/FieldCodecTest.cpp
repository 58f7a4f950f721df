/*
 * Checks the message field codec against fixed byte layouts. MessageWriter builds little-endian
 * number fields and length-prefixed strings, and MessageReader reads them back in the same order,
 * throwing MalformedMessage when a field runs past the data. Strings pass through AnsiCodec, whose
 * code page is process-wide state, so each test that changes it sets it back to windows-1257 or to
 * the page it found. The round-trip tests give every known code page random byte strings and
 * expect decode followed by encode to return the same bytes, with undefined bytes carried as
 * private-use characters.
 */
#include "link/AnsiCodec.h"
#include "link/FieldCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
// Builds a byte array from small integers; values above 127 are narrowed through char, so 0xFE
// becomes the byte FE.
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
    // A string field is a two-byte little-endian length followed by that many code-page bytes: 3,
    // 0 means three bytes of text, and the reader ends at position 5.
    const QByteArray abc = bytes({3, 0, 'a', 'b', 'c'});
    MessageReader r(abc);
    EXPECT_EQ(r.readString(), "abc");
    EXPECT_EQ(r.pos(), 5);
    // A zero length still consumes its two length bytes.
    const QByteArray empty = bytes({0, 0});
    MessageReader e(empty);
    EXPECT_EQ(e.readString(), "");
    EXPECT_EQ(e.pos(), 2);
}

TEST(FieldCodec, GoldenWriters)
{
    EXPECT_EQ(MessageWriter().writeString(u"").bytes(), bytes({0, 0}));
    // Integers are four bytes in two's complement, low byte first: -2 is FFFFFFFE.
    EXPECT_EQ(MessageWriter().writeInt(-2).bytes(), bytes({0xFE, 0xFF, 0xFF, 0xFF}));
    // 300 is 0x012C, so the low byte 2C comes first.
    EXPECT_EQ(MessageWriter().writeWord(300).bytes(), bytes({0x2C, 0x01}));
    // IEEE single 1.0 is 0x3F800000, written low byte first.
    EXPECT_EQ(MessageWriter().writeSingle(1.0f).bytes(), bytes({0, 0, 0x80, 0x3F}));
    const QByteArray minusTwo = bytes({0xFE, 0xFF});
    // readWord is signed, so FE FF reads as -2; readUWord, used in the round trip, gives the
    // unsigned view.
    MessageReader w(minusTwo);
    EXPECT_EQ(w.readWord(), -2);
}

TEST(FieldCodec, StringListSplitsAtAnyLineBreak)
{
    // The list is one string field whose text holds the items separated by line breaks; CR LF
    // counts as one break, not two.
    const QByteArray crlf = bytes({4, 0, 'A', '\r', '\n', 'B'});
    MessageReader r(crlf);
    EXPECT_EQ(r.readStringList(), QStringList({"A", "B"}));
    // A lone LF and a lone CR each split too, so mixed breaks give three items.
    const QByteArray mixed = bytes({5, 0, 'A', '\n', 'B', '\r', 'C'});
    MessageReader r2(mixed);
    EXPECT_EQ(r2.readStringList(), QStringList({"A", "B", "C"}));
    const QByteArray empty = bytes({0, 0});
    MessageReader e(empty);
    // An empty text gives an empty list, not a list with one empty item, while an empty item
    // inside a list survives (see the round trip).
    EXPECT_TRUE(e.readStringList().isEmpty());
}

TEST(FieldCodec, ReadsPastTheEndAreMalformed)
{
    struct Case { const char *name; QByteArray data; std::function<void(MessageReader &)> read; };
    // Each case holds fewer bytes than its read needs; the string cases cover both a length larger
    // than the remaining text and a length field cut after one byte.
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
    // Bit numbers start at 1 for the lowest bit: 0x0005 has bits 1 and 3 set.
    EXPECT_TRUE(getBit(0x0005, 1));
    EXPECT_FALSE(getBit(0x0005, 2));
    EXPECT_TRUE(getBit(0x0005, 3));
    int v = 0;
    // Bit 16 is the top bit of a 16-bit word, 0x8000; setting it to 0 clears it again.
    setBit(v, 16, 1);
    EXPECT_EQ(v, 0x8000);
    setBit(v, 16, 0);
    EXPECT_EQ(v, 0);
}

TEST(FieldCodec, AnsiTextUsesTheConfiguredCodePage)
{
    // The code page is shared state, so it is set here and set back at the end for the tests that
    // follow.
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
    // õ is 0xF5 in the Baltic page; š is 0xF0.
    const QString text = QString::fromUtf8("Tõnu š");
    const QByteArray wire = MessageWriter().writeString(text).bytes();
    // The length 6 counts bytes on the wire, one per character in this single-byte page.
    EXPECT_EQ(wire, bytes({6, 0, 'T', 0xF5, 'n', 'u', ' ', 0xF0}));
    MessageReader r(wire);
    EXPECT_EQ(r.readString(), text);
    ASSERT_TRUE(AnsiCodec::setCodePage("cp1252"));
    // Under cp1252 the byte 0x80 decodes to the euro sign U+20AC.
    EXPECT_EQ(AnsiCodec::decode(bytes({0x80})), QString(QChar(0x20AC)));
    // An unknown page name makes setCodePage return false.
    EXPECT_FALSE(AnsiCodec::setCodePage("klingon"));
    AnsiCodec::setCodePage("windows-1257");
}

TEST(FieldCodec, GoldenNumberFields)
{
    struct Case { const char *name; QByteArray written; QByteArray golden; };
    // 5280012 is 0x0050910C and INT32_MIN is 0x80000000, both written low byte first; a string
    // list is joined with CR LF into one string field.
    const Case cases[] = {
        {"byte", MessageWriter().writeByte(0xE6).bytes(), bytes({0xE6})},
        {"word max", MessageWriter().writeWord(0xFFFF).bytes(), bytes({0xFF, 0xFF})},
        {"int", MessageWriter().writeInt(5280012).bytes(), bytes({0x0C, 0x91, 0x50, 0x00})},
        {"int min", MessageWriter().writeInt(INT32_MIN).bytes(), bytes({0, 0, 0, 0x80})},
        {"single -2.5", MessageWriter().writeSingle(-2.5f).bytes(), bytes({0, 0, 0x20, 0xC0})},
        {"double 1.0", MessageWriter().writeDouble(1.0).bytes(), bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        {"double -0.1", MessageWriter().writeDouble(-0.1).bytes(), bytes({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0xBF})},
        {"string list", MessageWriter().writeStringList({"A", "B"}).bytes(), bytes({4, 0, 'A', '\r', '\n', 'B'})},
    };
    // Comparing spaced hex text makes a failure show which byte differs.
    for (const Case &c : cases)
        EXPECT_EQ(c.written.toHex(' '), c.golden.toHex(' ')) << c.name;
}

TEST(FieldCodec, EveryFieldTypeRoundTrips)
{
    // The values include signed zeros, the largest finite float, the smallest subnormals and
    // infinities, all of which must survive bit for bit.
    const float singles[] = {0.0f, -0.0f, 1.5f, -230.25f, 3.4e38f, 1e-45f, std::numeric_limits<float>::infinity()};
    const double doubles[] = {0.0, -0.0, 45678.123456789, -1e300, 5e-324, std::numeric_limits<double>::infinity()};
    // The writer starts with the three type bytes W A a; the reader takes W as a char and skips
    // the other two.
    MessageWriter w({'W', 'A', 'a'});
    for (float f : singles)
        w.writeSingle(f);
    for (double d : doubles)
        w.writeDouble(d);
    // NaN is written apart from the other values and checked only with isnan, not bit for bit.
    w.writeSingle(std::numeric_limits<float>::quiet_NaN());
    w.writeDouble(std::numeric_limits<double>::quiet_NaN());
    // -1 and 0x8000 both fit the 16-bit field; reading them back with readWord and readUWord shows
    // the signed and unsigned views.
    w.writeWord(-1).writeWord(0x8000).writeInt(-123456789).writeByte(7);
    w.writeString(QString::fromUtf8("Pärnu-Tööstus")).writeStringList({"a", "", "c"}).writeString(u"");

    const QByteArray &b = w.bytes();
    MessageReader r(b);
    EXPECT_EQ(r.readChar(), 'W');
    r.skip(2);
    for (float f : singles) {
        const float got = r.readSingle();
        EXPECT_EQ(std::memcmp(&got, &f, 4), 0) << f; // bit for bit, the sign of zero included
    }
    for (double d : doubles) {
        const double got = r.readDouble();
        EXPECT_EQ(std::memcmp(&got, &d, 8), 0) << d;
    }
    EXPECT_TRUE(std::isnan(r.readSingle()));
    EXPECT_TRUE(std::isnan(r.readDouble()));
    EXPECT_EQ(r.readWord(), -1);
    EXPECT_EQ(r.readUWord(), 0x8000);
    EXPECT_EQ(r.readInt(), -123456789);
    EXPECT_EQ(r.readByte(), 7);
    EXPECT_EQ(r.readString(), QString::fromUtf8("Pärnu-Tööstus"));
    EXPECT_EQ(r.readStringList(), QStringList({"a", "", "c"}));
    EXPECT_EQ(r.readString(), "");
    // atEnd shows that each read consumed exactly what the matching write produced.
    EXPECT_TRUE(r.atEnd());
}

// Bytes a code page leaves undefined travel through the client unchanged: a server name
// holding one must come back to the server byte for byte when the client echoes it.
TEST(AnsiCodecRoundTrip, EveryByteStringReadAndWrittenBackIsIdentical)
{
    // The page in effect is saved so it can be set back after the loop over all pages.
    const QString original = AnsiCodec::codePage();
    // A fixed seed keeps the random samples the same on every run.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 80);
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.append(char(b));
    for (const QString &page : AnsiCodec::knownCodePages()) {
        SCOPED_TRACE(page.toStdString());
        ASSERT_TRUE(AnsiCodec::setCodePage(page));
        // Each page also gets the empty string and all 256 byte values in one string.
        std::vector<QByteArray> samples{QByteArray(), allBytes};
        for (int i = 0; i < 400; ++i) {
            QByteArray s;
            const int n = length(random);
            for (int k = 0; k < n; ++k)
                s.append(char(byte(random)));
            samples.push_back(s);
        }
        for (const QByteArray &text : samples) {
            // Through the codec alone and through a string field of a message.
            EXPECT_EQ(AnsiCodec::encode(AnsiCodec::decode(text)), text);
            QByteArray field;
            // Builds the string field by hand, two-byte little-endian length then raw bytes, so
            // reading and rewriting it must reproduce the field exactly.
            field.append(char(text.size() & 0xFF)).append(char(text.size() >> 8)).append(text);
            MessageReader r(field);
            EXPECT_EQ(MessageWriter().writeString(r.readString()).bytes(), field);
        }
    }
    AnsiCodec::setCodePage(original);
}

TEST(AnsiCodecRoundTrip, UndefinedBytesBecomePrivateUseAndOnlyTheyComeBack)
{
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
    // The twelve bytes windows-1257 leaves undefined.
    for (int b : {0x81, 0x83, 0x88, 0x8A, 0x8C, 0x90, 0x98, 0x9A, 0x9C, 0x9F, 0xA1, 0xA5}) {
        SCOPED_TRACE(b);
        // An undefined byte b decodes to U+F700 + b, so 0x81 becomes U+F781, and encodes back to
        // b.
        const QString text = AnsiCodec::decode(bytes({'A', b}));
        ASSERT_EQ(text.size(), 2);
        EXPECT_EQ(text.at(1).unicode(), 0xF700 + b);
        EXPECT_EQ(AnsiCodec::encode(text), bytes({'A', b}));
    }
    struct Case
    {
        const char *what;
        char16_t character;
        char byte;
    };
    // Encoding gives '?' for anything this page cannot carry, including private-use characters
    // that do not stand for one of its undefined bytes.
    const Case cases[] = {
        {"defined letter", 0x00F5, char(0xF5)},            // õ
        {"replacement character", 0xFFFD, '?'},            // not a carried byte
        {"private use of a defined byte", 0xF7F5, '?'},    // 0xF5 is õ in this page
        {"private use outside the range", 0xF77F, '?'},
        {"letter of another page", 0x0416, '?'},           // Cyrillic Zhe
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AnsiCodec::encode(QString(QChar(c.character))), QByteArray(1, c.byte));
    }
    // A carried byte of one page is not a byte of another page that defines it.
    const QString carried = AnsiCodec::decode(bytes({0x81}));
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1251"));
    EXPECT_EQ(AnsiCodec::encode(carried), QByteArray("?"));
    // Sets back the page the other tests expect.
    AnsiCodec::setCodePage("windows-1257");
}
