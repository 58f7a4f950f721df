/*
 * Tests the live digital-signal list through LiveFixture. Count and definition messages build the
 * signals, and state messages become display codes written to bound elements and handed to alarms
 * and controls. Deletion renumbering, information replies, query rows, outgoing messages and the
 * rejection of truncated input are covered too. Recording fakes stand in for the control, alarm
 * and query-row ports, and they log each call as a line of text, so a test can compare whole call
 * sequences.
 */
#include "LiveSignalTestSupport.h"

#include <map>
#include <stdexcept>

using namespace livetest;

namespace {

struct RecordingControls : SignalControlPort
{
    QStringList calls;
    bool dialogVisible = false;   // closeVisibleDialogs finds one
    bool grant = true;            // requestControl succeeds for indexes >= 0
    // Maps a digital index to the control indexes that removeControlsOf reports as removed.
    // operator[] returns an empty list for a digital index with no entry.
    std::map<int, std::vector<int>> controlsOfDigital;
    // When set, removeControlsOf throws, which exercises the logged-exception path of deletion.
    bool failRemoval = false;
    bool failInformation = false;
    QList<DigitalInfoRecord> infos;

    bool closeVisibleDialogs(int d) override
    {
        calls << QStringLiteral("close %1").arg(d);
        return dialogVisible;
    }
    bool requestControl(int c) override
    {
        calls << QStringLiteral("request %1").arg(c);
        return c >= 0 && grant;
    }
    void openDigitalOnlyDialog(int d) override { calls << QStringLiteral("digital-only %1").arg(d); }
    void digitalStateChanged(int c, int state, int status) override
    {
        // Status is printed in hex, so "state 0 1 1000" reads as control 0, state 1, status
        // 0x1000.
        calls << QStringLiteral("state %1 %2 %3").arg(c).arg(state).arg(status, 0, 16);
    }
    void measurementAllowedChanged(const TDSignal &s) override
    {
        calls << QStringLiteral("measurement %1 %2").arg(s.index).arg(s.measurementAllowed);
    }
    std::vector<int> removeControlsOf(int d) override
    {
        calls << QStringLiteral("remove %1").arg(d);
        if (failRemoval)
            throw std::runtime_error("control list broken");
        return controlsOfDigital[d];
    }
    void showDigitalInformation(const TDSignal &s, const DigitalInfoRecord &r) override
    {
        // Throws before recording anything, so a failed call leaves both calls and infos
        // unchanged.
        if (failInformation)
            throw std::runtime_error("dialog gone");
        calls << QStringLiteral("info %1").arg(s.index);
        infos << r;
    }
};

struct RecordingAlarms : SignalAlarmPort
{
    QStringList calls;
    void signalChanged(const TASignal &s) override { calls << QStringLiteral("A%1").arg(s.id.number); }
    void signalChanged(const TDSignal &s) override
    {
        calls << QStringLiteral("D%1 state %2").arg(s.id.number).arg(s.state);
    }
};

struct RecordingQueries : QueryRowSink
{
    QList<DigitalQueryRow> rows;
    QStringList times;
    void addAnalogRow(const AnalogQueryRow &) override {}
    void addDigitalRow(const DigitalQueryRow &r) override { rows << r; }
    // Logs "D" or "A" plus the row number, for example "D 2" for a digital row 2.
    void setQueryTime(bool d, quint16 row, const vantatime &) override
    {
        times << QStringLiteral("%1 %2").arg(d ? "D" : "A").arg(row);
    }
};

// Builds a 'W','D','o' information reply for the given signal number.
// InformationReplyGoesToTheControls checks these fixed fields: normal state 1, priority 3, status
// 0x8000, atController 6 and alarm 1.
QByteArray digitalInfo(qint32 number)
{
    MessageWriter w{'W', 'D', 'o'};
    w.writeInt(number).writeInt(1).writeInt(2).writeString(QStringLiteral("Q1 breaker"));
    w.writeWord(1).writeWord(0).writeWord(1).writeWord(3);
    vantatime t;
    t.setFields(7, 0, 0, 3, 4, 24);
    writeTime(w, t);
    writeTime(w, t);
    w.writeWord(0x8000).writeInt(5).writeInt(6).writeByte(1);
    return w.bytes();
}

struct DigitalFixture : LiveFixture
{
    RecordingControls controls;
    RecordingAlarms alarms;
    RecordingQueries queries;

