/*
 * Exercises FlashLevels, which turns element names into signal numbers using per-level numbering
 * values. It keeps a binding list and an index of each signal's active entries, and sends 'h' when
 * a signal gets its first entry, 'd' when it loses its last, and a single 'z' after generated
 * batches. Each test registers levels through the fixture helper, binds or generates entries, then
 * checks the decoded messages, the entry list and the index. The last tests stress the index with
 * thousands of random or ordered binds and releases and compare it with a plain scan of the list.
 */
#include "SchemaFakes.h"

#include "schema/FlashLevelsUnit.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <map>
#include <random>

namespace {

// Each test gets fresh fakes. tlog is declared before levels so its log exists when levels is
// constructed with it, and SetUp hands levels the recording sender, player and signal port before
// any bind.
struct Levels : ::testing::Test
{
    TestLog tlog;
    RecordingSender sender;
    RecordingPlayer player;
    FakePort port;
    FlashLevels levels{tlog.log};

    void SetUp() override
    {
        levels.setSender(&sender);
        levels.setPlayer(&player);
        levels.setSignalPort(&port);
    }
    // Registers level L as "loaded" would, with the given numbering values.
    LevelEntry &level(int L, int baseID = 0, int Fcoef = 100, int conc = 1)
    {
        // Registers the level under the name s<L>, then overwrites its numbering fields on the
        // entry levelEntry returns; callers may change further fields through the returned
        // reference, as unitInValue is set below.
        levels.registerLevel(L, QStringLiteral("s%1").arg(L), -1, true);
        LevelEntry *e = levels.levelEntry(L);
        e->baseID = baseID;
        e->Fcoef = Fcoef;
        e->conc = conc;
        return *e;
    }
    std::vector<const BindingEntry *> activeOf(int signal)
    {
        // Collects entries in the order forEachActive visits them, so comparisons check order as
        // well as membership.
        std::vector<const BindingEntry *> out;
        levels.forEachActive(signal, [&](BindingEntry &e) { out.push_back(&e); });
        return out;
    }
};

TEST_F(Levels, NamingRuleExamples)
{
    // Level 5 gets baseID 20000, Fcoef 100 and conc 2.
    level(5, 20000, 100, 2);
    using ES = FlashLevels::ElementSignal;
    // Dotted form: baseID + Fcoef * next-to-last number + last number + conc * 1000000, here 20000
    // + 100*3 + 17 + 2*1000000 = 2020317, with the level taken from the _level prefix.
    EXPECT_EQ(levels.elementSignal("_level5.feeder.3.17"), (ES{20000 + 300 + 17 + 2000000, 5}));
    // A next-to-last segment that is not a number adds nothing: 20000 + 17 + 2000000.
    EXPECT_EQ(levels.elementSignal("_level5.x.main.17"), (ES{20000 + 17 + 2000000, 5}));
    // The 'a-b' form ignores the level's numbering values and gives a * 1000000 + b = 4001234,
    // while the level number is still reported.
    EXPECT_EQ(levels.elementSignal("_level5.a.b.4-1234"), (ES{1234 + 4000000, 5}));
    // A last segment that is not a number gives neither a signal nor a level.
    EXPECT_EQ(levels.elementSignal("_level5.a.b.x"), (ES{-1, -1}));
}

TEST_F(Levels, NamingRuleOddNames)
{
    level(5, 20000, 100, 2);
    level(1000, 0, 10, 0);
    struct Case { const char *name; int signal; int level; };
    // A level of -1 next to a valid signal means the number came from the '-' form alone, without
    // any level entry.
    const Case cases[] = {
        {"feeder.3.17", -1, -1},                 // no level: no level entry
        {"4-1234", 4001234, -1},                 // '-' form needs no level
        {"x.y.7-5 trailing words", 7000005, -1}, // b ends at the first blank
        {"_level5.a.7-", -1, -1},                // b missing
        {"_level5.a.-7", -1, -1},                // a missing
        {"_level5.a.b7-x", -1, -1},              // a not a number
        {"_level5.feeder!3!17", 2020317, 5},     // '!' separates as '.' does
        {"_level5.feeder.3!17", 2020317, 5},
        {"_level5!3.17", -1, -1},                // level text "5!3" is not a number
        {"_level5.17", 2020017, 5},              // penultimate "_level5" is not a number
        {"_level5.3.", -1, -1},                  // empty last segment
        {"_level5.f.x17", -1, -1},               // letters in the number
        {"_level6.f.3.17", -1, -1},              // level without an entry
        {"_level1000.x.2.5", 25, 1000},          // conc 0, Fcoef 10
        {"_levelX.x.2.5", -1, -1},
        {"", -1, -1},
        {"_level5", -1, -1},
        {"_level5.+17", 2020017, 5},             // a signed number is still a number
    };
    for (const Case &c : cases) {
        const auto es = levels.elementSignal(QString::fromLatin1(c.name));
        EXPECT_EQ(es.signalNumber, c.signal) << c.name;
        EXPECT_EQ(es.levelNumber, c.level) << c.name;
    }
}

TEST_F(Levels, OneSubscriptionPerSignalAndUnbindSequence)
{
    // With baseID 0, Fcoef 100 and conc 0, both names below map to 0 + 100*1 + 7 + 0 = 107.
    level(5, 0, 100, 0);
    levels.bind("_level5.a.1.7", true);
    levels.bind("_level5.b.1.7", true);
    // Only the first entry on a signal sends a subscription; the second shares it.
    EXPECT_EQ(sender.subscriptions(), QStringList{"h:107"});
    // The second element got the current value pushed at once.
    EXPECT_EQ(port.resent, QList<int>{107});
    EXPECT_EQ(activeOf(107).size(), 2u);

    sender.clear();
    // Unbinding one of two entries keeps the subscription; only the last entry to go sends 'd' and
    // leaves the list empty.
    levels.bind("_level5.a.1.7", false);
    EXPECT_TRUE(sender.subscriptions().isEmpty());
    levels.bind("_level5.b.1.7", false);
    EXPECT_EQ(sender.subscriptions(), QStringList{"d:107"});
    EXPECT_EQ(levels.count(), 0);
}

TEST_F(Levels, BindingKindsAndUnitFlags)
{
    LevelEntry &l5 = level(5, 0, 100, 0);
    l5.unitInValue = true;
    level(120, 0, 100, 0);
    // Level 5 yields a movie element and level 120 an overlay element; the explicit signal, kind
    // and level arguments bind an alarm entry that has no element name.
    levels.bind("_level5.a.1", true);
    levels.bind("_level120.a.1", true);
    levels.bind("", true, 77, BindingEntry::AlarmEntry, 99);
    const auto &list = levels.entries();
    ASSERT_EQ(list.size(), 3u);
    auto it = list.begin();
    EXPECT_EQ(it->elementKind(), BindingEntry::MovieElement);
    // unitInValue is taken from the level entry at bind time, so only level 5's binding reports
    // true.
    EXPECT_TRUE(it->unitInValue);
    ++it;
    EXPECT_EQ(it->elementKind(), BindingEntry::OverlayElement);
    EXPECT_FALSE(it->unitInValue);
    ++it;
    EXPECT_EQ(it->elementKind(), BindingEntry::AlarmEntry);
    EXPECT_TRUE(it->valueVariable().isEmpty());
    // Names that give no signal bind nothing, silently.
    levels.bind("_level5.a.b.x", true);
    EXPECT_EQ(levels.count(), 3);
}

TEST_F(Levels, GenerateBindingsTwoRanges)
{
    // Level 5 has baseID 1000, Fcoef 100 and conc 2, so element f.a.b maps to 1000 + 100a + b +
    // 2000000.
    level(5, 1000, 100, 2);
    levels.currentLevelNumber = 5;
    // The text after the first ';' gives two lists, "1-3" and "1,4". Their cross product, with the
    // first list outermost, is appended to the name prefix.
    ASSERT_TRUE(levels.generateBindings("_level5.f.;1-3;1,4", true));
    QStringList names;
    for (const BindingEntry &e : levels.entries())
        names << QStringLiteral("%1=%2").arg(e.elementName()).arg(e.signalNumber());
    const int base = 1000 + 2000000;
    EXPECT_EQ(names, (QStringList{
                         QStringLiteral("_level5.f.1.1=%1").arg(base + 101), QStringLiteral("_level5.f.1.4=%1").arg(base + 104),
                         QStringLiteral("_level5.f.2.1=%1").arg(base + 201), QStringLiteral("_level5.f.2.4=%1").arg(base + 204),
                         QStringLiteral("_level5.f.3.1=%1").arg(base + 301), QStringLiteral("_level5.f.3.4=%1").arg(base + 304)}));
    const QStringList subs = sender.subscriptions();
    // Six 'h' subscriptions, one per distinct signal, then a single 'z' sent last.
    EXPECT_EQ(subs.size(), 7);
    EXPECT_EQ(subs.count("z"), 1);
    EXPECT_EQ(subs.last(), "z");
    for (const BindingEntry &e : levels.entries())
        EXPECT_EQ(e.movieLevel(), 5);

    // remDBC takes them away again, one 'd' each and one 'z'.
    sender.clear();
    ASSERT_TRUE(levels.generateBindings("_level5.f.;1-3;1,4", false));
    EXPECT_EQ(levels.count(), 0);
    EXPECT_EQ(sender.subscriptions().count("z"), 1);
    EXPECT_EQ(sender.subscriptions().size(), 7);
}

TEST_F(Levels, GenerateBindingsOneRangeAndMalformedLists)
{
    level(7, 500, 100, 1);
    levels.currentLevelNumber = 7;
    // One list after the name. The next-to-last segment "t" is not a number, so "_level7.t.5"
    // gives 500 + 5 + 1*1000000 = 1000505.
    ASSERT_TRUE(levels.generateBindings("_level7.t;2,5-6", true));
    QStringList names;
    for (const BindingEntry &e : levels.entries())
        names << e.elementName() + '=' + QString::number(e.signalNumber());
    EXPECT_EQ(names, (QStringList{"_level7.t.2=1000502", "_level7.t.5=1000505", "_level7.t.6=1000506"}));

    // Empty items, letters, missing bounds, more than two lists, and ranges whose size or product
    // is too large are all rejected before anything is bound or sent, so the three entries from
    // above remain.
    for (const char *bad : {"_level7.t;", "_level7.t;1,,2", "_level7.t;a-3", "_level7.t;1;2;3", "_level7.t;1-",
                            "_level7.t;-4", "_level7.t;1-2000000000", "_level7.t;1-1000;1-1000"}) {
        sender.clear();
        EXPECT_FALSE(levels.generateBindings(QString::fromLatin1(bad), true)) << bad;
        EXPECT_TRUE(sender.sent.isEmpty()) << bad;
    }
    EXPECT_EQ(levels.count(), 3);
    // Without a ';' nothing at all happens.
    sender.clear();
    EXPECT_TRUE(levels.generateBindings("_level7.t", true));
    EXPECT_TRUE(sender.sent.isEmpty());
}

TEST_F(Levels, GenerateBindingsWithoutLevelEntryUsesZeros)
{
    levels.currentLevelNumber.reset();
    // With no current level the prefix is empty and "3.4" has no level entry, so baseID, Fcoef and
    // conc count as zero: 0 + 0*3 + 4 + 0 = 4.
    ASSERT_TRUE(levels.generateBindings(";3;4", true));
    ASSERT_EQ(levels.count(), 1);
    EXPECT_EQ(levels.entries().front().elementName(), "3.4");
    EXPECT_EQ(levels.entries().front().signalNumber(), 4);
}

TEST_F(Levels, ServerElementPaths)
{
    levels.currentLevelNumber = 3;
    // Builds one 'W','F','g' message holding an element number and a name and feeds it to
    // handleServerElements; each call appends one server element.
    auto add = [&](int n, const QString &name) {
        MessageWriter w{'W', 'F', 'g'};
        w.writeInt(n).writeString(name);
        MessageReader r(w.bytes(), 2);
        levels.handleServerElements(r);
    };
    add(10, "t1.set.s3xx");
    add(11, "t1.set.00xx");
    add(12, "abc");
    ASSERT_EQ(levels.count(), 3);
    auto it = levels.entries().begin();
    // The path is "_level<current level>." plus the name without its last 9 characters
    // (".set.s3xx"); the value and unit variables derive from that path.
    EXPECT_EQ(it->path(), "_level3.t1");
    EXPECT_EQ(it->valueVariable(), "_level3.t1.val.vv");
    EXPECT_EQ(it->unitVariable(), "_level3.t1.unit");
    EXPECT_EQ(it->codeVariable(), "_level3.t1.set.s3xx");
    EXPECT_EQ(it->stateVariable(), "_level3.t1.set.s3xx");
    EXPECT_EQ(it->movieLevel(), 3);
    EXPECT_EQ(it->elementKind(), BindingEntry::ServerElement);
    ++it;
    // A name ending in "00xx" puts the element on level 0, while its code variable still ends in
    // ".set.s3xx".
    EXPECT_EQ(it->path(), "_level0.t1");
    EXPECT_EQ(it->valueVariable(), "_level0.t1.val.vv");
    EXPECT_EQ(it->codeVariable(), "_level0.t1.set.s3xx");
    ++it;
    // A name without the usual ending: the analog path loses 9 characters, the digital
    // variable is the name on its level.
    EXPECT_EQ(it->stateVariable(), "_level3.abc");
    // "_level3.abc" has 11 characters, so cutting 9 leaves "_l".
    EXPECT_EQ(it->path(), "_l");
    // Server elements are not subscribed by the client.
    EXPECT_TRUE(sender.sent.isEmpty());
    EXPECT_TRUE(tlog.contains("TScrFrmUnit: add abc 12 list count=3"));
}

TEST_F(Levels, ServerElementMessageIsAllOrNothing)
{
    MessageWriter w{'W', 'F', 'g'};
    w.writeInt(10);  // the name is missing
    MessageReader r(w.bytes(), 2);
    // A message that ends before the name throws MalformedMessage and adds no entry.
    EXPECT_THROW(levels.handleServerElements(r), MalformedMessage);
    EXPECT_EQ(levels.count(), 0);
}

TEST_F(Levels, ActivationSubscribesOncePerSignalInKindOrder)
{
    level(5, 0, 100, 0);
    levels.currentLevelNumber = 5;
    levels.bind("_level5.a.1", true);       // 1
    levels.bind("_level5.b.1", true);       // 1 again
    levels.bind("_level120.a.2-3", true);   // overlay, 2000003
    levels.bind("", true, 42, BindingEntry::AlarmEntry, 99);
    levels.bind("", true, 43, BindingEntry::ChartEntry, 99);
    levels.bind("_level6.c.4-4", true);     // another level: stays inactive
    // After unload the entries stay in the list, but activateLevel must subscribe them again, as
    // the cleared sender then shows.
    levels.unload();
    sender.clear();
    int firstSubscribes = 0;
    levels.firstSubscribe = [&] { ++firstSubscribes; };
    // Signal 1 is subscribed once for both movie elements. Movie, overlay, alarm and chart entries
    // follow in that order, firstSubscribe runs once for the whole activation, and level 6's entry
    // stays inactive.
    levels.activateLevel(5);
    EXPECT_EQ(sender.subscriptions(), (QStringList{"h:1", "h:2000003", "h:42", "h:43"}));
    EXPECT_EQ(firstSubscribes, 1);
    EXPECT_EQ(activeOf(1).size(), 2u);
    EXPECT_TRUE(activeOf(4000004).empty());

    // Held levels are served too: kind 1 of a held level 6.
    levels.registerLevel(6, "six", -1, true);
    // Once level 6 is registered and held, activating level 5 again subscribes only the entry on
    // 4000004; the others are already active and send nothing.
    levels.markHeld(6);
    sender.clear();
    levels.activateLevel(5);
    EXPECT_EQ(sender.subscriptions(), QStringList{"h:4000004"});
}

TEST_F(Levels, FindElementRules)
{
    levels.currentLevelNumber = 2;
    levels.bind("_level2.sw.1-5", true);
    MessageWriter w{'W', 'F', 'g'};
    w.writeInt(9).writeString(u"q1.set.s3xx");
    MessageReader r(w.bytes(), 2);
    levels.handleServerElements(r);

    // findElement matches a bound name by its ending, so the level prefix may be left off, and it
    // logs whether the name was valid.
    const BindingEntry *e = levels.findElement("sw.1-5");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->signalNumber(), 1000005);
    EXPECT_EQ(levels.findElement("sw.1"), nullptr);  // must be the name's end
    // A server element is found by its path rather than its name.
    const BindingEntry *s = levels.findElement("_level2.q1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->signalNumber(), 9);
    EXPECT_TRUE(tlog.contains("Valid elementname: sw.1-5"));
    EXPECT_TRUE(tlog.contains("Invalid elementname: sw.1"));
    // After unload, findElement finds nothing.
    levels.unload();
    EXPECT_EQ(levels.findElement("sw.1-5"), nullptr);
}

TEST_F(Levels, ShowObject)
{
    // showObject writes the number into _level1000.showID and then calls frame 1 on _level1000, in
    // that order.
    levels.showObject(1234);
    ASSERT_EQ(player.ops.size(), 2u);
    EXPECT_EQ(player.ops[0], (RecordingPlayer::Op{"set", "_level1000.showID", "1234"}));
    EXPECT_EQ(player.ops[1], (RecordingPlayer::Op{"frame", "_level1000", "1"}));
}

TEST_F(Levels, DigitalServesCurrentAndHeldLevels)
{
    // Levels 4 and 6 are registered and level 8 never is. All three bind an entry on signal 0 *
    // 1000000 + 1 = 1.
    levels.registerLevel(4, "four", -1, true);
    levels.registerLevel(6, "six", -1, true);
    levels.bind("_level4.a.0-1", true);
    levels.bind("_level6.a.0-1", true);
    levels.bind("_level8.a.0-1", true);
    levels.unload();
    levels.currentLevelNumber = 4;
    levels.markHeld(6);
    QStringList served;
    // forEachEntry visits every entry on signal 1 even after the unload, and servesDigital keeps
    // only those on the current level 4 or the held level 6.
    levels.forEachEntry(1, [&](BindingEntry &e) {
        if (levels.servesDigital(e))
            served << e.elementName();
    });
    EXPECT_EQ(served, (QStringList{"_level4.a.0-1", "_level6.a.0-1"}));
}

// The index must always give each signal's active entries in binding-list order.
TEST_F(Levels, IndexAgreesWithListAfterRandomChanges)
{
    // A fixed seed makes the 3000 steps the same on every run. Binds take half the steps and
    // unbinds three in ten; level unbinds, activations and unloads are rarer.
    QRandomGenerator rng(7);
    level(1, 0, 100, 0);
    level(2, 0, 100, 0);
    for (int step = 0; step < 3000; ++step) {
        const int op = rng.bounded(10);
        const int L = 1 + rng.bounded(2);
        const int sig = rng.bounded(40);
        // Two levels, three element stems and 40 signals make duplicate names and shared signals
        // frequent; the '-' form makes the signal equal to sig.
        const QString name = QStringLiteral("_level%1.e%2.0-%3").arg(L).arg(rng.bounded(3)).arg(sig);
        if (op < 5)
            levels.bind(name, true);
        else if (op < 8)
            levels.bind(name, false);
        else if (op == 8 && rng.bounded(20) == 0)
            levels.unbindLevel(L);
        else if (rng.bounded(10) == 0)
            levels.activateLevel(L);
        else if (rng.bounded(30) == 0)
            levels.unload();
    }
    // The reference is a linear scan of entries() that keeps active entries on the signal, in list
    // order.
    for (int sig = 0; sig < 40; ++sig) {
        std::vector<const BindingEntry *> scan;
        for (const BindingEntry &e : levels.entries())
            if (e.active() && e.signalNumber() == sig)
                scan.push_back(&e);
        EXPECT_EQ(activeOf(sig), scan) << sig;
    }
}

TEST_F(Levels, IndexGrowsAndKeepsOrderForManySignals)
{
    // 6000 entries on 3000 signals: signal 1000 + k gets elements e<k> and e<k+3000>, so each
    // signal has two entries in binding order.
    for (int i = 0; i < 6000; ++i)
        levels.bind(QStringLiteral("_level1.e%1").arg(i), true, 1000 + i % 3000, BindingEntry::MovieElement, 1);
    // Unbinding every third element removes 2000 entries. Because 3000 is a multiple of 3, e<k>
    // and e<k+3000> are either both removed or both kept; for example, signal 1000 loses e0 and
    // e3000.
    for (int i = 0; i < 6000; i += 3)
        levels.bind(QStringLiteral("_level1.e%1").arg(i), false, 1000 + i % 3000, -1, 1);
    EXPECT_EQ(levels.count(), 4000);
    for (int sig = 1000; sig < 4000; ++sig) {
        QStringList names, expected;
        levels.forEachActive(sig, [&](BindingEntry &e) { names << e.elementName(); });
        // The expected names for signal sig are e<sig-1000> and e<sig+2000>, each kept only when
        // not divisible by 3.
        for (int i = sig - 1000; i < 6000; i += 3000)
            if (i % 3 != 0)
                expected << QStringLiteral("_level1.e%1").arg(i);
        ASSERT_EQ(names, expected) << sig;
    }
    EXPECT_FALSE(levels.hasActive(999));
    EXPECT_FALSE(levels.hasActive(1000 + 0));  // both of its elements were unbound
}

// Signals bound and released all day (the alarm list does so): a signal's slot goes with
// its last entry and the slots after it move back, so every signal still bound must be
// found with its entries in order, and a released one not at all, whatever the order
// of the releases and however full the table runs.
TEST_F(Levels, SignalsBoundAndReleasedInAnyOrderStayFindable)
{
    // A fixed std::mt19937 seed keeps the run repeatable; bound is the model the index is checked
    // against.
    std::mt19937 rng(11);
    std::map<int, QStringList> bound;   // signal -> element names in binding order
    int serial = 0;
    auto check = [&] {
        for (int sig = 0; sig < 6000; sig += 1) {
            // Spacing signals 7919 apart scatters 6000 distinct numbers up to 100000 + 5999*7919 =
            // 47606081, well inside int.
            const int number = 100000 + sig * 7919;
            QStringList names;
            levels.forEachActive(number, [&](BindingEntry &e) { names << e.elementName(); });
            const auto it = bound.find(number);
            ASSERT_EQ(names, it == bound.end() ? QStringList() : it->second) << number;
            ASSERT_EQ(levels.hasActive(number), it != bound.end()) << number;
        }
    };
    for (int step = 0; step < 40000; ++step) {
        const int number = 100000 + int(rng() % 6000) * 7919;
        // Half the steps release something when anything is bound. They pick a random signal and a
        // random one of its names, so entries leave from the middle of a signal's list as well as
        // from its ends.
        const bool release = !bound.empty() && rng() % 2 == 0;
        if (release) {
            auto it = bound.begin();
            std::advance(it, rng() % bound.size());
            const QString name = it->second.takeAt(int(rng() % it->second.size()));
            // The unbind passes the same signal number and level that the bind used.
            levels.bind(name, false, it->first, -1, 1);
            if (it->second.isEmpty())
                bound.erase(it);
        } else {
            const QString name = QStringLiteral("_level1.e%1").arg(serial++);
            levels.bind(name, true, number, BindingEntry::MovieElement, 1);
            bound[number] << name;
        }
        // The full check runs four times, after every 10000 steps.
        if (step % 10000 == 9999)
            check();
    }
    // Everything released: nothing is found any more.
    while (!bound.empty()) {
        auto it = bound.begin();
        // Releasing each signal's names oldest first empties the model, and the binding list must
        // end up empty too.
        levels.bind(it->second.takeFirst(), false, it->first, -1, 1);
        if (it->second.isEmpty())
            bound.erase(it);
    }
    check();
    EXPECT_EQ(levels.count(), 0);
}

// A callback that unbinds (it must not, but a mistake must not crash) ends the walk.
TEST_F(Levels, UnbindingDuringAWalkStopsIt)
{
    // Names without a level use the '-' form alone, so all four entries share signal 7.
    for (int i = 0; i < 4; ++i)
        levels.bind(QStringLiteral("e%1.0-7").arg(i), true);
    int calls = 0;
    levels.forEachActive(7, [&](BindingEntry &e) {
        ++calls;
        levels.bind(e.elementName(), false);
    });
    // The walk stops once the callback removes the entry it was given, so only one of the four is
    // visited and removed.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(levels.count(), 3);
}

} // namespace
