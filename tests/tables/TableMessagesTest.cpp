/*
 * Covers the table protocol. List messages fill TableCatalogue, and definitions go back as
 * 'T','h'. Also tested are the clear and refresh sub-types, truncated input, station text and the
 * outgoing requests of catalogue and ChartData. The Transfer fixture covers ChartData sample
 * transfers: 211 sample batches, the expected-count message, the older 'T','g' layout, and end,
 * failure, cancel and link loss. All input goes through the context's dispatcher and output is
 * captured in sent.
 */
#include "tables/TablesTestSupport.h"

#include "signals/TASignalUnit.h"
#include "tables/TableMessages.h"

using namespace tablestest;

namespace {

struct TableMessages : Context
{
    // Holds the argument of each listChanged emission.
    QList<bool> listChanges;
    void SetUp() override
    {
        Context::SetUp();
        QObject::connect(&ctx.tables, &TableCatalogue::listChanged, [this](bool after) { listChanges << after; });
    }
    QList<qint32> ids() const
    {
        QList<qint32> out;
        for (int i = 0; i < ctx.tables.count(); ++i)
            out << ctx.tables.at(i).Id;
        return out;
    }
};

TEST_F(TableMessages, CatalogueListCarriesEveryFieldAndTheDefinitionGoesBackInItsOwnLayout)
{
    Cols c = column(1001, QStringLiteral("L1 current"), 7, 2, QStringLiteral("A"));
    c.Colour = 0x123456;
    c.MinValue = -5.5f;
    c.MaxValue = 250.f;
    c.Flags = 0x35;
    c.ExtraWord = 3;
    c.ExtraInt = 77;
    ASignalTable t = table(12, QStringLiteral("Feeders"), {c, column(1002, QStringLiteral("U"))}, 4, 0x3D);
    t.AutosaveInterval = 2;
    dispatch(listMessage({t}));

    ASSERT_EQ(ctx.tables.count(), 1);
    EXPECT_TRUE(ctx.tables.at(0).sameDefinition(t));
    // An accepted list emits listChanged once, with true.
    EXPECT_EQ(listChanges, QList<bool>{true});

    // 'T','h': the stored fields only, in their order.
    const QByteArray h = tableDefinitionMessage(t, -1);
    MessageWriter golden{'T', 'h'};
    golden.writeInt(-1).writeString(u"Feeders").writeInt(4).writeByte(0x3D).writeWord(2);
    golden.writeInt(1001).writeString(u"L1 current").writeInt(0x123456).writeSingle(250.f).writeSingle(-5.5f).writeByte(0x35);
    golden.writeInt(1002).writeString(u"U").writeInt(0).writeSingle(0).writeSingle(0).writeByte(0);
    golden.writeByte(2);
    EXPECT_EQ(h, golden.bytes());
    MessageReader r(h, 2);
    const ASignalTable back = readTableDefinition(r);
    EXPECT_EQ(back.Name, t.Name);
    EXPECT_EQ(back.Columns[0].MinValue, -5.5f);
    // atEnd shows the reader consumed exactly the message with nothing left over.
    EXPECT_TRUE(r.atEnd());
}

TEST_F(TableMessages, OldProtocolsReplaceTheListNewerOnesAppend)
{
    struct Case
    {
        int version;
        QList<qint32> expected;
    };
    // Protocols 3 and 1 keep only the second list, while 4 appends it to the first.
    for (const Case &c : {Case{3, {3}}, Case{4, {1, 2, 3}}, Case{1, {3}}}) {
        SCOPED_TRACE(c.version);
        // The catalogue is cleared per case, so each version starts empty.
        ctx.tables.clear();
        ctx.version.ProtVersionToUse = c.version;
        dispatch(listMessage({table(1, "a", {column(1, "x")}), table(2, "b", {})}));
        dispatch(listMessage({table(3, "c", {column(1, "x")})}));
        EXPECT_EQ(ids(), c.expected);
    }
}

TEST_F(TableMessages, ClearAndRefreshEmptyTheListRefreshAsksAgainForTheLastGroup)
{
    dispatch(listMessage({table(1, "a", {column(1, "x")})}));
    ctx.tables.requestGroup(7);
    sent.messages.clear();
    // "Ti" empties the list without sending anything.
    dispatch(QByteArray("Ti"));
    EXPECT_EQ(ctx.tables.count(), 0);
    EXPECT_TRUE(sent.messages.isEmpty());

    dispatch(listMessage({table(1, "a", {column(1, "x")})}));
    // "Tr" empties the list and asks again for group 7, the last one requested.
    dispatch(QByteArray("Tr"));
    EXPECT_EQ(ctx.tables.count(), 0);
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages[0], MessageWriter({'T', 'I'}).writeInt(7).bytes());
    // Unknown sub-types are ignored.
    dispatch(QByteArray("Tq"));
    // An unknown sub-type is not counted as a dropped message.
    EXPECT_EQ(ctx.dispatcher.droppedMessages(), 0u);
}

