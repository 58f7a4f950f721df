// Golden bytes of the schema, signal, status and client command messages.
#include "link/FieldCodec.h"
#include "sim/SimMessages.h"

#include <gtest/gtest.h>

namespace {

// Spaces and '|' are stripped before QByteArray::fromHex, so the expected bytes can be written
// grouped by field. The tests compare the results via toHex(' '), so a mismatch prints as readable
// spaced bytes instead of raw data.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "").replace('|', "")); }

// One analog definition shared by the full and the older definition tests, so both golden layouts
// are checked against the same field values.
SimAnalog sampleAnalog()
{
    SimAnalog a;
    a.number = 1001;
    a.station = 10;
    a.group = 1;
    a.name = "U";
    a.unit = "kV";
    a.priority = 2;
    a.digits = 1;
    a.scaleLow = 0;
    a.scaleHigh = 130;
    a.deadband = 0.5f;
    a.alarmMin = 104;
    a.alarmMax = 121;
    a.criticalMin = 99;
    a.criticalMax = 126;
    a.bay = "B";
    a.voltageClass = "HV";
    return a;
}

} // namespace

// Table-driven check of the fixed layouts. EXPECT_EQ, not ASSERT, lets every case run, and the
// streamed label names the case that failed.
TEST(SimSignalMessages, ShortMessagesHaveTheirLayouts)
{
    // Each case pairs the message built by SimMessages with its expected bytes as spaced hex text,
    // which hex() turns into bytes.
    struct Case { const char *what; QByteArray message; const char *bytes; };
    const Case cases[] = {
        {"analog value", SimMessages::analogValue(3, 1.5f, 0x1004, 2, -1), "574161 0300 0000c03f 0410 0200 ffff"},
        {"analog time value", SimMessages::analogValueRaw(0, 86400, 0x5C00, 2, 1), "574161 0000 80510100 005c 0200 0100"},
        {"digital state", SimMessages::digitalState(1, 2, 0x1000, 2, 4, 1), "574461 0100 0200 0010 0200 0400 0100"},
        {"output value", SimMessages::outputValue(0, 20.5f, 1, false), "572b61 0000 0000a441 0100 00"},
        {"output value with formula", SimMessages::outputValue(1, 20.5f, 0x0200, true), "572b61 0100 0000a441 0002 01"},
        {"output lock granted", SimMessages::outputLock(2, true), "572b6b 0200 0100"},
        {"output lock refused", SimMessages::outputLock(2, false), "572b6b 0200 0000"},
        {"digital deleted", SimMessages::signalDeleted('D', 5), "574464 0500"},
        {"analog deleted", SimMessages::signalDeleted('A', 0x123), "574164 2301"},
        {"measurement forbidden", SimMessages::measurementAllowed('A', 7, false), "574131 0700 0000"},
        {"measurement allowed", SimMessages::measurementAllowed('D', 7, true), "574431 0700 0100"},
        {"control count", SimMessages::signalCount('C', 13), "57436e 0d00"},
        {"output count", SimMessages::signalCount('+', 0), "572b6e 0000"},
        {"element count", SimMessages::schemaElementCount(2), "57466e 0200"},
        {"element", SimMessages::schemaElement(1010, "m.1"), "574667 f2030000 0300 6d2e31"},
        {"refresh", SimMessages::clientCommand("refresh:flash"), "63 0d00 726566726573683a666c617368"},
        {"open file answer", SimMessages::clientOpenFile("v", "x=1"),
         "63 0e00 6f70656e66696c653a666c617368 0100 76 0300 783d31"},
        {"concentrator address", SimMessages::statusConcentratorAddress(false, 2, "ip"), "737563 01 02 69 0200 6970"},
        {"concentrator state", SimMessages::statusConcentratorState(true, 1, 3), "737563 00 01 73 03"},
        {"server addresses", SimMessages::statusServerAddresses(true, "a", "bc"), "737573 00 00 69 0100 61 0200 6263"},
        {"server state", SimMessages::statusServerState(false, 2), "737573 01 00 73 02"},
        {"multiplexer", SimMessages::statusMultiplexer(2), "73756d 00 02"},
        {"clients", SimMessages::statusClients({"a@1", "b"}), "73756c 02 0300 614031 0100 62"},
        {"no clients", SimMessages::statusClients({}), "73756c 00"},
    };
    // Both sides are compared as hex text rather than as byte arrays, so the failure output shows
    // the bytes field by field.
    for (const Case &c : cases)
        EXPECT_EQ(c.message.toHex(' '), hex(c.bytes).toHex(' ')) << c.what;
}

