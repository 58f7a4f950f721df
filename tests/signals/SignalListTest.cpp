/*
 * Unit tests for the generic signal list: TId encoding, loading by count and indexed definitions,
 * the loading and ready signals of SignalLists, deletion with renumbering, lookup by number, and
 * unloading. TestList is a minimal SignalList over TestSignal that counts aboutToClear calls and
 * records removed indexes. Fixture attaches one analog list to a SignalLists object, while Counter
 * objects tally loadingStarted, loadingFinished and dataReadyReached. A list signals loading
 * started when a positive count arrives and finished when every slot is defined. SignalLists
 * reports data ready only once lists of all four kinds are attached and loaded.
 */
#include "app/ClientContext.h"
#include "app/ClientLog.h"
#include "link/FieldCodec.h"
#include "signals/TGeneralSignalUnit.h"
#include "signals/TIdUnit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Counts emissions of a signal (direct connection: everything runs synchronously).
struct Counter
{
    // Connects a lambda that captures this to the given signal; each emission adds one to n.
    template <class Sender, class Signal>
    Counter(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

// Builds a byte array from int values, each truncated to a char, so 0xFF gives the byte 0xFF.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

struct TestSignal : TGeneralSignal
{
    float value = 0;
    // Starts as true. A test clears it to see whether a repeated definition sets it again through
    // requestFullRefresh.
    bool refreshPending = true;
    int refreshRequests = 0;
    void requestFullRefresh() override
    {
        refreshPending = true;
        ++refreshRequests;
    }
};

class TestList : public SignalList<TestSignal>
{
public:
    explicit TestList(SignalKind kind = SignalKind::Analog)
        : SignalList<TestSignal>(kind, QStringLiteral("TASignalUnit: add "))
    {
    }
    int cleared = 0;
    QList<int> removedIndexes;

    // Parsed definition applied to the record, the way the kinds do it.
    TestSignal *defineNumber(int index, qint32 number)
    {
        // define returns the record when the definition is accepted and null otherwise. The lambda
        // fills the fields the way a parsed definition would.
        return define(index, [&](TestSignal &s) {
            s.id.number = number;
            s.id.name = QStringLiteral("S%1").arg(number);
        });
    }

protected:
    void aboutToClear() override { ++cleared; }
    void aboutToRemove(TestSignal &s) override { removedIndexes.append(s.index); }
};

struct Fixture : ::testing::Test
{
    SignalLists lists;
    TestList analog{SignalKind::Analog};
    Counter started{&lists, &SignalLists::loadingStarted};
    Counter finished{&lists, &SignalLists::loadingFinished};
    Counter ready{&lists, &SignalLists::dataReadyReached};

    // The counters are declared after lists, so they connect to an already constructed object.
    Fixture() { lists.attach(analog); }
};

} // namespace

// ---------------------------------------------------------------------------
// TId

TEST(TIdCodec, GoldenBytes)
{
    // Sixteen golden bytes. Writing the id must produce them, reading must consume all sixteen and
    // give the same id, and one byte fewer must throw MalformedMessage.
    const QByteArray golden = bytes({0xE8, 0x03, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                                     0x02, 0x00, 'a', 'b'});
    MessageWriter w;
    writeId(w, TId{1000, 5, -2, QStringLiteral("ab")});
    EXPECT_EQ(w.bytes(), golden);

    MessageReader r(golden);
    const TId id = readId(r);
    EXPECT_EQ(id, (TId{1000, 5, -2, QStringLiteral("ab")}));
    EXPECT_EQ(r.pos(), 16);

    const QByteArray cut = golden.left(15);
    MessageReader rc(cut);
    EXPECT_THROW(readId(rc), MalformedMessage);
}

// ---------------------------------------------------------------------------
// Loading

TEST_F(Fixture, StartLoadingCreatesPlaceholders)
{
    // Placeholders are real records with their index set and defined false. at() returns null
    // outside 0 to size-1.
    analog.startLoading(3);
    ASSERT_EQ(analog.size(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(analog.at(i), nullptr);
        EXPECT_EQ(analog.at(i)->index, i);
        EXPECT_FALSE(analog.at(i)->defined);
    }
    EXPECT_EQ(analog.at(3), nullptr);
    EXPECT_EQ(analog.at(-1), nullptr);
    EXPECT_EQ(analog.expectedCount(), 3);
    EXPECT_EQ(analog.receivedCount(), 0);
    EXPECT_FALSE(analog.loaded());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(Fixture, DefinitionsOutOfOrderCompleteTheKind)
{
    analog.startLoading(3);
    TestSignal *const slot1 = analog.at(1);
    ASSERT_NE(analog.defineNumber(2, 1002), nullptr);
    // Defining index 1 fills the existing placeholder instead of replacing it, so pointers taken
    // earlier stay valid.
    ASSERT_EQ(analog.defineNumber(1, 1001), slot1); // the placeholder itself is filled
    EXPECT_FALSE(analog.loaded());
    EXPECT_EQ(finished.count(), 0);
    // The last missing slot completes the list and emits loadingFinished once, whatever order the
    // indexes arrived in.
    ASSERT_NE(analog.defineNumber(0, 1000), nullptr);
    EXPECT_TRUE(analog.loaded());
    EXPECT_EQ(analog.receivedCount(), 3);
    EXPECT_EQ(finished.count(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(analog.at(i)->defined);
        EXPECT_EQ(analog.at(i)->id.number, 1000 + i);
        EXPECT_EQ(analog.at(i)->index, i);
    }
    EXPECT_EQ(analog.withNumber(1001), analog.at(1));
    EXPECT_EQ(analog.indexOfNumber(1002), 2);
    EXPECT_EQ(analog.indexOfNumber(999), -1);
}

TEST_F(Fixture, DefinitionAcceptanceByIndex)
{
    analog.startLoading(3);
    ASSERT_NE(analog.defineNumber(0, 1000), nullptr);

    // Already defined: only marked for a full refresh, not counted, not redefined.
    analog.at(0)->refreshPending = false;
    // Repeating a defined index returns null and only calls requestFullRefresh; the number stays
    // 1000 and receivedCount stays 1.
    EXPECT_EQ(analog.defineNumber(0, 5555), nullptr);
    EXPECT_EQ(analog.at(0)->id.number, 1000);
    EXPECT_TRUE(analog.at(0)->refreshPending);
    EXPECT_EQ(analog.receivedCount(), 1);

    // Beyond the end, or negative: ignored.
    EXPECT_EQ(analog.defineNumber(5, 1005), nullptr);
    EXPECT_EQ(analog.defineNumber(-1, 1005), nullptr);
    EXPECT_EQ(analog.size(), 3);
    EXPECT_EQ(analog.receivedCount(), 1);

    // Equal to the length: appended and counted.
    TestSignal *s = analog.defineNumber(3, 1003);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(analog.size(), 4);
    EXPECT_EQ(s->index, 3);
    EXPECT_TRUE(s->defined);
    EXPECT_EQ(analog.receivedCount(), 2);
}

TEST_F(Fixture, ZeroCountIsLoadedAtOnce)
{
    // A zero count is loaded at once and emits neither signal.
    analog.startLoading(0);
    EXPECT_TRUE(analog.loaded());
    EXPECT_EQ(analog.size(), 0);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(finished.count(), 0);

    analog.startLoading(-5); // a negative count loads nothing
    EXPECT_TRUE(analog.loaded());
    EXPECT_EQ(analog.size(), 0);
}

TEST_F(Fixture, RepeatedStartKeepsTheIndicatorBalanced)
{
    analog.startLoading(2);
    analog.defineNumber(0, 1);
    // The second count clears the list again, so cleared reaches 2, and starts over without a
    // second loadingStarted. Started and finished therefore stay paired at one each.
    analog.startLoading(2); // a new 'n' before the first load completed
    EXPECT_EQ(analog.size(), 2);
    EXPECT_FALSE(analog.at(0)->defined);
    EXPECT_EQ(analog.receivedCount(), 0);
    EXPECT_EQ(analog.cleared, 2);
    analog.defineNumber(0, 1);
    analog.defineNumber(1, 2);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(Fixture, AddLogLineAtDebugLevel)
{
    QTemporaryDir dir;
    ClientLog log;
    log.setPath(dir.filePath(QStringLiteral("client.log")));
    log.setLevel(2);
    SignalLists withLog(&log);
    TestList list;
    withLog.attach(list);
    list.startLoading(3);
    list.defineNumber(2, 1234);
    QFile f(log.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("TASignalUnit: add 2 1234"));

    // At the standard level nothing is written.
    log.setLevel(1);
    list.defineNumber(1, 4321);
    f.seek(0);
    EXPECT_FALSE(f.readAll().contains("4321"));
}

TEST(SignalListsTest, DataReadyWhenAllFourKindsAreLoaded)
{
    SignalLists lists;
    TestList analog(SignalKind::Analog), digital(SignalKind::Digital), controls(SignalKind::Control),
        outputs(SignalKind::AOutput);
    Counter ready(&lists, &SignalLists::dataReadyReached);
    lists.attach(analog);
    lists.attach(digital);
    lists.attach(controls);

    analog.startLoading(1);
    digital.startLoading(0);
    controls.startLoading(0);
    outputs.startLoading(0); // not attached: does not count
    analog.defineNumber(0, 1);
    EXPECT_FALSE(lists.dataReady());
    EXPECT_EQ(ready.count(), 0);

    // Attaching the fourth kind while its load is in progress leaves data not ready until both of
    // its slots are defined.
    lists.attach(outputs);
    outputs.startLoading(2);
    outputs.defineNumber(0, 10);
    EXPECT_FALSE(lists.dataReady());
    EXPECT_TRUE(lists.loaded(SignalKind::Analog));
    EXPECT_FALSE(lists.loaded(SignalKind::AOutput));
    outputs.defineNumber(1, 11);
    EXPECT_TRUE(lists.dataReady());
    EXPECT_EQ(ready.count(), 1);

    // A kind reloading takes dataReady away until it completes again.
    analog.startLoading(1);
    EXPECT_FALSE(lists.dataReady());
    analog.defineNumber(0, 1);
    EXPECT_TRUE(lists.dataReady());
    EXPECT_EQ(ready.count(), 2);
}

// ---------------------------------------------------------------------------
// Deletion and unload

TEST_F(Fixture, DeletionRenumbersFollowingSignals)
{
    analog.startLoading(4);
    for (int i = 0; i < 4; ++i)
        analog.defineNumber(i, 100 + i);
    TestSignal *const former2 = analog.at(2);
    TestSignal *const former3 = analog.at(3);
    // remove shifts the later records down and rewrites their indexes; aboutToRemove sees the old
    // index 1.
    ASSERT_TRUE(analog.remove(1));
    EXPECT_EQ(analog.removedIndexes, QList<int>{1});
    ASSERT_EQ(analog.size(), 3);
    EXPECT_EQ(analog.at(1), former2); // same records, new positions
    EXPECT_EQ(analog.at(2), former3);
    EXPECT_EQ(former2->index, 1);
    EXPECT_EQ(former3->index, 2);
    EXPECT_EQ(analog.at(0)->id.number, 100);
    EXPECT_EQ(analog.withNumber(101), nullptr);

    // After shrinking to 3, index 3 is out of range, and -1 is refused as well.
    EXPECT_FALSE(analog.remove(3));
    EXPECT_FALSE(analog.remove(-1));
    EXPECT_EQ(analog.size(), 3);
}

// Lookups by number interleaved with every kind of change: the number index must
// never answer from a list that has changed since it was built.
TEST_F(Fixture, NumberLookupFollowsEveryChange)
{
    analog.startLoading(3);
    EXPECT_EQ(analog.withNumber(5), nullptr);
    // Placeholders carry number -1, so a lookup for -1 finds the first undefined slot.
    EXPECT_EQ(analog.withNumber(-1), analog.at(0)); // placeholders keep the default number

    TestSignal *const first = analog.defineNumber(0, 5);
    EXPECT_EQ(analog.withNumber(5), first);
    TestSignal *const second = analog.defineNumber(2, 5); // the same number twice
    // For duplicate numbers, withNumber gives the lowest index and allWithNumber gives them all in
    // index order.
    EXPECT_EQ(analog.withNumber(5), first);                // the lowest index wins
    EXPECT_EQ(analog.allWithNumber(5), (std::vector<TestSignal *>{first, second}));
    // Index 1 is now the only placeholder left.
    EXPECT_EQ(analog.withNumber(-1), analog.at(1));

    ASSERT_TRUE(analog.remove(0));
    // After index 0 is removed, second moves to index 1 and becomes the first match.
    EXPECT_EQ(analog.withNumber(5), second);
    EXPECT_EQ(analog.indexOfNumber(5), 1);

    // append adds an undefined record at the end (index 2), and defining index 2 then fills it.
    TestSignal *const appended = analog.append();   // an undefined record, filled next
    EXPECT_EQ(analog.withNumber(7), nullptr);
    EXPECT_EQ(analog.defineNumber(2, 7), appended);
    EXPECT_EQ(analog.withNumber(7), appended);

    // A new count clears every previous number.
    analog.startLoading(2);
    EXPECT_EQ(analog.withNumber(5), nullptr);
    EXPECT_EQ(analog.withNumber(7), nullptr);
    analog.defineNumber(1, 7);
    EXPECT_EQ(analog.indexOfNumber(7), 1);

    lists.unload();
    EXPECT_EQ(analog.withNumber(7), nullptr);
    EXPECT_TRUE(analog.allWithNumber(7).empty());
}

TEST_F(Fixture, UnloadEmptiesAndLowersTheIndicator)
{
    TestList digital(SignalKind::Digital), controls(SignalKind::Control), outputs(SignalKind::AOutput);
    lists.attach(digital);
    lists.attach(controls);
    lists.attach(outputs);
    digital.startLoading(0);
    controls.startLoading(0);
    outputs.startLoading(0);
    analog.startLoading(2);
    analog.defineNumber(0, 1);
    analog.defineNumber(1, 2);
    ASSERT_TRUE(lists.dataReady());

    // Digital is still loading when unload runs, so unload must emit the missing loadingFinished
    // for started and finished to balance.
    digital.startLoading(3); // still waiting when the link goes
    ASSERT_EQ(started.count() - finished.count(), 1);
    lists.unload();
    EXPECT_FALSE(lists.dataReady());
    for (TestList *l : {&analog, &digital, &controls, &outputs}) {
        EXPECT_EQ(l->size(), 0);
        EXPECT_FALSE(l->loaded());
        EXPECT_EQ(l->expectedCount(), 0);
        EXPECT_EQ(l->receivedCount(), 0);
    }
    EXPECT_EQ(started.count(), finished.count());
    // Two clears: one from the count and one from the unload.
    EXPECT_EQ(analog.cleared, 2); // the 'n' and the unload
}

TEST(SignalListsTest, ListsDetachOnDestruction)
{
    SignalLists lists;
    {
        TestList a(SignalKind::Analog);
        lists.attach(a);
        EXPECT_EQ(lists.list(SignalKind::Analog), &a);
    }
    // Destroying the list detaches it from SignalLists.
    EXPECT_EQ(lists.list(SignalKind::Analog), nullptr);
    lists.unload(); // nothing dangling

    TestList b(SignalKind::Digital);
    {
        SignalLists shortLived;
        shortLived.attach(b);
    }
    // Destroying SignalLists clears the list's owner pointer, and the list keeps working on its
    // own.
    EXPECT_EQ(b.lists(), nullptr);
    b.startLoading(1); // no owner any more: plain bookkeeping
    b.defineNumber(0, 1);
    EXPECT_TRUE(b.loaded());
}

TEST(SignalListsTest, ClientContextOwnsTheLists)
{
    ClientContext context;
    TestList a(SignalKind::Analog);
    context.signalLists.attach(a);
    a.startLoading(0);
    EXPECT_TRUE(context.signalLists.loaded(SignalKind::Analog));
    EXPECT_EQ(context.thegroup.listCode(), 'G');
    EXPECT_EQ(context.thestation.listCode(), 'T');
    EXPECT_TRUE(context.timeFormats.timeFirst());
}
