#include "LiveSignalTestSupport.h"

#include "signals/SignalText.h"

#include <QLocale>

using namespace livetest;

namespace {

using Writes = QList<QPair<QString, QString>>;

class FakeDialog : public AnalogSignalDialog
{
public:
    explicit FakeDialog(int *released = nullptr) : m_released(released) {}
    bool visible = false;
    bool infoRequested = false;
    QList<bool> measurementCaptions;
    QList<bool> outputRefreshes;
    QList<bool> outputPanel;

    bool isVisible() const override { return visible; }
    bool informationRequested() const override { return infoRequested; }
    void setMeasurementAllowed(bool allowed) override { measurementCaptions << allowed; }
    void refreshOutputPanel(bool showResult) override { outputRefreshes << showResult; }
    void setOutputPanelVisible(bool v) override { outputPanel << v; }
    void release() override
    {
        if (m_released)
            ++*m_released;
        delete this;
    }

private:
    int *m_released;
};

// Records the signal numbers whose dialog was opened and each information record shown; opening
// creates a FakeDialog only when the signal has none, so a dialog set by a test is kept.
struct RecordingDialogs : AnalogDialogPort
{
    QList<int> opened;
    QList<AnalogInfoRecord> infos;
    void openDialog(TASignal &s) override
    {
        opened << s.id.number;
        if (!s.dialog)
            s.dialog.reset(new FakeDialog);
    }
    void showInformation(const AnalogInfoRecord &r) override { infos << r; }
};

// Records each alarm notification as text: for analog signals the number, status in hex and the
// value text with unit. onCall lets a test act from inside the notification.
struct RecordingAlarms : SignalAlarmPort
{
    QStringList calls;
    std::function<void()> onCall;
    void signalChanged(const TASignal &s) override
    {
        calls << QStringLiteral("A%1 %2 %3").arg(s.id.number).arg(s.status, 0, 16).arg(TASignalList::valueText(s, true));
        if (onCall)
            onCall();
    }
    void signalChanged(const TDSignal &s) override { calls << QStringLiteral("D%1").arg(s.id.number); }
};

// Collects query rows and formats each query time as kind letter, row number and time text.
struct RecordingQueries : QueryRowSink
{
    QList<AnalogQueryRow> analog;
    QList<DigitalQueryRow> digital;
    QStringList times;
    void addAnalogRow(const AnalogQueryRow &r) override { analog << r; }
    void addDigitalRow(const DigitalQueryRow &r) override { digital << r; }
    void setQueryTime(bool d, quint16 row, const vantatime &t) override
    {
        times << QStringLiteral("%1 %2 %3").arg(d ? "D" : "A").arg(row).arg(t.dateTimeText(TimeFormats(), false, false));
    }
};

QByteArray infoRecord(qint32 number, float scaleLow, float scaleHigh)
{
    MessageWriter w{'W', 'A', 'o'};
    w.writeInt(number).writeInt(1).writeInt(2).writeString(QStringLiteral("Feeder current"));
    w.writeWord(7).writeSingle(0).writeSingle(0.5f).writeSingle(10).writeSingle(90).writeSingle(5).writeSingle(95);
    w.writeString(QStringLiteral("A")).writeString(QStringLiteral("MiCOM")).writeSingle(0).writeSingle(400);
    w.writeWord(1).writeWord(900).writeWord(1).writeWord(3).writeWord(1).writeWord(2);
    w.writeSingle(0.1f).writeSingle(scaleLow).writeSingle(scaleHigh).writeWord(0x1000);
    w.writeInt(11).writeInt(12).writeWord(2);
    vantatime t;
    t.setFields(12, 30, 0, 5, 6, 24);
    writeTime(w, t);
    writeTime(w, t);
    w.writeByte(1);
    return w.bytes();
}

struct AnalogFixture : LiveFixture
{
    RecordingDialogs dialogs;
    RecordingAlarms alarms;
    RecordingQueries queries;

    // Registers the three recording ports before any message arrives, so every notification of a
    // test is captured.
    AnalogFixture()
    {
        live.setAnalogDialogPort(&dialogs);
        live.setAlarmPort(&alarms);
        live.setQueryRowSink(&queries);
    }

    // n signals, each with one element "a<i>" showing its value i; nothing written since.
    void showingOneElementEach(int n)
    {
        load(n);
        for (int i = 0; i < n; ++i) {
            bind(QStringLiteral("a%1").arg(i), 100 + i);
            // Signal i gets value i, which writes its element once; the take after the loop clears
            // those writes, so later checks see only new ones.
            receive(analogA(i, float(i), 0x1000));
        }
        player.take();
    }

    // n analog signals with numbers 100, 101, ... defined in the full form.
    void load(int n, int digits = 2)
    {
        // Announces n placeholders first; each analogX then defines index i with number 100 + i,
        // so index and number differ by 100 throughout these tests.
        receive(analogN(n));
        for (int i = 0; i < n; ++i) {
            AnalogDef d;
            d.index = i;
            d.id = makeId(100 + i);
            d.digits = digits;
            receive(analogX(d));
        }
    }

    // The observable state of the list, for "nothing changed" checks.
    QStringList snapshot() const
    {
        QStringList out;
        for (const auto &p : live.analog) {
            const TASignal &s = *p;
            // Joins every field that the malformed-message test must see unchanged, split over two
            // arg chains.
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9").arg(s.index).arg(s.id.number).arg(s.defined)
                       .arg(s.status).arg(double(s.value)).arg(s.rawValue).arg(s.pseudoMode).arg(s.outputIndex)
                       .arg(s.measurementAllowed)
                + QStringLiteral("|%1|%2|%3|%4").arg(s.refreshPending).arg(s.trendCountdown).arg(s.unit)
                      .arg(s.fullDefinition);
        }
        out << QStringLiteral("expected %1 received %2 loaded %3").arg(live.analog.expectedCount())
                   .arg(live.analog.receivedCount()).arg(live.analog.loaded());
        return out;
    }
};

} // namespace