TEST_F(TableMessages, TruncatedListChangesNothingAndIsLogged)
{
    dispatch(listMessage({table(1, "kept", {column(1, "x")})}));
    const QByteArray whole = listMessage({table(2, "b", {column(5, "y", 1, 2, "kV")}), table(3, "c", {column(6, "z")})});
    // Every prefix from three bytes up to one short of the whole is refused, and each refusal is
    // counted.
    for (int n = 3; n < whole.size(); ++n)
        dispatch(whole.left(n));
    EXPECT_EQ(ids(), QList<qint32>{1});
    EXPECT_EQ(ctx.dispatcher.droppedMessages(), quint64(whole.size() - 3));
    EXPECT_TRUE(logText().contains(QStringLiteral("EXCEPT #DTl")));
    dispatch(whole);
    EXPECT_EQ(ids(), (QList<qint32>{1, 2, 3}));
}

TEST_F(TableMessages, LastTableWithAnIdentifierWinsAndStationsTextFollowsTheStationList)
{
    MessageWriter st{'W', 'T', 'l'};
    // A station list: a count word, then id and name pairs.
    st.writeWord(3).writeInt(5).writeString(u"Northfield").writeInt(6).writeString(u"Riverside").writeInt(9).writeString(u"Millbrook");
    dispatch(st.bytes());
    // Both tables use identifier 1 and both stay in the list, but findById returns the later one.
    dispatch(listMessage({table(1, "first", {column(1, "x", 9), column(2, "y", 5)}), table(1, "second", {column(1, "x", 6)})}));
    EXPECT_EQ(ctx.tables.findById(1)->Name, QStringLiteral("second"));
    ctx.tables.rebuildStationsText(ctx.thestation);
    // Stations appear in station-list order (5 before 9, although the columns name 9 first), each
    // followed by "; ".
    EXPECT_EQ(ctx.tables.at(0).StationsText, QStringLiteral("Northfield; Millbrook; "));
    EXPECT_EQ(ctx.tables.at(1).StationsText, QStringLiteral("Riverside; "));
}

TEST_F(TableMessages, OutgoingRequests)
{
    ctx.chartData.loadTable(table(42, "t", {column(1, "x")}));
    ctx.chartData.requestRange(dt(2026, 5, 3, 14, 37, 5), dt(2026, 5, 4, 0, 0, 0));
    ctx.tables.deleteTable(42);
    ctx.chartData.cancelTransfer();
    ctx.tables.requestGroup(-1);
    ASSERT_EQ(sent.messages.size(), 4);
    // 'T','e': id, start, end with milliseconds 0 and the flag 0x40.
    const QByteArray e = sent.messages[0];
    ASSERT_EQ(e.size(), 22);
    EXPECT_EQ(e.left(6), MessageWriter({'T', 'e'}).writeInt(42).bytes());
    EXPECT_EQ(e.mid(6, 8), QByteArray::fromHex("408813250e03057e"));
    EXPECT_EQ(uint8_t(e[14]), 0x40);
    // deleteTable sends 'T','d' with the id, cancelTransfer sends "Ty", and requestGroup(-1) sends
    // 'T','I' with -1.
    EXPECT_EQ(sent.messages[1], MessageWriter({'T', 'd'}).writeInt(42).bytes());
    EXPECT_EQ(sent.messages[2], QByteArray("Ty"));
    EXPECT_EQ(sent.messages[3], MessageWriter({'T', 'I'}).writeInt(-1).bytes());
}