    DigitalFixture()
    {
        // Every test in this fixture sends port calls into the three recorders.
        live.setControlPort(&controls);
        live.setAlarmPort(&alarms);
        live.setQueryRowSink(&queries);
    }

    // n digital signals numbers 200, 201, ..., control index i.
    void load(int n)
    {
        receive(digitalN(n));
        for (int i = 0; i < n; ++i) {
            DigitalDef d;
            d.index = i;
            d.controlIndex = i;
            d.id = makeId(200 + i);
            receive(digitalG(d));
        }
        // Clears calls made while loading, so each test sees only the calls its own steps cause.
        controls.calls.clear();
    }

    // Flattens every field the malformed-message test must find unchanged, one line per signal,
    // plus the expected and received counts.
    QStringList snapshot() const
    {
        QStringList out;
        for (const auto &p : live.digital) {
            const TDSignal &s = *p;
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(s.index).arg(s.id.number).arg(s.defined)
                       .arg(s.state).arg(s.status).arg(s.quality).arg(s.pseudoMode).arg(s.controlIndex)
                       .arg(s.measurementAllowed)
                + QStringLiteral("|%1|%2|%3").arg(s.refreshPending).arg(s.lastMeasurementAllowed)
                      .arg(s.onCommandText);
        }
        out << QStringLiteral("expected %1 received %2").arg(live.digital.expectedCount())
                   .arg(live.digital.receivedCount());
        return out;
    }
};

} // namespace

TEST_F(DigitalFixture, DefinitionsWithDefaultTexts)
{
    OperatorSettings &os = ctx.operatorSettings;
    // Events 10 and 11 supply the command texts when a definition leaves its on and off texts
    // empty. digitalDefaultText1 and digitalDefaultText2 supply the empty state texts.
    os.eventTypeNames[10] = QStringLiteral("Switch on");
    os.eventTypeNames[11] = QStringLiteral("Switch off");
    os.digitalDefaultText1 = QStringLiteral("On");
    os.digitalDefaultText2 = QStringLiteral("Off");
    os.stateText0 = QStringLiteral("Between");
    os.stateText3 = QStringLiteral("Faulty");

    receive(digitalN(2));
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TDSignalUnit: 2")));
    DigitalDef d;
    d.id = makeId(200, QStringLiteral("Q1"));
    d.onText.clear();
    d.offText.clear();
    d.text1.clear();
    d.text2.clear();
    d.controlIndex = 4;
    receive(digitalG(d));
    const TDSignal &s = *live.digital.at(0);
    EXPECT_TRUE(s.defined);
    EXPECT_EQ(s.onCommandText, QStringLiteral("Switch on"));
    EXPECT_EQ(s.offCommandText, QStringLiteral("Switch off"));
    EXPECT_EQ(s.stateText1, QStringLiteral("On"));
    EXPECT_EQ(s.stateText2, QStringLiteral("Off"));
    EXPECT_EQ(s.controlIndex, 4);
    EXPECT_EQ(s.normalState, 1);
    EXPECT_EQ(s.bay, QStringLiteral("Bay 2"));
    EXPECT_EQ(s.voltageClass, QStringLiteral("10 kV"));
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TDSignalUnit: add 0 200")));
    EXPECT_TRUE(s.hasOnCommand());
    EXPECT_TRUE(s.hasOffCommand());

    // State 0 and state 3 take the operator texts, states 1 and 2 take the signal's own texts, and
    // any other state, such as 7, falls back to its number.
    const QStringList states{TDSignalList::stateText(s, 0, &os), TDSignalList::stateText(s, 1, &os),
                             TDSignalList::stateText(s, 2, &os), TDSignalList::stateText(s, 3, &os),
                             TDSignalList::stateText(s, 7, &os)};
    EXPECT_EQ(states, (QStringList{"Between", "On", "Off", "Faulty", "7"}));
}