// ---- Loading ---------------------------------------------------------------------------

TEST_F(AnalogFixture, LoadingDefinitionsInBothForms)
{
    // Placeholders start undefined, with a pending refresh, no output index (-1), no trend
    // countdown (-1) and pseudo mode 0; the log line reports the count.
    receive(analogN(3));
    ASSERT_EQ(live.analog.size(), 3);
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TASignalUnit: 3 3")));
    for (const auto &s : live.analog) {
        EXPECT_FALSE(s->defined);
        EXPECT_TRUE(s->refreshPending);
        EXPECT_EQ(s->outputIndex, -1);
        EXPECT_EQ(s->trendCountdown, -1);
        EXPECT_EQ(s->pseudoMode, 0);
    }

    AnalogDef x;
    x.index = 0;
    x.id = makeId(500, QStringLiteral("L1 current"), 3, 4);
    x.outputIndex = 2;
    x.calculated = true;
    // The full form stores every AnalogDef field, including those filled from the support defaults
    // (unit, scale, limits, bay, voltage class, unit text, pseudo mode), and sets fullDefinition.
    receive(analogX(x));
    const TASignal *s0 = live.analog.at(0);
    EXPECT_TRUE(s0->defined);
    EXPECT_TRUE(s0->fullDefinition);
    EXPECT_EQ(s0->id, x.id);
    EXPECT_EQ(s0->unit, QStringLiteral("A"));
    EXPECT_EQ(s0->digits, 2);
    EXPECT_TRUE(s0->calculated);
    EXPECT_EQ(s0->outputIndex, 2);
    EXPECT_EQ(s0->scaleHigh, 100.0f);
    EXPECT_EQ(s0->criticalMax, 95.0f);
    EXPECT_EQ(s0->bay, QStringLiteral("Bay 1"));
    EXPECT_EQ(s0->voltageClass, QStringLiteral("110 kV"));
    EXPECT_EQ(s0->unitText, QStringLiteral("Amps"));
    EXPECT_EQ(s0->pseudoMode, 2);
    EXPECT_TRUE(contains(takeLog(), QStringLiteral("TASignalUnit: add 0 500")));

    AnalogDef g;
    g.index = 1;
    g.id = makeId(501);
    g.unit = QStringLiteral("MW");
    g.deadband = 0.25f;
    g.alarmMin = 1;
    g.criticalMax = 77;
    // The short form leaves fullDefinition false; after it the test expects measurement allowed 1
    // and priority 2.
    receive(analogG(g));
    const TASignal *s1 = live.analog.at(1);
    EXPECT_TRUE(s1->defined);
    EXPECT_FALSE(s1->fullDefinition);
    EXPECT_EQ(s1->unit, QStringLiteral("MW"));
    EXPECT_EQ(s1->deadband, 0.25f);
    EXPECT_EQ(s1->alarmMin, 1.0f);
    EXPECT_EQ(s1->criticalMax, 77.0f);
    EXPECT_EQ(s1->measurementAllowed, 1);
    EXPECT_EQ(s1->priority, 2);

    // Beyond the end: ignored; at the end: appended.
    x.index = 5;
    receive(analogX(x));
    EXPECT_EQ(live.analog.size(), 3);
    // Index 3 equals the current size 3, so it is appended, which completes the list and sets
    // loaded.
    x.index = 3;
    x.id = makeId(503);
    receive(analogX(x));
    ASSERT_EQ(live.analog.size(), 4);
    EXPECT_EQ(live.analog.at(3)->index, 3);
    EXPECT_TRUE(live.analog.loaded());

    // A second definition of a defined index only asks for a full refresh.
    live.analog.at(0)->refreshPending = false;
    x.index = 0;
    x.id = makeId(999);
    // The redefinition keeps number 500 instead of 999; only refreshPending is set again.
    receive(analogX(x));
    EXPECT_EQ(live.analog.at(0)->id.number, 500);
    EXPECT_TRUE(live.analog.at(0)->refreshPending);
}

// ---- Update algorithm ------------------------------------------------------------------