// 300 names do not fit a one-byte count. The message must carry the count 255, not 300 reduced to
// a byte, followed by exactly the first 255 names.
TEST(SimSignalMessages, ClientListIsCutAt255Names)
{
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << QString::number(i);
    const QByteArray m = SimMessages::statusClients(names);
    // Offset 3 starts reading after the three type bytes, where the one-byte name count sits.
    MessageReader r(m, 3);
    ASSERT_EQ(r.readByte(), 255);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(r.readString(), QString::number(i));
    // Nothing may follow the 255th name, so names beyond the cut are dropped rather than sent
    // without being counted.
    EXPECT_TRUE(r.atEnd());
}

TEST(SimSignalMessages, FullAnalogDefinition)
{
    // The first half compares the whole full-form message of sampleAnalog with output index -1.
    // The second half changes four fields and reads only those back, skipping the rest, so its
    // skip counts must follow the golden layout above.
    SimAnalog a = sampleAnalog();
    // With unitText left empty, the second-to-last field repeats the bytes of the unit field; the
    // second half checks that an own unit text replaces it.
    EXPECT_EQ(SimMessages::analogDefinitionFull(4, a, -1).toHex(' '),
              hex("574178 0400 | e9030000 0a000000 01000000 0100 55 | 0200 6b56 | 0100 | 0200 | 0100 | 00 | 00000000 | "
                  "00000243 | ffff | 0000003f | 0000d042 | 0000f242 | 0000c642 | 0000fc42 | 0100 42 | 0200 4856 | "
                  "0200 6b56 | 0200")
                  .toHex(' '));
    // A second unit text of its own, a calculated signal with an output, forbidden
    // measuring and a pseudo signal.
    a.unitText = "V";
    a.calculated = true;
    a.measurementAllowed = false;
    a.pseudoMode = 0;
    // Output index 1 this time, to check the output index word is written from the argument and
    // not from the signal.
    const QByteArray m = SimMessages::analogDefinitionFull(4, a, 1);
    MessageReader r(m, 3);
    EXPECT_EQ(r.readWord(), 4);
    // Skips number, station and group (three ints, 12 bytes), then the name "U" as a two-byte
    // length plus one character (3 bytes), which lands on the unit string.
    r.skip(12 + 3);
    EXPECT_EQ(r.readString(), "kV");
    EXPECT_EQ(r.readWord(), 0);        // measurement allowed
    // Skips the two words that sit, in the golden bytes, between the measurement-allowed word and
    // the calculated byte.
    r.skip(4);
    EXPECT_EQ(r.readByte(), 1);        // calculated
    // Skips eight bytes, two singles in the golden layout, to reach the output index word.
    r.skip(8);
    EXPECT_EQ(r.readWord(), 1);        // output index
    // Skips five singles (20 bytes), the dead band and the four limits, to reach the bay string.
    r.skip(20);
    EXPECT_EQ(r.readString(), "B");
    EXPECT_EQ(r.readString(), "HV");
    EXPECT_EQ(r.readString(), "V");
    EXPECT_EQ(r.readWord(), 0);        // pseudo mode
    EXPECT_TRUE(r.atEnd());
}

TEST(SimSignalMessages, OlderAnalogDefinition)
{
    // The older form takes the current value as an extra argument (115.25 here), written right
    // after the identifier.
    const SimAnalog a = sampleAnalog();
    // index, identifier, value (unused by the client), dead band, alarm min, alarm max,
    // critical min, critical max, unit, second unit text (unused), scale (unused),
    // measurement allowed, pseudo mode and output index (unused), priority, digits,
    // a word that is ignored, calculated.
    EXPECT_EQ(SimMessages::analogDefinitionOld(0, a, 115.25f, -1).toHex(' '),
              hex("574167 0000 | e9030000 0a000000 01000000 0100 55 | 0080e642 | 0000003f | 0000d042 | 0000f242 | "
                  "0000c642 | 0000fc42 | 0200 6b56 | 0200 6b56 | 00000000 00000243 | 0100 | 0200 ffff | 0200 | 0100 | "
                  "0000 | 00")
                  .toHex(' '));
}

