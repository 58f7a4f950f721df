/*
 * Tests that each SimMessages builder yields an exact byte sequence, compared with expected values
 * assembled from ASCII tags, hex pieces and the str helper. The operator settings message is
 * checked with a shared head and tail around the event-type names. The form of those names depends
 * on the protocol version: below 3 they are sixteen separate strings, and from 3 on they are one
 * string of lines joined by CRLF. The last test switches the AnsiCodec code page and then sets it
 * back.
 */
#include "sim/SimMessages.h"

#include "link/AnsiCodec.h"

#include <gtest/gtest.h>

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }
// A string field: 16-bit length, then the bytes.
QByteArray str(const QByteArray &bytes)
{
    QByteArray b;
    b += char(bytes.size() & 0xFF);
    b += char(bytes.size() >> 8);
    return b + bytes;
}
// A fixed time with milliseconds, so time fields built from it can be compared byte for byte.
const QDateTime kTime(QDate(2007, 12, 31), QTime(12, 5, 12, 345));

// Twenty event-type names, more than the sixteen the older form carries, and five analog texts, so
// truncation and padding can both be checked.
SimUser settingsUser()
{
    SimUser u;
    u.name = "op";
    u.flag1 = true;
    u.controlAllowed = true;
    u.tableEditAllowed = false;
    u.mimicBoardAllowed = true;
    u.number1 = 7;
    u.number2 = 2;
    u.group = 3;
    u.texts.stateText0 = "S0";
    u.texts.stateText3 = "S3";
    u.texts.digitalDefaultText1 = "On";
    u.texts.digitalDefaultText2 = "Off";
    for (int i = 0; i < 20; ++i)
        u.texts.eventTypeNames << QStringLiteral("E%1").arg(i);
    u.texts.analogTexts = QStringList{"A0", "A1", "A2", "A3", "A4"};
    return u;
}

// The same time field appears twice, as in timeField's test; the hex parts are compared as they
// stand.
QByteArray settingsHead()
{
    return QByteArray("Cg") + hex("0100 0100 0000 07000000 0200 00000000 0000") + hex("00393005 0C1F0C6B 00393005 0C1F0C6B")
           + str("S0") + str("S3") + str("On") + str("Off");
}
QByteArray settingsTail()
{
    return str("A0") + str("A1") + str("A2") + str("A3") + str("A4") + hex("03000000 01");
}
} // namespace

TEST(SimMessages, TimeFieldMatchesTheWireForm)
{
    EXPECT_EQ(SimMessages::timeField(kTime), hex("00393005 0C1F0C6B"));
    // Only the first byte is compared, since the imprecise flag changes just that byte.
    EXPECT_EQ(SimMessages::timeField(kTime, SimMessages::TimeImprecise).left(1), hex("40"));
}

TEST(SimMessages, LoginReplies)
{
    EXPECT_EQ(SimMessages::loginAccepted("Dispatch centre"), QByteArray("LA") + str("Dispatch centre"));
    // An empty name still carries a zero length field.
    EXPECT_EQ(SimMessages::loginAccepted(""), hex("4C410000"));
    EXPECT_EQ(SimMessages::loginRefused(), QByteArray("LF"));
}

TEST(SimMessages, OperatorSettingsBeforeVersion3CarrySixteenNames)
{
    QByteArray names;
    for (int i = 0; i < 16; ++i)
        names += str(QByteArray("E") + QByteArray::number(i));
    const QByteArray expected = settingsHead() + names + settingsTail();
    // Versions 0 and 2 give the same sixteen-name form, and names after the sixteenth are dropped.
    EXPECT_EQ(SimMessages::operatorSettings(settingsUser(), 2, kTime), expected);
    EXPECT_EQ(SimMessages::operatorSettings(settingsUser(), 0, kTime), expected);
}

TEST(SimMessages, OperatorSettingsFromVersion3CarryOneListOfLines)
{
    QByteArray lines;
    // The separator goes only between names, so there is none before the first or after the last.
    for (int i = 0; i < 20; ++i)
        lines += (i ? "\r\n" : "") + QByteArray("E") + QByteArray::number(i);
    const QByteArray expected = settingsHead() + str(lines) + settingsTail();
    EXPECT_EQ(SimMessages::operatorSettings(settingsUser(), 3, kTime), expected);
    EXPECT_EQ(SimMessages::operatorSettings(settingsUser(), 4, kTime), expected);
}