TEST_F(AnalogFixture, FirstUpdateWritesEverythingUnchangedUpdateNothing)
{
    load(2);
    // Two elements of signal 100 and one of 101; the take clears any writes caused by binding.
    bind(QStringLiteral("_level0.f.1.1"), 100);
    bind(QStringLiteral("_level0.f.1.2"), 100);
    bind(QStringLiteral("_level0.f.2.1"), 101);
    player.take();

    // The first value writes value text with two digits, unit and display code 0 to each element
    // in binding order; the log records each element with its code and again with OK.
    receive(analogA(0, 12.6f, 0x1000));
    EXPECT_EQ(player.take(), (Writes{{"_level0.f.1.1.val.vv", "12.60"},
                                     {"_level0.f.1.1.unit", "A"},
                                     {"_level0.f.1.1.set.s3xx", "0"},
                                     {"_level0.f.1.2.val.vv", "12.60"},
                                     {"_level0.f.1.2.unit", "A"},
                                     {"_level0.f.1.2.set.s3xx", "0"}}));
    const QStringList log = takeLog();
    EXPECT_TRUE(log.contains(QStringLiteral("_level0.f.1.1 : 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("_level0.f.1.1 : 0 OK")));

    // Same value, status and mode: nothing at all.
    receive(analogA(0, 12.6f, 0x1000));
    EXPECT_TRUE(player.take().isEmpty());

    // A new value: value and unit again, the display code only when it changes.
    receive(analogA(0, 13.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"_level0.f.1.1.val.vv", "_level0.f.1.1.unit", "_level0.f.1.2.val.vv",
                                               "_level0.f.1.2.unit"}));
    // Adding 0x0008 changes the display code to 3, so a code change writes all three paths of both
    // elements: 6 writes, even with the value unchanged.
    receive(analogA(0, 13.0f, 0x1000 | 0x0008));
    EXPECT_EQ(player.values.value("_level0.f.1.1.set.s3xx"), QStringLiteral("3"));
    EXPECT_EQ(player.take().size(), 6);

    // A pending refresh forces the update even when nothing changed.
    live.analog.at(0)->refreshPending = true;
    receive(analogA(0, 13.0f, 0x1000 | 0x0008));
    EXPECT_EQ(player.take().size(), 6);
    EXPECT_FALSE(live.analog.at(0)->refreshPending);

    // The output index of the message is stored.
    receive(analogA(0, 13.0f, 0x1008, 2, 4));
    EXPECT_EQ(live.analog.at(0)->outputIndex, 4);
}

TEST_F(AnalogFixture, UpdatesForUnknownOrUndefinedSignalsChangeNothing)
{
    receive(analogN(2));
    AnalogDef d;
    d.id = makeId(100);
    // Only one definition arrives, so index 1 stays a placeholder.
    receive(analogX(d));
    bind(QStringLiteral("_level0.a.1"), 100);
    player.take();
    // Taken after binding, so only the three updates below could change the snapshot.
    const QStringList before = snapshot();
    receive(analogA(1, 5.0f, 0x1000));   // placeholder, not defined
    receive(analogA(2, 5.0f, 0x1000));   // beyond the list
    receive(analogA(70, 5.0f, 0x1000));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(player.take().isEmpty());
}

TEST_F(AnalogFixture, DisplayCodes)
{
    load(1);
    bind(QStringLiteral("e"), 100);
    struct Case
    {
        int status;
        int pseudoMode;
        int measurementAllowed;
        int code;
    };
    // Each code is a sum of terms, as the last case shows: 1 (as for 0x1004) + 16 (measuring
    // forbidden) + 4 + 8 + 64 (as for 0x0200) + 32 (as for mode 1) = 125. 0x101C holds 0x0004,
    // 0x0008 and 0x0010, yet gives 2 alone.
    const Case cases[] = {
        {0x1000, 2, 1, 0},
        {0x0000, 2, 1, 4},
        {0x0200, 2, 1, 76},            // invalid: 4 + 8 + 64
        {0x1004, 2, 1, 1},
        {0x1008, 2, 1, 3},
        {0x1010, 2, 1, 2},
        {0x101C, 2, 1, 2},             // critical wins
        {0x1000, 1, 1, 32},
        {0x1000, 0, 1, 32},
        {0x1000, 3, 1, 0},
        {0x1002, 2, 1, 8},
        {0x9000, 2, 1, 136},           // not topical: 128 + communication error 8
        {0x9202, 2, 1, 200},
        {0x1C00, 2, 1, 0},             // trend and time bits do not show in the code
        {0x1000, 2, 0, 16},            // measuring forbidden
        {0x0204, 1, 0, 1 + 16 + 4 + 32 + 8 + 64},
    };
    for (const Case &c : cases) {
        // The measurement flag is set before each value, so every case starts from its own flag;
        // the value message then recomputes the code.
        receive(MessageWriter{'W', 'A', '1'}.writeWord(0).writeWord(c.measurementAllowed).bytes());
        receive(analogA(0, 1.0f, c.status, c.pseudoMode));
        EXPECT_EQ(player.values.value("e.set.s3xx"), QString::number(c.code))
            << "status " << std::hex << c.status << " mode " << c.pseudoMode;
    }
}

TEST_F(AnalogFixture, ValueAsTime)
{
    load(1);
    bind(QStringLiteral("clock"), 100, BindingEntry::MovieElement, 0);
    bind(QStringLiteral("clock2"), 100, BindingEntry::MovieElement, 0, true);  // unit in value: no trend symbol
    // With status 0x1C00 the raw value is shown as a time; 86400 + 3661 below shows 01:01:01 more,
    // so the raw value counts seconds. The status bits here start no trend countdown.
    receive(analogARaw(0, 86400, 0x1C00));
    EXPECT_EQ(live.analog.at(0)->rawValue, 86400);
    EXPECT_EQ(player.values.value("clock.val.vv"), QStringLiteral("00:00:00 02.01.00"));
    EXPECT_EQ(player.values.value("clock2.val.vv"), QStringLiteral("00:00:00 02.01.00"));
    EXPECT_EQ(live.analog.at(0)->trendCountdown, -1);

    // A raw value of 0 or below is not taken as a time.
    receive(analogARaw(0, -5, 0x1C00));
    EXPECT_EQ(live.analog.at(0)->rawValue, 86400);

    // Date first when the date-time format has the year before the hour.
    ctx.timeFormats = TimeFormats(QStringLiteral("h:m:s"), QStringLiteral("D.N.Y"), QStringLiteral("D.N.Y h:m:s"));
    receive(analogARaw(0, 86400 + 3661, 0x1C00));
    EXPECT_EQ(player.values.value("clock.val.vv"), QStringLiteral("02.01.00 01:01:01"));
}

TEST_F(AnalogFixture, ServerElementPaths)
{
    load(1);
    // For server elements the last argument gives the level: 3 writes under _level3, while 8
    // writes under _level0 in the expected paths; the bound suffix .set.s3xx is replaced by the
    // signal's three paths.
    bind(QStringLiteral("t1.set.s3xx"), 100, BindingEntry::ServerElement, 3);
    bind(QStringLiteral("t1.set.00xx"), 100, BindingEntry::ServerElement, 8);
    player.take();
    receive(analogA(0, 1.5f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"_level3.t1.val.vv", "_level3.t1.unit", "_level3.t1.set.s3xx",
                                               "_level0.t1.val.vv", "_level0.t1.unit", "_level0.t1.set.s3xx"}));
}

TEST_F(AnalogFixture, ElementsFollowBindingChangesBetweenUpdates)
{
    load(2);
    bind(QStringLiteral("a"), 100);
    bind(QStringLiteral("b"), 100);
    receive(analogA(0, 1.0f, 0x1000));
    player.take();

    // Unbinding b stops its writes; the changed value writes value and unit for a, and the
    // unchanged code is not written.
    levels.bind(QStringLiteral("b"), false, 100);   // unbound: no longer written
    receive(analogA(0, 2.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"a.val.vv", "a.unit"}));

    // Many elements of one signal, bound in between: all of them, in binding order.
    QStringList expected;
    for (int i = 0; i < 7; ++i) {
        bind(QStringLiteral("m%1").arg(i), 101);
        expected << QStringLiteral("m%1.val.vv").arg(i) << QStringLiteral("m%1.unit").arg(i);
    }
    // The first value for signal 101 is taken away, so the compared writes come only from the
    // changed value.
    receive(analogA(1, 1.0f, 0x1000));
    player.take();
    receive(analogA(1, 3.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), expected);
    receive(analogA(0, 3.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"a.val.vv", "a.unit"}));
}