TEST(DigitalCommands, StarAndEqualTextsHideButtons)
{
    struct Case
    {
        const char *on;
        const char *off;
        bool hasOn;
        bool hasOff;
    };
    // A "*" text hides its button. When both texts are equal, only the off (state-2) command
    // remains.
    const Case cases[] = {
        {"Close", "Open", true, true},
        {"*", "Open", false, true},
        {"Close", "*", true, false},
        {"*", "*", false, false},
        {"Trip", "Trip", false, true},   // equal texts: only the state-2 command
    };
    for (const Case &c : cases) {
        TDSignal s;
        s.onCommandText = QString::fromLatin1(c.on);
        s.offCommandText = QString::fromLatin1(c.off);
        EXPECT_EQ(s.hasOnCommand(), c.hasOn) << c.on << "/" << c.off;
        EXPECT_EQ(s.hasOffCommand(), c.hasOff) << c.on << "/" << c.off;
    }
}

TEST_F(DigitalFixture, DisplayCodes)
{
    load(1);
    bind(QStringLiteral("q"), 200);
    struct Case
    {
        int state, status, pseudoMode, quality, measurementAllowed, code;
    };
    // Rows 1 and 2 differ only in quality, and the code rises from 2 to 66, so bad quality adds
    // 64.
    const Case cases[] = {
        {2, 0x1000, 2, 0x0001, 1, 2},
        {2, 0x1000, 2, 0x0000, 1, 66},     // bad quality
        {2, 0x1200, 2, 0x0000, 1, 74},     // invalid and bad quality: 64 once, + 8
        {1, 0x0000, 2, 0x0001, 1, 5},
        {1, 0x1000, 1, 0x0001, 1, 33},
        {0, 0x1002, 2, 0x0001, 1, 8},
        {3, 0x9000, 2, 0x0001, 1, 139},
        {1, 0x1000, 2, 0x0001, 0, 17},
        {2, 0x1001, 3, 0x0001, 1, 2},      // executed bit not shown
    };
    for (const Case &c : cases) {
        // Sets the measurement flag for index 0 before each state message, so the flag is in place
        // when the code is computed.
        receive(MessageWriter{'W', 'D', '1'}.writeWord(0).writeWord(c.measurementAllowed).bytes());
        receive(digitalA(0, c.state, c.status, c.pseudoMode, 0, c.quality));
        EXPECT_EQ(player.values.value("q.set.s3xx"), QString::number(c.code))
            << "state " << c.state << " status " << std::hex << c.status << " quality " << c.quality;
    }
}