TEST_F(TableMessages, SingleSignalTableIsMadeOnceAndReused)
{
    TASignal s;
    s.id = TId{1005, 5, 1, QStringLiteral("Q1 current")};
    s.unit = QStringLiteral("A");
    const int first = ctx.tables.singleSignalTable(s, QStringLiteral("Northfield"));
    const int again = ctx.tables.singleSignalTable(s, QStringLiteral("Northfield"));
    // A second call finds the table already made and returns the same index.
    EXPECT_EQ(first, again);
    ASSERT_EQ(ctx.tables.count(), 1);
    const ASignalTable &t = ctx.tables.at(first);
    EXPECT_EQ(t.Id, 500001005);
    EXPECT_EQ(t.Flags, 60);
    EXPECT_EQ(t.GroupId, -2);
    ASSERT_EQ(t.Columns.size(), 1);
    EXPECT_EQ(t.Columns[0].Flags, 30);
    EXPECT_EQ(t.Columns[0].Decimals, 2);
    EXPECT_EQ(t.Columns[0].ExtraWord, 3);
    EXPECT_EQ(t.Columns[0].Unit, QStringLiteral("A"));

    // This static call builds the table without adding it to the catalogue, so the count stays 1.
    const ASignalTable chart = TableCatalogue::oneSignalChartTable(s, QStringLiteral("Northfield"));
    EXPECT_EQ(chart.Id, 1005);
    EXPECT_EQ(chart.Flags, 63);
    EXPECT_EQ(chart.Columns[0].Colour, 2);
    EXPECT_EQ(ctx.tables.count(), 1);
}

struct Transfer : Context
{
    // Each samplesReceived emission as count, time and last-batch flag.
    QList<std::tuple<int, double, bool>> batches;
    QStringList events;
    void SetUp() override
    {
        Context::SetUp();
        ChartData &d = ctx.chartData;
        d.loadTable(table(9, "t", {column(100, "a"), column(200, "b")}));
        QObject::connect(&d, &ChartData::samplesReceived, [this](int n, double t, bool last) { batches.append({n, t, last}); });
        QObject::connect(&d, &ChartData::expectedCountReceived, [this](qint32 c, qint32 s) { events << QStringLiteral("210 %1 %2").arg(c).arg(s); });
        QObject::connect(&d, &ChartData::transferFinished, [this] { events << "z"; });
        QObject::connect(&d, &ChartData::transferFailed, [this] { events << "y"; });
        QObject::connect(&d, &ChartData::transferInterrupted, [this] { events << "cut"; });
        // Every Transfer test starts with a one-day request running.
        d.requestRange(dt(2026, 1, 1), dt(2026, 1, 2));
    }
    const SampleStore &store() const { return ctx.chartData.store(); }
};

TEST_F(Transfer, FiveHundredSamplesDoNotEndTheTransferFourHundredNinetyNineDo)
{
    for (int n : {500, 499}) {
        QList<Sample211> s;
        for (int i = 0; i < n; ++i)
            s.append({100, double(i), 1, 1, 1, dt(2026, 1, 1) + (n * 1000 + i) / 86400.0});
        dispatch(samples211(s));
    }
    ASSERT_EQ(batches.size(), 2);
    EXPECT_FALSE(std::get<2>(batches[0]));
    EXPECT_TRUE(std::get<2>(batches[1]));
    // Both batches are stored: 500 + 499.
    EXPECT_EQ(store().column(0).size(), 999);
}

TEST_F(Transfer, ValuesAreClampedUnknownSignalsDroppedAndTheExpectedCountKept)
{
    // Sub-type 0xD2 carries the expected count and a second integer, passed on together by
    // expectedCountReceived.
    dispatch(MessageWriter({'T', char(0xD2)}).writeInt(1234).writeInt(86400).bytes());
    const double t = dt(2026, 1, 1, 10);
    // The first sample's value and max are limited to 10000, and its min of -3 is kept. Signal 999
    // is not in the table and is dropped.
    dispatch(samples211({{100, 12000.5, 1e9, -3, 10000.0, t}, {999, 1, 1, 1, 1, t}, {200, 5, 6, 4, 5, t}}));
    EXPECT_EQ(events, QStringList{"210 1234 86400"});
    EXPECT_EQ(ctx.chartData.expectedCount, 1234);
    const SampleSeries &a = store().column(0);
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.value(SampleSeries::Val, 0), 10000.0);
    EXPECT_EQ(a.value(SampleSeries::Max, 0), 10000.0);
    EXPECT_EQ(a.value(SampleSeries::Min, 0), -3.0);
    EXPECT_EQ(store().column(1).value(SampleSeries::Min, 0), 4.0);
    // Both stored samples share time t, so the index has one entry.
    EXPECT_EQ(store().timeIndex().size(), 1);
    // Only the two stored samples count since the request.
    EXPECT_EQ(ctx.chartData.pointsSinceRequest, 2);
}