// A signal remembers where its elements are between updates; the note must follow
// bindings made after it was taken and the signal's move to another index.
TEST_F(AnalogFixture, ElementsFollowLateBindingsAndRenumbering)
{
    load(2);
    bind(QStringLiteral("a"), 100);
    receive(analogA(0, 1.0f, 0x1000));
    receive(analogA(1, 1.0f, 0x1000));   // no elements yet: nothing written
    EXPECT_EQ(player.takePaths(), (QStringList{"a.val.vv", "a.unit", "a.set.s3xx"}));

    bind(QStringLiteral("late"), 101);
    receive(analogA(1, 2.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"late.val.vv", "late.unit", "late.set.s3xx"}));

    // After deleting index 0, index 0 carries signal 101: its updates reach 101's
    // element, not 100's.
    receive(MessageWriter{'W', 'A', 'd'}.writeWord(0).bytes());
    player.take();
    receive(analogA(0, 5.0f, 0x1000));
    EXPECT_EQ(player.takePaths(), (QStringList{"late.val.vv", "late.unit"}));   // same code
}

TEST_F(AnalogFixture, InactiveElementsAreNotWritten)
{
    load(1);
    bind(QStringLiteral("a"), 100);
    levels.unload();   // every entry inactive
    player.take();
    receive(analogA(0, 1.5f, 0x1000));
    EXPECT_TRUE(player.take().isEmpty());
}

TEST_F(AnalogFixture, TrendSymbolDisappearsAfterTwelveQuietTicks)
{
    load(1);
    // The last argument true puts the unit into the value text, which then also carries the trend
    // symbol; the plain element gets neither.
    bind(QStringLiteral("v1"), 100, BindingEntry::MovieElement, 0, true);
    bind(QStringLiteral("v2"), 100, BindingEntry::MovieElement, 0, true);
    bind(QStringLiteral("plain"), 100);
    // Status bit 0x0800 adds the up symbol and starts the countdown at 12.
    receive(analogA(0, 12.6f, 0x1000 | 0x0800));
    EXPECT_EQ(player.values.value("v1.val.vv"), QStringLiteral("12.60 A ^"));
    EXPECT_EQ(player.values.value("v2.val.vv"), QStringLiteral("12.60 A ^"));
    EXPECT_EQ(player.values.value("plain.val.vv"), QStringLiteral("12.60"));
    EXPECT_FALSE(player.values.contains("v1.unit"));  // the unit is in the value
    EXPECT_EQ(live.analog.at(0)->trendCountdown, 12);
    player.take();

    // Each tick lowers the countdown by one without writing: after 11 ticks, 12 - 11 = 1 remains.
    for (int tick = 1; tick <= 11; ++tick)
        live.analog.trendTick();
    EXPECT_TRUE(player.take().isEmpty());
    EXPECT_EQ(live.analog.at(0)->trendCountdown, 1);

    // The twelfth tick reaches zero: values are rewritten without the symbol, the countdown goes
    // to -1 and the bits 0x0C00 are cleared from status; further ticks write nothing.
    live.analog.trendTick();
    EXPECT_EQ(player.values.value("v1.val.vv"), QStringLiteral("12.60 A"));
    EXPECT_EQ(player.values.value("v2.val.vv"), QStringLiteral("12.60 A"));
    EXPECT_EQ(live.analog.at(0)->trendCountdown, -1);
    EXPECT_EQ(live.analog.at(0)->status & 0x0C00, 0);
    player.take();
    live.analog.trendTick();
    EXPECT_TRUE(player.take().isEmpty());

    // The same trend again restores the symbol (the stored bits were cleared).
    receive(analogA(0, 12.6f, 0x1000 | 0x0800));
    EXPECT_EQ(player.values.value("v1.val.vv"), QStringLiteral("12.60 A ^"));
    // Down wins over up; configured symbols.
    ctx.config.AnalogTrendDown = QStringLiteral("↓");
    receive(analogA(0, 12.0f, 0x1000 | 0x0400));
    EXPECT_EQ(player.values.value("v1.val.vv"), QStringLiteral("12.00 A ↓"));
    EXPECT_EQ(live.analog.at(0)->trendCountdown, 12);
}

TEST_F(AnalogFixture, TrendTimerDrivesTicks)
{
    // At 5000 ms per tick, the 12-tick countdown keeps a trend symbol for about 60 seconds after
    // the last trend.
    EXPECT_EQ(live.analogtrendTimer.interval(), 5000);
    // A newly built model already runs the timer, so no start call is needed.
    LiveSignals fresh(ctx.log);
    EXPECT_TRUE(fresh.analogtrendTimer.isActive());
}

TEST_F(AnalogFixture, UnitOnceRefreshAfterSchemaLoad)
{
    load(1);
    bind(QStringLiteral("u"), 100);
    receive(analogA(0, 1.0f, 0x1000));
    player.take();

    // refreshAll rewrites value and code but skips the unit, which an element receives only once.
    live.refreshAll();   // unit once: already sent
    EXPECT_EQ(player.takePaths(), (QStringList{"u.val.vv", "u.set.s3xx"}));

    // Marking level 0 as loaded makes its elements take the unit again on the next refresh.
    levels.applyUnitFlag(0, true);   // "loaded": units to be sent again
    live.refreshAll();
    EXPECT_EQ(player.takePaths(), (QStringList{"u.val.vv", "u.unit", "u.set.s3xx"}));

    // A new element of a subscribed signal gets the value with the next turn of the
    // event loop.
    bind(QStringLiteral("u2"), 100);
    // settle runs the deferred write; the new element takes value and unit at once.
    settle();
    EXPECT_EQ(player.values.value("u2.val.vv"), QStringLiteral("1.00"));
    EXPECT_EQ(player.values.value("u2.unit"), QStringLiteral("A"));
}