TEST_F(DigitalFixture, EveryChangeGoesToEveryServedElement)
{
    // Registers level 6 for the server-element bindings below.
    levels.registerLevel(6, QStringLiteral("sub"), -1, true);
    load(1);
    bind(QStringLiteral("a"), 200);
    bind(QStringLiteral("b"), 200);
    // Server elements are written under a "_levelN." prefix. The test expects c5 under _level5, c6
    // under _level6, and c7, with level 7, under _level0.
    bind(QStringLiteral("c5.set.s3xx"), 200, BindingEntry::ServerElement, 5);
    bind(QStringLiteral("c6.set.s3xx"), 200, BindingEntry::ServerElement, 6);
    bind(QStringLiteral("c7.set.00xx"), 200, BindingEntry::ServerElement, 7);
    player.take();

    receive(digitalA(0, 1, 0x1000, 2, 0));
    EXPECT_EQ(player.takePaths(), (QStringList{"a.set.s3xx", "b.set.s3xx", "_level5.c5.set.s3xx",
                                               "_level6.c6.set.s3xx", "_level0.c7.set.s3xx"}));
    // The log records each write with its value and an "OK".
    EXPECT_TRUE(takeLog().contains(QStringLiteral("a.set.s3xx : 1 OK")));
    controls.calls.clear();

    // Nothing changed: nothing written, but the control still hears the state.
    receive(digitalA(0, 1, 0x1000, 2, 0));
    EXPECT_TRUE(player.take().isEmpty());
    EXPECT_TRUE(takeLog().contains(QStringLiteral(" : NOT(changed OR force)")));
    EXPECT_EQ(controls.calls, QStringList{"state 0 1 1000"});

    // Inactive elements: only those of the current level and of held levels are served.
    levels.unload();
    // After unloading, level 5 becomes current, so only its element is served until level 6 is
    // marked as held.
    levels.currentLevelNumber = 5;
    receive(digitalA(0, 2, 0x1000, 2, 0));
    EXPECT_EQ(player.takePaths(), QStringList{"_level5.c5.set.s3xx"});
    levels.markHeld(6);
    receive(digitalA(0, 1, 0x1000, 2, 0));
    EXPECT_EQ(player.takePaths(), (QStringList{"_level5.c5.set.s3xx", "_level6.c6.set.s3xx"}));
}

TEST_F(DigitalFixture, AlarmEntriesHearStates)
{
    load(1);
    // An alarm-entry binding needs no element path, and it hears every state through the alarm
    // port's signalChanged.
    bind(QString(), 200, BindingEntry::AlarmEntry, 99);
    receive(digitalA(0, 2, 0x1000, 2, 0));
    EXPECT_EQ(alarms.calls, QStringList{"D200 state 2"});
}

TEST_F(DigitalFixture, StateForNextIndexAppendsUnnamedSignal)
{
    load(1);
    // An index equal to the current size (1) appends a new defined signal with a default id. Index
    // 5, further out, is ignored and the size stays 2.
    receive(digitalA(1, 2, 0x1000, 2, -1));
    ASSERT_EQ(live.digital.size(), 2);
    const TDSignal &s = *live.digital.at(1);
    EXPECT_TRUE(s.defined);
    EXPECT_EQ(s.index, 1);
    EXPECT_EQ(s.id, TId());
    EXPECT_EQ(s.state, 2);
    receive(digitalA(5, 2, 0x1000));
    EXPECT_EQ(live.digital.size(), 2);

    // A placeholder without definition takes no state.
    receive(digitalN(2));
    takeLog();
    receive(digitalA(1, 2, 0x1000));
    EXPECT_EQ(live.digital.at(1)->state, 0);
    EXPECT_TRUE(takeLog().contains(QStringLiteral("DSignal 1 not readytouse")));
}

