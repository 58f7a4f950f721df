// The event views: 'E' messages, local filters and rows, acknowledgement, history
// requests, ranges and pausing, export lines.
#include "EventTestSupport.h"

#include "events/EventExport.h"
#include "events/ServerEventUnit.h"

#include <QTemporaryDir>

using namespace eventtest;

namespace {

using EventMessages = EventsFixture;

TEST_F(EventMessages, CurrentEventsArriveSoundAndFillTheQuickList)
{
    // With Fatal reporting, any inconsistent model signal aborts the test at once.
    QAbstractItemModelTester tester(&current().rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    int flashes = 0;
    QObject::connect(&ctx.events, &ServerEventUnit::currentEventArrived, [&] { ++flashes; });
    dispatch(recordMessage({.id = 1, .time = at(12, 0), .priority = 2}));
    dispatch(recordMessage({.id = 2, .time = at(12, 5), .priority = 3}, 'E', 's'));
    // A user message is never a current event.
    dispatch(recordMessage({.id = 3, .time = at(12, 6), .kind = 2}));
    // Newest first: id 2 at 12:05 comes before id 1 at 12:00.
    EXPECT_EQ(ids(current().events()), (QList<qint32>{2, 1}));
    EXPECT_EQ(flashes, 2);
    EXPECT_EQ(sound.calls.filter("loop").size(), 1);   // 's' asks for silence
    EXPECT_TRUE(sound.calls.last().endsWith("beep2.wav") || sound.calls.contains("stop"));
    ASSERT_EQ(ctx.events.quickEventList.count(), 2);
    EXPECT_EQ(ctx.events.quickEventList.at(0)->eventId, 2);
    // The station choice lists "All", then the stations seen so far, then "Multiple...".
    EXPECT_EQ(current().choice(EventChoice::Station).texts, (QStringList{"All", "North", "Multiple..."}));
}

TEST_F(EventMessages, MalformedMessagesChangeNothingAndTheNextIsHandled)
{
    dispatch(recordMessage({.id = 1}));
    const QByteArray whole = recordMessage({.id = 2, .time = at(13, 0)});
    // A record cut by one byte, an "Ed" with only one byte and an "Er" with no list letter are
    // each refused and logged as "EXCEPT #", leaving the lists untouched.
    dispatch(whole.left(whole.size() - 1));
    dispatch(QByteArray("Ed") + char(1));
    dispatch(QByteArray("Er"));
    EXPECT_EQ(ids(current().events()), (QList<qint32>{1}));
    EXPECT_EQ(ctx.events.quickEventList.count(), 1);
    EXPECT_GE(logs.countStartingWith("EXCEPT #"), 3);
    // The complete record is still handled afterwards, so a refused message does not block later
    // ones.
    dispatch(whole);
    EXPECT_EQ(ids(current().events()), (QList<qint32>{2, 1}));
}

TEST_F(EventMessages, AcknowledgementRemovesCurrentAndStampsHistory)
{
    dispatch(recordMessage({.id = 1, .priority = 1}));
    dispatch(recordMessage({.id = 1, .priority = 1}, 'H'));
    dispatch(recordMessage({.id = 2, .time = at(13, 0)}, 'H'));
    // Only the current copy of id 1 is counted, not its history copy.
    EXPECT_EQ(current().priorityOneCount, 1);
    int selected = -1;
    QObject::connect(&ctx.events.history, &ServerEventFrame::selectRowRequested, [&](int r) { selected = r; });
    sound.calls.clear();
    dispatch(ackMessage(1, at(12, 30)));
    EXPECT_EQ(current().events().count(), 0);
    EXPECT_EQ(ctx.events.quickEventList.count(), 0);
    EXPECT_TRUE(sound.calls.contains("stop"));   // no priority-1 record left
    const Event *h = ctx.events.history.events().findId(1);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->ackTime.sameAs(at(12, 30)));
    // History is newest first: id 2 at 13:00 is row 0, so the stamped id 1 is row 1.
    EXPECT_EQ(selected, 1);
    // Unknown identifiers are ignored.
    dispatch(ackMessage(99, at(12, 31)));
    EXPECT_EQ(ctx.events.history.events().count(), 2);
}

TEST_F(EventMessages, QuickListRefillsToTenAfterAnAcknowledgement)
{
    for (int i = 1; i <= 12; ++i)
        dispatch(recordMessage({.id = i, .time = at(10, i)}));
    ASSERT_EQ(ctx.events.quickEventList.count(), 10);
    EXPECT_EQ(ctx.events.quickEventList.at(0)->eventId, 12);
    dispatch(ackMessage(12, at(11, 0)));
    ASSERT_EQ(ctx.events.quickEventList.count(), 10);
    // After id 12 is acknowledged the quick list refills from the current events, now running from
    // 11 down to 2, instead of just shrinking to nine.
    EXPECT_EQ(ctx.events.quickEventList.at(0)->eventId, 11);
    EXPECT_EQ(ctx.events.quickEventList.at(9)->eventId, 2);
}

TEST_F(EventMessages, ClearEmptiesTheNamedListAndEndOfBatchEnablesSending)
{
    dispatch(recordMessage({.id = 1}));
    dispatch(recordMessage({.id = 2}, 'H'));
    ctx.events.history.sendEnabled = false;
    // "Ey" followed by a list letter marks the end of a batch and re-enables sending for that
    // list.
    dispatch(QByteArray("EyH"));
    EXPECT_TRUE(ctx.events.history.sendEnabled);
    // "Er" clears only the named list; clearing 'E' also empties the quick list.
    dispatch(QByteArray("ErH"));
    EXPECT_EQ(ctx.events.history.events().count(), 0);
    EXPECT_EQ(current().events().count(), 1);
    dispatch(QByteArray("ErE"));
    EXPECT_EQ(current().events().count(), 0);
    EXPECT_EQ(ctx.events.quickEventList.count(), 0);
}

// ---------------------------------------------------------------------------
// Filters and rows

struct Filters : EventsFixture
{
    void fill()
    {
        // Ids 1 to 6 arrive at 10:00 to 10:05 with priorities 1, 2, 3, 4, 1, 2, so id 6 is the top
        // row.
        const char *stations[] = {"North", "South", "North", "East", "South", "North"};
        for (int i = 0; i < 6; ++i)
            dispatch(recordMessage({.id = i + 1, .time = at(10, i), .priority = 1 + i % 4, .station = stations[i]},
                                   'H'));
    }
    ServerHistoryFrame &h() { return ctx.events.history; }
};

TEST_F(Filters, StationFilterMapsRowsAndAcknowledgesRowZeroOfThatStation)
{
    QAbstractItemModelTester tester(&h().rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    fill();
    EXPECT_EQ(h().choice(EventChoice::Station).texts, (QStringList{"All", "East", "North", "South", "Multiple..."}));
    // The station names are sorted, so index 3 is "South", after "All", "East" and "North".
    h().filterChanged(EventChoice::Station, 3);   // South
    EXPECT_EQ(rowIds(h().events()), (QList<qint32>{5, 2}));
    EXPECT_EQ(h().rows().rowCount(), 2);
    EXPECT_EQ(h().countLabel, "2");
    // Row 0 under the filter is id 5, the newest South record, and its id is the one sent.
    EXPECT_TRUE(h().acknowledgeRow(0));
    EXPECT_EQ(ackedIds(), (QList<qint32>{5}));

    // A record of another station is added, but no row.
    dispatch(recordMessage({.id = 7, .time = at(11, 0), .station = "North"}, 'H'));
    EXPECT_EQ(h().rows().rowCount(), 2);
    // "south" in lower case still passes the "South" filter and becomes the new row 0.
    dispatch(recordMessage({.id = 8, .time = at(11, 1), .station = "south"}, 'H'));
    EXPECT_EQ(rowIds(h().events()), (QList<qint32>{8, 5, 2}));
    // An acknowledged record sends nothing.
    dispatch(ackMessage(8, at(12, 0)));
    EXPECT_FALSE(h().acknowledgeRow(0));
    EXPECT_TRUE(ackedIds().isEmpty());

    // Index 0, "All", shows all eight records again.
    h().filterChanged(EventChoice::Station, 0);
    EXPECT_EQ(h().rows().rowCount(), 8);
}

TEST_F(Filters, MultipleSelectionAndAlarmFilterCombine)
{
    fill();
    int asked = 0;
    QObject::connect(&h(), &ServerEventFrame::multipleSelectionRequested, [&](EventChoice) { ++asked; });
    const ChoiceList &st = h().choice(EventChoice::Station);
    // Picking the last entry, "Multiple...", asks for a selection once instead of filtering.
    h().filterChanged(EventChoice::Station, st.count() - 1);
    EXPECT_EQ(asked, 1);
    h().setMultipleSelection(EventChoice::Station, {"East", "South"});
    EXPECT_EQ(rowIds(h().events()), (QList<qint32>{5, 4, 2}));
    // No record sets an alarm, so "only alarm events" (index 2) shows nothing, while "only
    // non-alarm events" (index 1) keeps all three.
    h().filterChanged(EventChoice::Alarm, 2);   // only alarm events: none
    EXPECT_EQ(h().rows().rowCount(), 0);
    h().filterChanged(EventChoice::Alarm, 1);   // only non-alarm events
    EXPECT_EQ(h().rows().rowCount(), 3);
}

TEST_F(Filters, RemovalOfAHiddenRecordRemovesNoRow)
{
    QAbstractItemModelTester tester(&current().rows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    dispatch(recordMessage({.id = 1, .time = at(10, 0), .station = "North"}));
    dispatch(recordMessage({.id = 2, .time = at(10, 1), .station = "South"}));
    dispatch(recordMessage({.id = 3, .time = at(10, 2), .station = "North"}));
    current().filterChanged(EventChoice::Station, current().choice(EventChoice::Station).texts.indexOf("North"));
    ASSERT_EQ(current().rows().rowCount(), 2);
    int removedRows = 0;
    QObject::connect(&current().rows(), &QAbstractItemModel::rowsRemoved, [&] { ++removedRows; });
    dispatch(ackMessage(2, at(11, 0)));
    // Id 2 is hidden by the North filter, so removing it emits no row removal; removing visible id
    // 3 emits exactly one.
    EXPECT_EQ(removedRows, 0);
    dispatch(ackMessage(3, at(11, 0)));
    EXPECT_EQ(removedRows, 1);
    EXPECT_EQ(rowIds(current().events()), (QList<qint32>{1}));
}

struct PriorityCase
{
    int entry;
    bool exact;
    // Ids in the order their requests are sent.
    QList<qint32> acknowledged;   // from the last record to the first
};

class PriorityAcknowledgement : public EventsFixture, public ::testing::WithParamInterface<PriorityCase>
{
};

TEST_P(PriorityAcknowledgement, SelectsItsRange)
{
    // ids = priority + 10 * n; list order newest first: ids 1..6 in time order.
    const int priorities[] = {1, 2, 3, 4, 0, -1};
    // Ids 1 to 6 carry priorities 1, 2, 3, 4, 0 and -1, from 10:00 onward.
    for (int i = 0; i < 6; ++i)
        dispatch(recordMessage({.id = i + 1, .time = at(10, i), .priority = priorities[i]}, 'H'));
    dispatch(recordMessage({.id = 7, .time = at(10, 7), .priority = 4}, 'H'));
    dispatch(ackMessage(7, at(11, 0)));   // already acknowledged: never asked again
    sent.take();
    ctx.events.history.acknowledgeByPriority(GetParam().entry, GetParam().exact);
    // Traced from the table: entry e without exact acknowledges priorities of at least e + 2 plus
    // priority 0, and with exact only priority e + 2 plus 0; entry 3 takes priorities 1 to 4 and 0
    // either way. Priority -1 (id 6) and the already acknowledged id 7 are never sent, and
    // requests go from the oldest record upward.
    EXPECT_EQ(ackedIds(), GetParam().acknowledged);
}

INSTANTIATE_TEST_SUITE_P(Table, PriorityAcknowledgement,
                         ::testing::Values(PriorityCase{0, false, {2, 3, 4, 5}}, PriorityCase{1, false, {3, 4, 5}},
                                           PriorityCase{2, false, {4, 5}}, PriorityCase{1, true, {3, 5}},
                                           PriorityCase{2, true, {4, 5}}, PriorityCase{3, false, {1, 2, 3, 4, 5}},
                                           PriorityCase{3, true, {1, 2, 3, 4, 5}}));

// ---------------------------------------------------------------------------
// Subscription, history requests and ranges

TEST_F(EventMessages, ShowingCurrentEventsSubscribesOnceAndHidingRestoresDefaults)
{
    MessageWriter groups{'W', 'G', 'l'};
    // Two groups arrive from the server, 11 "Dispatch" and 12 "Field"; with default index 1 the
    // subscription uses group 11.
    groups.writeWord(2).writeInt(11).writeString(u"Dispatch").writeInt(12).writeString(u"Field");
    dispatch(groups.bytes());
    ctx.operatorSettings.defaultGroupIndex = 1;
    int stops = 0;
    QObject::connect(&ctx.events, &ServerEventUnit::flashingStopped, [&] { ++stops; });
    current().showCurrent(true);
    QList<QByteArray> out = sent.take();
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0], EventRequests::subscribe(11, 4, false));
    EXPECT_EQ(stops, 1);
    current().priorityChoice.selected = 0;
    current().exactPriority = true;
    current().serverFilterChanged();
    // Priority choice 0 with exact selected subscribes with priority 1 and the exact flag set.
    EXPECT_EQ(sent.take().value(0), EventRequests::subscribe(11, 1, true));
    current().windowClosedByOperator();
    EXPECT_EQ(sent.take().value(0), EventRequests::subscribe(11, 4, false));
    // Closing with the defaults sends nothing.
    current().showCurrent(true);
    current().windowClosedByOperator();
    // Showing again sends nothing because the subscription is unchanged, and closing at the
    // defaults also sends nothing.
    EXPECT_TRUE(sent.take().isEmpty());
}

TEST_F(EventMessages, HistoryStartsFromTheServerTimeWithPriorityFive)
{
    ServerHistoryFrame &h = ctx.events.history;
    h.showHistory(true);
    // Showing history first asks for the server time and blocks sending until the batch ends.
    EXPECT_EQ(sent.take().value(0), QByteArray("Oeh"));
    EXPECT_FALSE(h.sendEnabled);
    MessageWriter reply{'O', 'g'};
    writeTime(reply, at(15, 20, 33));
    reply.writeByte('h');
    dispatch(reply.bytes());
    const QList<QByteArray> out = sent.take();
    ASSERT_EQ(out.size(), 1);
    // A server time of 15:20:33 gives a request for every group (-1) at priority 5, from 00:00 of
    // that day to 16:00, the next full hour.
    EXPECT_EQ(out[0], EventRequests::history(-1, 5, at(0, 0), at(16, 0), false, false));
    dispatch(QByteArray("EzH"));
    EXPECT_TRUE(h.sendEnabled);
}

TEST_F(EventMessages, ObjectHistoryComesFromTheSignalDialogsPort)
{
    ObjectHistoryPort *port = ctx.liveSignals.wiring.objectHistory;
    // The signal dialogs' object-history port is the event unit itself.
    ASSERT_EQ(port, static_cast<ObjectHistoryPort *>(&ctx.events));
    port->showObjectHistory(77, QStringLiteral("Q1 breaker"));
    EXPECT_EQ(sent.take().value(0), QByteArray("Oe%"));
    EXPECT_EQ(ctx.events.object.baseCaption, "History: Q1 breaker");
    ctx.events.object.setObjectRange(1);
    sent.take();
    MessageWriter reply{'O', 'g'};
    writeTime(reply, at(9, 10, 0, 0, 31, 3));
    reply.writeByte('%');
    dispatch(reply.bytes());
    // A month back from 00:00 of 31 March: the end of February.
    EXPECT_EQ(sent.take().value(0), EventRequests::objectHistory(at(0, 0, 0, 0, 29, 2), at(10, 0, 0, 0, 31, 3), 77));
}

TEST_F(EventMessages, RangeEditingFollowsTheRangeKind)
{
    ServerHistoryFrame &h = ctx.events.history;
    h.startLeft(at(15, 20));
    // With the default buttons, a start of 15:20 moves the end to 00:20 on the next day.
    EXPECT_TRUE(h.rangeEnd.sameAs(at(0, 20, 0, 0, 11)));
    h.setRangeButtons(false, true);
    h.startConfirmed(at(8, 0));
    // With these buttons a start of 08:00 on the 10th moves the end to 08:00 on the 17th, a week
    // on.
    EXPECT_TRUE(h.rangeEnd.sameAs(at(8, 0, 0, 0, 17)));
    h.setRangeButtons(true, false);
    h.endConfirmed(at(9, 0, 0, 0, 20));
    // With the buttons reversed, an end of 09:00 on the 20th pulls the start to 09:00 on the 19th,
    // a day back.
    EXPECT_TRUE(h.rangeStart.sameAs(at(9, 0, 0, 0, 19)));
    h.setRangeButtons(false, false);
    h.startConfirmed(at(8, 0, 0, 0, 19));   // not later than the end: end kept
    EXPECT_TRUE(h.rangeEnd.sameAs(at(9, 0, 0, 0, 20)));
    h.startConfirmed(at(8, 0, 0, 0, 21));   // later: one day on
    EXPECT_TRUE(h.rangeEnd.sameAs(at(8, 0, 0, 0, 22)));
    h.endConfirmed(at(7, 0, 0, 0, 21));     // before the start: one day back
    EXPECT_TRUE(h.rangeStart.sameAs(at(7, 0, 0, 0, 20)));
}

TEST_F(EventMessages, PauseCountsHeldRecordsAndResumeAppendsThem)
{
    ServerHistoryFrame &h = ctx.events.history;
    dispatch(recordMessage({.id = 1, .time = at(10, 0)}, 'H'));
    h.togglePause();
    for (int i = 2; i <= 4; ++i)
        dispatch(recordMessage({.id = i, .time = at(11, i), .station = "West"}, 'H'));
    // The three held records appear only in the button's count, not as rows.
    EXPECT_EQ(h.bufferButtonText(), "Pause(3)");
    EXPECT_EQ(h.rows().rowCount(), 1);
    h.togglePause();
    EXPECT_EQ(h.bufferButtonText(), "Pause");
    // Resuming appends the held records in arrival order after id 1, although their 11:xx times
    // would otherwise put them on top.
    EXPECT_EQ(ids(h.events()), (QList<qint32>{1, 2, 3, 4}));
    // Held records join the station choice only once they are released.
    EXPECT_TRUE(h.choice(EventChoice::Station).texts.contains("West"));
}

// ---------------------------------------------------------------------------
// Export

struct ExportCase
{
    const char *what;
    bool timeFirst;
    ExportForm form;
    QString line;
};

class EventExportLines : public EventsFixture, public ::testing::WithParamInterface<ExportCase>
{
};

TEST_P(EventExportLines, FollowTheConfiguredOrder)
{
    const ExportCase &c = GetParam();
    // Default formats put the time before the date; the three-format constructor given here puts
    // the date first.
    const TimeFormats formats = c.timeFirst ? TimeFormats() : TimeFormats("h:m:s.c", "D.N.Y", "D.N.Y h:m:s.c");
    Event e = makeEvent({.id = 1, .time = at(9, 5, 7, 42), .priority = 2, .station = "North", .name = "Q1",
                         .value = 10.5, .bay = "B1", .voltageClass = "110", .unit = "kV"});
    e.statusText = QStringLiteral("On");
    e.ackTime = at(9, 6, 0);
    e.ackTime.imprecise = true;
    EXPECT_EQ(eventLine(e, c.form, formats), c.line) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventExportLines,
    ::testing::Values(
        ExportCase{"time first, padded", true, ExportForm::Padded,
                   "****   ;   ;09:05:07;42 ;10.06.24; North               ; 110                 ; B1                  "
                   "; Q1                  ; On                  ;      10.50; * ;09:06:00;10.06.24;"},
        ExportCase{"time first, compact", true, ExportForm::Compact,
                   "****;;09:05:07;42;10.06.24;North;110;B1;Q1;On;10.50;*;09:06:00;10.06.24;"},
        ExportCase{"date first, padded", false, ExportForm::Padded,
                   "****   ;   ;10.06.24;09:05:07;42 ; North               ; 110                 ; B1                  "
                   "; Q1                  ; On                  ;      10.50; * ;10.06.24;09:06:00;"},
        ExportCase{"date first, compact", false, ExportForm::Compact,
                   "****;;10.06.24;09:05:07;42;North;110;B1;Q1;On;10.50;*;10.06.24;09:06:00;"}));

TEST_F(EventsFixture, ExportHeaderAndImpreciseDigitalLine)
{
    const TimeFormats formats;
    EXPECT_EQ(eventHeaderLine(ExportForm::Compact, formats, ctx.texts),
              "Priorit; ;time;;;Substation;Voltage Class;Bay;Name;Status;Value;;time;;");
    // Priority 7 lies outside 1 to 4 and prints "-"; the imprecise event time puts "*" in the
    // second field and leaves the milliseconds field empty.
    Event e = makeEvent({.id = 1, .time = at(9, 5, 7, 42), .priority = 7, .kind = 1});
    e.eventTime.imprecise = true;
    EXPECT_EQ(eventLine(e, ExportForm::Compact, formats).left(26), "-;*;09:05:07;;10.06.24;Nor");
    // For this kind-1 record the line ends with its status followed by a single empty field.
    EXPECT_TRUE(eventLine(e, ExportForm::Compact, formats).endsWith("High;;"));
}

TEST_F(Filters, ExportWritesOnlyThePassingRecords)
{
    fill();
    // Index 3 is "South", which keeps ids 5 and 2.
    h().filterChanged(EventChoice::Station, 3);   // South
    QTemporaryDir dir;
    ExportWriter out;
    ASSERT_TRUE(out.open(dir.filePath("e.csv"), ExportWriter::Encoding::Utf8WithBom));
    h().writeExport(out, ExportForm::Compact);
    ASSERT_TRUE(out.close());
    QFile f(dir.filePath("e.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines are split on CRLF; three lines remain, the header line first and then one line for
    // each of the two South records.
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].contains(";South;"));
    EXPECT_TRUE(lines[2].contains(";South;"));
}

} // namespace