TEST_F(AnalogFixture, MeasurementFlagRefreshesAndUpdatesDialog)
{
    load(2);
    bind(QStringLiteral("m"), 101);
    receive(analogA(1, 1.0f, 0x1000));
    auto *dialog = new FakeDialog;
    live.analog.at(1)->dialog.reset(dialog);
    player.take();
    // Index 1 with flag 0 forbids measuring: code 16 is written and the dialog's caption is
    // updated once, with false.
    receive(MessageWriter{'W', 'A', '1'}.writeWord(1).writeWord(0).bytes());
    EXPECT_EQ(live.analog.at(1)->measurementAllowed, 0);
    EXPECT_EQ(player.values.value("m.set.s3xx"), QStringLiteral("16"));
    EXPECT_EQ(dialog->measurementCaptions, QList<bool>{false});
    receive(MessageWriter{'W', 'A', '1'}.writeWord(9).writeWord(0).bytes());   // not in the list
    EXPECT_EQ(dialog->measurementCaptions.size(), 1);
}

TEST_F(AnalogFixture, AlarmEntriesAreToldAfterTheElements)
{
    load(1);
    // Alarm entries are bound with an empty path and reached through the alarm port, not the
    // player.
    bind(QString(), 100, BindingEntry::AlarmEntry, 99);
    bind(QStringLiteral("x"), 100);   // pushes the current value to both
    settle();
    // Before any value message the signal reports status 0 and value 0.00 with unit A.
    EXPECT_EQ(alarms.calls, QStringList{"A100 0 0.00 A"});
    alarms.calls.clear();
    player.take();
    // The alarm model deletes the normalised alarm and withdraws its registration
    // while being told.
    alarms.onCall = [&] { levels.bind(QString(), false, 100, BindingEntry::AlarmEntry, 99); };
    // The alarm is told the status 1004 and new value even though its registration is withdrawn
    // during the call, and the element writes still follow; the next update finds no alarm entry,
    // so the count stays 1.
    receive(analogA(0, 2.5f, 0x1004));
    EXPECT_EQ(alarms.calls, QStringList{"A100 1004 2.50 A"});
    EXPECT_EQ(player.takePaths(), (QStringList{"x.val.vv", "x.unit", "x.set.s3xx"}));
    alarms.onCall = nullptr;
    receive(analogA(0, 2.0f, 0x1004));
    EXPECT_EQ(alarms.calls.size(), 1);
}

// A schema binds a second element to each of its signals in one command: the command
// returns without writing, and from the next turn on every signal re-sends once, in the
// order asked, to all its elements as they are bound then.
TEST_F(AnalogFixture, NewElementsOfSubscribedSignalsAreWrittenFromTheNextTurn)
{
    // 3000 signals, each with one element already written, so a long run of re-sends is checked.
    constexpr int n = 3000;
    showingOneElementEach(n);
    for (int i = 0; i < n; ++i)
        levels.bind(QStringLiteral("b%1").arg(i), true, 100 + i, BindingEntry::MovieElement, 0);
    levels.bind(QStringLiteral("c0"), true, 100, BindingEntry::MovieElement, 0);   // asked twice
    levels.bind(QStringLiteral("b1"), false, 101, BindingEntry::MovieElement, 0);  // gone before
    EXPECT_TRUE(player.takePaths().isEmpty());

    // Per signal, in the order asked: old elements take value and code but not the unit they
    // already have, new elements take all three. Signal 101 re-sends only to a1 because b1 was
    // unbound before the turn, and signal 100, asked twice, passes once.
    settle();
    const QStringList paths = player.takePaths();
    // A new element takes the unit once.
    QStringList expected{"a0.val.vv", "a0.set.s3xx", "b0.val.vv", "b0.unit", "b0.set.s3xx",
                         "c0.val.vv", "c0.unit", "c0.set.s3xx", "a1.val.vv", "a1.set.s3xx"};
    for (int i = 2; i < n; ++i)
        expected << QStringLiteral("a%1.val.vv").arg(i) << QStringLiteral("a%1.set.s3xx").arg(i)
                 << QStringLiteral("b%1.val.vv").arg(i) << QStringLiteral("b%1.unit").arg(i)
                 << QStringLiteral("b%1.set.s3xx").arg(i);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(player.values.value("b2999.val.vv"), QStringLiteral("2999.00"));
    EXPECT_TRUE(sender.take().isEmpty());   // nothing asked of the server again
}

// The re-sends go no faster than the movie takes them: while the player is behind they
// wait, and a value that changes meanwhile is written at once; once it has caught up
// they go on where they were.
TEST_F(AnalogFixture, ReSendsWaitWhileThePlayerIsBehind)
{
    constexpr int n = 500;
    showingOneElementEach(n);
    // One above ResendBacklog holds the re-sends back; at exactly ResendBacklog they run again.
    player.behind = LiveSignals::ResendBacklog + 1;
    for (int i = 0; i < n; ++i)
        levels.bind(QStringLiteral("b%1").arg(i), true, 100 + i, BindingEntry::MovieElement, 0);
    spin(60);
    EXPECT_TRUE(player.takePaths().isEmpty());
    EXPECT_TRUE(live.resendsPending());

    // A live value is written at once even while re-sends wait.
    receive(analogA(7, 70.5f, 0x1000));
    EXPECT_TRUE(player.takePaths().contains(QStringLiteral("a7.val.vv")));
    EXPECT_EQ(player.values.value("a7.val.vv"), QStringLiteral("70.50"));

    player.behind = LiveSignals::ResendBacklog;
    settle();
    EXPECT_FALSE(live.resendsPending());
    const QStringList paths = player.takePaths();
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(paths.contains(QStringLiteral("b%1.val.vv").arg(i))) << i;
    // b7's re-send carries the value 70.5 received meanwhile, not the one from the start.
    EXPECT_EQ(player.values.value("b7.val.vv"), QStringLiteral("70.50"));
    EXPECT_EQ(player.values.value("b499.val.vv"), QStringLiteral("499.00"));
}