TEST(SimSignalMessages, DigitalControlAndOutputDefinitions)
{
    // Empty texts such as stateText2 and voltageClass are written as a zero length word with no
    // characters after it.
    SimDigital d;
    d.number = 2001;
    d.station = 10;
    d.group = 1;
    d.name = "Q0";
    d.priority = 1;
    d.onCommandText = "C";
    d.offCommandText = "O";
    d.stateText1 = "On";
    d.stateText2 = "";
    d.normalState = 1;
    d.bay = "L1";
    d.voltageClass = "";
    // The second argument lands right after the index. The schema test reads this word as the
    // control index of the digital.
    EXPECT_EQ(SimMessages::digitalDefinition(1, 0, d).toHex(' '),
              hex("574467 0100 0000 | d1070000 0a000000 01000000 0200 5130 | 0200 | 0100 | 0100 | 0100 43 | 0100 4f | "
                  "0200 4f6e | 0000 | 00 | 0100 | 0200 4c31 | 0000")
                  .toHex(' '));

    SimControl c;
    c.number = 3001;
    c.station = 10;
    c.group = 1;
    c.objectNumber = 2001;
    // The name is passed separately from the SimControl. The last two arguments appear as ints
    // after it: the digital's number (objectNumber) and 2.
    EXPECT_EQ(SimMessages::controlDefinition(0, 1, c, "Q0", 2).toHex(' '),
              hex("574367 0000 0100 | b90b0000 0a000000 01000000 0200 5130 | d1070000 | 02000000").toHex(' '));

    SimOutput o;
    o.number = 4001;
    o.station = 10;
    o.group = 2;
    o.name = "S";
    o.outputNumber = 7;
    // The word after the output index is the analog index of the output. The schema test reads it
    // from the output definition as the analog the output belongs to.
    EXPECT_EQ(SimMessages::outputDefinition(0, 6, o).toHex(' '),
              hex("572b67 0000 0600 | a10f0000 0a000000 02000000 0100 53 | 07000000").toHex(' '));
}

TEST(SimSignalMessages, InformationRecords)
{
    // One fixed time with milliseconds. Both digital times use it, so their two 8-byte groups in
    // the golden bytes are identical.
    const QDateTime changed(QDate(2024, 3, 5), QTime(14, 7, 9, 250));
    SimMessages::AnalogInformation i;
    i.number = 1001;
    i.station = 10;
    i.group = 1;
    i.name = "U";
    i.deadband = 0.5f;
    i.alarmMin = 104;
    i.alarmMax = 121;
    i.criticalMin = 99;
    i.criticalMax = 126;
    i.unit = "kV";
    i.protectionType = "P";
    i.nominalCurrent = 1.5f;
    i.saveEvents = false;
    i.saveInterval = 900;
    i.periodicalSave = true;
    i.priority = 2;
    i.precision = 3;
    i.digits = 1;
    i.zeroLevel = 0.5f;
    i.scaleLow = 0;
    i.scaleHigh = 130;
    i.status = 0x5004;
    i.atObject = 7;
    i.atController = 8;
    i.pseudoMode = 1;
    i.lastChanged = changed;
    i.alarm = true;
    // The record as the information window reads it: one word after the name.
    EXPECT_EQ(SimMessages::analogInformation(i).toHex(' '),
              hex("57416f e9030000 | 0a000000 01000000 0100 55 | 0000 | 00000000 | 0000003f 0000d042 0000f242 0000c642 "
                  "0000fc42 | 0200 6b56 | 0100 50 | 00000000 | 0000c03f | 0000 | 8403 | 0100 | 0200 | 0300 | 0100 | "
                  "0000003f | 00000000 | 00000243 | 0450 | 07000000 | 08000000 | 0100 | 00 2224 07 0e 05 03 7c | "
                  "20 0000 00 00 01 01 64 | 01")
                  .toHex(' '));

    SimMessages::DigitalInformation d;
    d.number = 2001;
    d.station = 10;
    d.group = 1;
    d.name = "Q";
    d.normalState = 2;
    d.pseudoMode = 0;
    d.saveMeasurements = true;
    d.priority = 1;
    d.lastChanged = changed;
    d.lastControlled = changed;
    d.status = 0x1002;
    // -1 is written as an all-ones int, so a signed reader gets it back as -1.
    d.atObject = -1;
    d.atController = 3;
    d.alarm = false;
    EXPECT_EQ(SimMessages::digitalInformation(d).toHex(' '),
              hex("57446f d1070000 | 0a000000 01000000 0100 51 | 0200 | 0000 | 0100 | 0100 | 00 2224 07 0e 05 03 7c | "
                  "00 2224 07 0e 05 03 7c | 0210 | ffffffff | 03000000 | 00")
                  .toHex(' '));
}

