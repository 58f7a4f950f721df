// The alarm list's order with thousands of alarms, so that its runs split, shrink,
// merge and vanish: checked after every batch of random changes against a plain
// vector kept by the same rule (newest first, empty times last, a new alarm before
// alarms of the same time).
#include "alarms/TAlarmsUnit.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

vantatime startAt(qint64 second, bool empty)
{
    vantatime t;
    t.imprecise = false;
    t.invalid = false;
    t.fromSeconds(vantatime::dayNumber(2026, 12, 1) * 86400 + second);
    t.empty = empty;
    return t;
}

struct Reference
{
    std::vector<TAlarm *> order;

    int slotFor(const TAlarm &a) const
    {
        return int(std::count_if(order.begin(), order.end(), [&a](const TAlarm *x) { return x->goesBefore(a); }));
    }
};

void expectSame(const TAlarmClass &list, const Reference &ref)
{
    ASSERT_EQ(list.count(), int(ref.order.size()));
    std::vector<TAlarm *> walked;
    list.forEach([&walked](TAlarm *a) { walked.push_back(a); });
    ASSERT_EQ(walked, ref.order);
    for (int i = 0; i < list.count(); ++i) {
        ASSERT_EQ(list.at(i), ref.order[size_t(i)]) << "at " << i;
        ASSERT_EQ(list.positionOf(ref.order[size_t(i)]), i) << "position of " << i;
    }
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(list.count()), nullptr);
}

TEST(AlarmOrder, MatchesAPlainSortedListThroughGrowthShrinkageAndMoves)
{
    TAlarmClass list;
    Reference ref;
    QRandomGenerator rng(20261213);
    qint32 nextKey = 1;
    // Phases: grow past many runs, churn, shrink to a few, grow again with many equal
    // times (ties keep the newest arrival first), then empty the list completely.
    struct Phase { int steps; int insertPercent; int timeRange; };
    const Phase phases[] = {{6000, 90, 100000}, {4000, 50, 100000}, {6000, 8, 100000},
                            {3000, 85, 20}, {9000, 0, 1}};
    for (const Phase &phase : phases) {
        for (int step = 0; step < phase.steps; ++step) {
            const int op = int(rng.bounded(100));
            if (op < phase.insertPercent || ref.order.empty()) {
                if (phase.insertPercent == 0)
                    break;
                auto a = std::make_unique<TAlarm>();
                a->signalKey = nextKey++;
                a->startTime = startAt(rng.bounded(phase.timeRange), rng.bounded(50) == 0);
                const int expected = ref.slotFor(*a);
                TAlarm *raw = a.get();
                ASSERT_EQ(list.slotFor(*a), expected);
                ASSERT_EQ(list.insert(std::move(a)), expected);
                ref.order.insert(ref.order.begin() + expected, raw);
            } else if (op < phase.insertPercent + (100 - phase.insertPercent) / 2 || phase.insertPercent == 0) {
                const size_t i = size_t(rng.bounded(int(ref.order.size())));
                TAlarm *victim = ref.order[i];
                ASSERT_EQ(list.positionOf(victim), int(i));
                std::unique_ptr<TAlarm> taken = list.take(victim);
                ASSERT_EQ(taken.get(), victim);
                EXPECT_EQ(list.positionOf(victim), -1);
                ref.order.erase(ref.order.begin() + qsizetype(i));
            } else {
                // A renewed start time: out of its place, back in at the new one.
                TAlarm *a = ref.order[size_t(rng.bounded(int(ref.order.size())))];
                list.unlink(a);
                ref.order.erase(std::find(ref.order.begin(), ref.order.end(), a));
                a->startTime = startAt(rng.bounded(phase.timeRange), false);
                const int to = ref.slotFor(*a);
                ASSERT_EQ(list.slotFor(*a), to);
                list.relink(a, to);
                ref.order.insert(ref.order.begin() + to, a);
            }
            if (step % 500 == 0) {
                ASSERT_NO_FATAL_FAILURE(expectSame(list, ref));
            }
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(list, ref));
    }
    // The last phase only removes: drain whatever is left.
    while (!ref.order.empty()) {
        TAlarm *a = ref.order.back();
        ref.order.pop_back();
        ASSERT_NE(list.take(a), nullptr);
    }
    expectSame(list, ref);
    // An empty list takes alarms again.
    auto a = std::make_unique<TAlarm>();
    a->signalKey = nextKey;
    a->startTime = startAt(5, false);
    EXPECT_EQ(list.insert(std::move(a)), 0);
    EXPECT_EQ(list.count(), 1);
}

TEST(AlarmOrder, AnAlarmOfAnotherListOrUnlinkedHasNoPosition)
{
    TAlarmClass one, other;
    auto a = std::make_unique<TAlarm>();
    a->signalKey = 7;
    a->startTime = startAt(1, false);
    TAlarm *raw = a.get();
    one.insert(std::move(a));
    EXPECT_EQ(other.positionOf(raw), -1);
    EXPECT_EQ(other.take(raw), nullptr);
    one.unlink(raw);
    EXPECT_EQ(one.positionOf(raw), -1);
    one.relink(raw, 0);
    EXPECT_EQ(one.positionOf(raw), 0);
}

} // namespace