// ---- Deletion --------------------------------------------------------------------------

TEST_F(AnalogFixture, DeletionRenumbersSignalsAndOutputs)
{
    // Four analog signals and two outputs tied to analog indexes 1 and 3; analog index 1 and
    // output 0 share one dialog that counts its release.
    load(4);
    receive(MessageWriter{'W', '+', 'n'}.writeWord(2).bytes());
    for (int i = 0; i < 2; ++i) {
        MessageWriter w{'W', '+', 'g'};
        w.writeWord(i).writeWord(i == 0 ? 1 : 3);
        writeIdTo(w, makeId(900 + i)).writeInt(0);
        receive(w.bytes());
    }
    int released = 0;
    auto *dialog = new FakeDialog(&released);
    live.analog.at(1)->dialog.reset(dialog);
    live.outputs.at(0)->dialog = dialog;

    // Deleting index 1 shifts 102 and 103 down and renumbers them, releases the deleted signal's
    // dialog once, clears output 0's pointer to it and unlinks output 0; output 1 follows its
    // signal from 3 to 2.
    receive(MessageWriter{'W', 'A', 'd'}.writeWord(1).bytes());
    ASSERT_EQ(live.analog.size(), 3);
    EXPECT_EQ(live.analog.at(1)->id.number, 102);
    EXPECT_EQ(live.analog.at(1)->index, 1);
    EXPECT_EQ(live.analog.at(2)->index, 2);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(live.outputs.at(0)->dialog, nullptr);
    EXPECT_EQ(live.outputs.at(0)->analogIndex, -1);
    EXPECT_EQ(live.outputs.at(1)->analogIndex, 2);

    receive(MessageWriter{'W', 'A', 'd'}.writeWord(3).bytes());   // not in the list
    EXPECT_EQ(live.analog.size(), 3);
}

// ---- Information reply and screen-frame requests ---------------------------------------

TEST_F(AnalogFixture, InformationReplyGoesToDialogRequestOrWindow)
{
    load(2);
    auto *dialog = new FakeDialog;
    live.analog.at(0)->dialog.reset(dialog);

    // 1. A dialog that did not ask: refreshed when visible, the reply is used up.
    receive(infoRecord(100, 1, 2));
    EXPECT_TRUE(dialogs.opened.isEmpty());
    EXPECT_TRUE(dialogs.infos.isEmpty());
    // Made visible, the same reply makes the port open the dialog of signal 100, still without an
    // information window.
    dialog->visible = true;
    receive(infoRecord(100, 1, 2));
    EXPECT_EQ(dialogs.opened, QList<int>{100});
    EXPECT_TRUE(dialogs.infos.isEmpty());

    // 3. The dialog asked for it: the information window.
    dialog->infoRequested = true;
    // With the request flag set the reply goes to showInformation; the checks below trace fields
    // from infoRecord, scaleHigh 2 coming from its argument.
    receive(infoRecord(100, 1, 2));
    ASSERT_EQ(dialogs.infos.size(), 1);
    const AnalogInfoRecord &r = dialogs.infos[0];
    EXPECT_EQ(r.number, 100);
    EXPECT_EQ(r.name, QStringLiteral("Feeder current"));
    EXPECT_EQ(r.protectionType, QStringLiteral("MiCOM"));
    EXPECT_EQ(r.transformerNominalCurrent, 400.0f);
    EXPECT_EQ(r.periodicalSaveInterval, 900);
    EXPECT_EQ(r.digits, 2);
    EXPECT_EQ(r.scaleHigh, 2.0f);
    EXPECT_EQ(r.status, 0x1000);
    EXPECT_EQ(r.atController, 12);
    EXPECT_EQ(r.pseudoMode, 2);
    EXPECT_EQ(r.lastControlled.hour, 12);
    EXPECT_EQ(r.alarm, 1);

    // 2. A screen-frame request for a signal defined in the full form.
    sender.take();
    // Signal 101 has a full definition, so code 5 is not answered locally: its index 1 goes out in
    // W A e and the request waits in the queue.
    live.sendInfo(101, 5, QStringLiteral("_level2.box.hi"));
    EXPECT_EQ(sender.take(), (QList<QByteArray>{MessageWriter{'W', 'A', 'e'}.writeWord(1).bytes()}));
    live.sendInfo(101, 4, QStringLiteral("_level2.box.lo"));
    sender.take();
    EXPECT_EQ(live.analog.pendingScreenRequests(), 2);
    // Replies serve requests oldest first: the first fills hi with scaleHigh 120, the second lo
    // with scaleLow -20.5, and neither reaches the information window.
    receive(infoRecord(101, -20.5f, 120));
    EXPECT_EQ(player.values.value("_level2.box.hi"), QStringLiteral("120"));
    receive(infoRecord(101, -20.5f, 120));
    EXPECT_EQ(player.values.value("_level2.box.lo"), QStringLiteral("-20.5"));
    EXPECT_EQ(live.analog.pendingScreenRequests(), 0);
    EXPECT_EQ(dialogs.infos.size(), 1);
}