// One event-type name is padded with fifteen empty strings, and one analog text is followed by
// four zero-length fields, so the five analog places stay filled.
TEST(SimMessages, OperatorSettingsPadMissingTexts)
{
    SimUser u = settingsUser();
    u.texts.eventTypeNames = QStringList{"Only"};
    u.texts.analogTexts = QStringList{"A"};
    u.controlAllowed = false;
    u.flag1 = false;
    u.mimicBoardAllowed = false;
    QByteArray names = str("Only");
    for (int i = 1; i < 16; ++i)
        names += str("");
    const QByteArray expected = QByteArray("Cg") + hex("0000 0000 0000 07000000 0200 00000000 0000")
                                + hex("00393005 0C1F0C6B 00393005 0C1F0C6B") + str("S0") + str("S3") + str("On")
                                + str("Off") + names + str("A") + hex("0000 0000 0000 0000") + hex("03000000 00");
    EXPECT_EQ(SimMessages::operatorSettings(u, 1, kTime), expected);
}

TEST(SimMessages, ServerInformation)
{
    EXPECT_EQ(SimMessages::serverVersionNumber(5280012), hex("716901 0C915000"));
    EXPECT_EQ(SimMessages::serverMaxProtocolVersion(4), hex("716902 0400"));
}

TEST(SimMessages, NameLists)
{
    const QList<SimNamedId> groups{{1, "North"}, {-7, ""}};
    // A count, then a 32-bit id and a name for each entry; the negative id appears in two's
    // complement, and an empty list is the tag with a zero count.
    EXPECT_EQ(SimMessages::nameList('G', groups),
              QByteArray("WGl") + hex("0200") + hex("01000000") + str("North") + hex("F9FFFFFF") + str(""));
    EXPECT_EQ(SimMessages::nameList('T', {}), QByteArray("WTl") + hex("0000"));
    EXPECT_EQ(SimMessages::stationSignals(10, {{1001, "U"}}),
              QByteArray("WTs") + hex("0A000000 0100 E9030000") + str("U"));
    EXPECT_EQ(SimMessages::stationSignalsEnd('t'), QByteArray("WTzt"));
}

TEST(SimMessages, FilterListsAreTwoStringLists)
{
    EXPECT_EQ(SimMessages::filterLists({"T1", "F1"}, {"110 kV"}),
              QByteArray("W\x0Bl", 3) + str("T1\r\nF1") + str("110 kV"));
    // Two empty lists still give two zero-length string fields.
    EXPECT_EQ(SimMessages::filterLists({}, {}), QByteArray("W\x0Bl", 3) + hex("0000 0000"));
}

TEST(SimMessages, SchemaListEndsWithThePreferredIndex)
{
    QList<SimSchema> schemas(2);
    schemas[0].id = 1;
    schemas[0].name = "Map";
    schemas[0].file = "map";
    schemas[1].id = 2;
    schemas[1].name = "North";
    schemas[1].file = "north";
    const QByteArray body = QByteArray("WSl") + hex("0200") + hex("01000000") + str("Map") + str("map")
                            + hex("02000000") + str("North") + str("north");
    // With no preferred schema the trailing field is all ones; once the second schema is preferred
    // it holds 1, its position in the list.
    EXPECT_EQ(SimMessages::schemaList(schemas), body + hex("FFFFFFFF"));
    schemas[1].preferred = true;
    EXPECT_EQ(SimMessages::schemaList(schemas), body + hex("01000000"));
}

TEST(SimMessages, ServerMessageAndCloseRequest)
{
    EXPECT_EQ(SimMessages::serverMessage("Hi", true), QByteArray("M") + str("Hi") + hex("0000 0100"));
    EXPECT_EQ(SimMessages::serverMessage("Hi", false), QByteArray("M") + str("Hi") + hex("0000 0000"));
    EXPECT_EQ(SimMessages::closeRequest(), QByteArray("/"));
}

TEST(SimMessages, TextsGoThroughTheCodePage)
{
    const QString previous = AnsiCodec::codePage();
    // Both characters become one byte each under this code page, so the string length is 2.
    ASSERT_TRUE(AnsiCodec::setCodePage("windows-1257"));
    // Degree sign and s-caron of the Baltic page.
    EXPECT_EQ(SimMessages::loginAccepted(QString::fromUtf8("°Š")), QByteArray("LA") + hex("0200 B0D0"));
    AnsiCodec::setCodePage(previous);
}