TEST_F(DigitalFixture, PseudoOrControlChangeClosesVisibleDialog)
{
    load(2);
    receive(digitalA(1, 1, 0x1000, 2, 1));
    EXPECT_EQ(controls.calls, QStringList{"state 1 1 1000"});
    controls.calls.clear();

    // Pseudo mode changes under a visible dialog: it is closed, the update forced, and
    // control requested again; refused in mode 0, the digital-only dialog opens.
    controls.dialogVisible = true;
    // Refuses every control request, so the refusal path runs.
    controls.grant = false;
    player.take();
    bind(QStringLiteral("p"), 201);
    player.take();
    receive(digitalA(1, 1, 0x1000, 0, 1));
    EXPECT_EQ(controls.calls, (QStringList{"close 1", "state 1 1 1000", "request 1", "digital-only 1"}));
    // The bound element gets code 33 even though state and status are unchanged, because the
    // update is forced.
    EXPECT_EQ(player.values.value("p.set.s3xx"), QStringLiteral("33"));
    controls.calls.clear();

    // Mode 1 (temporarily pseudo): no digital-only dialog.
    receive(digitalA(1, 1, 0x1000, 1, 1));
    EXPECT_EQ(controls.calls, (QStringList{"close 1", "state 1 1 1000", "request 1"}));
    controls.calls.clear();

    // A new control index is taken, forced path or not.
    controls.dialogVisible = false;
    // With no dialog visible, the close check still names digital 1 but nothing is requested. The
    // state report names the old control 1, and the new index 7 is stored afterwards.
    receive(digitalA(1, 1, 0x1000, 1, 7));
    EXPECT_EQ(controls.calls, (QStringList{"close 1", "state 1 1 1000"}));
    EXPECT_EQ(live.digital.at(1)->controlIndex, 7);
    controls.calls.clear();
    receive(digitalA(1, 2, 0x1001, 1, 7));
    EXPECT_EQ(controls.calls, QStringList{"state 7 2 1001"});

    // The state still goes to the control it was attached to; without a control
    // nothing is handed on afterwards.
    controls.calls.clear();
    // Moving to -1 still reports to control 7, the previous one. The repeat that follows, already
    // at -1, hands nothing on.
    receive(digitalA(1, 2, 0x1001, 1, -1));
    EXPECT_EQ(controls.calls, (QStringList{"close 1", "state 7 2 1001"}));
    controls.calls.clear();
    receive(digitalA(1, 2, 0x1001, 1, -1));
    EXPECT_TRUE(controls.calls.isEmpty());
}

TEST_F(DigitalFixture, MeasurementFlag)
{
    load(2);
    bind(QStringLiteral("m"), 201);
    receive(digitalA(1, 1, 0x1000, 2, 1));
    controls.calls.clear();
    // A 'W','D','1' message with 0 clears both measurementAllowed and lastMeasurementAllowed,
    // rewrites the code as 17, and tells the controls the state and then the measurement flag.
    receive(MessageWriter{'W', 'D', '1'}.writeWord(1).writeWord(0).bytes());
    EXPECT_EQ(live.digital.at(1)->measurementAllowed, 0);
    EXPECT_EQ(live.digital.at(1)->lastMeasurementAllowed, 0);
    EXPECT_EQ(player.values.value("m.set.s3xx"), QStringLiteral("17"));
    EXPECT_EQ(controls.calls, (QStringList{"state 1 1 1000", "measurement 1 0"}));
}

TEST_F(DigitalFixture, DeletionRenumbersSignalsAndControls)
{
    load(5);
    // Digital 4 shares control 1 with digital 1, so removing digital 1 must detach digital 4 as
    // well.
    live.digital.at(4)->controlIndex = 1;   // a second signal on the removed control
    controls.controlsOfDigital[1] = {1};
    receive(MessageWriter{'W', 'D', 'd'}.writeWord(1).bytes());
    EXPECT_EQ(controls.calls, QStringList{"remove 1"});
    ASSERT_EQ(live.digital.size(), 4);
    QList<int> numbers, indexes, controlIndexes;
    for (const auto &s : live.digital) {
        numbers << s->id.number;
        indexes << s->index;
        controlIndexes << s->controlIndex;
    }
    // Signals after the removed one shift down by one index. Control indexes above the removed
    // control shift down, and any equal to it become -1. Traced: controls {0,2,3,1} of signals
    // 200, 202, 203 and 204 become {0,1,2,-1}.
    EXPECT_EQ(numbers, (QList<int>{200, 202, 203, 204}));
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(controlIndexes, (QList<int>{0, 1, 2, -1}));

    // Two controls removed at once.
    controls.controlsOfDigital[0] = {0, 2};
    receive(MessageWriter{'W', 'D', 'd'}.writeWord(0).bytes());
    controlIndexes.clear();
    for (const auto &s : live.digital)
        controlIndexes << s->controlIndex;
    EXPECT_EQ(controlIndexes, (QList<int>{0, -1, -1}));

    // Beyond the list: nothing; a failing control list: logged, the signal stays.
    controls.calls.clear();
    // Index 3 is past the three remaining signals, so no removal is attempted.
    receive(MessageWriter{'W', 'D', 'd'}.writeWord(3).bytes());
    EXPECT_TRUE(controls.calls.isEmpty());
    controls.failRemoval = true;
    takeLog();
    // The exception from the control list is logged with tag #0025_4, and the signal is not
    // deleted.
    receive(MessageWriter{'W', 'D', 'd'}.writeWord(0).bytes());
    EXPECT_EQ(live.digital.size(), 3);
    EXPECT_TRUE(takeLog().contains(QStringLiteral("EXCEPT #0025_4 control list broken")));
}