TEST_F(AnalogFixture, ScreenFrameInformationAtHand)
{
    // Station 1 gets its name here; code 0 texts start with it.
    receive(MessageWriter{'W', 'T', 'l'}.writeWord(1).writeInt(1).writeString(QStringLiteral("Harku")).bytes());
    receive(analogN(1));
    AnalogDef g;
    g.id = makeId(300, QStringLiteral("T1 load"));
    g.unit = QStringLiteral("MW");
    receive(analogG(g));   // older form: the scale is at hand
    live.analog.at(0)->scaleLow = -2.5f;
    receive(digitalN(1));
    DigitalDef d;
    d.id = makeId(301, QStringLiteral("Q1"));
    receive(digitalG(d));
    sender.take();

    // Codes traced from the results: 0 gives station and name, 1 station, 2 name, 3 unit, 4
    // scaleLow; all come from local state, so nothing is sent.
    live.sendInfo(300, 0, QStringLiteral("v0"));
    live.sendInfo(300, 1, QStringLiteral("v1"));
    live.sendInfo(300, 2, QStringLiteral("v2"));
    live.sendInfo(300, 3, QStringLiteral("v3"));
    live.sendInfo(300, 4, QStringLiteral("v4"));
    // A digital signal answers code 0 the same way.
    live.sendInfo(301, 0, QStringLiteral("d0"));
    EXPECT_EQ(player.values.value("v0"), QStringLiteral("Harku T1 load"));
    EXPECT_EQ(player.values.value("v1"), QStringLiteral("Harku"));
    EXPECT_EQ(player.values.value("v2"), QStringLiteral("T1 load"));
    EXPECT_EQ(player.values.value("v3"), QStringLiteral("MW"));
    EXPECT_EQ(player.values.value("v4"), QStringLiteral("-2.5"));
    EXPECT_EQ(player.values.value("d0"), QStringLiteral("Harku Q1"));
    EXPECT_TRUE(sender.take().isEmpty());

    // No analog signal with the number: nothing to ask.
    live.sendInfo(301, 2, QStringLiteral("d2"));
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_EQ(live.analog.pendingScreenRequests(), 0);
}

TEST_F(AnalogFixture, ScreenRequestsAreBounded)
{
    load(1);
    // Five over the limit: the queue keeps MaxScreenRequests entries, dropping the oldest, so var0
    // to var4 never receive a value.
    for (int i = 0; i < TASignalList::MaxScreenRequests + 5; ++i)
        live.sendInfo(100, 7, QStringLiteral("var%1").arg(i));
    EXPECT_EQ(live.analog.pendingScreenRequests(), TASignalList::MaxScreenRequests);
    receive(infoRecord(100, 0, 0));
    EXPECT_TRUE(player.values.contains("var5"));   // the oldest five were dropped
    EXPECT_FALSE(player.values.contains("var4"));
}

// ---- Query rows ------------------------------------------------------------------------

TEST_F(AnalogFixture, QueryRowsAndTimes)
{
    // Kind numbers index this list: 1 gives alarm and 2 critical; 9 lies beyond it and is shown as
    // its number.
    ctx.operatorSettings.analogTexts = {"normal", "alarm", "critical", "forbidden", "pseudo"};
    // Builds a query row for row 4: id, station, value, normal value, two words, status, kind,
    // calculated byte, then the raw comment bytes and, with tail, priority 3, bay and voltage
    // class.
    const auto row = [](int kind, QByteArray comment, bool tail) {
        MessageWriter w{'W', 'A', 'l'};
        w.writeWord(4);
        writeIdTo(w, makeId(77, QStringLiteral("U12")));
        w.writeString(QStringLiteral("Harku")).writeSingle(1.5f).writeSingle(2.0f).writeWord(0).writeWord(0);
        w.writeWord(0x1004).writeWord(kind).writeByte(1).writeRaw(comment.constData(), int(comment.size()));
        if (tail)
            w.writeWord(3).writeString(QStringLiteral("B1")).writeString(QStringLiteral("330 kV"));
        return w.bytes();
    };
    const QByteArray twoStrings = MessageWriter{}.writeWord(2).writeString(QStringLiteral("a")).writeString(
        QStringLiteral("b")).bytes();

    // Protocol version below 2, old server: no comment, no tail.
    receive(row(1, {}, false));
    // Version 2, server 5280010: comment and tail.
    ctx.version.ProtVersionToUse = 2;
    ctx.version.serverVersionNumber = 5280010;
    // A count of 2 with two strings joins them as a; b.
    receive(row(2, twoStrings, true));
    // A one-byte comment field gives an empty comment, yet the tail after it is still read (bay
    // B1).
    receive(row(4, QByteArray(1, char(0xFE)), true));
    // A count of 7 with no strings following gives an empty comment, and the tail is still read.
    receive(row(9, MessageWriter{}.writeWord(7).bytes(), true));
    ASSERT_EQ(queries.analog.size(), 4);
    EXPECT_EQ(queries.analog[0].kindText, QStringLiteral("alarm"));
    EXPECT_EQ(queries.analog[0].priority, -1);
    EXPECT_EQ(queries.analog[0].bay, QStringLiteral("?"));
    EXPECT_EQ(queries.analog[0].id.name, QStringLiteral("U12"));
    EXPECT_EQ(queries.analog[0].station, QStringLiteral("Harku"));
    EXPECT_EQ(queries.analog[0].value, 1.5f);
    EXPECT_EQ(queries.analog[0].normalValue, 2.0f);
    EXPECT_TRUE(queries.analog[0].calculated);
    EXPECT_EQ(queries.analog[1].comment, QStringLiteral("a; b"));
    EXPECT_EQ(queries.analog[1].kindText, QStringLiteral("critical"));
    EXPECT_EQ(queries.analog[1].priority, 3);
    EXPECT_EQ(queries.analog[1].voltageClass, QStringLiteral("330 kV"));
    EXPECT_EQ(queries.analog[2].comment, QString());
    EXPECT_EQ(queries.analog[2].bay, QStringLiteral("B1"));
    EXPECT_EQ(queries.analog[3].comment, QString());     // count 7: no strings
    EXPECT_EQ(queries.analog[3].kindText, QStringLiteral("9"));
    EXPECT_EQ(queries.analog[3].bay, QStringLiteral("B1"));

    vantatime t;
    t.setFields(8, 15, 0, 1, 2, 24);
    MessageWriter b{'W', 'A', 'b'};
    b.writeWord(4);
    writeTime(b, t);
    // A W A b reply sets the time of analog row 4.
    receive(b.bytes());
    EXPECT_EQ(queries.times, QStringList{"A 4  08:15:00 01.02.24"});
}