TEST(SimSignalMessages, QueryRowsFollowTheProtocolAndServerVersions)
{
    SimMessages::QueryRow row;
    row.row = 0;
    row.number = 1;
    row.station = 2;
    row.group = 3;
    row.name = "A";
    row.stationName = "S";
    row.value = 1;
    row.status = 0;
    row.kind = 1;
    row.priority = 4;
    row.bay = "b";
    row.voltageClass = "v";
    // The common start of an analog query row. Every case below appends to it, so only the parts
    // that depend on the versions differ.
    const char *head = "57416c 0000 | 01000000 02000000 03000000 0100 41 | 0100 53 | 0000803f | 00000000 | 0000 0000 | "
                       "0000 | 0100 | 00";
    // The trailing priority word, bay and voltage class. The cases show they are appended from
    // server version 5280010 whatever the protocol version.
    const QByteArray tail = hex("0400 0100 62 0100 76");
    struct Case { int protocol; qint32 server; QStringList comments; QByteArray expected; };
    // Comments appear only from protocol version 2. An empty list is a single byte; a non-empty
    // one is a count word followed by the strings.
    const Case cases[] = {
        {1, 5280000, {}, hex(head)},                                    // no comment before version 2
        {1, 5280000, {"x"}, hex(head)},
        {2, 5280000, {}, hex(head) + hex("fe")},                        // the empty comment: one byte
        {4, 5280000, {"x"}, hex(head) + hex("0100 0100 78")},
        {4, 5280010, {}, hex(head) + hex("fe") + tail},                 // priority, bay, voltage class
        {1, 5280012, {}, hex(head) + tail},
    };
    for (const Case &c : cases) {
        row.comments = c.comments;
        EXPECT_EQ(SimMessages::analogQueryRow(row, c.protocol, c.server).toHex(' '), c.expected.toHex(' '))
            << c.protocol << " " << c.server;
    }
    // At most six comment lines travel.
    row.comments = QStringList{"1", "2", "3", "4", "5", "6", "7"};
    // Seven comments give the count 6, read right after the head, so extra lines are dropped
    // rather than counted.
    const QByteArray seven = SimMessages::analogQueryRow(row, 4, 5280000);
    EXPECT_EQ(seven.mid(hex(head).size(), 2), hex("0600"));

    // Digital rows carry the comment whatever the protocol version.
    SimMessages::QueryRow d = row;
    d.comments = {};
    d.pseudoMode = 2;
    d.statusText = "On";
    d.normalStatusText = "";
    const QByteArray dhead = hex("57446c 0000 | 01000000 02000000 03000000 0100 41 | 0100 53 | 0000 0000 0000 | 0200 | "
                                 "0200 4f6e | 0000 | 00 | fe");
    EXPECT_EQ(SimMessages::digitalQueryRow(d, 5280000).toHex(' '), dhead.toHex(' '));
    // The server version alone decides whether the same tail is appended.
    EXPECT_EQ(SimMessages::digitalQueryRow(d, 5280010).toHex(' '), (dhead + tail).toHex(' '));
}