TEST_F(DigitalFixture, InformationReplyGoesToTheControls)
{
    load(2);
    // The reply is matched by signal number: 201 is digital index 1. Number 999 matches no signal
    // and makes no call.
    receive(digitalInfo(201));
    EXPECT_EQ(controls.calls, QStringList{"info 1"});
    ASSERT_EQ(controls.infos.size(), 1);
    const DigitalInfoRecord &r = controls.infos[0];
    EXPECT_EQ(r.name, QStringLiteral("Q1 breaker"));
    EXPECT_EQ(r.normalState, 1);
    EXPECT_EQ(r.priority, 3);
    EXPECT_EQ(r.lastChanged.hour, 7);
    EXPECT_EQ(r.status, 0x8000);
    EXPECT_EQ(r.atController, 6);
    EXPECT_EQ(r.alarm, 1);

    receive(digitalInfo(999));
    EXPECT_EQ(controls.calls.size(), 1);

    takeLog();
    controls.failInformation = true;
    // The exception thrown by the dialog is caught and logged with tag #0017.
    receive(digitalInfo(201));
    EXPECT_TRUE(takeLog().contains(QStringLiteral("EXCEPT #0017 dialog gone")));
}

TEST_F(DigitalFixture, QueryRows)
{
    // Builds a 'W','D','l' query row for row 2. Only when tail is set does it append the priority
    // 2, bay "B7" and voltage class "35 kV".
    const auto row = [](bool tail) {
        MessageWriter w{'W', 'D', 'l'};
        w.writeWord(2);
        writeIdTo(w, makeId(55, QStringLiteral("Q5")));
        w.writeString(QStringLiteral("Kiisa")).writeWord(0).writeWord(0).writeWord(0).writeWord(1);
        w.writeString(QStringLiteral("Open")).writeString(QStringLiteral("Closed")).writeByte(0);
        w.writeWord(1).writeString(QStringLiteral("maintenance"));
        if (tail)
            w.writeWord(2).writeString(QStringLiteral("B7")).writeString(QStringLiteral("35 kV"));
        return w.bytes();
    };
    receive(row(false));   // the comment comes whatever the protocol version
    // From this server version number on, the reader expects the tail fields. The row read
    // earlier, without them, gets priority -1.
    ctx.version.serverVersionNumber = 5280010;
    receive(row(true));
    // A 'W','D','b' message carries the query time for row 2, logged as "D 2".
    MessageWriter b{'W', 'D', 'b'};
    b.writeWord(2);
    writeTime(b, vantatime());
    receive(b.bytes());
    ASSERT_EQ(queries.rows.size(), 2);
    EXPECT_EQ(queries.rows[0].comment, QStringLiteral("maintenance"));
    EXPECT_EQ(queries.rows[0].statusText, QStringLiteral("Open"));
    EXPECT_EQ(queries.rows[0].normalStatusText, QStringLiteral("Closed"));
    EXPECT_EQ(queries.rows[0].pseudoMode, 1);
    EXPECT_EQ(queries.rows[0].priority, -1);
    EXPECT_EQ(queries.rows[1].priority, 2);
    EXPECT_EQ(queries.rows[1].bay, QStringLiteral("B7"));
    EXPECT_EQ(queries.times, QStringList{"D 2"});
}

