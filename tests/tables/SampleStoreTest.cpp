/*
 * Exercises SampleStore, which keeps one time-sorted series per column next to a shared time index
 * that holds each distinct time once. Each test resets the store to a column count and feeds
 * points through addPoint with flag bits, checking the returned Result. It then reads back through
 * column(), timeIndex() and the counters. Lookups by exact and floor time, trimming with
 * removeBefore, and clear are run on series long enough to cross chunk boundaries.
 */
#include "tables/SampleStore.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double S = 1.0 / 86400.0;   // one second as a date-time value

// Copies a series' times into a vector, so a whole ordering can be checked with one EXPECT_EQ.
std::vector<double> times(const SampleSeries &s)
{
    std::vector<double> out;
    for (int i = 0; i < s.size(); ++i)
        out.push_back(s.time(i));
    return out;
}

// Does the same for the shared time index.
std::vector<double> indexTimes(const TimeIndex &t)
{
    std::vector<double> out;
    for (int i = 0; i < t.size(); ++i)
        out.push_back(t.at(i));
    return out;
}

TEST(SampleStore, PointsStayInTimeOrderAndTheIndexHoldsEachTimeOnce)
{
    SampleStore st;
    st.reset(2);
    using R = SampleStore::Result;
    EXPECT_EQ(st.addPoint(0, 0, 1, 1, 1, 1, 10 * S), R::Added);
    EXPECT_EQ(st.addPoint(0, 0, 3, 3, 3, 3, 30 * S), R::Added);
    EXPECT_EQ(st.addPoint(0, 0, 2, 2, 2, 2, 20 * S), R::Added);    // earlier: inserted at its place
    EXPECT_EQ(st.addPoint(1, 0, 9, 9, 9, 9, 20 * S), R::Added);
    EXPECT_EQ(st.addPoint(1, 0, 8, 8, 8, 8, 5 * S), R::Added);
    EXPECT_EQ(st.addPoint(0, 0, 7, 7, 7, 7, 20 * S), R::Duplicate); // same time: ignored, not counted
    EXPECT_EQ(st.addPoint(5, 0, 7, 7, 7, 7, 1 * S), R::Duplicate);  // no such column
    // A NaN time is also refused with Duplicate, and nothing is stored for it.
    EXPECT_EQ(st.addPoint(0, 0, 7, 7, 7, 7, std::numeric_limits<double>::quiet_NaN()), R::Duplicate);

    // The point added at 20 s after the one at 30 s lands between 10 s and 30 s, and its value 2
    // sits at index 1.
    EXPECT_EQ(times(st.column(0)), (std::vector<double>{10 * S, 20 * S, 30 * S}));
    EXPECT_EQ(st.column(0).value(SampleSeries::Val, 1), 2.0);
    // The index is the union of both columns' times: 5 s comes only from column 1, and 20 s
    // appears once although both columns hold it.
    EXPECT_EQ(indexTimes(st.timeIndex()), (std::vector<double>{5 * S, 10 * S, 20 * S, 30 * S}));
    // Five points were added; the three refused ones are not counted.
    EXPECT_EQ(st.sampleCount(), 5);
    EXPECT_EQ(st.firstSampleTime(), 5 * S);
    EXPECT_EQ(st.lastSampleTime(), 30 * S);
}

TEST(SampleStore, DuplicateFlagsAndNullPoints)
{
    SampleStore st;
    st.reset(1);
    st.addPoint(0, 0, 1, 1, 1, 1, 10 * S);
    // Both AcceptDuplicate and Force let a point in at an existing time. The column grows to three
    // while the index keeps its one time.
    EXPECT_EQ(st.addPoint(0, SampleStore::AcceptDuplicate, 2, 2, 2, 2, 10 * S), SampleStore::Result::Added);
    EXPECT_EQ(st.addPoint(0, SampleStore::Force, 3, 3, 3, 3, 10 * S), SampleStore::Result::Added);
    EXPECT_EQ(st.column(0).size(), 3);
    EXPECT_EQ(st.timeIndex().size(), 1);
    // A second point at the same time goes behind the first.
    EXPECT_EQ(st.column(0).value(SampleSeries::Val, 0), 1.0);
    // With equal times, exactIndex returns the first of them.
    EXPECT_EQ(st.column(0).exactIndex(10 * S), 0);

    // NullPoint keeps the point but marks it null; it is at index 3 because three points at 10 s
    // come before it.
    st.addPoint(0, SampleStore::NullPoint, 5, 5, 5, 5, 20 * S);
    EXPECT_TRUE(st.column(0).isNull(3));
    EXPECT_FALSE(st.column(0).isNull(0));
}

