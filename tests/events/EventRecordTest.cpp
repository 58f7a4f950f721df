// Event records: the wire layout, the texts derived on receipt and the lists' orders.
#include "EventTestSupport.h"

#include "events/LinkedListEvent.h"

#include <random>

using namespace eventtest;

namespace {

// One row of the derivation table: the fields fed into an event, the text placed in slot 19 of the
// operator's type names, and the four texts expected after derivation; `what` is printed beside
// any failing check.
struct DerivedCase
{
    const char *what;
    int type;
    qint32 objectId;
    double value;
    int flags;
    QString status;
    QString station;
    QString typeName19;
    // expected
    QString name, statusText, stationText, kindText;
};

// The fixture gives every event type the name "Type N", so a row that falls back to the type name
// can predict its text, as with "Type 16" and "Type 3".
class DerivedTexts : public EventsFixture, public ::testing::WithParamInterface<DerivedCase>
{
};

TEST_P(DerivedTexts, FollowTheTypeOfTheEvent)
{
    const DerivedCase &c = GetParam();
    // Only the two type-19 rows differ here: an empty name there yields "Change", and a set name
    // such as "Modified" replaces it.
    ctx.operatorSettings.eventTypeNames[19] = c.typeName19;
    EventSpec s;
    s.type = c.type;
    s.objectId = c.objectId;
    s.value = c.value;
    s.flags = c.flags;
    s.status = c.status;
    s.station = c.station;
    s.name = QStringLiteral("U1");
    Event e = makeEvent(s);
    // makeEvent already fills kindText from kindLabel(kind), so it is cleared here to show that
    // deriveEventTexts writes it itself; kind is 0 in every row, yet the control event (type 14)
    // comes out as "DO" while the others read "AI".
    e.kindText = PooledText();
    deriveEventTexts(e, ctx.operatorSettings, ctx.texts);
    EXPECT_EQ(e.name.str(), c.name) << c.what;
    EXPECT_EQ(e.statusText.str(), c.statusText) << c.what;
    EXPECT_EQ(e.station.str(), c.stationText) << c.what;
    EXPECT_EQ(e.kindText.str(), c.kindText) << c.what;
}

// The rows trace the derivation. Type 16 with object -1 and value -2 gives name "Unknown", "Log
// LOST (ATTEMPT)" and an empty station. With a known object, the station text ("jdoe") moves into
// the name and the station is emptied; value 1 reads "Log IN", and type 17 with value -1 reads
// "Registration OUT". Any other value, here 3, keeps "Type 16". For the other types an empty
// status takes the type name, a given status stays, and type 14 prefixes "CE ".
INSTANTIATE_TEST_SUITE_P(
    Table, DerivedTexts,
    ::testing::Values(
        DerivedCase{"log-in lost attempt", 16, -1, -2, 0, "", "jdoe", "", "Unknown", "Log LOST (ATTEMPT)", "", "AI"},
        DerivedCase{"log-in of a known user", 16, 5, 1, 1, "", "jdoe", "", "jdoe", "Log IN", "", "AI"},
        DerivedCase{"registration out", 17, 5, -1, 1, "", "jdoe", "", "jdoe", "Registration OUT", "", "AI"},
        DerivedCase{"log-in, other value keeps the type name", 16, 5, 3, 1, "", "jdoe", "", "jdoe", "Type 16", "", "AI"},
        DerivedCase{"empty status takes the type name", 3, 7, 0, 1, "", "North", "", "U1", "Type 3", "North", "AI"},
        DerivedCase{"a status is kept", 3, 7, 0, 1, "Tripped", "North", "", "U1", "Tripped", "North", "AI"},
        DerivedCase{"control event", 14, 7, 0, 1, "Open", "North", "", "U1", "CE Open", "North", "DO"},
        DerivedCase{"type 19 without a name", 19, 7, 0, 1, "x", "North", "", "U1", "Change", "North", "AI"},
        DerivedCase{"type 19 with a name", 19, 7, 0, 1, "x", "North", "Modified", "U1", "Modified", "North", "AI"}));

TEST(EventTexts, KindLabelsAndPriorityMarks)
{
    // Kinds 3 and 5 share a label, as do 4 and 8 and also 6 and 27; any kind not listed, including
    // -1, falls back to "Misc".
    const QList<std::pair<int, QString>> kinds = {{0, "AI"}, {1, "DI"}, {2, "Misc: User"}, {3, "Misc: Pseudo"},
                                                  {5, "Misc: Pseudo"}, {4, "Misc: Control Forbid."},
                                                  {8, "Misc: Control Forbid."}, {6, "Misc: Forbbiding"},
                                                  {27, "Misc: Forbbiding"}, {9, "Misc"}, {-1, "Misc"}};
    for (const auto &[kind, label] : kinds)
        EXPECT_EQ(kindLabel(kind), label) << kind;
    // Priorities 1 to 4 map to 6, 4, 2 and 1 stars; anything outside that range, checked here at 0
    // and 5, gives "-".
    EXPECT_EQ(priorityMark(1), "******");
    EXPECT_EQ(priorityMark(2), "****");
    EXPECT_EQ(priorityMark(3), "**");
    EXPECT_EQ(priorityMark(4), "*");
    EXPECT_EQ(priorityMark(0), "-");
    EXPECT_EQ(priorityMark(5), "-");
}

TEST(EventWire, RecordRoundTripsAndEveryTruncationIsRefused)
{
    EventRecordMessage m;
    m.list = 'H';
    m.soundMark = 's';
    // A non-ASCII station ("Süd") checks that text survives encoding and decoding; the id is
    // chosen so that its byte order is visible in the header check below.
    m.event = makeEvent({.id = 0x01020304, .priority = 2, .station = "Süd", .kind = 1, .type = 5, .value = 2.5});
    m.event.note = QStringLiteral("n");
    m.event.auxNumber = -9;
    m.event.auxFlag = 0x7F;
    m.event.alarm = 1;
    m.event.ackTime = at(13, 1, 2, 3);
    const QByteArray bytes = eventRecordMessage(m);
    // 'E','h', list, id (LE) ...
    EXPECT_EQ(bytes.left(7), QByteArray("Eh") + 'H' + QByteArray::fromHex("04030201"));
    // The reader starts at offset 2, past the two header letters, just as the dispatcher would
    // hand the message on.
    MessageReader r(bytes, 2);
    const EventRecordMessage back = readEventRecord(r);
    // atEnd proves the reader consumed exactly the bytes the writer produced, with no field left
    // over.
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(back.list, 'H');
    EXPECT_EQ(back.soundMark, 's');
    EXPECT_EQ(back.event.eventId, 0x01020304);
    EXPECT_EQ(back.event.station.str(), "Süd");
    EXPECT_EQ(back.event.note.str(), "n");
    EXPECT_EQ(back.event.auxNumber, -9);
    EXPECT_EQ(back.event.auxFlag, 0x7F);
    EXPECT_EQ(back.event.alarm, 1);
    EXPECT_DOUBLE_EQ(back.event.value, 2.5);
    EXPECT_TRUE(back.event.ackTime.sameAs(m.event.ackTime));
    EXPECT_TRUE(back.event.eventTime.sameAs(m.event.eventTime));
    // Every prefix that keeps the two-letter header but drops at least one trailing byte must
    // throw, so no field of the record may be silently missing, not even the last.
    for (int n = 2; n < bytes.size(); ++n) {
        MessageReader cut(bytes.constData(), n, 2);
        EXPECT_THROW(readEventRecord(cut), MalformedMessage) << n;
    }
}

TEST(EventWire, RequestsHaveTheirLayouts)
{
    // 258 is 0x102, written as the four little-endian bytes 02 01 00 00.
    EXPECT_EQ(EventRequests::acknowledge(258), QByteArray("Ev") + QByteArray::fromHex("02010000"));
    // Subscribe lays out a four-byte group (-1 as ffffffff), a two-byte priority (04 00) and one
    // byte for the flag (01 for true).
    EXPECT_EQ(EventRequests::subscribe(-1, 4, true), QByteArray("Ep") + QByteArray::fromHex("ffffffff040001"));
    const QByteArray h = EventRequests::history(3, 5, at(0, 0), at(13, 0), false, true);
    // 28 bytes: a three-byte head, four- and two-byte fields, two eight-byte times and three
    // single bytes at the end.
    EXPECT_EQ(h.size(), 3 + 4 + 2 + 8 + 8 + 3);
    EXPECT_EQ(h.right(3), QByteArray::fromHex("000101"));
    const QByteArray n = EventRequests::objectHistory(at(0, 0), at(13, 0), 77);
    EXPECT_EQ(n.left(3), "EeN");
    // The object id 77 (0x4d) closes the request as a four-byte little-endian integer.
    EXPECT_EQ(n.right(4), QByteArray::fromHex("4d000000"));
}

// ---------------------------------------------------------------------------
// Orders

TEST(EventList, TimeOrderIsNewestFirstAndEqualTimesGoAfter)
{
    LinkedListEvent list(true);
    // Traced: id 3 at 13:00 is newest and takes slot 0; id 4 at 11:00 goes to the end, slot 3 of
    // three; id 5 at 12:00 goes after both 12:00 records, before id 4, also slot 3.
    EXPECT_EQ(list.insertByTime(newEvent({.id = 1, .time = at(12, 0)})), 0);
    // Equal time: after the record (slot 1 of a one-record list).
    EXPECT_EQ(list.insertByTime(newEvent({.id = 2, .time = at(12, 0)})), 1);
    EXPECT_EQ(list.insertByTime(newEvent({.id = 3, .time = at(13, 0)})), 0);
    EXPECT_EQ(list.insertByTime(newEvent({.id = 4, .time = at(11, 0)})), 3);
    EXPECT_EQ(list.insertByTime(newEvent({.id = 5, .time = at(12, 0)})), 3);
    QList<qint32> order;
    for (int i = 0; i < list.count(); ++i)
        order << list.eventAt(i)->eventId;
    EXPECT_EQ(order, (QList<qint32>{3, 1, 2, 5, 4}));
    // An index past the last record yields nullptr rather than failing.
    EXPECT_EQ(list.eventAt(5), nullptr);
    EXPECT_EQ(list.indexOfId(5), 3);
    EXPECT_EQ(list.indexOfId(99), -1);
    // nextSequence counts the insertions made, five here.
    EXPECT_EQ(list.nextSequence, 5);
}

TEST(EventList, DuplicateIdentifiersAreDroppedInBothOrders)
{
    for (bool timeOrder : {true, false}) {
        LinkedListEvent list(timeOrder);
        list.insert(newEvent({.id = 1, .time = at(12, 0)}));
        list.insert(newEvent({.id = 2, .time = at(10, 0)}));
        // A neighbour at its slot, and a record far from its slot.
        EXPECT_EQ(list.insert(newEvent({.id = 1, .time = at(12, 0)})), LinkedListEvent::Duplicate);
        EXPECT_EQ(list.insert(newEvent({.id = 2, .time = at(14, 0)})), LinkedListEvent::Duplicate);
        EXPECT_EQ(list.count(), 2) << timeOrder;
    }
}

TEST(EventList, IdentifierOrderIsHighestFirst)
{
    LinkedListEvent list(false);
    // Ids 5, 9, 1 and 7 come out as 9, 7, 5, 1, whatever order they are inserted in.
    for (qint32 id : {5, 9, 1, 7})
        list.insertById(newEvent({.id = id}));
    EXPECT_EQ(list.eventAt(0)->eventId, 9);
    EXPECT_EQ(list.eventAt(1)->eventId, 7);
    EXPECT_EQ(list.eventAt(3)->eventId, 1);
}

TEST(EventList, TwoResortsReturnToTheFirstKeyAndArrivalsDuringASortGoOnTop)
{
    LinkedListEvent list(true);
    list.insert(newEvent({.id = 1, .time = at(14, 0)}));
    list.insert(newEvent({.id = 3, .time = at(12, 0)}));
    list.insert(newEvent({.id = 2, .time = at(13, 0)}));
    // Times 14:00, 13:00 and 12:00 belong to ids 1, 3 and 2 in time order; toggling to id order
    // puts 3 first and 1 last, and toggling back restores 1 first.
    list.toggleOrder();
    EXPECT_FALSE(list.timeOrder);
    EXPECT_EQ(list.eventAt(0)->eventId, 3);
    EXPECT_EQ(list.eventAt(2)->eventId, 1);
    list.toggleOrder();
    EXPECT_TRUE(list.timeOrder);
    EXPECT_EQ(list.eventAt(0)->eventId, 1);
    EXPECT_EQ(list.eventAt(2)->eventId, 3);

    // Arrivals while a sort runs wait and then go on top, the last one first.
    list.sorting = true;
    // While sorting is set, insert returns Held and the record waits outside the list.
    EXPECT_EQ(list.insert(newEvent({.id = 10, .time = at(1, 0)})), LinkedListEvent::Held);
    EXPECT_EQ(list.insert(newEvent({.id = 11, .time = at(2, 0)})), LinkedListEvent::Held);
    list.toggleOrder();   // refused while sorting
    EXPECT_EQ(list.count(), 3);
    list.sorting = false;
    // The held records end up above the sorted ones, newest arrival first (11, then 10), even
    // though their times of 01:00 and 02:00 would place them last.
    list.toggleOrder();
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(list.eventAt(0)->eventId, 11);
    EXPECT_EQ(list.eventAt(1)->eventId, 10);
}

TEST(EventList, PauseHoldsArrivalsAndResumingAppendsThem)
{
    LinkedListEvent list(true);
    list.insert(newEvent({.id = 1, .time = at(12, 0)}));
    list.paused = true;
    list.insert(newEvent({.id = 2, .time = at(14, 0)}));
    list.insert(newEvent({.id = 3, .time = at(13, 0)}));
    // The duplicate of id 1 is still held and counted while paused; it is dropped only on release.
    list.insert(newEvent({.id = 1, .time = at(15, 0)}));
    EXPECT_EQ(list.heldCount(), 3);
    EXPECT_EQ(list.count(), 1);
    list.paused = false;
    // The released records are appended in arrival order, 2 then 3, after the existing one, not
    // sorted into their time slots: id 2 at 14:00 would otherwise be first.
    const std::vector<Event *> added = list.releasePauseHold();
    EXPECT_EQ(added.size(), 2u);   // the duplicate of 1 is dropped
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.eventAt(1)->eventId, 2);
    EXPECT_EQ(list.eventAt(2)->eventId, 3);
    EXPECT_EQ(list.heldCount(), 0);
}