TEST_F(Transfer, TruncatedOrOverlongCountStoresNothing)
{
    const QByteArray whole = samples211({{100, 1, 1, 1, 1, dt(2026, 1, 1, 1)}, {200, 2, 2, 2, 2, dt(2026, 1, 1, 1)}});
    for (int n = 2; n < whole.size(); ++n)
        dispatch(whole.left(n));
    // A count far beyond the message (and a negative one).
    dispatch(MessageWriter({'T', char(0xD3)}).writeInt(0x7FFFFFFF).bytes());
    dispatch(MessageWriter({'T', char(0xD3)}).writeInt(-1).bytes());
    EXPECT_EQ(store().pointCount(), 0);
    EXPECT_TRUE(batches.isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("EXCEPT #DT[211]")));
}

TEST_F(Transfer, SamplesWithoutAValidTimeAreDroppedOthersStay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    dispatch(samples211({{100, 1, 1, 1, 1, nan}, {100, 2, 2, 2, 2, std::numeric_limits<double>::infinity()},
                         {100, 3, 3, 3, 3, dt(2026, 1, 1, 2)}}));
    EXPECT_EQ(store().column(0).size(), 1);
    // NaN and infinite times are dropped, counted and logged, while the valid sample stays.
    EXPECT_EQ(ctx.chartData.badTimeSamples(), 2);
    EXPECT_TRUE(logText().contains(QStringLiteral("2 samples without a valid time dropped")));
}

TEST_F(Transfer, OlderSampleMessageMakesNullPointsOfInvalidTimes)
{
    vantatime good;
    good.setFields(10, 0, 0, 1, 1, 2026);
    good.invalid = false;
    vantatime bad = good.added(0, 1, 0, 0, 0, 0);
    bad.invalid = true;
    bad.imprecise = false;   // the wire carries one flag: invalid
    MessageWriter w{'T', 'g'};
    // The older layout has an int and a count word, then per sample an id, four singles and an
    // encoded time.
    w.writeInt(0).writeWord(2);
    w.writeInt(200).writeSingle(5).writeSingle(6).writeSingle(4).writeSingle(5);
    writeTime(w, good);
    w.writeInt(200).writeSingle(7).writeSingle(7).writeSingle(7).writeSingle(7);
    writeTime(w, bad);
    dispatch(w.bytes());
    const SampleSeries &b = store().column(1);
    ASSERT_EQ(b.size(), 2);
    EXPECT_FALSE(b.isNull(0));
    EXPECT_EQ(b.value(SampleSeries::Max, 0), 6.0);
    // Here an invalid time gives a null point instead of being dropped.
    EXPECT_TRUE(b.isNull(1));
}

TEST_F(Transfer, EndFailureAndLostConnection)
{
    dispatch(QByteArray("Tz"));
    // "Tz" ends the transfer, returns to Idle and emits transferFinished.
    EXPECT_EQ(ctx.chartData.transferState(), ChartData::TransferState::Idle);
    // Losing the link after the end is no interruption.
    emit ctx.linkStateChanged(false);
    ctx.chartData.requestRange(0, 1);
    // "Ty" during a running transfer is a failure.
    dispatch(QByteArray("Ty"));
    EXPECT_EQ(ctx.chartData.transferState(), ChartData::TransferState::Failed);
    ctx.chartData.requestRange(0, 1);
    dispatch(samples211({{100, 1, 1, 1, 1, 0.5}}));
    // Losing the link while a transfer runs interrupts it.
    emit ctx.linkStateChanged(false);
    EXPECT_EQ(ctx.chartData.transferState(), ChartData::TransferState::Interrupted);
    EXPECT_EQ(events, (QStringList{"z", "y", "cut"}));
    // What arrived stays.
    EXPECT_EQ(store().column(0).size(), 1);
}

TEST_F(Transfer, TheAnswerToACancelFailsNoLaterRequest)
{
    // cancelTransfer moves to Canceled; the server then answers the cancel with "Ty".
    ctx.chartData.cancelTransfer();
    EXPECT_EQ(ctx.chartData.transferState(), ChartData::TransferState::Canceled);
    ctx.chartData.requestRange(0, 1);
    dispatch(QByteArray("Ty"));   // the server's answer to the cancel
    EXPECT_TRUE(ctx.chartData.transferRunning());
    dispatch(QByteArray("Ty"));   // a real failure
    EXPECT_EQ(ctx.chartData.transferState(), ChartData::TransferState::Failed);
    // Only the real failure emits transferFailed.
    EXPECT_EQ(events, QStringList{"y"});
}

} // namespace