TEST(SampleStore, EqualMaxMinAverageTakeTheValue)
{
    SampleStore st;
    st.reset(1);
    // When avg, max and min are all equal, every kind reads back as the value (7). In the second
    // point max differs, so all three are kept as given.
    st.addPoint(0, 0, /*value*/ 7, /*avg*/ 3, /*max*/ 3, /*min*/ 3, 1 * S);
    st.addPoint(0, 0, 7, 3, 4, 3, 2 * S);
    const SampleSeries &s = st.column(0);
    for (auto k : {SampleSeries::Min, SampleSeries::Max, SampleSeries::Avg, SampleSeries::Val})
        EXPECT_EQ(s.value(k, 0), 7.0);
    EXPECT_EQ(s.value(SampleSeries::Min, 1), 3.0);
    EXPECT_EQ(s.value(SampleSeries::Max, 1), 4.0);
    EXPECT_EQ(s.value(SampleSeries::Avg, 1), 3.0);
}

TEST(SampleStore, RealtimeRepeatsWithinThirtySecondsAreCountedButNotKept)
{
    SampleStore st;
    st.reset(1);
    st.addPoint(0, 0, 5, 5, 5, 5, 0);
    st.addPoint(0, 0, 6, 6, 6, 6, 10 * S);
    using R = SampleStore::Result;
    // The point before the last has value 5 at time 0.
    EXPECT_EQ(st.addPoint(0, SampleStore::RealtimeDedup, 5, 5, 5, 5, 20 * S), R::Dropped);
    // Force overrides the dedup check, so the same value 5 is stored.
    EXPECT_EQ(st.addPoint(0, SampleStore::RealtimeDedup | SampleStore::Force, 5, 5, 5, 5, 21 * S), R::Added);
    // A different value passes the dedup check.
    EXPECT_EQ(st.addPoint(0, SampleStore::RealtimeDedup, 9, 9, 9, 9, 22 * S), R::Added);
    EXPECT_EQ(st.column(0).size(), 4);
    // Four points are stored but five are counted, because the dropped repeat still adds to
    // sampleCount.
    EXPECT_EQ(st.sampleCount(), 5);
}

TEST(SampleStore, LookupsByTime)
{
    SampleStore st;
    st.reset(1);
    for (int i = 0; i < 20000; ++i)   // crosses chunk boundaries
        st.addPoint(0, 0, i, i, i, i, (i * 60) * S);
    const SampleSeries &s = st.column(0);
    EXPECT_EQ(s.exactIndex(600 * S), 10);
    // A time between samples has no exact index and gives -1.
    EXPECT_EQ(s.exactIndex(601 * S), -1);
    EXPECT_EQ(s.floorIndex(601 * S), 10);
    EXPECT_EQ(s.floorIndex(-1 * S), -1);
    // A time past the last sample floors to the last index.
    EXPECT_EQ(s.floorIndex(1e9), 19999);
    // 9000 minutes plus one second floors to the index entry at minute 9000.
    EXPECT_EQ(st.timeIndex().floorIndex(9000 * 60 * S + 1 * S), 9000);
    EXPECT_EQ(s.value(SampleSeries::Val, 12345), 12345.0);

    // Trimming keeps what is not older than the limit.
    st.removeBefore(19990 * 60 * S);
    // Minutes 19990 through 19999 remain, ten points, and the point exactly at the limit is kept.
    EXPECT_EQ(s.size(), 10);
    EXPECT_EQ(s.value(SampleSeries::Val, 0), 19990.0);
    EXPECT_EQ(st.timeIndex().size(), 10);
    // clear drops every point but keeps the column layout.
    st.clear();
    EXPECT_EQ(st.pointCount(), 0);
    EXPECT_EQ(st.columnCount(), 1);
}

TEST(SampleStore, OutOfOrderInsertAcrossChunks)
{
    SampleStore st;
    st.reset(1);
    for (int i = 0; i < 9000; ++i)
        st.addPoint(0, 0, i, i, i, i, (2 * i) * S);
    // Existing times are 0, 2, 4 … seconds, so 1 s goes in at index 1 and every later point shifts
    // by one. The last point, value 8999, therefore ends at index 9000.
    st.addPoint(0, 0, -1, -1, -1, -1, 1 * S);
    const SampleSeries &s = st.column(0);
    ASSERT_EQ(s.size(), 9001);
    for (int i = 1; i < s.size(); ++i)
        ASSERT_LT(s.time(i - 1), s.time(i));
    EXPECT_EQ(s.value(SampleSeries::Val, 1), -1.0);
    EXPECT_EQ(s.value(SampleSeries::Val, 9000), 8999.0);
}

} // namespace