TEST(EventList, QuickListKeepsTheTenNewest)
{
    QuickEventList quick;
    // Pushing 1 to 11 evicts the oldest push, id 1, and keeps 11 in front down to 2 at index 9.
    for (int i = 1; i <= 11; ++i)
        quick.push(makeEvent({.id = i}));
    EXPECT_EQ(quick.count(), 10);
    EXPECT_EQ(quick.at(0)->eventId, 11);
    EXPECT_EQ(quick.at(9)->eventId, 2);
    EXPECT_EQ(quick.indexOfId(1), -1);
    // The first removal finds id 5; the second reports false because it is already gone.
    EXPECT_TRUE(quick.removeId(5));
    EXPECT_FALSE(quick.removeId(5));
    EXPECT_EQ(quick.count(), 9);
}

// The balanced order against a plain vector: positions, rows under a filter, removal.
TEST(EventList, OrderAndRowsMatchAPlainListUnderRandomChanges)
{
    // A fixed seed keeps the 3000 random steps identical on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    LinkedListEvent list(true);
    EventFilter filter;
    // The filter names "north" in lower case yet lets "North" records through, so stations match
    // without regard to case, while "South" records stay hidden.
    filter.station = QStringList{QStringLiteral("north")};
    list.setFilter(filter);
    std::vector<std::pair<double, qint32>> reference;   // (time, id) in list order
    QHash<qint32, QString> stationOf;
    qint32 nextId = 1;
    for (int step = 0; step < 3000; ++step) {
        // Two steps in three insert a record, as does any step on an empty list; the rest remove a
        // random record.
        if (reference.empty() || rng() % 3 != 0) {
            // Minutes 0 to 599 give times from 00:00 to 09:59, so equal times happen often and
            // exercise the tie rule.
            const int minute = int(rng() % 600);
            const QString station = rng() % 2 ? QStringLiteral("North") : QStringLiteral("South");
            const vantatime t = at(minute / 60, minute % 60);
            const qint32 id = nextId++;
            stationOf[id] = station;
            const int slot = list.insert(newEvent({.id = id, .time = t, .station = station}));
            // The expected slot is the first entry strictly older than the new time, so a newcomer
            // goes after every record with the same time.
            auto it = std::find_if(reference.begin(), reference.end(),
                                   [&](const auto &p) { return p.first < t.asDateTime(); });
            ASSERT_EQ(slot, int(it - reference.begin()));
            reference.insert(it, {t.asDateTime(), id});
        } else {
            const size_t pos = rng() % reference.size();
            const qint32 id = reference[pos].second;
            // Before removal the list's index for the id must equal its position in the reference,
            // which checks positions after earlier removals too.
            ASSERT_EQ(list.indexOfId(id), int(pos));
            ASSERT_NE(list.takeId(id), nullptr);
            reference.erase(reference.begin() + long(pos));
        }
    }
    // The expected rows are the reference records from "North", kept in list order.
    QList<qint32> rows;
    for (const auto &p : reference)
        if (stationOf[p.second] == "North")
            rows << p.second;
    ASSERT_EQ(list.count(), int(reference.size()));
    ASSERT_EQ(list.rowCount(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(list.recordAtRow(r)->eventId, rows[r]);
        // rowOf must invert recordAtRow for every visible row.
        ASSERT_EQ(list.rowOf(list.recordAtRow(r)), r);
    }
    // Clearing the filter must leave the full order matching the reference.
    list.setFilter(EventFilter());
    for (int i = 0; i < list.count(); ++i)
        ASSERT_EQ(list.eventAt(i)->eventId, reference[size_t(i)].second);
}

TEST(EventList, TextsArePooledAndReleased)
{
    // The pool is measured against its size before the test, since other tests may leave shared
    // texts behind.
    const int before = PooledText::poolSize();
    {
        LinkedListEvent list(true);
        for (int i = 0; i < 100; ++i)
            list.insert(newEvent({.id = i + 1, .station = QStringLiteral("Pool station X")}));
        // A hundred records with the same texts add at most eight pool entries, so equal texts
        // share a single entry rather than being stored once per record.
        EXPECT_LE(PooledText::poolSize(), before + 8);
    }
    // Destroying the list releases every text it added, bringing the pool back to its starting
    // size.
    EXPECT_EQ(PooledText::poolSize(), before);
}

} // namespace