TEST_F(DigitalFixture, MessagesToTheServer)
{
    load(3);
    TDSignal &s = *live.digital.at(2);
    sender.take();
    live.digital.sendMeasurementToggle(s);
    live.digital.sendInfoRequest(s);
    live.digital.sendPseudoToggle(s);
    live.digital.sendQueryMeasurement(false);
    // Each request is keyed by the signal's index 2. The query-measurement request carries 0 for
    // false after sub code 0xDC.
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', 'D', '1'}.writeWord(2).writeWord(0).bytes(),
                                                MessageWriter{'W', 'D', 'e'}.writeWord(2).bytes(),
                                                MessageWriter{'W', 'D', 'p'}.writeWord(2).bytes(),
                                                MessageWriter{'W', 'D', char(0xDC)}.writeWord(0).bytes()}));
}

TEST_F(DigitalFixture, MalformedMessagesChangeNothing)
{
    load(3);
    bind(QStringLiteral("x"), 200);
    receive(digitalA(0, 1, 0x1000, 2, 0));
    // Sets the version before the loop, so the 'l' case is read with its tail fields.
    ctx.version.serverVersionNumber = 5280012;
    player.take();
    controls.calls.clear();
    takeLog();

    DigitalDef g;
    g.index = 3;
    g.id = makeId(777);
    MessageWriter l{'W', 'D', 'l'};
    l.writeWord(2);
    writeIdTo(l, makeId(5)).writeString(QStringLiteral("s")).writeWord(0).writeWord(0).writeWord(0).writeWord(1);
    // This row's fields differ from the well-formed row in QueryRows.
    l.writeString(QStringLiteral("a")).writeString(QStringLiteral("b")).writeByte(0).writeByte(0xFE);
    l.writeWord(2).writeString(QStringLiteral("B7")).writeString(QStringLiteral("35 kV"));
    MessageWriter b{'W', 'D', 'b'};
    b.writeWord(2);
    writeTime(b, vantatime());
    struct Case
    {
        QByteArray message;
        const char *tag;
    };
    // Each case pairs a message with the log tag that every line it causes must start with. The
    // 'd' case fails with #0025_3 and the information reply with #0016, and all others with #1002.
    const QList<Case> cases{
        {digitalN(9), "EXCEPT #1002 "},
        {digitalG(g), "EXCEPT #1002 "},
        {digitalA(0, 2, 0x1200, 1, 2, 0), "EXCEPT #1002 "},
        {digitalA(3, 2, 0x1200, 1, 2, 0), "EXCEPT #1002 "},   // would append
        {MessageWriter{'W', 'D', '1'}.writeWord(0).writeWord(0).bytes(), "EXCEPT #1002 "},
        {MessageWriter{'W', 'D', 'c'}.writeWord(0).bytes(), "EXCEPT #1002 "},
        {b.bytes(), "EXCEPT #1002 "},
        {l.bytes(), "EXCEPT #1002 "},
        {MessageWriter{'W', 'D', 'd'}.writeWord(0).bytes(), "EXCEPT #0025_3 "},
        {digitalInfo(200), "EXCEPT #0016 "},
    };
    const QStringList before = snapshot();
    for (const Case &c : cases) {
        // Feeds every cut that truncations returns and requires the snapshot to stay as it was
        // after each one.
        for (const QByteArray &cut : truncations(c.message)) {
            receive(cut);
            ASSERT_EQ(snapshot(), before) << "after " << cut.toHex().constData();
        }
        const QStringList log = takeLog();
        // Each case must log at least one line, so a rejection is never silent.
        ASSERT_FALSE(log.isEmpty());
        for (const QString &line : log)
            EXPECT_TRUE(line.startsWith(QLatin1String(c.tag))) << line.toStdString();
    }
    // No rejected message may have reached the player, the controls or the query sink.
    EXPECT_TRUE(player.take().isEmpty());
    EXPECT_TRUE(controls.calls.isEmpty());
    EXPECT_TRUE(queries.rows.isEmpty());
    EXPECT_TRUE(queries.times.isEmpty());
}