// ---- Messages to the server ------------------------------------------------------------

TEST_F(AnalogFixture, MessagesToTheServer)
{
    load(3);
    TASignal &s = *live.analog.at(2);
    s.deadband = 0.5f;
    sender.take();
    // The calls below send, in order: pseudo toggle with index, field request with number 102,
    // measurement request with index and byte 1, boundaries with deadband then 90, 10, 95, 5, two
    // measurement toggles that each send the opposite of the stored flag, the info request with
    // index, and the query-measurement message with 1.
    live.analog.sendPseudoToggle(s);
    live.analog.sendFieldRequest(s);
    live.analog.sendMeasurementRequest(s, true);
    live.analog.sendBoundaries(s);
    live.analog.sendMeasurementToggle(s);
    // With the flag at 0 the toggle sends 1.
    s.measurementAllowed = 0;
    live.analog.sendMeasurementToggle(s);
    live.analog.sendInfoRequest(s);
    live.analog.sendQueryMeasurement(true);
    const QList<QByteArray> expected{
        MessageWriter{'W', 'A', 'p'}.writeWord(2).bytes(),
        MessageWriter{'W', 'A', 'i'}.writeInt(102).bytes(),
        MessageWriter{'W', 'A', 's'}.writeWord(2).writeByte(1).bytes(),
        MessageWriter{'W', 'A', 'b'}.writeWord(2).writeSingle(0.5f).writeSingle(90).writeSingle(10).writeSingle(95)
            .writeSingle(5).bytes(),
        MessageWriter{'W', 'A', '1'}.writeWord(2).writeWord(0).bytes(),
        MessageWriter{'W', 'A', '1'}.writeWord(2).writeWord(1).bytes(),
        MessageWriter{'W', 'A', 'e'}.writeWord(2).bytes(),
        MessageWriter{'W', 'A', char(0xDC)}.writeWord(1).bytes(),
    };
    EXPECT_EQ(sender.take(), expected);
    // queryMessage builds a W kind f message from its arguments in the order given, without any
    // signal state.
    const QByteArray query = MessageWriter{'W', 'D', 'f'}.writeWord(1).writeInt(0).writeInt(-1).writeInt(3)
        .writeWord(4).writeWord(0x81).writeString(QStringLiteral("Bay=-All-\r\n")).bytes();
    EXPECT_EQ(TASignalList::queryMessage('D', 1, 0, -1, 3, 4, 0x81, QStringLiteral("Bay=-All-\r\n")), query);
}

// ---- Malformed messages ----------------------------------------------------------------

TEST_F(AnalogFixture, MalformedMessagesChangeNothing)
{
    load(3);
    bind(QStringLiteral("m0"), 100);
    bind(QStringLiteral("m1"), 101);
    receive(analogA(0, 1.0f, 0x1000));
    receive(analogA(1, 1.0f, 0x1000));
    // The newer protocol and server version make the query row include comment and tail, so its
    // truncations cover those fields too.
    ctx.version.ProtVersionToUse = 2;
    ctx.version.serverVersionNumber = 5280012;
    // One screen request stays pending; truncated info records must not use it up, so it is still
    // 1 at the end.
    live.sendInfo(101, 5, QStringLiteral("hi"));
    player.take();
    sender.take();
    takeLog();

    AnalogDef x;
    x.index = 2;
    x.id = makeId(555);
    MessageWriter l{'W', 'A', 'l'};
    l.writeWord(1);
    writeIdTo(l, makeId(1)).writeString(QStringLiteral("st")).writeSingle(1).writeSingle(2).writeWord(0).writeWord(0);
    // Status 0, kind 1, calculated 0, then one comment string and a tail with priority 1.
    l.writeWord(0).writeWord(1).writeByte(0).writeWord(1).writeString(QStringLiteral("c")).writeWord(1);
    l.writeString(QStringLiteral("b")).writeString(QStringLiteral("v"));
    MessageWriter b{'W', 'A', 'b'};
    b.writeWord(1);
    writeTime(b, vantatime());
    const QList<QByteArray> messages{
        analogN(5),
        analogX(x),
        analogG(x),
        analogA(0, 7.0f, 0x1008, 1, 3),
        MessageWriter{'W', 'A', 'd'}.writeWord(0).bytes(),
        MessageWriter{'W', 'A', '1'}.writeWord(0).writeWord(0).bytes(),
        MessageWriter{'W', 'A', 'c'}.writeWord(0).bytes(),
        b.bytes(),
        l.bytes(),
        infoRecord(101, 1, 2),
    };
    const QStringList before = snapshot();
    // Each cut must leave the snapshot unchanged, and each message must log at least one line, all
    // with the exception prefix.
    for (const QByteArray &m : messages) {
        for (const QByteArray &cut : truncations(m)) {
            receive(cut);
            ASSERT_EQ(snapshot(), before) << "after " << cut.toHex().constData();
        }
        const QStringList log = takeLog();
        ASSERT_FALSE(log.isEmpty());
        for (const QString &line : log)
            EXPECT_TRUE(line.startsWith(QStringLiteral("EXCEPT #1001 "))) << line.toStdString();
    }
    // No cut wrote to the player, queued a message or produced a query row or time.
    EXPECT_TRUE(player.take().isEmpty());
    EXPECT_TRUE(sender.take().isEmpty());
    EXPECT_TRUE(queries.analog.isEmpty());
    EXPECT_TRUE(queries.times.isEmpty());
    EXPECT_EQ(live.analog.pendingScreenRequests(), 1);
    EXPECT_EQ(ctx.dispatcher.droppedMessages(), 0u);   // handled here, not by the dispatcher
}
